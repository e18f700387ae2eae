#pragma once

#include <string>

#include <velora/platform/api.h>

namespace velora {

// A new random GUID (version 4) in registry text form: 38 characters, braces, upper-case
// hexadecimal in groups 8-4-4-4-12, "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}".
VELORA_API std::string CreateGuidText();

}  // namespace velora
