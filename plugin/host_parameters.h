#pragma once
// The texts the host hands to VelLoadDll that the module takes apart: the parameter string
// (its items, and the filter item that becomes the new parameter string) and the client's
// version and date.
//   std::string hpv = "abc \"AND COD_EMPL = 5\" x";
//   std::vector<std::string> items;
//   SepararParametros(hpv, items);   // items {"abc", "x"}, hpv "AND COD_EMPL = 5"

#include <cstddef>
#include <string>
#include <vector>

namespace velora {

// The longest parameter string, in characters: the parser's counts are signed 16-bit.
inline constexpr std::size_t kMaxParametros = 32767;

// Raises EConvertError "Error SepararParametros: la cadena de parámetros tiene N caracteres; el
// máximo es 32767" for a longer text.
void ComprobarLongitudParametros(const std::string& pStParHpv);

// Rebuilds pSlParams from pStParHpv, in place. Items are separated by blanks; an item that
// starts with a double quote runs to the next double quote and may hold blanks, the quotes
// left out. A text that begins with blanks gives an empty first item. Every item whose upper
// case begins with "AND" (a filter, "ANDES" too) leaves the list; pStParHpv ends as the first
// of them, or empty. A double quote inside an item ends that item there: the text before it is
// an item (when not empty) and the quote starts a quoted item. Longer than kMaxParametros:
// ComprobarLongitudParametros's error, nothing changed.
void SepararParametros(std::string& pStParHpv, std::vector<std::string>& pSlParams);

struct TVersionFecha {
  std::string StVersion;
  std::string StFecha;
};

// "5.2;2024-01-31" -> {"5.2", "2024-01-31"}: split at the first semicolon, the rest (further
// semicolons included) is the date; without one, all is the version and the date is empty.
TVersionFecha SepararVersionFecha(const std::string& pStVersionFecha);

}  // namespace velora
