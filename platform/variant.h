#pragma once
// Variant: a tagged value that is unassigned, null, a number of one of the integer widths,
// single, double, currency, Boolean, date, text, or an array of variants indexed from 0.
//
// Conversions follow the classic rules: unassigned converts to 0, "" and false; null converts to
// "" where the text form is asked (AsString) and raises EVariantTypeCastError for a number,
// Boolean or date; true converts to -1 and a date to its day count. Floating values, currency
// and texts with a fraction round to the integer kinds with halves to even (2.5 -> 2,
// 3.5 -> 4); a value outside the width asked for raises EVariantError ("Desbordamiento ...").
// Texts convert to numbers and dates through the current format settings, to Boolean from
// "True"/"False" (any case) or a number (failure: EVariantTypeCastError); the text form of a
// single is its shortest decimal form (0.1f -> "0.1"). An array index out of bounds raises
// EVariantIndexError.
//   Variant("12,5").AsDouble() -> 12.5 with a comma decimal separator
//   Variant(70000).AsSmallInt() -> EVariantError; Variant(2.5).AsInteger() -> 2

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>

namespace velora {

enum class TVarType : uint8_t {
  Empty,  // unassigned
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
struct VELORA_API TCurrency {
  int64_t Scaled = 0;
  // Rounds to four decimals, an exact half to the even count (0.03125 -> 0.0312); ERangeError
  // for a value beyond the range (about 9.2E14) or not a number.
  static TCurrency FromDouble(long double pExValue);
  long double ToExtended() const noexcept { return static_cast<long double>(Scaled) / 10000.0L; }
  friend constexpr auto operator<=>(TCurrency, TCurrency) noexcept = default;
};

// The value exactly, whatever the locale: optional minus, digits, a point and four decimals
// ("-12.3400"), as SQL literals and the wire carry it.
VELORA_API std::string CurrencyToText(TCurrency pValue);

class VELORA_API Variant {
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

  // Copies share an array until one of them changes it; a moved-from variant is unassigned.
  Variant(const Variant&) = default;
  Variant& operator=(const Variant&) = default;
  Variant(Variant&& pOther) noexcept;
  Variant& operator=(Variant&& pOther) noexcept;
  ~Variant() = default;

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
  bool IsInteger() const noexcept;  // an integer width (ShortInt to Int64)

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
  // The text a String variant holds, without a copy; nullptr for any other kind. Valid until
  // the variant is next changed.
  const std::string* HeldText() const noexcept {
    return FType == TVarType::String ? &FText : nullptr;
  }

  // The same conversions answering std::nullopt where the As* form raises; they never throw,
  // so "is it a number / a date" needs no exception:
  //   Variant("12,5").TryAsDouble() -> 12.5 (comma separator); Variant("x").TryAsDouble() -> {}
  std::optional<int64_t> TryAsInt64() const noexcept;
  std::optional<long double> TryAsExtended() const noexcept;
  std::optional<double> TryAsDouble() const noexcept;
  std::optional<TDateTime> TryAsDateTime() const noexcept;

  // Converts to another kind (VarAsType); raises as the As* functions do.
  Variant AsType(TVarType pType) const;

  // Arrays: element count, bounds check and access; EVariantIndexError out of bounds,
  // EVariantError when the value is no array. Copies share the elements until one of them is
  // written: the non-const operator[] gives the variant its own elements first, and the
  // reference it returns lasts until the variant is next copied or changed.
  std::size_t ArrayLength() const;
  const Variant& operator[](std::size_t pIndex) const;
  Variant& operator[](std::size_t pIndex);
  const std::vector<Variant>& Elements() const;

  // Classic comparison: numbers by value across kinds (exactly: Int64 against double, currency
  // against integers), texts by code unit (case-sensitive), Booleans as numbers (true = -1),
  // dates as numbers; a text against a number is read as a number, against a Boolean as a
  // Boolean, against a date as a date (else as a day count); null equals only null and is less
  // than any other value; unassigned counts as 0 or "". NaN is unordered (never equal).
  // Raises EVariantTypeCastError when the two cannot be compared (an array, a non-numeric text
  // against a number).
  friend VELORA_API bool operator==(const Variant& pLeft, const Variant& pRight);
  friend VELORA_API std::partial_ordering operator<=>(const Variant& pLeft, const Variant& pRight);
  // The same comparison, std::nullopt where it would raise; never throws.
  //   TryCompare(Variant("abc"), Variant(1)) -> {}; TryCompare(Variant("1"), Variant(1)) ->
  //   equivalent
  friend std::optional<std::partial_ordering> TryCompare(const Variant& pLeft,
                                                         const Variant& pRight) noexcept;

 private:
  // Integer widths, Boolean (0/1) and currency (scaled) live in FInt; single, double and date in
  // FDouble; texts in FText; arrays in FArray, shared between copies until one of them writes.
  TVarType FType = TVarType::Empty;
  union {
    int64_t FInt = 0;
    double FDouble;
  };
  std::string FText;
  std::shared_ptr<std::vector<Variant>> FArray;

  // The shared steps of the As* conversions; pTarget names the kind asked for in messages.
  int64_t ToInteger(TVarType pTarget) const;
  long double ToFloat(TVarType pTarget) const;
  const std::vector<Variant>& ArrayOrRaise() const;
};

// Declared again here for its export mark.
VELORA_API std::optional<std::partial_ordering> TryCompare(const Variant& pLeft,
                                                           const Variant& pRight) noexcept;

// The name of a kind, for messages ("Integer", "String", ...).
VELORA_API const char* VarTypeName(TVarType pType) noexcept;

}  // namespace velora
