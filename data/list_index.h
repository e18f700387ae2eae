#pragma once
// The index error of the layer's lists (parameters, fields, statement lines).

#include <cstddef>

namespace velora {

[[noreturn]] void RaiseListIndex(std::size_t pIndex);

}  // namespace velora
