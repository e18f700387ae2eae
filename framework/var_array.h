#pragma once
// Reading variant arrays that come back from the application server.

#include <cstdint>

#include <velora/platform/api.h>
#include <velora/platform/variant.h>

namespace velora {

// The element of a variant array at pInIndex (from 0), else pVaDefault: for a value that is
// no array, or an index outside it. An element that is itself null or unassigned is returned.
//   ValOfVarArray(Variant::ArrayOf({1, "x"}), 1, "") -> "x";  ValOfVarArray(Variant(), 0, 5) -> 5
VELORA_API Variant ValOfVarArray(const Variant& pVaArray, int32_t pInIndex,
                                 const Variant& pVaDefault);

}  // namespace velora
