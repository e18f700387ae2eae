/*
 * Checks for an array, then sign, then length, so the unsigned cast never receives a negative
 * index.
 */
#include <velora/framework/var_array.h>

namespace velora {

Variant ValOfVarArray(const Variant& pVaArray, int32_t pInIndex, const Variant& pVaDefault) {
  if (!pVaArray.IsArray() || pInIndex < 0 ||
      static_cast<std::size_t>(pInIndex) >= pVaArray.ArrayLength())
    return pVaDefault;
  return pVaArray[static_cast<std::size_t>(pInIndex)];
}

}  // namespace velora
