#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>
#include <velora/plugin/host_parameters.h>

#include <algorithm>

namespace velora {

void ComprobarLongitudParametros(const std::string& pStParHpv) {
  const std::size_t length = Utf8Length(pStParHpv);
  if (length > kMaxParametros)
    throw EConvertError("Error SepararParametros: la cadena de parámetros tiene " +
                        std::to_string(length) + " caracteres; el máximo es " +
                        std::to_string(kMaxParametros));
}

namespace {

// Blanks and double quotes are ASCII, and so are the bytes Trim removes, so the walk goes byte
// by byte: no byte of a multi-byte character is ever one of them.
constexpr char kBlank = ' ';
constexpr char kQuote = '"';

bool EsFiltro(const std::string& pStItem) { return StartsText("AND", pStItem); }

// One turn of the outer loop: takes the next item off the front of S into pSlParams.
void TomarItem(std::string& S, std::vector<std::string>& pSlParams) {
  std::string item;
  const std::string trimmed = Trim(S);
  for (std::size_t i = 0; i < S.size(); ++i) {
    const char c = S[i];
    if (c != kBlank && c != kQuote) item += c;
    if (c == kBlank || Trim(item) == trimmed) {
      pSlParams.push_back(Trim(item));
      // The item is S's text before i, so its first occurrence is at the front (an empty item,
      // from leading blanks, removes nothing).
      if (!item.empty()) S.erase(S.find(item), item.size());
      S = Trim(S);
      return;
    }
    if (c != kQuote) continue;
    if (i > 0) {
      // A quote inside an item: the text before it is an item of its own, and the quote starts
      // the next one.
      if (!Trim(item).empty()) pSlParams.push_back(Trim(item));
      S.erase(0, i);
      return;
    }
    S.erase(0, 1);
    const std::size_t close = S.find(kQuote);
    pSlParams.push_back(Trim(close == std::string::npos ? std::string() : S.substr(0, close)));
    S = Trim(close == std::string::npos ? S : S.substr(close + 1));
    return;
  }
}

}  // namespace

void SepararParametros(std::string& pStParHpv, std::vector<std::string>& pSlParams) {
  ComprobarLongitudParametros(pStParHpv);
  std::string S = pStParHpv;
  std::vector<std::string> items;
  while (!Trim(S).empty()) TomarItem(S, items);
  // From the last item to the first, so S ends as the first filter in list order.
  for (std::size_t i = items.size(); i-- > 0;) {
    if (!EsFiltro(items[i])) continue;
    S = items[i];
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
  }
  pStParHpv = std::move(S);
  pSlParams = std::move(items);
}

TVersionFecha SepararVersionFecha(const std::string& pStVersionFecha) {
  const std::size_t semicolon = pStVersionFecha.find(';');
  if (semicolon == std::string::npos) return {pStVersionFecha, ""};
  return {pStVersionFecha.substr(0, semicolon), pStVersionFecha.substr(semicolon + 1)};
}

}  // namespace velora
