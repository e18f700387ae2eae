#pragma once
// Variant: a tagged value that is unassigned, null, a number of one of the integer widths,
// single, double, currency, Boolean, date, text, or an array of variants indexed from 0.
//
// Conversions follow the classic rules: unassigned converts to 0, "" and false; null converts to
// "" where the text form is asked (AsString) and raises EVariantTypeCastError for a number,
// Boolean or date; texts convert to numbers and dates through the current format settings
// (failure: EVariantTypeCastError); an array index out of bounds raises EVariantIndexError.

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tdatetime.h"

namespace velora {

enum class TVarType : uint8_t {
  Empty,     // unassigned
  Null,
  ShortInt,  // int8_t
  Byte,      // uint8_t
  SmallInt,  // int16_t
  Word,      // uint16_t
  Integer,   // int32_t
  LongWord,  // uint32_t
  Int64,
  Single,
  Double,
  Currency,  // fixed point, 4 decimals
  Boolean,
  Date,
  String,
  Array,
};

// Fixed-point value with four decimals, stored as a count of 1/10000.
struct TCurrency {
  int64_t Scaled = 0;
  static TCurrency FromDouble(long double pExValue);
  long double ToExtended() const noexcept { return static_cast<long double>(Scaled) / 10000.0L; }
  friend constexpr auto operator<=>(TCurrency, TCurrency) noexcept = default;
};

class Variant {
 public:
  Variant() noexcept;  // unassigned
  Variant(int8_t pValue) noexcept;
  Variant(uint8_t pValue) noexcept;
  Variant(int16_t pValue) noexcept;
  Variant(uint16_t pValue) noexcept;
  Variant(int32_t pValue) noexcept;
  Variant(uint32_t pValue) noexcept;
  Variant(int64_t pValue) noexcept;
  Variant(float pValue) noexcept;
  Variant(double pValue) noexcept;
  Variant(long double pValue) noexcept;  // stored as double
  Variant(TCurrency pValue) noexcept;
  Variant(bool pValue) noexcept;
  Variant(TDateTime pValue) noexcept;
  Variant(const char* pValue);
  Variant(std::string pValue) noexcept;
  Variant(std::string_view pValue);

  static Variant Null() noexcept;
  // A variant array of the given elements (VarArrayOf).
  static Variant ArrayOf(std::vector<Variant> pElements);
  // A variant array of n unassigned elements (VarArrayCreate([0, n-1], varVariant)).
  static Variant ArrayCreate(std::size_t pCount);

  TVarType Type() const noexcept { return FType; }
  bool IsEmpty() const noexcept { return FType == TVarType::Empty; }
  bool IsNull() const noexcept { return FType == TVarType::Null; }
  bool IsArray() const noexcept { return FType == TVarType::Array; }
  // Empty or null (VarIsClear / VarIsNull together).
  bool IsEmptyOrNull() const noexcept { return IsEmpty() || IsNull(); }
  bool IsNumeric() const noexcept;  // an integer width, single, double or currency

  // Conversions (see the class comment for the rules).
  int8_t AsShortInt() const;
  uint8_t AsByte() const;
  int16_t AsSmallInt() const;
  uint16_t AsWord() const;
  int32_t AsInteger() const;
  uint32_t AsLongWord() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  long double AsExtended() const;
  TCurrency AsCurrency() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;  // the text form; null and unassigned give ""

  // Converts to another kind (VarAsType); raises as the As* functions do.
  Variant AsType(TVarType pType) const;

  // Arrays: element count, bounds check and access; EVariantIndexError out of bounds,
  // EVariantError when the value is no array.
  std::size_t ArrayLength() const;
  const Variant& operator[](std::size_t pIndex) const;
  Variant& operator[](std::size_t pIndex);
  const std::vector<Variant>& Elements() const;

  // Classic comparison: numbers by value, texts by code unit, Booleans as numbers (true = -1),
  // dates as numbers, a text against a number by converting the text; null equals only null and
  // is less than any other value; unassigned counts as 0 or "".
  // Raises EVariantTypeCastError when the two cannot be compared (an array, a non-numeric text
  // against a number).
  friend bool operator==(const Variant& pLeft, const Variant& pRight);
  friend std::partial_ordering operator<=>(const Variant& pLeft, const Variant& pRight);

 private:
  TVarType FType = TVarType::Empty;
  union {
    int64_t FInt;
    double FDouble;
    bool FBool;
  };
  std::string FText;
  std::shared_ptr<std::vector<Variant>> FArray;  // copy on write
};

// The name of a kind, for messages ("Integer", "String", ...).
const char* VarTypeName(TVarType pType) noexcept;

}  // namespace velora
