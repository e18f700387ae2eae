/*
 * Decodes UTF-16 into code points, joining surrogate pairs, then encodes them as UTF-8.
 */
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>
#include <velora/plugin/utf16_text.h>

namespace velora {

std::string Utf16ToUtf8(const char16_t* pStText, const char* pStWhat) {
  if (pStText == nullptr) return {};
  std::u32string points;
  for (const char16_t* p = pStText; *p != 0; ++p) {
    const char32_t unit = *p;
    if (unit < 0xD800 || unit > 0xDFFF) {
      points.push_back(unit);
    } else if (unit <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Reading p[1] stays inside the text,
      // since at worst it is the terminator.
      points.push_back(0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(p[1]) - 0xDC00));
      ++p;
    } else {
      // The position counts UTF-16 units from 1.
      throw EConvertError(std::string("Error al convertir ") + pStWhat +
                          ": el texto UTF-16 tiene un sustituto sin pareja en la posición " +
                          std::to_string(p - pStText + 1));
    }
  }
  return Utf8Encode(points);
}

}  // namespace velora
