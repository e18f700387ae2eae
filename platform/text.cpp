/*
 * Walks UTF-8 text held as bytes. The functions that count, cut, decode or validate rely on
 * DecodeAt, so they agree on where a code point ends, even in malformed input, where a bad byte is
 * taken alone and the walk still advances. Searching and replacing work on byte offsets instead,
 * with SameAt doing the case-insensitive matching, and both replacers share ReplaceEvery. Nothing
 * is kept between calls, and string results are fresh copies.
 */
#include <velora/platform/text.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velora {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The cast matters where char is signed: bytes of 0x80 and above would be negative there and be
// trimmed as blanks.
constexpr bool IsBlank(char pCh) noexcept { return static_cast<unsigned char>(pCh) <= 32; }
// Bytes from 0x80 up fall outside the range tested, so multi-byte sequences pass through
// unchanged.
constexpr char ToUpper(char pCh) noexcept {
  return pCh >= 'a' && pCh <= 'z' ? static_cast<char>(pCh - 32) : pCh;
}
constexpr char ToLower(char pCh) noexcept {
  return pCh >= 'A' && pCh <= 'Z' ? static_cast<char>(pCh + 32) : pCh;
}
constexpr bool IsContinuation(unsigned char pCh) noexcept { return (pCh & 0xC0) == 0x80; }

struct TCodePoint {
  char32_t Value;
  std::size_t Size;  // bytes taken, at least 1
};

// The code point at pInPos (< size). A byte that does not start a well-formed sequence (stray
// continuation, overlong form, surrogate, beyond U+10FFFF, cut short) is one code point alone.
TCodePoint DecodeAt(std::string_view pStText, std::size_t pInPos) noexcept {
  const auto lead = static_cast<unsigned char>(pStText[pInPos]);
  if (lead < 0x80) return {lead, 1};
  std::size_t size;
  char32_t value;
  // Smallest value that needs this many bytes; C0 80 decodes to 0, below 0x80, and is refused as
  // overlong.
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    size = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  if (pStText.size() - pInPos < size) return {kReplacement, 1};
  for (std::size_t i = 1; i < size; ++i) {
    const auto next = static_cast<unsigned char>(pStText[pInPos + i]);
    // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh: C3 41
    // gives U+FFFD and then A.
    if (!IsContinuation(next)) return {kReplacement, 1};
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {kReplacement, 1};
  }
  return {value, size};
}

// Byte offset after pInCount code points from byte pInPos, clipped to the end.
std::size_t Advance(std::string_view pStText, std::size_t pInPos, std::size_t pInCount) noexcept {
  while (pInCount > 0 && pInPos < pStText.size()) {
    pInPos += DecodeAt(pStText, pInPos).Size;
    --pInCount;
  }
  return pInPos;
}

// The caller must ensure that pInPos plus the needle's size stays within the text; no bound is
// checked here.
bool SameAt(std::string_view pStText, std::size_t pInPos, std::string_view pStNeedle) noexcept {
  for (std::size_t i = 0; i < pStNeedle.size(); ++i) {
    if (ToUpper(pStText[pInPos + i]) != ToUpper(pStNeedle[i])) return false;
  }
  return true;
}

// pFind takes a byte offset and returns the next match at or after it, or npos. The search resumes
// behind the match in the source, so inserted text is never searched again: replacing a with aa in
// aba gives aabaa.
template <typename TFind>
std::string ReplaceEvery(std::string_view pStText, std::string_view pStFrom, std::string_view pStTo,
                         TFind pFind) {
  // An empty pattern found at start would leave start unmoved and loop forever.
  if (pStFrom.empty()) return std::string(pStText);
  std::string result;
  std::size_t start = 0;
  for (std::size_t hit = pFind(start); hit != std::string_view::npos; hit = pFind(start)) {
    result.append(pStText.substr(start, hit - start)).append(pStTo);
    start = hit + pStFrom.size();
  }
  result.append(pStText.substr(start));
  return result;
}

}  // namespace

std::string Trim(std::string_view pStText) {
  // Both ends found first, so that the text is copied once.
  std::size_t start = 0;
  std::size_t end = pStText.size();
  while (start < end && IsBlank(pStText[start])) ++start;
  while (end > start && IsBlank(pStText[end - 1])) --end;
  return std::string(pStText.substr(start, end - start));
}

std::string TrimLeft(std::string_view pStText) {
  std::size_t start = 0;
  while (start < pStText.size() && IsBlank(pStText[start])) ++start;
  return std::string(pStText.substr(start));
}

std::string TrimRight(std::string_view pStText) {
  std::size_t end = pStText.size();
  while (end > 0 && IsBlank(pStText[end - 1])) --end;
  return std::string(pStText.substr(0, end));
}

std::string UpperCase(std::string_view pStText) {
  std::string result(pStText);
  std::transform(result.begin(), result.end(), result.begin(), ToUpper);
  return result;
}

std::string LowerCase(std::string_view pStText) {
  std::string result(pStText);
  std::transform(result.begin(), result.end(), result.begin(), ToLower);
  return result;
}

bool SameText(std::string_view pStLeft, std::string_view pStRight) noexcept {
  return pStLeft.size() == pStRight.size() && SameAt(pStLeft, 0, pStRight);
}

std::size_t Utf8Length(std::string_view pStText) noexcept {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < pStText.size(); pos += DecodeAt(pStText, pos).Size) ++count;
  return count;
}

std::string Utf8Copy(std::string_view pStText, std::size_t pInStart, std::size_t pInCount) {
  const std::size_t begin = Advance(pStText, 0, pInStart);
  // Counted on from begin, in bytes: for one code point from index 1 of añb, begin is 1 and end is
  // 3.
  const std::size_t end = Advance(pStText, begin, pInCount);
  return std::string(pStText.substr(begin, end - begin));
}

std::string Utf8Left(std::string_view pStText, std::size_t pInCount) {
  return Utf8Copy(pStText, 0, pInCount);
}

std::string Utf8Right(std::string_view pStText, std::size_t pInCount) {
  const std::size_t length = Utf8Length(pStText);
  // Guards the unsigned subtraction, which would wrap when more is asked for than the text holds.
  const std::size_t skip = length > pInCount ? length - pInCount : 0;
  return std::string(pStText.substr(Advance(pStText, 0, skip)));
}

// Judges by size and not by value, so a real U+FFFD in the text, three bytes long, still counts as
// well formed.
std::size_t Utf8SequenceAt(std::string_view pStText, std::size_t pInPos) noexcept {
  const std::size_t size = DecodeAt(pStText, pInPos).Size;
  // Every sequence of more than one byte starts at or above 0x80, so one such byte alone is
  // none.
  return size == 1 && static_cast<unsigned char>(pStText[pInPos]) >= 0x80 ? 0 : size;
}

bool IsValidUtf8(std::string_view pStText) noexcept {
  for (std::size_t i = 0; i < pStText.size();) {
    // Runs of ASCII, the bulk of most texts, eight bytes at a time.
    if (i + 8 <= pStText.size()) {
      uint64_t word;
      std::memcpy(&word, pStText.data() + i, 8);
      // The mask picks the top bit of each byte, so byte order is irrelevant; a word with any such
      // bit set falls through to the check of a single sequence.
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t length = Utf8SequenceAt(pStText, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::u32string Utf8Decode(std::string_view pStText) {
  std::u32string result;
  result.reserve(pStText.size());
  for (std::size_t pos = 0; pos < pStText.size();) {
    const TCodePoint point = DecodeAt(pStText, pos);
    result += point.Value;
    pos += point.Size;
  }
  return result;
}

std::string Utf8Encode(char32_t pChValue) {
  if (pChValue > 0x10FFFF || (pChValue >= 0xD800 && pChValue <= 0xDFFF)) pChValue = kReplacement;
  std::string result;
  if (pChValue < 0x80) {
    result += static_cast<char>(pChValue);
  } else if (pChValue < 0x800) {
    // U+00F1 splits into 3 and 0x31, giving C3 B1.
    result += static_cast<char>(0xC0 | (pChValue >> 6));
    result += static_cast<char>(0x80 | (pChValue & 0x3F));
  } else if (pChValue < 0x10000) {
    result += static_cast<char>(0xE0 | (pChValue >> 12));
    result += static_cast<char>(0x80 | ((pChValue >> 6) & 0x3F));
    result += static_cast<char>(0x80 | (pChValue & 0x3F));
  } else {
    result += static_cast<char>(0xF0 | (pChValue >> 18));
    result += static_cast<char>(0x80 | ((pChValue >> 12) & 0x3F));
    result += static_cast<char>(0x80 | ((pChValue >> 6) & 0x3F));
    result += static_cast<char>(0x80 | (pChValue & 0x3F));
  }
  return result;
}

std::string Utf8Encode(std::u32string_view pStText) {
  std::string result;
  result.reserve(pStText.size());
  for (char32_t ch : pStText) result += Utf8Encode(ch);
  return result;
}

std::size_t PosText(std::string_view pStNeedle, std::string_view pStText,
                    std::size_t pInFrom) noexcept {
  // The order of the tests keeps the subtraction from wrapping when pInFrom lies past the end.
  if (pStNeedle.empty() || pInFrom > pStText.size() ||
      pStNeedle.size() > pStText.size() - pInFrom) {
    return std::string_view::npos;
  }
  // Stepping by bytes is enough: a well-formed needle begins with a lead byte or ASCII, so in
  // well-formed text it cannot match inside a sequence.
  for (std::size_t pos = pInFrom; pos <= pStText.size() - pStNeedle.size(); ++pos) {
    if (SameAt(pStText, pos, pStNeedle)) return pos;
  }
  return std::string_view::npos;
}

bool ContainsText(std::string_view pStText, std::string_view pStNeedle) noexcept {
  // PosText takes the needle first, the reverse of this function's order.
  return PosText(pStNeedle, pStText) != std::string_view::npos;
}

bool StartsText(std::string_view pStPrefix, std::string_view pStText) noexcept {
  return pStPrefix.size() <= pStText.size() && SameAt(pStText, 0, pStPrefix);
}

std::string ReplaceText(std::string_view pStText, std::string_view pStFrom,
                        std::string_view pStTo) {
  // ASCII case mapping keeps byte lengths, so a match spans exactly pStFrom.size() bytes of the
  // text.
  return ReplaceEvery(pStText, pStFrom, pStTo,
                      [&](std::size_t pInStart) { return PosText(pStFrom, pStText, pInStart); });
}

std::string ReplaceAll(std::string_view pStText, std::string_view pStFrom, std::string_view pStTo) {
  return ReplaceEvery(pStText, pStFrom, pStTo,
                      [&](std::size_t pInStart) { return pStText.find(pStFrom, pInStart); });
}

}  // namespace velora
