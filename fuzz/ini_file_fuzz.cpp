// Drives the INI lookup with arbitrary text. The input is "section\0key\0content"; with fewer
// than two NUL bytes the whole input is the content, looked up as section "S", key "K".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <velora/platform/ini_file.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t pSize) {
  const std::string_view input(reinterpret_cast<const char*>(pData), pSize);
  std::string_view section = "S";
  std::string_view key = "K";
  std::string_view content = input;
  const std::size_t first = input.find('\0');
  const std::size_t second = first == std::string_view::npos ? first : input.find('\0', first + 1);
  if (second != std::string_view::npos) {
    section = input.substr(0, first);
    key = input.substr(first + 1, second - first - 1);
    content = input.substr(second + 1);
  }
  constexpr std::string_view kDefault =
      "\x01"
      "default"
      "\x01";
  const std::string value = velora::IniLookup(content, section, key, kDefault);
  // A value found is a piece of the content; it can never be longer.
  if (value != kDefault && value.size() > content.size()) std::abort();
  return 0;
}
