/*
 * Stateless helpers that turn numbers and variants into text, cut text to size or into words, and
 * intersect ranges. FormatearNumero does the heaviest work: it splits a number into two unsigned
 * integers with the power table, carries between them, and hands the decimal digits to
 * CorregirLongitud for padding. FormatFloatDef asks EsNumero first, so a value that does not
 * convert never reaches the conversion. Lengths are counted in UTF-8 characters, while words are
 * split byte by byte.
 */
#include <velora/gnlibre/numbers/formatting.h>

#include <algorithm>
#include <cmath>

#include <velora/platform/exceptions.h>
#include <velora/platform/number_format.h>
#include <velora/platform/text.h>

namespace velora::numbers {

namespace {

// Decimals computed exactly in 64 bits; 10^18 is the largest power of ten below 2^63.
constexpr int kMaxComputedDecimals = 18;

// Element i holds 10^i. The last pass of the loop multiplies up to 10^19, which still fits an
// unsigned 64-bit integer.
constexpr std::array<uint64_t, kMaxComputedDecimals + 1> kPowersOfTen = [] {
  std::array<uint64_t, kMaxComputedDecimals + 1> powers{};
  uint64_t power = 1;
  for (auto& value : powers) {
    value = power;
    power *= 10;
  }
  return powers;
}();

// The count is in characters, not bytes: the fill is encoded once and may take several bytes. A
// count of 0 gives an empty text.
std::string Repeat(char32_t pChValue, std::size_t pInCount) {
  const std::string unit = Utf8Encode(pChValue);
  std::string text;
  text.reserve(unit.size() * pInCount);
  for (std::size_t i = 0; i < pInCount; ++i) text += unit;
  return text;
}

}  // namespace

bool EsNumero(const Variant& pVrNumero) { return pVrNumero.TryAsDouble().has_value(); }

std::string FormatFloatDef(std::string_view Format, const Variant& Value, long double Default) {
  return FormatFloat(Format, EsNumero(Value) ? Value.AsExtended() : Default);
}

std::string FStFormatearFlotante(long double PExValFlot) {
  std::string text = FloatToStr(PExValFlot);
  if (const std::size_t comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  return text;
}

std::string CorregirLongitud(int16_t pSmLongitud, std::string_view pStCadena,
                             char32_t pChTruncamiento, char32_t pChRelleno,
                             char32_t pChJustificacion) {
  const std::size_t length = Utf8Length(pStCadena);
  // A negative length counts as 0 but skips the shortcut below, so it goes through the letter
  // switches and ends as an empty text.
  const std::size_t wanted = pSmLongitud > 0 ? static_cast<std::size_t>(pSmLongitud) : 0;
  if (pSmLongitud >= 0 && length == wanted) return std::string(pStCadena);
  if (length > wanted) {
    switch (pChTruncamiento) {
      case U'D': return Utf8Left(pStCadena, wanted);
      case U'I': return Utf8Right(pStCadena, wanted);
      default: return {};
    }
  }
  switch (pChJustificacion) {
    // The text is never longer than wanted at this point, so the unsigned subtraction cannot wrap.
    case U'D': return Repeat(pChRelleno, wanted - length).append(pStCadena);
    case U'I': return std::string(pStCadena).append(Repeat(pChRelleno, wanted - length));
    default: return {};
  }
}

std::string FormatearNumero(long double pExNumero, std::string_view pStSeparador,
                            int16_t pSmDecimales) {
  // Written as a negated "less than" so that NaN, which fails every comparison, raises too. The
  // limit lies just under 2^63, which leaves room for the carry and for the signed conversion
  // below.
  if (!(std::fabs(pExNumero) < 9.2e18L)) {
    throw ERangeError("Número fuera de rango para la función FormatearNumero");
  }
  const long double magnitude = std::fabs(pExNumero);
  const long double whole = std::trunc(magnitude);
  const int decimals = std::max<int>(pSmDecimales, 0);
  // With 20 decimals asked, 18 are computed here and the other two are appended as zeros at the
  // end.
  const int computed = std::min(decimals, kMaxComputedDecimals);
  const uint64_t scale = kPowersOfTen[computed];
  auto integerPart = static_cast<uint64_t>(whole);
  // std::round rounds halves away from zero. With fewer than no decimals the fraction, scaled
  // by 10^d, is below a tenth and rounds to 0: nothing is carried.
  uint64_t fractionPart =
      pSmDecimales < 0 ? 0 : static_cast<uint64_t>(std::round((magnitude - whole) * scale));
  // 3.999 with 2 decimals gives 99.9, rounded to 100, which equals the scale: 4 and 0 remain. With
  // 0 decimals the scale is 1, so 3.7 becomes 4 the same way.
  if (fractionPart >= scale) {  // the fraction rounded up to a whole unit
    ++integerPart;
    fractionPart -= scale;
  }
  std::string text;
  // The sign is decided after rounding, so that a number whose digits all became zero gets no
  // minus.
  if (pExNumero < 0 && (integerPart != 0 || fractionPart != 0)) text.push_back('-');
  text += IntToStr(static_cast<int64_t>(integerPart));
  text += pStSeparador;
  // Restores the leading zeros the integer lost: 5 with 2 decimals becomes "05". With 0 decimals
  // the lone "0" is truncated to nothing, leaving only the separator.
  text += CorregirLongitud(static_cast<int16_t>(computed),
                           IntToStr(static_cast<int64_t>(fractionPart)), U'D', U'0', U'D');
  text.append(static_cast<std::size_t>(decimals - computed), '0');
  return text;
}

TArrayPalabras SepararPalabras(std::string_view pStFrase) {
  TArrayPalabras words;
  const auto keep = [&](std::string_view pStWord) {
    // UTF-8 continuation and lead bytes are all above 32, so a byte test is a code-point test.
    if (std::any_of(pStWord.begin(), pStWord.end(),
                    [](char pCh) { return static_cast<unsigned char>(pCh) > 32; })) {
      words.emplace_back(pStWord);
    }
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < pStFrase.size(); ++i) {
    // Other control characters do not separate: a tab between two letters stays inside one word.
    if (pStFrase[i] == ' ') {
      keep(pStFrase.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last word has no space after it. When the phrase ends in a space or is empty, this piece
  // is empty and is dropped.
  keep(pStFrase.substr(start));
  return words;
}

TArrayVar IntersecRangNum(const Variant& pVrRango1Izq, const Variant& pVrRango1Der,
                          const Variant& pVrRango2Izq, const Variant& pVrRango2Der) {
  // Both ends are chosen before being compared: 1..3 and 5..9 give lower 5 and upper 3, which do
  // not meet.
  const Variant& lower = pVrRango1Izq > pVrRango2Izq ? pVrRango1Izq : pVrRango2Izq;
  const Variant& upper = pVrRango1Der < pVrRango2Der ? pVrRango1Der : pVrRango2Der;
  if (lower <= upper) return {lower, upper};
  return {Variant::Null(), Variant::Null()};
}

}  // namespace velora::numbers
