/*
 * Looks up one INI value in a single forward pass over the text, carrying only the read position
 * and whether the current section matches, and stops at the first hit. The file-based read loads
 * the whole content and hands it to the same scan, so both follow the same rules.
 */
#include <velora/platform/ini_file.h>

#include <algorithm>

#include <velora/platform/files.h>
#include <velora/platform/text.h>

namespace velora {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The next line of pStContent from pInPos; a line ends at CR, LF or CR LF.
std::string_view NextLine(std::string_view pStContent, std::size_t& pInPos) noexcept {
  const std::size_t start = pInPos;
  // On a last line without an ending the search gives npos, which min turns into the text's size.
  const std::size_t end = std::min(pStContent.find_first_of("\r\n", start), pStContent.size());
  pInPos = end;
  if (pInPos < pStContent.size() && pStContent[pInPos] == '\r') ++pInPos;
  if (pInPos < pStContent.size() && pStContent[pInPos] == '\n') ++pInPos;
  return pStContent.substr(start, end - start);
}

// A value written between a pair of quotes of the same kind is given without them.
std::string Unquote(std::string pStValue) {
  // The length check keeps a lone quote from counting as its own closing one.
  if (pStValue.size() >= 2 && (pStValue.front() == '"' || pStValue.front() == '\'') &&
      pStValue.back() == pStValue.front()) {
    return pStValue.substr(1, pStValue.size() - 2);
  }
  return pStValue;
}

}  // namespace

std::string IniLookup(std::string_view pStContent, std::string_view pStSection,
                      std::string_view pStKey, std::string_view pStDefault) {
  if (pStContent.starts_with(kUtf8Bom)) pStContent.remove_prefix(kUtf8Bom.size());
  const std::string section = Trim(pStSection);
  const std::string key = Trim(pStKey);
  // An empty key would otherwise match a line such as "=value".
  if (key.empty()) return std::string(pStDefault);

  // Keys above the first header are never matched, even for an empty section name.
  bool inSection = false;
  std::size_t pos = 0;
  while (pos < pStContent.size()) {
    const std::string line = Trim(NextLine(pStContent, pos));
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // Text after the bracket is ignored; without a closing bracket the name runs to the line's
      // end.
      const std::string_view name = std::string_view(line).substr(
          1, close == std::string::npos ? std::string::npos : close - 1);
      inSection = SameText(Trim(name), section);
      continue;
    }
    if (!inSection) continue;
    // The first "=" splits the line, so "a=b=c" gives the value "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (SameText(Trim(std::string_view(line).substr(0, equals)), key)) {
      // Trimming comes before unquoting, so blanks inside the quotes survive.
      return Unquote(Trim(std::string_view(line).substr(equals + 1)));
    }
  }
  return std::string(pStDefault);
}

std::string TIniFile::ReadString(std::string_view pStSection, std::string_view pStKey,
                                 std::string_view pStDefault) const {
  const std::optional<std::string> content = ReadFileContent(FPath);
  return content ? IniLookup(*content, pStSection, pStKey, pStDefault) : std::string(pStDefault);
}

}  // namespace velora
