#pragma once
// Text helpers over UTF-8. Lengths, positions and cuts count code points; trimming removes
// blanks and control characters (codes up to 32); case mapping and case-insensitive matching
// are ASCII only, other characters are compared as they are.

#include <cstddef>
#include <string>
#include <string_view>

namespace velora {

std::string Trim(std::string_view pStText);
std::string TrimLeft(std::string_view pStText);
std::string TrimRight(std::string_view pStText);

std::string UpperCase(std::string_view pStText);
std::string LowerCase(std::string_view pStText);
bool SameText(std::string_view pStLeft, std::string_view pStRight) noexcept;

// Code points of a UTF-8 text; an invalid byte counts as one code point.
std::size_t Utf8Length(std::string_view pStText) noexcept;
// pInCount code points from code point pInStart (0-based), clipped to the text.
std::string Utf8Copy(std::string_view pStText, std::size_t pInStart, std::size_t pInCount);
std::string Utf8Left(std::string_view pStText, std::size_t pInCount);
std::string Utf8Right(std::string_view pStText, std::size_t pInCount);
// Code points of a text; an invalid byte becomes U+FFFD. Encoding turns a surrogate or a value
// beyond U+10FFFF into U+FFFD.
std::u32string Utf8Decode(std::string_view pStText);
std::string Utf8Encode(std::u32string_view pStText);
std::string Utf8Encode(char32_t pChValue);

// Byte offset of the first case-insensitive occurrence of pStNeedle at or after byte pInFrom,
// or npos; an empty needle is never found (so ContainsText(x, "") is false, StartsText("", x)
// true).
std::size_t PosText(std::string_view pStNeedle, std::string_view pStText,
                    std::size_t pInFrom = 0) noexcept;
bool ContainsText(std::string_view pStText, std::string_view pStNeedle) noexcept;
bool StartsText(std::string_view pStPrefix, std::string_view pStText) noexcept;
// Replaces every case-insensitive occurrence of pStFrom with pStTo.
std::string ReplaceText(std::string_view pStText, std::string_view pStFrom, std::string_view pStTo);
// Replaces every exact occurrence of pStFrom with pStTo.
std::string ReplaceAll(std::string_view pStText, std::string_view pStFrom, std::string_view pStTo);

}  // namespace velora
