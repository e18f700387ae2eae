/*
 * Throws ERangeError with the offending index in its text; it never returns.
 */
#include <velora/data/list_index.h>

#include <string>

#include <velora/platform/exceptions.h>

namespace velora {

void RaiseListIndex(std::size_t pIndex) {
  throw ERangeError("Índice de lista fuera de rango (" + std::to_string(pIndex) + ")");
}

}  // namespace velora
