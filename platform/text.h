#pragma once
// Text helpers over UTF-8. Lengths, positions and cuts count code points; trimming removes
// blanks and control characters (codes up to 32); case mapping and case-insensitive matching
// are ASCII only, other characters are compared as they are.

#include <cstddef>
#include <string>
#include <string_view>

#include <velora/platform/api.h>

namespace velora {

VELORA_API std::string Trim(std::string_view pStText);
VELORA_API std::string TrimLeft(std::string_view pStText);
VELORA_API std::string TrimRight(std::string_view pStText);

VELORA_API std::string UpperCase(std::string_view pStText);
VELORA_API std::string LowerCase(std::string_view pStText);
VELORA_API bool SameText(std::string_view pStLeft, std::string_view pStRight) noexcept;

// Code points of a UTF-8 text; an invalid byte counts as one code point.
VELORA_API std::size_t Utf8Length(std::string_view pStText) noexcept;
// pInCount code points from code point pInStart (0-based), clipped to the text.
VELORA_API std::string Utf8Copy(std::string_view pStText, std::size_t pInStart,
                                std::size_t pInCount);
VELORA_API std::string Utf8Left(std::string_view pStText, std::size_t pInCount);
VELORA_API std::string Utf8Right(std::string_view pStText, std::size_t pInCount);
// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut short):
// the bytes of the sequence at byte pInPos (< size), or 0 when the byte there starts none; and
// whether the whole text is such sequences.
VELORA_API std::size_t Utf8SequenceAt(std::string_view pStText, std::size_t pInPos) noexcept;
VELORA_API bool IsValidUtf8(std::string_view pStText) noexcept;
// Code points of a text; an invalid byte becomes U+FFFD. Encoding turns a surrogate or a value
// beyond U+10FFFF into U+FFFD.
VELORA_API std::u32string Utf8Decode(std::string_view pStText);
VELORA_API std::string Utf8Encode(std::u32string_view pStText);
VELORA_API std::string Utf8Encode(char32_t pChValue);

// Byte offset of the first case-insensitive occurrence of pStNeedle at or after byte pInFrom,
// or npos; an empty needle is never found (so ContainsText(x, "") is false, StartsText("", x)
// true).
VELORA_API std::size_t PosText(std::string_view pStNeedle, std::string_view pStText,
                               std::size_t pInFrom = 0) noexcept;
VELORA_API bool ContainsText(std::string_view pStText, std::string_view pStNeedle) noexcept;
VELORA_API bool StartsText(std::string_view pStPrefix, std::string_view pStText) noexcept;
// Replaces every case-insensitive occurrence of pStFrom with pStTo.
VELORA_API std::string ReplaceText(std::string_view pStText, std::string_view pStFrom,
                                   std::string_view pStTo);
// Replaces every exact occurrence of pStFrom with pStTo.
VELORA_API std::string ReplaceAll(std::string_view pStText, std::string_view pStFrom,
                                  std::string_view pStTo);

}  // namespace velora
