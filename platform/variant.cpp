/*
 * Implements a tagged value that holds one of sixteen kinds and converts and compares across them.
 * A tag decides which storage field is meaningful, and conversions funnel through a few
 * non-throwing routines that answer nullopt when there is no result. The throwing forms call those
 * first and, on failure, look at the tag again to choose between a type error, an unreadable text
 * and an overflow. Comparison reduces both sides to a numeric key unless two texts, a null or an
 * unassigned value against a text settle it earlier. Array elements sit behind a shared pointer
 * and are copied when a shared array is accessed through the mutable index operator.
 */
#include <velora/platform/variant.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <velora/platform/date_format.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/format_settings.h>
#include <velora/platform/number_format.h>
#include <velora/platform/parse.h>
#include <velora/platform/text.h>

namespace velora {

namespace {

// Must agree with the 10000.0L in TCurrency::ToExtended and with the four digits CurrencyToText
// pads to; changing one alone would shift every stored amount.
constexpr int64_t kCurrencyScale = 10000;
// Code points of an offending text quoted in a conversion message.
constexpr std::size_t kQuotedTextLength = 40;

std::string QuoteText(const std::string& pStText) {
  // A text of exactly 40 code points is quoted whole; one of 41 shows its first 40 followed by the
  // dots. Cutting by code points keeps a multi-byte character from being split.
  if (Utf8Length(pStText) <= kQuotedTextLength) return "'" + pStText + "'";
  return "'" + Utf8Left(pStText, kQuotedTextLength) + "...'";
}

// Being noreturn lets value-returning functions end in this call, or use it as a switch case,
// without a return or break after it.
[[noreturn]] void RaiseCast(TVarType pFrom, TVarType pTo) {
  throw EVariantTypeCastError(std::string("No se puede convertir la variante de tipo (") +
                              VarTypeName(pFrom) + ") en tipo (" + VarTypeName(pTo) + ")");
}

[[noreturn]] void RaiseTextCast(const std::string& pStText, TVarType pTo) {
  throw EVariantTypeCastError(
      std::string("No se puede convertir la variante de tipo (String) en tipo (") +
      VarTypeName(pTo) + "): " + QuoteText(pStText));
}

// The value that did not fit, as the message shows it; a date as its day count, since a date
// far out of the calendar has no text form.
[[noreturn]] void RaiseOverflow(const Variant& pSource, TVarType pTo) {
  // Callers have already dealt with null and arrays, so AsString cannot raise a cast error here.
  // AsDouble on a date hands back the stored double and so cannot lead back into this function.
  const std::string value =
      pSource.Type() == TVarType::Date ? FloatToStr(pSource.AsDouble()) : pSource.AsString();
  throw EVariantError(std::string("Desbordamiento al convertir la variante de tipo (") +
                      VarTypeName(pSource.Type()) + ") en tipo (" + VarTypeName(pTo) +
                      "): " + value);
}

// The classic rounding of floating values to integers: halves go to the even neighbour.
long double RoundHalfEven(long double pExValue) noexcept {
  // std::round sends halves away from zero, so an exact half is halved first: 2.5 becomes 1.25,
  // rounds to 1 and doubles to 2, while 3.5 becomes 1.75, rounds to 2 and gives 4. Negative values
  // mirror this.
  if (std::fabs(pExValue - std::trunc(pExValue)) == 0.5L) return 2.0L * std::round(pExValue / 2.0L);
  return std::round(pExValue);
}

// The integer a floating value rounds to, when it fits 64 bits.
std::optional<int64_t> RoundToInt64(long double pExValue) noexcept {
  // NaN and the infinities have no integer; they must go before the cast below, which is undefined
  // for a value int64_t cannot hold.
  if (!std::isfinite(pExValue)) return std::nullopt;
  const long double rounded = RoundHalfEven(pExValue);
  // Both bounds are exact in the 64-bit significand of long double.
  constexpr long double kLow = -9223372036854775808.0L;
  constexpr long double kHigh = 9223372036854775807.0L;
  // The test looks at the rounded value, since rounding can cross the limit: 9223372036854775807.5
  // goes to the even neighbour ...808 and is refused.
  if (rounded < kLow || rounded > kHigh) return std::nullopt;
  return static_cast<int64_t>(rounded);
}

// A currency count of 1/10000 rounded half-even to the whole unit.
int64_t RoundCurrencyToInt64(int64_t pInScaled) noexcept {
  // Integer division truncates toward zero and the remainder takes the sign of the count, so
  // -15000 gives quotient -1 and remainder -5000.
  int64_t quotient = pInScaled / kCurrencyScale;
  const int64_t remainder = pInScaled % kCurrencyScale;
  const int64_t half = kCurrencyScale / 2;
  const int64_t magnitude = remainder < 0 ? -remainder : remainder;
  // An exact half moves only an odd quotient: 25000 stays 2, 35000 becomes 4, -15000 becomes -2.
  // The direction comes from the remainder because the quotient may be 0 and carry no sign, as for
  // -7000, which becomes -1.
  if (magnitude > half || (magnitude == half && quotient % 2 != 0))
    quotient += remainder < 0 ? -1 : 1;
  return quotient;
}

// Rounding happens after scaling, so it acts on the fourth decimal: 0.03125 becomes 312.5 and then
// 312. NaN, infinities and counts beyond 64 bits come back as nullopt.
std::optional<int64_t> ScaleToCurrency(long double pExValue) noexcept {
  return RoundToInt64(pExValue * static_cast<long double>(kCurrencyScale));
}

// A currency as a double: the division is correctly rounded, so 0.1 in currency gives the
// double 0.1 and compares equal to it.
double CurrencyToDouble(int64_t pInScaled) noexcept {
  return static_cast<double>(pInScaled) / static_cast<double>(kCurrencyScale);
}

// The text form of a single: its shortest decimal digits, so 0.1f is written "0.1" rather than
// with the binary tail its widening to double shows.
std::string SingleToStr(double pDoValue) {
  // Loses nothing for a Single variant, whose FDouble holds a float that was widened.
  const auto single = static_cast<float>(pDoValue);
  if (!std::isfinite(single)) return FloatToStr(single);
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same float. It
  // adds no terminator, so written.ptr marks the end for the parse below.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, single);
  double shortest = 0.0;
  // Reading the digits back as a double swaps 0.10000000149..., the widened 0.1f, for the double
  // nearest 0.1, which FloatToStr then formats like any other number.
  std::from_chars(buffer, written.ptr, shortest);
  return FloatToStr(shortest);
}

// A number read from a text with the current settings: an exact 64-bit integer when the text
// is one (hexadecimal included), else a floating value.
struct TTextNumber {
  // Tells which of the next two fields holds the number; the other stays 0.
  bool IsInteger = false;
  int64_t Integer = 0;
  long double Float = 0.0L;
};

std::optional<TTextNumber> TryTextToNumber(const std::string& pStText) noexcept {
  // The integer reading goes first because KeyOf narrows floating texts to double:
  // "9007199254740993" read as floating would compare as ...992.
  if (const auto integer = TryStrToInt64(pStText)) return TTextNumber{true, *integer, 0.0L};
  if (const auto value = TryStrToFloat(pStText, FormatSettings()))
    return TTextNumber{false, 0, *value};
  return std::nullopt;
}

// A value as a comparison sees it: an exact integer, an exact currency count, or a floating
// value.
struct TNumberKey {
  // Kind also gives the scale of Integer: whole units for Integer, 1/10000 for Currency. Two
  // counts are comparable as they stand only when their kinds match.
  enum class TKind { Integer, Currency, Float } Kind = TKind::Integer;
  int64_t Integer = 0;      // the integer or the currency count
  long double Float = 0.0;  // the floating value

  long double AsFloat() const noexcept {
    switch (Kind) {
      case TKind::Integer: return static_cast<long double>(Integer);
      // Goes through double on purpose: a count of 1000 divided in long double gives a closer 0.1
      // than the double 0.1, and the two would compare unequal.
      case TKind::Currency: return CurrencyToDouble(Integer);
      case TKind::Float: break;
    }
    return Float;
  }
};

// Gives the strong ordering of integers and strings and the partial ordering of floating values
// one return type; a NaN on either side comes out unordered.
template <typename T>
std::partial_ordering CompareValues(const T& pLeft, const T& pRight) {
  return pLeft <=> pRight;
}

std::partial_ordering CompareKeys(const TNumberKey& pLeft, const TNumberKey& pRight) {
  using TKind = TNumberKey::TKind;
  // One floating side turns both into long double, whose 64-bit significand holds each int64_t
  // exactly. Int64 9007199254740993 is therefore greater than the double 9007199254740992 instead
  // of equal to it.
  if (pLeft.Kind == TKind::Float || pRight.Kind == TKind::Float)
    return CompareValues(pLeft.AsFloat(), pRight.AsFloat());
  if (pLeft.Kind == pRight.Kind) return CompareValues(pLeft.Integer, pRight.Integer);
  // An integer against a currency count, scaled in 128 bits so nothing overflows.
  const auto scaled = [](const TNumberKey& pKey) {
    // Brings both sides to 1/10000 units: integer 3 against currency 2.5 becomes 30000 against
    // 25000. The largest product, about 9.2E22, is far inside 128 bits.
    const auto value = static_cast<__int128>(pKey.Integer);
    return pKey.Kind == TKind::Integer ? value * kCurrencyScale : value;
  };
  return CompareValues(scaled(pLeft), scaled(pRight));
}

}  // namespace

// The names are string literals, so the returned pointer stays valid for the whole run. With no
// default case, compilers can warn when a new kind is left out.
const char* VarTypeName(TVarType pType) noexcept {
  switch (pType) {
    case TVarType::Empty: return "Empty";
    case TVarType::Null: return "Null";
    case TVarType::ShortInt: return "ShortInt";
    case TVarType::Byte: return "Byte";
    case TVarType::SmallInt: return "SmallInt";
    case TVarType::Word: return "Word";
    case TVarType::Integer: return "Integer";
    case TVarType::LongWord: return "LongWord";
    case TVarType::Int64: return "Int64";
    case TVarType::Single: return "Single";
    case TVarType::Double: return "Double";
    case TVarType::Currency: return "Currency";
    case TVarType::Boolean: return "Boolean";
    case TVarType::Date: return "Date";
    case TVarType::String: return "String";
    case TVarType::Array: return "Array";
  }
  // Reached for a number cast to TVarType that matches no enumerator.
  return "Unknown";
}

TCurrency TCurrency::FromDouble(long double pExValue) {
  const auto scaled = ScaleToCurrency(pExValue);
  if (!scaled) throw ERangeError("Desbordamiento al convertir a Currency: " + FloatToStr(pExValue));
  return TCurrency{*scaled};
}

std::string CurrencyToText(TCurrency pValue) {
  // The sign is kept apart because the whole part can be 0: a count of -5 must print as "-0.0005",
  // and 0 alone would lose the minus.
  const bool negative = pValue.Scaled < 0;
  // The magnitude as unsigned, so that the most negative count keeps its digits.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(pValue.Scaled) : static_cast<uint64_t>(pValue.Scaled);
  std::string decimals = std::to_string(magnitude % kCurrencyScale);
  // Left-pads the fraction to four digits: 123400 splits into 12 and 3400, while a remainder of 5
  // must become "0005" or it would read as 0.5.
  decimals.insert(0, 4 - decimals.size(), '0');
  return (negative ? "-" : "") + std::to_string(magnitude / kCurrencyScale) + "." + decimals;
}

Variant::Variant() noexcept = default;
// The integer constructors widen into FInt, and the tag alone remembers the width. int64_t holds
// the whole uint32_t range, so 4294967295 stays positive.
Variant::Variant(int8_t pValue) noexcept : FType(TVarType::ShortInt), FInt(pValue) {}
Variant::Variant(uint8_t pValue) noexcept : FType(TVarType::Byte), FInt(pValue) {}
Variant::Variant(int16_t pValue) noexcept : FType(TVarType::SmallInt), FInt(pValue) {}
Variant::Variant(uint16_t pValue) noexcept : FType(TVarType::Word), FInt(pValue) {}
Variant::Variant(int32_t pValue) noexcept : FType(TVarType::Integer), FInt(pValue) {}
Variant::Variant(uint32_t pValue) noexcept : FType(TVarType::LongWord), FInt(pValue) {}
Variant::Variant(int64_t pValue) noexcept : FType(TVarType::Int64), FInt(pValue) {}
Variant::Variant(float pValue) noexcept : FType(TVarType::Single), FDouble(pValue) {}
Variant::Variant(double pValue) noexcept : FType(TVarType::Double), FDouble(pValue) {}
Variant::Variant(long double pValue) noexcept
    : FType(TVarType::Double), FDouble(static_cast<double>(pValue)) {}
Variant::Variant(TCurrency pValue) noexcept : FType(TVarType::Currency), FInt(pValue.Scaled) {}
// Stored as 1, though as a number true counts as -1; the conversions test FInt against 0 and
// supply the -1 themselves.
Variant::Variant(bool pValue) noexcept : FType(TVarType::Boolean), FInt(pValue ? 1 : 0) {}
Variant::Variant(TDateTime pValue) noexcept : FType(TVarType::Date), FDouble(pValue.Value()) {}
// A null pointer is taken as an empty text rather than read.
Variant::Variant(const char* pValue) : FType(TVarType::String), FText(pValue ? pValue : "") {}
Variant::Variant(std::string pValue) noexcept : FType(TVarType::String), FText(std::move(pValue)) {}
Variant::Variant(std::string_view pValue) : FType(TVarType::String), FText(pValue) {}

// The source must end as a true unassigned variant: a leftover Array tag over the emptied pointer
// would make the next element access dereference null.
Variant::Variant(Variant&& pOther) noexcept
    : FType(std::exchange(pOther.FType, TVarType::Empty)),
      FInt(std::exchange(pOther.FInt, 0)),
      FText(std::move(pOther.FText)),
      FArray(std::move(pOther.FArray)) {
  // A moved-from std::string has unspecified content, so it is cleared explicitly; a moved-from
  // shared_ptr is already null.
  pOther.FText.clear();
}

Variant& Variant::operator=(Variant&& pOther) noexcept {
  // Without this test, assigning a variant to itself by move would reach the clear() below and
  // wipe its own text.
  if (this != &pOther) {
    FType = std::exchange(pOther.FType, TVarType::Empty);
    FInt = std::exchange(pOther.FInt, 0);
    FText = std::move(pOther.FText);
    pOther.FText.clear();
    FArray = std::move(pOther.FArray);
  }
  return *this;
}

Variant Variant::Null() noexcept {
  Variant result;
  result.FType = TVarType::Null;
  return result;
}

Variant Variant::ArrayOf(std::vector<Variant> pElements) {
  Variant result;
  // Even an empty list gets a vector of its own. ArrayOrRaise dereferences FArray on the strength
  // of the Array tag, so that tag must not be set without a vector behind it.
  result.FArray = std::make_shared<std::vector<Variant>>(std::move(pElements));
  result.FType = TVarType::Array;
  return result;
}

Variant Variant::ArrayCreate(std::size_t pCount) { return ArrayOf(std::vector<Variant>(pCount)); }

bool Variant::IsNumeric() const noexcept {
  // The integer widths, single, double and currency follow one another in TVarType.
  return FType >= TVarType::ShortInt && FType <= TVarType::Currency;
}

bool Variant::IsInteger() const noexcept {
  // Relies on the enumerator order too. Currency and Boolean also live in FInt but lie outside the
  // range, so they do not count as integers.
  return FType >= TVarType::ShortInt && FType <= TVarType::Int64;
}

// ---- conversions ------------------------------------------------------------------------------

namespace {

template <typename T>
T NarrowInteger(int64_t pInValue, const Variant& pSource, TVarType pTo) {
  // The limits are compared as int64_t, so T must be a type whose whole range fits there, as the
  // 8, 16 and 32-bit widths do. For 70000 into int16_t the upper limit 32767 fails, and pSource
  // supplies the value for the message.
  if (pInValue < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
      pInValue > static_cast<int64_t>(std::numeric_limits<T>::max()))
    RaiseOverflow(pSource, pTo);
  return static_cast<T>(pInValue);
}

}  // namespace

// Shared root of the integer conversions: nullopt means no number at all or one beyond 64 bits,
// and ToInteger works out which. Fractions round half to even in each kind that has them.
std::optional<int64_t> Variant::TryAsInt64() const noexcept {
  switch (FType) {
    case TVarType::Empty: return 0;
    case TVarType::Null:
    case TVarType::Array: return std::nullopt;
    case TVarType::Boolean: return FInt != 0 ? -1 : 0;
    case TVarType::Currency: return RoundCurrencyToInt64(FInt);
    case TVarType::Single:
    case TVarType::Double:
    case TVarType::Date: return RoundToInt64(FDouble);
    case TVarType::String: {
      // A text with a fraction is read as a floating value and rounded like one.
      const auto number = TryTextToNumber(FText);
      if (!number) return std::nullopt;
      if (number->IsInteger) return number->Integer;
      return RoundToInt64(number->Float);
    }
    // The integer kinds are listed rather than left to a default, so that a compiler can point out
    // a new kind nobody handled.
    case TVarType::ShortInt:
    case TVarType::Byte:
    case TVarType::SmallInt:
    case TVarType::Word:
    case TVarType::Integer:
    case TVarType::LongWord:
    case TVarType::Int64: break;
  }
  return FInt;
}

std::optional<long double> Variant::TryAsExtended() const noexcept {
  switch (FType) {
    case TVarType::Empty: return 0.0L;
    case TVarType::Null:
    case TVarType::Array: return std::nullopt;
    case TVarType::Boolean: return FInt != 0 ? -1.0L : 0.0L;
    case TVarType::Currency: return TCurrency{FInt}.ToExtended();
    case TVarType::Single:
    case TVarType::Double:
    case TVarType::Date: return FDouble;
    case TVarType::String: {
      const auto number = TryTextToNumber(FText);
      if (!number) return std::nullopt;
      return number->IsInteger ? static_cast<long double>(number->Integer) : number->Float;
    }
    case TVarType::ShortInt:
    case TVarType::Byte:
    case TVarType::SmallInt:
    case TVarType::Word:
    case TVarType::Integer:
    case TVarType::LongWord:
    case TVarType::Int64: break;
  }
  return static_cast<long double>(FInt);
}

std::optional<double> Variant::TryAsDouble() const noexcept {
  // Taken apart from the route below, which would round once in the long double division and again
  // in the narrowing; here a count of 1000 gives exactly the double 0.1.
  if (FType == TVarType::Currency) return CurrencyToDouble(FInt);
  const std::optional<long double> value = TryAsExtended();
  // Only a text can hold a finite value beyond double.
  if (!value || (std::isfinite(*value) && std::fabs(*value) > std::numeric_limits<double>::max()))
    return std::nullopt;
  // Infinities and NaN pass through unchanged, since the range test above applies to finite
  // values.
  return static_cast<double>(*value);
}

std::optional<TDateTime> Variant::TryAsDateTime() const noexcept {
  switch (FType) {
    case TVarType::Single:
    case TVarType::Double:
    case TVarType::Date: return TDateTime(FDouble);
    case TVarType::Currency: return TDateTime(CurrencyToDouble(FInt));
    // The text must read as a date; unlike in comparisons, there is no second attempt to take it
    // as a day count.
    case TVarType::String: return TryStrToDateTime(FText, FormatSettings());
    case TVarType::Null:
    case TVarType::Array: return std::nullopt;
    default: break;  // unassigned, Boolean and the integers: a day count
  }
  // Reuses the integer rules, so unassigned is day 0 and true is day -1.
  if (const std::optional<int64_t> days = TryAsInt64())
    return TDateTime(static_cast<double>(*days));
  return std::nullopt;
}

// The throwing forms: the Try answer, or the reason it has none.
int64_t Variant::ToInteger(TVarType pTarget) const {
  if (const std::optional<int64_t> value = TryAsInt64()) return *value;
  // Sorts out why there was no answer. Null and arrays hold no number, an unreadable text is
  // reported with its content, and what remains, a NaN or a number beyond 64 bits, counts as
  // overflow.
  if (FType == TVarType::Null || FType == TVarType::Array) RaiseCast(FType, pTarget);
  if (FType == TVarType::String && !TryTextToNumber(FText)) RaiseTextCast(FText, pTarget);
  RaiseOverflow(*this, pTarget);
}

long double Variant::ToFloat(TVarType pTarget) const {
  // Fails just for null, arrays and unreadable texts, so there is no overflow case here; callers
  // with a narrower target check the range themselves.
  if (const std::optional<long double> value = TryAsExtended()) return *value;
  if (FType == TVarType::String) RaiseTextCast(FText, pTarget);
  RaiseCast(FType, pTarget);
}

// The sized conversions work in two steps: ToInteger raises when there is no 64-bit integer, then
// NarrowInteger raises when it does not fit the width.
int8_t Variant::AsShortInt() const {
  return NarrowInteger<int8_t>(ToInteger(TVarType::ShortInt), *this, TVarType::ShortInt);
}
// true converts to -1, so a Boolean true overflows the unsigned widths instead of giving 1.
uint8_t Variant::AsByte() const {
  return NarrowInteger<uint8_t>(ToInteger(TVarType::Byte), *this, TVarType::Byte);
}
int16_t Variant::AsSmallInt() const {
  return NarrowInteger<int16_t>(ToInteger(TVarType::SmallInt), *this, TVarType::SmallInt);
}
uint16_t Variant::AsWord() const {
  return NarrowInteger<uint16_t>(ToInteger(TVarType::Word), *this, TVarType::Word);
}
int32_t Variant::AsInteger() const {
  return NarrowInteger<int32_t>(ToInteger(TVarType::Integer), *this, TVarType::Integer);
}
uint32_t Variant::AsLongWord() const {
  return NarrowInteger<uint32_t>(ToInteger(TVarType::LongWord), *this, TVarType::LongWord);
}
int64_t Variant::AsInt64() const { return ToInteger(TVarType::Int64); }

double Variant::AsDouble() const {
  if (const std::optional<double> value = TryAsDouble()) return *value;
  static_cast<void>(ToFloat(TVarType::Double));  // raises when there is no number at all
  // Reached when ToFloat found a number, which leaves a text whose finite value is beyond double.
  RaiseOverflow(*this, TVarType::Double);
}

// Messages name Double because TVarType has no kind for long double.
long double Variant::AsExtended() const { return ToFloat(TVarType::Double); }

TCurrency Variant::AsCurrency() const {
  switch (FType) {
    // The count is returned untouched; a trip through floating point could alter its last digits.
    case TVarType::Currency: return TCurrency{FInt};
    case TVarType::Single:
    case TVarType::Double:
    case TVarType::Date:
    case TVarType::String: {
      // Scaling in long double and then rounding absorbs the binary error of a double: 0.1 gives a
      // hair over 1000 and becomes 1000.
      const long double value = ToFloat(TVarType::Currency);
      if (const auto scaled = ScaleToCurrency(value)) return TCurrency{*scaled};
      RaiseOverflow(*this, TVarType::Currency);
    }
    default: {
      // Serves unassigned, Boolean and the integers; null and arrays raise inside ToInteger.
      const int64_t value = ToInteger(TVarType::Currency);
      // The limit is 922337203685477 whole units, so the multiplication below cannot overflow.
      constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / kCurrencyScale;
      if (value < -kLimit || value > kLimit) RaiseOverflow(*this, TVarType::Currency);
      return TCurrency{value * kCurrencyScale};
    }
  }
}

bool Variant::AsBoolean() const {
  switch (FType) {
    case TVarType::Empty: return false;
    case TVarType::Null:
    case TVarType::Array: RaiseCast(FType, TVarType::Boolean);
    case TVarType::Single:
    case TVarType::Double:
    // Tests the unrounded value: 0.4 is true although its integer conversion is 0. Currency
    // behaves alike below, where 0.0001 is a count of 1.
    case TVarType::Date: return FDouble != 0.0;
    case TVarType::String: {
      // The words are tried before the number reading; "0" is then false and any other number is
      // true.
      if (SameText(FText, "True")) return true;
      if (SameText(FText, "False")) return false;
      const auto number = TryTextToNumber(FText);
      if (!number) RaiseTextCast(FText, TVarType::Boolean);
      return number->IsInteger ? number->Integer != 0 : number->Float != 0.0;
    }
    default: return FInt != 0;  // integers, currency, Boolean
  }
}

TDateTime Variant::AsDateTime() const {
  if (const std::optional<TDateTime> value = TryAsDateTime()) return *value;
  if (FType == TVarType::String) RaiseTextCast(FText, TVarType::Date);
  // Numeric kinds have all been answered by now, so this is null or an array.
  RaiseCast(FType, TVarType::Date);
}

std::string Variant::AsString() const {
  switch (FType) {
    case TVarType::Empty:
    case TVarType::Null: return {};
    case TVarType::Single: return SingleToStr(FDouble);
    case TVarType::Double: return FloatToStr(FDouble);
    // Uses the general number format; CurrencyToText is the form with a fixed point and four
    // decimals.
    case TVarType::Currency: return FloatToStr(TCurrency{FInt}.ToExtended());
    case TVarType::Boolean: return FInt != 0 ? "True" : "False";
    case TVarType::Date: return DateTimeToStr(TDateTime(FDouble));
    case TVarType::String: return FText;
    case TVarType::Array: RaiseCast(FType, TVarType::String);
    default: return IntToStr(FInt);
  }
}

Variant Variant::AsType(TVarType pType) const {
  switch (pType) {
    // Empty and Null as targets discard the value whatever it is, an array included, and cannot
    // fail.
    case TVarType::Empty: return Variant();
    case TVarType::Null: return Null();
    case TVarType::ShortInt: return Variant(AsShortInt());
    case TVarType::Byte: return Variant(AsByte());
    case TVarType::SmallInt: return Variant(AsSmallInt());
    case TVarType::Word: return Variant(AsWord());
    case TVarType::Integer: return Variant(AsInteger());
    case TVarType::LongWord: return Variant(AsLongWord());
    case TVarType::Int64: return Variant(AsInt64());
    case TVarType::Single: {
      // Narrows straight from long double, avoiding a rounding in double on the way. Finite values
      // beyond float raise; infinities and NaN pass.
      const long double value = ToFloat(TVarType::Single);
      if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
        RaiseOverflow(*this, TVarType::Single);
      return Variant(static_cast<float>(value));
    }
    case TVarType::Double: return Variant(AsDouble());
    case TVarType::Currency: return Variant(AsCurrency());
    case TVarType::Boolean: return Variant(AsBoolean());
    case TVarType::Date: return Variant(AsDateTime());
    case TVarType::String: return Variant(AsString());
    case TVarType::Array:
      // Nothing but an array converts to an array, and the copy returned shares its elements.
      if (!IsArray()) RaiseCast(FType, TVarType::Array);
      return *this;
  }
  RaiseCast(FType, pType);
}

// ---- arrays -----------------------------------------------------------------------------------

namespace {

void CheckIndex(std::size_t pIndex, std::size_t pCount) {
  // The index is unsigned, so a negative argument arrives as a huge value and fails this one test;
  // with a 64-bit size_t the cast in the message shows it as negative again.
  if (pIndex >= pCount)
    throw EVariantIndexError("Índice de matriz variante fuera de los límites: " +
                             IntToStr(static_cast<int64_t>(pIndex)) +
                             " (elementos: " + IntToStr(static_cast<int64_t>(pCount)) + ")");
}

}  // namespace

const std::vector<Variant>& Variant::ArrayOrRaise() const {
  if (!IsArray())
    throw EVariantError(std::string("La variante de tipo (") + VarTypeName(FType) +
                        ") no es una matriz");
  // An Array tag guarantees a non-null FArray, set up by ArrayOf and kept by the moves.
  return *FArray;
}

std::size_t Variant::ArrayLength() const { return ArrayOrRaise().size(); }

const std::vector<Variant>& Variant::Elements() const { return ArrayOrRaise(); }

const Variant& Variant::operator[](std::size_t pIndex) const {
  const auto& elements = ArrayOrRaise();
  CheckIndex(pIndex, elements.size());
  return elements[pIndex];
}

Variant& Variant::operator[](std::size_t pIndex) {
  // Type and bounds are checked before the array is split off, so a failing call leaves the
  // sharing as it was.
  CheckIndex(pIndex, ArrayOrRaise().size());
  // Writing through the element must not show in copies that share the array.
  if (FArray.use_count() > 1) FArray = std::make_shared<std::vector<Variant>>(*FArray);
  return (*FArray)[pIndex];
}

// ---- comparison -------------------------------------------------------------------------------

namespace {

TNumberKey KeyOf(const Variant& pValue) {
  using TKind = TNumberKey::TKind;
  // Null and arrays must be ruled out beforehand: AsInt64 would raise for them, and an exception
  // leaving the noexcept callers ends the program.
  switch (pValue.Type()) {
    case TVarType::Currency: return {TKind::Currency, pValue.AsCurrency().Scaled, 0.0L};
    case TVarType::Single:
    case TVarType::Double:
    case TVarType::Date: return {TKind::Float, 0, pValue.AsDouble()};
    default: return {TKind::Integer, pValue.AsInt64(), 0.0L};  // Empty, Boolean, integers
  }
}

TNumberKey KeyOf(const TTextNumber& pNumber) {
  using TKind = TNumberKey::TKind;
  if (pNumber.IsInteger) return {TKind::Integer, pNumber.Integer, 0.0L};
  // Narrowed to double, the precision of the number kinds, so "0.1" equals the double 0.1.
  return {TKind::Float, 0, static_cast<double>(pNumber.Float)};
}

// A text read as a Boolean: "True"/"False" in any case, or a number.
std::optional<bool> TryTextToBoolean(const std::string& pStText) noexcept {
  // Follows the same rules as AsBoolean with nullopt in place of the exception; keep the two in
  // step, or a text would convert one way and compare another.
  if (SameText(pStText, "True")) return true;
  if (SameText(pStText, "False")) return false;
  const auto number = TryTextToNumber(pStText);
  if (!number) return std::nullopt;
  return number->IsInteger ? number->Integer != 0 : number->Float != 0.0;
}

// A text against any other kind but a text or an array: the text is read as the other side's
// kind asks (a Boolean, a date, else a number); nothing when it cannot be.
std::optional<std::partial_ordering> TryCompareText(const std::string& pStText,
                                                    const Variant& pOther) noexcept {
  switch (pOther.Type()) {
    // Unassigned counts as "", so an empty text is equal to it and any other text is greater.
    case TVarType::Empty: return CompareValues(pStText, std::string());
    case TVarType::Boolean: {
      const std::optional<bool> text = TryTextToBoolean(pStText);
      if (!text) return std::nullopt;
      // Both sides use -1 for true, so true sorts before false. "5" against true reads as true and
      // compares equal.
      return CompareValues<int64_t>(*text ? -1 : 0, pOther.AsInt64());
    }
    case TVarType::Date: {
      if (const auto date = TryStrToDateTime(pStText, FormatSettings()))
        return CompareValues(date->Value(), pOther.AsDouble());
      // A text that is no date goes on to the number reading, compared as a day count with the
      // date.
      break;
    }
    default: break;
  }
  const auto number = TryTextToNumber(pStText);
  if (!number) return std::nullopt;
  return CompareKeys(KeyOf(*number), KeyOf(pOther));
}

}  // namespace

std::optional<std::partial_ordering> TryCompare(const Variant& pLeft,
                                                const Variant& pRight) noexcept {
  // Arrays are tested before null, so even null against an array has no answer.
  if (pLeft.IsArray() || pRight.IsArray()) return std::nullopt;
  if (pLeft.IsNull() || pRight.IsNull()) {
    if (pLeft.IsNull() && pRight.IsNull()) return std::partial_ordering::equivalent;
    return pLeft.IsNull() ? std::partial_ordering::less : std::partial_ordering::greater;
  }
  const bool leftText = pLeft.Type() == TVarType::String;
  const bool rightText = pRight.Type() == TVarType::String;
  if (leftText && rightText) return CompareValues(pLeft.FText, pRight.FText);
  if (leftText) return TryCompareText(pLeft.FText, pRight);
  if (rightText) {
    const auto reversed = TryCompareText(pRight.FText, pLeft);
    if (!reversed) return std::nullopt;
    // The text was passed as the left operand, so the result is turned round: less becomes greater
    // and the reverse, while equivalent and unordered stay.
    return 0 <=> *reversed;
  }
  return CompareKeys(KeyOf(pLeft), KeyOf(pRight));
}

std::partial_ordering operator<=>(const Variant& pLeft, const Variant& pRight) {
  if (const auto result = TryCompare(pLeft, pRight)) return *result;
  // No answer: say why, as the classic comparison does.
  if (pLeft.IsArray() || pRight.IsArray())
    throw EVariantTypeCastError(std::string("No se pueden comparar variantes de tipo (") +
                                VarTypeName(pLeft.Type()) + ") y (" + VarTypeName(pRight.Type()) +
                                ")");
  // With arrays excluded, a missing answer means exactly one side is a text: null and pairs of
  // texts have been answered. The other side picks the kind named in the message.
  const bool leftText = pLeft.Type() == TVarType::String;
  const Variant& text = leftText ? pLeft : pRight;
  const TVarType other = (leftText ? pRight : pLeft).Type();
  RaiseTextCast(text.FText, other == TVarType::Boolean ? TVarType::Boolean
                            : other == TVarType::Date  ? TVarType::Date
                                                       : TVarType::Double);
}

// Raises wherever the ordering does, so a search by equality over mixed values can throw. An
// unordered result compares unequal to 0, which makes NaN differ even from itself.
bool operator==(const Variant& pLeft, const Variant& pRight) { return (pLeft <=> pRight) == 0; }

}  // namespace velora
