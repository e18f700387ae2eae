#pragma once
// Read-only INI reading. The file is read on every call; sections and keys are matched without
// regard to case; ";" or "#" starts a comment line; values are trimmed and a value written in a
// pair of quotes loses them. A missing file, section or key gives the caller's default; a key
// present with an empty value gives "". A section written twice is searched in both places, the
// first occurrence of the key wins. CR, LF and CR LF end lines; a leading UTF-8 BOM is skipped.
//   IniLookup("[Fechas]\nFormato = dd/mm/yyyy\n", "FECHAS", "formato", "") -> "dd/mm/yyyy"

#include <filesystem>
#include <string>
#include <string_view>

#include <velora/platform/api.h>

namespace velora {

// Looks a key up in INI text already in memory.
VELORA_API std::string IniLookup(std::string_view pStContent, std::string_view pStSection,
                                 std::string_view pStKey, std::string_view pStDefault);

class VELORA_API TIniFile {
 public:
  explicit TIniFile(std::filesystem::path pPath) : FPath(std::move(pPath)) {}
  std::string ReadString(std::string_view pStSection, std::string_view pStKey,
                         std::string_view pStDefault) const;
  const std::filesystem::path& Path() const noexcept { return FPath; }

 private:
  std::filesystem::path FPath;
};

}  // namespace velora
