#pragma once
// The UTF-16 texts of the W entry points: conversion to the module's UTF-8, and wide copies of
// ASCII constants made at compile time (static storage, so a pointer to one stays valid while
// the library is loaded).
//   static constexpr auto kWide = WidenAscii("VNmPidunBD.VNmPidun");  // kWide.data()

#include <array>
#include <cstddef>
#include <string>

namespace velora {

// A zero-terminated UTF-16 text as UTF-8; null is the empty text. Raises EConvertError for a
// lone surrogate (pStWhat names the text in the message).
std::string Utf16ToUtf8(const char16_t* pStText, const char* pStWhat);

template <std::size_t N>
consteval std::array<char16_t, N> WidenAscii(const char (&pStText)[N]) {
  std::array<char16_t, N> wide{};
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<unsigned char>(pStText[i]) > 0x7F) throw "ASCII only";
    wide[i] = static_cast<char16_t>(pStText[i]);
  }
  return wide;
}

}  // namespace velora
