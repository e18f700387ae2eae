/*
 * Pins down how Variant behaves across its kinds: construction, conversion, comparison, array
 * access, copying and moving, together with the rounding and text form of TCurrency. Most tests
 * walk a table of values and compare either the converted result through ExpectSameValue or the
 * raised error and its exact message through ExpectError. Conversions from and to text read the
 * current format settings, so the tests that depend on them first install a TScopedFormatSettings.
 * The Try functions are held to the raising ones by running both over ValuesOfEveryKind.
 */
#include <velora/platform/variant.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <velora/platform/exceptions.h>
#include <velora/platform/format_settings.h>
#include "tests/support/expect_raises.h"

namespace velora {
namespace {

using testing::ExpectRaises;

// Same kind and same value, read back through the identity conversion of that kind.
void ExpectSameValue(const Variant& pActual, const Variant& pExpected) {
  // The kinds are compared by name so that a mismatch reads well in the output, and the
  // std::string makes it a comparison of text. ASSERT leaves this helper at once on a mismatch,
  // before a getter could convert the value and hide the difference.
  ASSERT_EQ(VarTypeName(pActual.Type()), std::string(VarTypeName(pExpected.Type())));
  // Unassigned and null carry no value, so equal kinds are enough for them. For arrays the lengths
  // are compared, not the elements. Floating values must match exactly, without a tolerance.
  switch (pExpected.Type()) {
    case TVarType::Empty:
    case TVarType::Null: break;
    case TVarType::Single:
    case TVarType::Double: EXPECT_EQ(pActual.AsDouble(), pExpected.AsDouble()); break;
    case TVarType::Currency:
      // The scaled integer is compared, so no rounding through a floating type can hide a
      // difference in the fourth decimal.
      EXPECT_EQ(pActual.AsCurrency().Scaled, pExpected.AsCurrency().Scaled);
      break;
    case TVarType::Boolean: EXPECT_EQ(pActual.AsBoolean(), pExpected.AsBoolean()); break;
    case TVarType::Date:
      EXPECT_EQ(pActual.AsDateTime().Value(), pExpected.AsDateTime().Value());
      break;
    case TVarType::String: EXPECT_EQ(pActual.AsString(), pExpected.AsString()); break;
    case TVarType::Array: EXPECT_EQ(pActual.ArrayLength(), pExpected.ArrayLength()); break;
    default: EXPECT_EQ(pActual.AsInt64(), pExpected.AsInt64()); break;  // integer widths
  }
}

// TypeCast and Index have exception classes of their own. Overflow and NotArray share the check
// "neither of these", so it is the message that tells those two apart.
enum class TError { TypeCast, Overflow, Index, NotArray };

// Runs pAction and checks that it raises the kind of error given, with exactly that message.
template <typename TAction>
void ExpectError(TAction pAction, TError pKind, const std::string& pStMessage) {
  // An exception outside the EVariantError family is not caught and fails the test by escaping.
  try {
    pAction();
    // Reached only when the action returns normally. It records a failure and does not throw, so
    // the handler below is skipped.
    ADD_FAILURE() << "no exception; expected: " << pStMessage;
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), pStMessage);
    // One handler serves the whole family, and the casts then find the class actually thrown. A
    // caught base class alone would not show it.
    const bool isCast = dynamic_cast<const EVariantTypeCastError*>(&e) != nullptr;
    const bool isIndex = dynamic_cast<const EVariantIndexError*>(&e) != nullptr;
    switch (pKind) {
      case TError::TypeCast: EXPECT_TRUE(isCast); break;
      case TError::Index: EXPECT_TRUE(isIndex); break;
      case TError::Overflow:
      case TError::NotArray: EXPECT_FALSE(isCast || isIndex); break;
    }
  }
}

// 5 March 2024, and the same day at 14:07.
const TDateTime kMarch5(45356.0);
// The fraction is minutes over the minutes of a day: 14 * 60 + 7 = 847, and 847 / 1440 is about
// 0.588.
const TDateTime kMarch5At1407(45356.0 + (14.0 * 60 + 7) / 1440.0);

// Takes the count of ten-thousandths, not the amount: Cur(125000) is 12.5 and Cur(1) is 0.0001.
Variant Cur(int64_t pScaled) { return Variant(TCurrency{pScaled}); }

// Swaps the two separators and keeps the rest invariant. Under these settings "12,5" is a number,
// while the point in "12.5" no longer marks decimals.
TFormatSettings CommaSettings() {
  TFormatSettings settings = TFormatSettings::Invariant();
  settings.DecimalSeparator = ",";
  settings.ThousandSeparator = ".";
  return settings;
}

TEST(Variant, ConstructorsGiveTheirKind) {
  // The braced fixed-width values select the constructor, since a plain 1 would give Integer. A
  // long double is stored as Double, having no kind of its own. A literal must become String:
  // without a matching overload, a pointer could convert to bool.
  const struct {
    Variant Value;
    TVarType Type;
  } cases[] = {
      {Variant(), TVarType::Empty},
      {Variant::Null(), TVarType::Null},
      {Variant(int8_t{-1}), TVarType::ShortInt},
      {Variant(uint8_t{1}), TVarType::Byte},
      {Variant(int16_t{1}), TVarType::SmallInt},
      {Variant(uint16_t{1}), TVarType::Word},
      {Variant(1), TVarType::Integer},
      {Variant(1u), TVarType::LongWord},
      {Variant(int64_t{1}), TVarType::Int64},
      {Variant(1.0f), TVarType::Single},
      {Variant(1.0), TVarType::Double},
      {Variant(1.0L), TVarType::Double},
      {Cur(1), TVarType::Currency},
      {Variant(true), TVarType::Boolean},
      {Variant(kMarch5), TVarType::Date},
      {Variant("a"), TVarType::String},
      {Variant(std::string("a")), TVarType::String},
      {Variant(std::string_view("a")), TVarType::String},
      {Variant(static_cast<const char*>(nullptr)), TVarType::String},
      {Variant::ArrayCreate(0), TVarType::Array},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VarTypeName(c.Value.Type()), std::string(VarTypeName(c.Type)));
  // A null pointer is taken as an empty text. The cast gives the null its type, so that the
  // character overload is chosen.
  EXPECT_EQ(Variant(static_cast<const char*>(nullptr)).AsString(), "");
}

TEST(Variant, IsNumericOnlyForNumberKinds) {
  // Booleans, dates and numeric texts convert to numbers elsewhere in these tests, yet IsNumeric
  // answers false for them: it looks at the kind, not at what a conversion could do.
  const struct {
    Variant Value;
    bool Numeric;
  } cases[] = {
      {Variant(), false},          {Variant::Null(), false},
      {Variant(int8_t{1}), true},  {Variant(uint8_t{1}), true},
      {Variant(int16_t{1}), true}, {Variant(uint16_t{1}), true},
      {Variant(1), true},          {Variant(1u), true},
      {Variant(int64_t{1}), true}, {Variant(1.0f), true},
      {Variant(1.0), true},        {Cur(1), true},
      {Variant(true), false},      {Variant(kMarch5), false},
      {Variant("1"), false},       {Variant::ArrayOf({1}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(VarTypeName(c.Value.Type()));
    EXPECT_EQ(c.Value.IsNumeric(), c.Numeric);
    // The integer kinds are the numeric ones without single, double and currency.
    const bool floating = c.Value.Type() == TVarType::Single ||
                          c.Value.Type() == TVarType::Double ||
                          c.Value.Type() == TVarType::Currency;
    // Derived from the table, so a new numeric row needs no third column unless its kind is a
    // further non-integer one, which must then be added to the list above.
    EXPECT_EQ(c.Value.IsInteger(), c.Numeric && !floating);
  }
  EXPECT_TRUE(Variant().IsEmptyOrNull());
  EXPECT_TRUE(Variant::Null().IsEmptyOrNull());
  // Zero is a value like others. Only the two kinds without a value answer true.
  EXPECT_FALSE(Variant(0).IsEmptyOrNull());
}

TEST(Variant, ConvertsEveryKind) {
  // Has to outlive the loop below, because the conversions read the settings when they run, not
  // when the table is built.
  TScopedFormatSettings settings(TFormatSettings::Invariant());
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Currency is rounded
  // from its scaled count, so Cur(25000), which is 2.5, gives 2, while Cur(25001), which is
  // 2.5001, is past the tie and gives 3. Dates follow the same rule: day 45356.5 gives 45356 and
  // day 45357.5 gives 45358.
  const struct {
    // A text is first read as a number and then brought to the target: "13.5" gives the Integer 14
    // and "1E3" the Word 1000. "$1F" and "0x10" are read as hexadecimal, 31 and 16. To Boolean the
    // number is not rounded first, so "0.5" is true although it would round to 0.
    Variant Value;
    // Handed to AsType. Empty and Null are targets too: they drop the value, so Variant("x") to
    // Empty gives an unassigned one.
    TVarType Target;
    // Carries the target kind itself, which ExpectSameValue checks before the value. Texts of a
    // Double keep up to 15 significant digits: 999999999999999 is written out, while 1e15 becomes
    // "1E15". A Single is written from its own precision, so 0.1f gives "0.1" and not the digits
    // of its widened value. Currency drops trailing zeros here, Cur(125000) being "12.5".
    Variant Expected;
  } cases[] = {
      // Unassigned: zero, "", false, the zero date.
      {Variant(), TVarType::ShortInt, Variant(int8_t{0})},
      {Variant(), TVarType::Byte, Variant(uint8_t{0})},
      {Variant(), TVarType::SmallInt, Variant(int16_t{0})},
      {Variant(), TVarType::Word, Variant(uint16_t{0})},
      {Variant(), TVarType::Integer, Variant(0)},
      {Variant(), TVarType::LongWord, Variant(0u)},
      {Variant(), TVarType::Int64, Variant(int64_t{0})},
      {Variant(), TVarType::Single, Variant(0.0f)},
      {Variant(), TVarType::Double, Variant(0.0)},
      {Variant(), TVarType::Currency, Cur(0)},
      {Variant(), TVarType::Boolean, Variant(false)},
      {Variant(), TVarType::Date, Variant(TDateTime(0.0))},
      {Variant(), TVarType::String, Variant("")},
      {Variant(), TVarType::Empty, Variant()},
      {Variant(), TVarType::Null, Variant::Null()},
      {Variant(5), TVarType::Null, Variant::Null()},
      {Variant("x"), TVarType::Empty, Variant()},
      // Null: only its text form, and the two clear kinds.
      {Variant::Null(), TVarType::String, Variant("")},
      {Variant::Null(), TVarType::Null, Variant::Null()},
      {Variant::Null(), TVarType::Empty, Variant()},
      // Integer widths.
      {Variant(int8_t{-5}), TVarType::Integer, Variant(-5)},
      {Variant(int8_t{-5}), TVarType::Double, Variant(-5.0)},
      {Variant(int8_t{-5}), TVarType::String, Variant("-5")},
      {Variant(int8_t{-5}), TVarType::Boolean, Variant(true)},
      {Variant(int8_t{-5}), TVarType::Currency, Cur(-50000)},
      {Variant(int8_t{-5}), TVarType::Date, Variant(TDateTime(-5.0))},
      {Variant(uint8_t{200}), TVarType::Word, Variant(uint16_t{200})},
      {Variant(int16_t{-32768}), TVarType::Integer, Variant(-32768)},
      {Variant(uint16_t{65535}), TVarType::LongWord, Variant(65535u)},
      {Variant(uint16_t{65535}), TVarType::Int64, Variant(int64_t{65535})},
      {Variant(70000), TVarType::Int64, Variant(int64_t{70000})},
      {Variant(0), TVarType::Boolean, Variant(false)},
      {Variant(2), TVarType::Boolean, Variant(true)},
      {Variant(45356), TVarType::Date, Variant(kMarch5)},
      {Variant(-12), TVarType::Single, Variant(-12.0f)},
      {Variant(4294967295u), TVarType::Int64, Variant(int64_t{4294967295})},
      {Variant(4294967295u), TVarType::String, Variant("4294967295")},
      {Variant(kMax64), TVarType::String, Variant("9223372036854775807")},
      {Variant(kMax64), TVarType::Double, Variant(9223372036854775807.0)},
      {Variant(int64_t{922337203685477}), TVarType::Currency, Cur(9223372036854770000)},
      {Variant(int64_t{-2147483648}), TVarType::Integer, Variant(-2147483647 - 1)},
      // Floating kinds round half to even.
      {Variant(2.5f), TVarType::Integer, Variant(2)},
      {Variant(3.5f), TVarType::Integer, Variant(4)},
      {Variant(-2.5f), TVarType::Integer, Variant(-2)},
      {Variant(1.5f), TVarType::Double, Variant(1.5)},
      {Variant(0.1f), TVarType::String, Variant("0.1")},
      {Variant(1.0f / 3.0f), TVarType::String, Variant("0.33333334")},
      {Variant(16777216.0f), TVarType::String, Variant("16777216")},
      {Variant(0.1f), TVarType::Single, Variant(0.1f)},
      {Variant(2.5), TVarType::Integer, Variant(2)},
      {Variant(2.6), TVarType::Integer, Variant(3)},
      {Variant(-0.5), TVarType::Integer, Variant(0)},
      {Variant(1.5), TVarType::SmallInt, Variant(int16_t{2})},
      {Variant(-1.5), TVarType::Int64, Variant(int64_t{-2})},
      {Variant(255.4), TVarType::Byte, Variant(uint8_t{255})},
      {Variant(3e9), TVarType::LongWord, Variant(3000000000u)},
      {Variant(12.5), TVarType::String, Variant("12.5")},
      {Variant(1e15), TVarType::String, Variant("1E15")},
      {Variant(0.1), TVarType::Currency, Cur(1000)},
      {Variant(-1.23456), TVarType::Currency, Cur(-12346)},
      {Variant(0.0), TVarType::Boolean, Variant(false)},
      {Variant(0.5), TVarType::Boolean, Variant(true)},
      {Variant(0.1), TVarType::Single, Variant(0.1f)},
      {Variant(45356.5), TVarType::Date, Variant(TDateTime(45356.5))},
      {Variant(-0.0), TVarType::String, Variant("0")},
      {Variant(-0.0), TVarType::Integer, Variant(0)},
      {Variant(-0.0), TVarType::Boolean, Variant(false)},
      {Variant(999999999999999.0), TVarType::String, Variant("999999999999999")},
      {Variant(123456789012345678.0), TVarType::String, Variant("1.23456789012346E17")},
      {Variant(2.675), TVarType::String, Variant("2.675")},
      {Variant(0.000012), TVarType::String, Variant("1.2E-5")},
      // Currency: exact rounding of the scaled count, up to 4 decimals in text.
      {Cur(25000), TVarType::Integer, Variant(2)},
      {Cur(35000), TVarType::Integer, Variant(4)},
      {Cur(-25000), TVarType::Integer, Variant(-2)},
      {Cur(25001), TVarType::Integer, Variant(3)},
      {Cur(-35001), TVarType::Int64, Variant(int64_t{-4})},
      {Cur(125000), TVarType::String, Variant("12.5")},
      {Cur(123456), TVarType::String, Variant("12.3456")},
      {Cur(-1), TVarType::String, Variant("-0.0001")},
      {Cur(12345), TVarType::Double, Variant(1.2345)},
      {Cur(1), TVarType::Boolean, Variant(true)},
      {Cur(0), TVarType::Boolean, Variant(false)},
      {Cur(453565000), TVarType::Date, Variant(TDateTime(45356.5))},
      // Boolean: true is -1.
      {Variant(true), TVarType::Integer, Variant(-1)},
      {Variant(true), TVarType::ShortInt, Variant(int8_t{-1})},
      {Variant(false), TVarType::Byte, Variant(uint8_t{0})},
      {Variant(true), TVarType::Double, Variant(-1.0)},
      {Variant(true), TVarType::Currency, Cur(-10000)},
      {Variant(true), TVarType::Date, Variant(TDateTime(-1.0))},
      {Variant(true), TVarType::String, Variant("True")},
      {Variant(false), TVarType::String, Variant("False")},
      // Date: its day count.
      {Variant(TDateTime(45356.5)), TVarType::Double, Variant(45356.5)},
      {Variant(TDateTime(45356.5)), TVarType::Integer, Variant(45356)},
      {Variant(TDateTime(45357.5)), TVarType::Integer, Variant(45358)},
      {Variant(kMarch5), TVarType::String, Variant("05/03/2024")},
      {Variant(TDateTime(45356.5)), TVarType::String, Variant("05/03/2024 12:00:00")},
      {Variant(kMarch5), TVarType::Boolean, Variant(true)},
      // Texts through the parsers of the current settings.
      {Variant("12"), TVarType::Integer, Variant(12)},
      {Variant(" 42 "), TVarType::SmallInt, Variant(int16_t{42})},
      {Variant("-7"), TVarType::ShortInt, Variant(int8_t{-7})},
      {Variant("$1F"), TVarType::Integer, Variant(31)},
      {Variant("9223372036854775807"), TVarType::Int64, Variant(kMax64)},
      {Variant("2.5"), TVarType::Integer, Variant(2)},
      {Variant("13.5"), TVarType::Integer, Variant(14)},
      {Variant("1E3"), TVarType::Word, Variant(uint16_t{1000})},
      {Variant("12.5"), TVarType::Double, Variant(12.5)},
      {Variant("0.1"), TVarType::Double, Variant(0.1)},
      {Variant("12"), TVarType::Single, Variant(12.0f)},
      {Variant("12.5"), TVarType::Currency, Cur(125000)},
      {Variant("true"), TVarType::Boolean, Variant(true)},
      {Variant("FALSE"), TVarType::Boolean, Variant(false)},
      {Variant("0"), TVarType::Boolean, Variant(false)},
      {Variant("-1"), TVarType::Boolean, Variant(true)},
      {Variant("0.5"), TVarType::Boolean, Variant(true)},
      {Variant("05/03/2024"), TVarType::Date, Variant(kMarch5)},
      {Variant("05/03/2024 14:07"), TVarType::Date, Variant(kMarch5At1407)},
      {Variant("abc"), TVarType::String, Variant("abc")},
      {Variant("1E15"), TVarType::Double, Variant(1e15)},
      {Variant("-0"), TVarType::Integer, Variant(0)},
      {Variant("0x10"), TVarType::Int64, Variant(int64_t{16})},
      {Variant("-12.5"), TVarType::Integer, Variant(-12)},
      {Variant("45356,5"), TVarType::String, Variant("45356,5")},
      // Arrays convert only to themselves.
      {Variant::ArrayOf({1, 2}), TVarType::Array, Variant::ArrayOf({1, 2})},
  };
  // Indexed so that the trace can name the row, since many rows share the same pair of kinds.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + VarTypeName(c.Value.Type()) + " -> " +
                 VarTypeName(c.Target));
    ExpectSameValue(c.Value.AsType(c.Target), c.Expected);
  }
}

TEST(Variant, ConversionFailures) {
  TScopedFormatSettings settings(TFormatSettings::Invariant());
  // The range is checked after rounding: 255.5 goes to 256 and no longer fits a Byte, whereas
  // 255.4 in the table above gives 255. In the same way -0.6 becomes -1, too low for a Word. The
  // largest whole amount a Currency holds is 922337203685477: one more, times 10000, exceeds the
  // int64 range.
  const struct {
    Variant Value;
    TVarType Target;
    // A text that is no number is a TypeCast error, and one that is a number outside the target is
    // an Overflow: "abc" against "300" for a Byte. "1E400" counts as a number too large for
    // Double, not as bad text.
    TError Kind;
    // Overflow messages end with the value, and cast messages for texts end with the quoted text.
    // Null and Array rows name just the two kinds. A long text is cut: of 45 letters the first 40
    // are quoted, followed by "...".
    std::string Message;
  } cases[] = {
      {Variant::Null(), TVarType::Integer, TError::TypeCast,
       "No se puede convertir la variante de tipo (Null) en tipo (Integer)"},
      {Variant::Null(), TVarType::Byte, TError::TypeCast,
       "No se puede convertir la variante de tipo (Null) en tipo (Byte)"},
      {Variant::Null(), TVarType::Double, TError::TypeCast,
       "No se puede convertir la variante de tipo (Null) en tipo (Double)"},
      {Variant::Null(), TVarType::Currency, TError::TypeCast,
       "No se puede convertir la variante de tipo (Null) en tipo (Currency)"},
      {Variant::Null(), TVarType::Boolean, TError::TypeCast,
       "No se puede convertir la variante de tipo (Null) en tipo (Boolean)"},
      {Variant::Null(), TVarType::Date, TError::TypeCast,
       "No se puede convertir la variante de tipo (Null) en tipo (Date)"},
      {Variant::Null(), TVarType::Array, TError::TypeCast,
       "No se puede convertir la variante de tipo (Null) en tipo (Array)"},
      {Variant::Null(), TVarType::ShortInt, TError::TypeCast,
       "No se puede convertir la variante de tipo (Null) en tipo (ShortInt)"},
      {Variant::Null(), TVarType::SmallInt, TError::TypeCast,
       "No se puede convertir la variante de tipo (Null) en tipo (SmallInt)"},
      {Variant::Null(), TVarType::Word, TError::TypeCast,
       "No se puede convertir la variante de tipo (Null) en tipo (Word)"},
      {Variant::Null(), TVarType::LongWord, TError::TypeCast,
       "No se puede convertir la variante de tipo (Null) en tipo (LongWord)"},
      {Variant::Null(), TVarType::Int64, TError::TypeCast,
       "No se puede convertir la variante de tipo (Null) en tipo (Int64)"},
      {Variant::Null(), TVarType::Single, TError::TypeCast,
       "No se puede convertir la variante de tipo (Null) en tipo (Single)"},
      {Variant(int8_t{-5}), TVarType::Byte, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (ShortInt) en tipo (Byte): -5"},
      {Variant(uint8_t{200}), TVarType::ShortInt, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Byte) en tipo (ShortInt): 200"},
      {Variant(int16_t{-32768}), TVarType::Word, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (SmallInt) en tipo (Word): -32768"},
      {Variant(uint16_t{65535}), TVarType::SmallInt, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Word) en tipo (SmallInt): 65535"},
      {Variant(70000), TVarType::SmallInt, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Integer) en tipo (SmallInt): 70000"},
      {Variant(-1), TVarType::LongWord, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Integer) en tipo (LongWord): -1"},
      {Variant(4294967295u), TVarType::Integer, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (LongWord) en tipo (Integer): 4294967295"},
      {Variant(std::numeric_limits<int64_t>::max()), TVarType::Integer, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Int64) en tipo (Integer): "
       "9223372036854775807"},
      {Variant(int64_t{922337203685478}), TVarType::Currency, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Int64) en tipo (Currency): "
       "922337203685478"},
      {Variant(true), TVarType::Byte, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Boolean) en tipo (Byte): True"},
      {Variant(1e10), TVarType::Integer, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Double) en tipo (Integer): 10000000000"},
      {Variant(1e20), TVarType::Int64, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Double) en tipo (Int64): 1E20"},
      {Variant(1e20), TVarType::Currency, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Double) en tipo (Currency): 1E20"},
      {Variant(1e300), TVarType::Single, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Double) en tipo (Single): 1E300"},
      {Variant(255.5), TVarType::Byte, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Double) en tipo (Byte): 255.5"},
      {Variant(-0.6f), TVarType::Word, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Single) en tipo (Word): -0.6"},
      {Cur(1280000), TVarType::ShortInt, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Currency) en tipo (ShortInt): 128"},
      {Variant(TDateTime(1e30)), TVarType::Int64, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (Date) en tipo (Int64): 1E30"},
      {Variant("abc"), TVarType::Integer, TError::TypeCast,
       "No se puede convertir la variante de tipo (String) en tipo (Integer): 'abc'"},
      {Variant(""), TVarType::Integer, TError::TypeCast,
       "No se puede convertir la variante de tipo (String) en tipo (Integer): ''"},
      {Variant("12,5"), TVarType::Double, TError::TypeCast,
       "No se puede convertir la variante de tipo (String) en tipo (Double): '12,5'"},
      {Variant("1.2.3"), TVarType::Currency, TError::TypeCast,
       "No se puede convertir la variante de tipo (String) en tipo (Currency): '1.2.3'"},
      {Variant("yes"), TVarType::Boolean, TError::TypeCast,
       "No se puede convertir la variante de tipo (String) en tipo (Boolean): 'yes'"},
      {Variant("hello"), TVarType::Date, TError::TypeCast,
       "No se puede convertir la variante de tipo (String) en tipo (Date): 'hello'"},
      {Variant("300"), TVarType::Byte, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (String) en tipo (Byte): 300"},
      {Variant("1E30"), TVarType::Int64, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (String) en tipo (Int64): 1E30"},
      {Variant("1E400"), TVarType::Double, TError::Overflow,
       "Desbordamiento al convertir la variante de tipo (String) en tipo (Double): 1E400"},
      {Variant(std::string(45, 'x')), TVarType::Integer, TError::TypeCast,
       "No se puede convertir la variante de tipo (String) en tipo (Integer): '" +
           std::string(40, 'x') + "...'"},
      {Variant::ArrayOf({1}), TVarType::Integer, TError::TypeCast,
       "No se puede convertir la variante de tipo (Array) en tipo (Integer)"},
      {Variant::ArrayOf({1}), TVarType::Double, TError::TypeCast,
       "No se puede convertir la variante de tipo (Array) en tipo (Double)"},
      {Variant::ArrayOf({1}), TVarType::Boolean, TError::TypeCast,
       "No se puede convertir la variante de tipo (Array) en tipo (Boolean)"},
      {Variant::ArrayOf({1}), TVarType::String, TError::TypeCast,
       "No se puede convertir la variante de tipo (Array) en tipo (String)"},
      {Variant(1), TVarType::Array, TError::TypeCast,
       "No se puede convertir la variante de tipo (Integer) en tipo (Array)"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    // The result is dropped on purpose, as the error is all that counts here.
    ExpectError([&] { c.Value.AsType(c.Target); }, c.Kind, c.Message);
  }
}

// Values of every kind, with the texts, extremes and failures the conversions meet.
std::vector<Variant> ValuesOfEveryKind() {
  // Feeds both Try tests, so a value added here is checked against the four getters and, in
  // TryCompare, against all the others in both orders: the present 32 values make 1024 pairs. The
  // extremes sit just outside some target: "-9223372036854775809" is one below the smallest int64,
  // and "1E400" is beyond Double. "12,5" is meant to fail, as both tests use a decimal point.
  return {Variant(),
          Variant::Null(),
          Variant(int8_t{-5}),
          Variant(uint8_t{200}),
          Variant(int16_t{-32768}),
          Variant(uint16_t{65535}),
          Variant(70000),
          Variant(4000000000u),
          Variant(std::numeric_limits<int64_t>::min()),
          Variant(2.5f),
          Variant(-3.5),
          Variant(1e300),
          Variant(std::numeric_limits<double>::quiet_NaN()),
          Variant(std::numeric_limits<double>::infinity()),
          Cur(-25000),
          Variant(true),
          Variant(false),
          Variant(kMarch5At1407),
          Variant(TDateTime(1e30)),
          Variant(""),
          Variant("12"),
          Variant("  12"),
          Variant("12,5"),
          Variant("12.5"),
          Variant("1E30"),
          Variant("1E400"),
          Variant("-9223372036854775809"),
          Variant("abc"),
          Variant("True"),
          Variant("05/03/2024"),
          Variant("05/03/2024 14:07"),
          Variant::ArrayOf({1, "x"})};
}

// Both values the same number or both not a number.
template <typename T>
bool SameNumber(T pLeft, T pRight) {
  // NaN differs from itself, so plain equality would report a failure for two conversions that
  // agree on NaN.
  return (std::isnan(pLeft) && std::isnan(pRight)) || pLeft == pRight;
}

// Each Try conversion answers exactly when the raising one does not raise, with its value.
TEST(Variant, TryConversionsAnswerWhereTheRaisingOnesDo) {
  const TScopedFormatSettings settings(TFormatSettings::Invariant());
  for (const Variant& value : ValuesOfEveryKind()) {
    // AsString raises for an array, so the trace must not ask one for its text.
    SCOPED_TRACE(std::string(VarTypeName(value.Type())) + " " +
                 (value.IsArray() ? std::string("[array]") : value.AsString()));
    // Starts empty and stays so when the getter raises. An empty optional therefore stands for
    // "raised", the form in which the Try function answers.
    std::optional<int64_t> integer;
    try {
      integer = value.AsInt64();
    } catch (const Exception&) {
    }
    // Comparing the optionals covers both halves at once: both empty, or both holding the same
    // integer. This works for integers because they have no NaN.
    EXPECT_EQ(value.TryAsInt64(), integer);

    std::optional<long double> extended;
    try {
      extended = value.AsExtended();
    } catch (const Exception&) {
    }
    // Presence is checked apart from the value, because two optionals holding NaN would compare
    // unequal. ASSERT also keeps the dereference below from reading an empty optional.
    ASSERT_EQ(value.TryAsExtended().has_value(), extended.has_value());
    if (extended) {
      EXPECT_TRUE(SameNumber(*value.TryAsExtended(), *extended));
    }

    std::optional<double> real;
    try {
      // Checked apart from AsExtended because the two ranges differ: "1E400" has an extended value
      // but raises here.
      real = value.AsDouble();
    } catch (const Exception&) {
    }
    ASSERT_EQ(value.TryAsDouble().has_value(), real.has_value());
    if (real) {
      EXPECT_TRUE(SameNumber(*value.TryAsDouble(), *real));
    }

    std::optional<TDateTime> date;
    try {
      date = value.AsDateTime();
    } catch (const Exception&) {
    }
    ASSERT_EQ(value.TryAsDateTime().has_value(), date.has_value());
    if (date) {
      // Dates are compared by their day count, so that the NaN rule of SameNumber applies to them
      // as well.
      EXPECT_TRUE(SameNumber(value.TryAsDateTime()->Value(), date->Value()));
    }
  }
  // A few answers spelled out.
  EXPECT_EQ(Variant("12").TryAsInt64(), 12);
  EXPECT_EQ(Variant("abc").TryAsDouble(), std::nullopt);
  EXPECT_EQ(Variant("1E400").TryAsDouble(), std::nullopt);
  // Needs a long double with a wider exponent range than double. Where the two types are the same,
  // 1E400 would not be representable.
  EXPECT_TRUE(Variant("1E400").TryAsExtended().has_value());
  EXPECT_EQ(Variant(1e30).TryAsInt64(), std::nullopt);
  // Null gives no answer, while the unassigned value in the next check gives the zero date.
  EXPECT_EQ(Variant::Null().TryAsDateTime(), std::nullopt);
  EXPECT_EQ(Variant().TryAsDateTime(), TDateTime(0));
  EXPECT_EQ(Variant("05/03/2024").TryAsDateTime(), kMarch5);
}

// TryCompare answers where the comparison does, the same way, and nothing where it raises.
TEST(Variant, TryCompareAnswersWhereTheComparisonDoes) {
  // The pairs of a text and a number, Boolean or date are read under these settings.
  const TScopedFormatSettings settings(TFormatSettings::Invariant());
  const std::vector<Variant> values = ValuesOfEveryKind();
  for (const Variant& left : values) {
    // The inner loop runs over the full list again, so the pairs come in both orders and a value
    // also meets itself.
    for (const Variant& right : values) {
      std::optional<std::partial_ordering> expected;
      try {
        // A comparison that raises leaves expected empty. NaN does not raise: it fills expected
        // with "unordered", which is an answer.
        expected = left <=> right;
      } catch (const EVariantError&) {
      }
      const std::optional<std::partial_ordering> answer = TryCompare(left, right);
      ASSERT_EQ(answer.has_value(), expected.has_value())
          << VarTypeName(left.Type()) << " / " << VarTypeName(right.Type());
      if (expected) {
        // Two "unordered" results are equal as ordering values, so NaN pairs pass here although
        // the numbers themselves do not compare equal.
        EXPECT_TRUE(*answer == *expected);
      }
    }
  }
  EXPECT_EQ(TryCompare(Variant("1"), Variant(1)), std::partial_ordering::equivalent);
  EXPECT_EQ(TryCompare(Variant("abc"), Variant(1)), std::nullopt);
  // Against a Boolean the text must read as a Boolean or a number. Failing that, there is no
  // answer, rather than "unordered".
  EXPECT_EQ(TryCompare(Variant("quizás"), Variant(true)), std::nullopt);
  EXPECT_EQ(TryCompare(Variant::ArrayOf({1}), Variant(1)), std::nullopt);
}

TEST(Variant, QuotedTextIsCutByCodePoints) {
  std::string text;
  // 41 letters are 82 bytes in UTF-8, one character over the limit of 40. A cut after 40 bytes
  // would keep just 20 letters.
  for (int i = 0; i < 41; ++i) text += "ñ";
  std::string cut;
  for (int i = 0; i < 40; ++i) cut += "ñ";
  ExpectError(
      [&] { Variant(text).AsInteger(); }, TError::TypeCast,
      "No se puede convertir la variante de tipo (String) en tipo (Integer): '" + cut + "...'");
}

TEST(Variant, GettersNameTheirOwnKind) {
  // The wide getters that AsType does not reach.
  TScopedFormatSettings settings(TFormatSettings::Invariant());
  // The text must be read straight into the long double. On platforms where that type is wider, a
  // detour through double would give a different value from 0.1L.
  EXPECT_EQ(Variant("0.1").AsExtended(), 0.1L);
  EXPECT_EQ(Variant(Cur(1)).AsExtended(), 0.0001L);
  // This is 2^53 + 1, the first whole number a double cannot hold. Reading it by way of double
  // would give 9007199254740992.
  EXPECT_EQ(Variant("9007199254740993").AsExtended(), 9007199254740993.0L);
  // The message says Double, since the kinds include none for long double.
  ExpectError([] { Variant::Null().AsExtended(); }, TError::TypeCast,
              "No se puede convertir la variante de tipo (Null) en tipo (Double)");
  EXPECT_EQ(Variant::Null().AsString(), "");
}

TEST(TCurrency, ToTextWritesFourDecimalsAfterAPoint) {
  // This form keeps four decimals and a point, unlike AsString on a currency, which gives "12.5".
  // The sign needs care for -1, whose whole part is 0 and carries no minus. The smallest int64 has
  // no positive counterpart, so negating it before splitting would overflow.
  const struct {
    int64_t Scaled;
    const char* Text;
  } cases[] = {
      {0, "0.0000"},
      {1, "0.0001"},
      {-1, "-0.0001"},
      {123400, "12.3400"},
      {-125000, "-12.5000"},
      {std::numeric_limits<int64_t>::max(), "922337203685477.5807"},
      {std::numeric_limits<int64_t>::min(), "-922337203685477.5808"},
  };
  for (const auto& c : cases) EXPECT_EQ(CurrencyToText(TCurrency{c.Scaled}), c.Text) << c.Scaled;
}

TEST(TCurrency, FromDoubleRoundsToFourDecimalsHalvesToEven) {
  // 0.03125 times 10000 is 312.5 and goes to the even 312, while 0.09375 gives 937.5 and goes to
  // 938. Both are sums of powers of two, so these are true ties and not products of binary
  // rounding. Just beside a tie the nearer side wins: 0.0000500001 scales to 0.500001 and gives 1.
  const struct {
    long double Value;
    int64_t Scaled;
  } cases[] = {
      {12.5L, 125000},
      {-0.1L, -1000},
      {1.23456L, 12346},
      {-1.23456L, -12346},
      {0.03125L, 312},
      {0.09375L, 938},
      {-0.03125L, -312},
      {0.0000500001L, 1},
      {0.0000499999L, 0},
      {0.0L, 0},
      {922337203685477.5807L, 9223372036854775807},
  };
  for (const auto& c : cases) {
    // The cast serves the trace text only. The conversion under test gets the full long double.
    SCOPED_TRACE(static_cast<double>(c.Value));
    EXPECT_EQ(TCurrency::FromDouble(c.Value).Scaled, c.Scaled);
  }
  // 1e15 scales to 1e19, above the int64 limit of about 9.22e18. NaN and infinity have no scaled
  // count and raise the same error.
  const long double failing[] = {1e15L, -1e15L, std::numeric_limits<long double>::quiet_NaN(),
                                 std::numeric_limits<long double>::infinity()};
  for (const auto value : failing) EXPECT_THROW(TCurrency::FromDouble(value), ERangeError);
  // The message belongs to TCurrency and names no source kind, unlike the overflow messages of
  // Variant.
  ExpectRaises<ERangeError>([] { TCurrency::FromDouble(1e15L); },
                            "Desbordamiento al convertir a Currency: 1E15");
}

TEST(Variant, ComparesByClassicRules) {
  // Needed for the rows that read a text as a number or a date, such as "12.5" or "05/03/2024".
  TScopedFormatSettings settings(TFormatSettings::Invariant());
  using O = std::partial_ordering;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Numbers meet without a lossy step: 9007199254740993 is greater than 9007199254740992.0,
  // although as a double it would round to the same value. The largest int64 is less than 2^63 for
  // the same reason. 0.1f is greater than 0.1 because the single, once widened, lies slightly
  // above it.
  const struct {
    // The kinds of the pair decide how a text is read. "10" is less than "9" as text, but greater
    // than the number 9. Against a date, "45356" is accepted as a day count as well as
    // "05/03/2024".
    Variant Left;
    // True counts as -1, so it is less than false, and the text "False" is greater than true. An
    // unassigned side takes the zero or the empty text that suits the other side: it equals 0, ""
    // and false alike, while null equals none of these.
    Variant Right;
    // Holds for Left against Right. The opposite direction is derived in the loop, so a row need
    // not be written twice.
    O Expected;
  } cases[] = {
      // Numbers by value across kinds, exactly.
      {Variant(5), Variant(5.0), O::equivalent},
      {Variant(1), Variant(5), O::less},
      {Variant(10), Variant(20.0), O::less},
      {Variant(5.0), Variant(int8_t{5}), O::equivalent},
      {Variant(uint8_t{200}), Variant(int8_t{-1}), O::greater},
      {Variant(4294967295u), Variant(-1), O::greater},
      {Variant(int64_t{9007199254740993}), Variant(9007199254740992.0), O::greater},
      {Variant(std::numeric_limits<int64_t>::max()), Variant(9223372036854775808.0), O::less},
      {Variant(std::numeric_limits<int64_t>::min()), Variant(-9223372036854775808.0),
       O::equivalent},
      {Cur(1000), Variant(0.1), O::equivalent},
      {Cur(25000), Variant(2), O::greater},
      {Cur(20000), Variant(int16_t{2}), O::equivalent},
      {Cur(9223372036854775807), Variant(std::numeric_limits<int64_t>::max()), O::less},
      {Cur(-10000), Variant(true), O::equivalent},
      {Cur(5000), Cur(5001), O::less},
      {Variant(0.5f), Variant(0.5), O::equivalent},
      {Variant(0.1f), Variant(0.1), O::greater},
      {Variant(nan), Variant(nan), O::unordered},
      {Variant(nan), Variant(1), O::unordered},
      // Booleans and dates as numbers.
      {Variant(true), Variant(-1), O::equivalent},
      {Variant(true), Variant(0), O::less},
      {Variant(true), Variant(false), O::less},
      {Variant(false), Variant(), O::equivalent},
      {Variant(kMarch5), Variant(45356), O::equivalent},
      {Variant(kMarch5), Variant(45356.5), O::less},
      {Variant(kMarch5), Variant(kMarch5At1407), O::less},
      // Texts by code unit, case-sensitive.
      {Variant("abc"), Variant("abd"), O::less},
      {Variant("B"), Variant("a"), O::less},
      {Variant("a"), Variant("A"), O::greater},
      {Variant("abc"), Variant("abc"), O::equivalent},
      {Variant("ab"), Variant("abc"), O::less},
      {Variant("ñ"), Variant("z"), O::greater},
      {Variant("10"), Variant("9"), O::less},
      // A text against a number is read as a number.
      {Variant("10"), Variant(9), O::greater},
      {Variant(9), Variant("10"), O::less},
      {Variant("12.5"), Variant(12.5), O::equivalent},
      {Variant("0.1"), Variant(0.1), O::equivalent},
      {Variant("0.1"), Cur(1000), O::equivalent},
      {Variant(" 7 "), Variant(7), O::equivalent},
      {Variant("9007199254740993"), Variant(int64_t{9007199254740993}), O::equivalent},
      // ... against a Boolean as a Boolean, against a date as a date.
      {Variant("True"), Variant(true), O::equivalent},
      {Variant(false), Variant("0"), O::equivalent},
      {Variant("False"), Variant(true), O::greater},
      {Variant("05/03/2024"), Variant(kMarch5), O::equivalent},
      {Variant(kMarch5At1407), Variant("05/03/2024"), O::greater},
      {Variant("45356"), Variant(kMarch5), O::equivalent},
      {Variant("45356.5"), Variant(kMarch5), O::greater},
      // Unassigned counts as 0 or "".
      {Variant(), Variant(), O::equivalent},
      {Variant(), Variant(0), O::equivalent},
      {Variant(), Variant(-1), O::greater},
      {Variant(), Variant(0.5), O::less},
      {Variant(), Variant(""), O::equivalent},
      {Variant("abc"), Variant(), O::greater},
      {Variant(), Variant(TDateTime(0.0)), O::equivalent},
      // Null equals only null and is below everything.
      {Variant::Null(), Variant::Null(), O::equivalent},
      {Variant::Null(), Variant(0), O::less},
      {Variant(-1e300), Variant::Null(), O::greater},
      {Variant::Null(), Variant(), O::less},
      {Variant::Null(), Variant(""), O::less},
      {Variant("abc"), Variant::Null(), O::greater},
      {Variant::Null(), Variant(false), O::less},
      {Variant::Null(), Variant(kMarch5), O::less},
      {Variant::Null(), Cur(-10000), O::less},
      // Negative zero is zero; the kinds meet across every pairing.
      {Variant(-0.0), Variant(0), O::equivalent},
      {Variant(-0.0), Variant(0.0), O::equivalent},
      {Variant(-0.0), Variant(), O::equivalent},
      {Cur(5000), Variant(0.5f), O::equivalent},
      {Cur(453560000), Variant(kMarch5), O::equivalent},
      {Variant(int16_t{-1}), Variant(true), O::equivalent},
      {Variant(uint16_t{65535}), Variant(int16_t{-1}), O::greater},
      {Variant(true), Variant(true), O::equivalent},
      {Variant("abc"), Variant("ABC"), O::greater},
      {Variant("1E3"), Variant(1000), O::equivalent},
      {Variant("$10"), Variant(16), O::equivalent},
      {Variant("12.34"), Cur(123400), O::equivalent},
      {Variant("12.3401"), Cur(123400), O::greater},
      {Variant("-5"), Variant(int8_t{-6}), O::greater},
  };
  // Comparing 0 with an ordering turns less into greater and back, and leaves equivalent and
  // unordered as they are.
  const auto reversed = [](O pOrder) { return 0 <=> pOrder; };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + VarTypeName(c.Left.Type()) + " vs " +
                 VarTypeName(c.Right.Type()));
    EXPECT_EQ(c.Left <=> c.Right, c.Expected);
    // Catches a rule that depends on the side: the text in "10" against 9 must be read as a number
    // on the right as well.
    EXPECT_EQ(c.Right <=> c.Left, reversed(c.Expected));
    // For NaN the order is unordered, so == must be false and != true, even for a value against
    // itself.
    EXPECT_EQ(c.Left == c.Right, c.Expected == O::equivalent);
    EXPECT_EQ(c.Left != c.Right, c.Expected != O::equivalent);
  }
}

TEST(Variant, ComparisonFailures) {
  TScopedFormatSettings settings(TFormatSettings::Invariant());
  // An array is refused even against null, which otherwise sorts below the values it meets. An
  // empty text against 0 fails as well, although an unassigned value equals both. For a number the
  // message names Double even if the other side is an Integer, because that is what the text is
  // read as.
  const struct {
    Variant Left;
    Variant Right;
    const char* Message;
  } cases[] = {
      {Variant::ArrayOf({1}), Variant(1),
       "No se pueden comparar variantes de tipo (Array) y (Integer)"},
      {Variant(1), Variant::ArrayOf({1}),
       "No se pueden comparar variantes de tipo (Integer) y (Array)"},
      {Variant::ArrayOf({1}), Variant::ArrayOf({1}),
       "No se pueden comparar variantes de tipo (Array) y (Array)"},
      {Variant::Null(), Variant::ArrayOf({}),
       "No se pueden comparar variantes de tipo (Null) y (Array)"},
      {Variant("abc"), Variant(1),
       "No se puede convertir la variante de tipo (String) en tipo (Double): 'abc'"},
      {Variant(1.5), Variant("abc"),
       "No se puede convertir la variante de tipo (String) en tipo (Double): 'abc'"},
      {Variant(""), Variant(0),
       "No se puede convertir la variante de tipo (String) en tipo (Double): ''"},
      {Variant("abc"), Variant(true),
       "No se puede convertir la variante de tipo (String) en tipo (Boolean): 'abc'"},
      {Variant(kMarch5), Variant("hello"),
       "No se puede convertir la variante de tipo (String) en tipo (Date): 'hello'"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    // "Cannot compare" is raised as a cast error too, so callers can catch one class for both
    // reasons.
    ExpectError([&] { (void)(c.Left <=> c.Right); }, TError::TypeCast, c.Message);
    // Equality raises as well and does not answer false. Code that tests a text for equality with
    // a number must be ready for the error.
    ExpectError([&] { (void)(c.Left == c.Right); }, TError::TypeCast, c.Message);
  }
}

TEST(Variant, ArrayAccessChecksBounds) {
  Variant array = Variant::ArrayOf({1, "x", Variant::Null()});
  // The const reference picks the reading form of the index operator. The plain variable uses the
  // writing form, and the bounds rule has to hold in both.
  const Variant& constArray = array;
  EXPECT_EQ(array.ArrayLength(), 3u);
  EXPECT_EQ(constArray[0].AsInteger(), 1);
  EXPECT_EQ(constArray[1].AsString(), "x");
  EXPECT_TRUE(constArray[2].IsNull());
  EXPECT_EQ(array.Elements().size(), 3u);
  ExpectError([&] { (void)constArray[3]; }, TError::Index,
              "Índice de matriz variante fuera de los límites: 3 (elementos: 3)");
  // Writing past the end raises too, so an assignment through the index does not grow the array.
  ExpectError([&] { (void)array[3]; }, TError::Index,
              "Índice de matriz variante fuera de los límites: 3 (elementos: 3)");
  // The largest size_t, the result of a negative index, is shown as -1 in the message and not as a
  // huge number.
  ExpectError([&] { (void)constArray[static_cast<std::size_t>(-1)]; }, TError::Index,
              "Índice de matriz variante fuera de los límites: -1 (elementos: 3)");

  // New elements are unassigned, not null, so they convert to 0 or "" and do not raise as null
  // would.
  const Variant created = Variant::ArrayCreate(2);
  EXPECT_EQ(created.ArrayLength(), 2u);
  EXPECT_TRUE(created[0].IsEmpty());
  EXPECT_TRUE(created[1].IsEmpty());
  // An empty array has no valid index, so even 0 is refused, with an element count of 0 in the
  // message.
  ExpectError([&] { (void)Variant::ArrayCreate(0)[0]; }, TError::Index,
              "Índice de matriz variante fuera de los límites: 0 (elementos: 0)");
}

TEST(Variant, ArrayAccessOnOtherKindsFails) {
  // Unassigned and null are not treated as arrays of length 0: asking for their length raises, as
  // for any other kind here.
  const struct {
    Variant Value;
    const char* Message;
  } cases[] = {
      {Variant(), "La variante de tipo (Empty) no es una matriz"},
      {Variant::Null(), "La variante de tipo (Null) no es una matriz"},
      {Variant(5), "La variante de tipo (Integer) no es una matriz"},
      {Variant("abc"), "La variante de tipo (String) no es una matriz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    // The table is const, so a copy is needed to reach the writing form of the index operator.
    Variant value = c.Value;
    const Variant& constValue = value;
    ExpectError([&] { (void)value.ArrayLength(); }, TError::NotArray, c.Message);
    ExpectError([&] { (void)value.Elements(); }, TError::NotArray, c.Message);
    ExpectError([&] { (void)constValue[0]; }, TError::NotArray, c.Message);
    ExpectError([&] { (void)value[0]; }, TError::NotArray, c.Message);
  }
}

TEST(Variant, CopiedArraysAreIndependent) {
  Variant original = Variant::ArrayOf({1, 2});
  Variant copy = original;
  // Writing through the copy must leave the source alone, whether the elements were duplicated at
  // once or are shared until a write.
  copy[0] = 99;
  EXPECT_EQ(original[0].AsInteger(), 1);
  EXPECT_EQ(copy[0].AsInteger(), 99);

  Variant second = original;
  // The opposite direction: here the source is written and the copy has to keep the old 2.
  original[1] = "changed";
  EXPECT_EQ(second[1].AsInteger(), 2);
  EXPECT_EQ(original[1].AsString(), "changed");

  Variant assigned;
  // Copy assignment into an existing variant takes another path than the copy constructor used
  // above, hence its own check.
  assigned = second;
  assigned[0] = Variant::Null();
  EXPECT_EQ(second.Elements()[0].AsInteger(), 1);

  // Nested arrays copy at every level.
  Variant outer = Variant::ArrayOf({Variant::ArrayOf({1})});
  Variant outerCopy = outer;
  // The write goes through two index steps. The inner array has to be separate as well: if just
  // the outer level were copied, outer[0][0] would change to 2.
  outerCopy[0][0] = 2;
  EXPECT_EQ(outer[0][0].AsInteger(), 1);
  EXPECT_EQ(outerCopy[0][0].AsInteger(), 2);

  // Converting to the kind it already has must still give an independent value. Replacing the
  // inner array with 3 in the result leaves an array in outer.
  Variant converted = outer.AsType(TVarType::Array);
  converted[0] = 3;
  EXPECT_TRUE(outer[0].IsArray());
}

TEST(Variant, MovedFromIsUnassigned) {
  Variant array = Variant::ArrayOf({1});
  Variant target = std::move(array);
  // The standard leaves many moved-from library objects in an unspecified state. Variant promises
  // more: the source becomes unassigned and can be read again.
  EXPECT_TRUE(array.IsEmpty());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  EXPECT_EQ(target[0].AsInteger(), 1);

  Variant text("abc");
  Variant other;
  // Move assignment must reset its source just as move construction does.
  other = std::move(text);
  EXPECT_TRUE(text.IsEmpty());  // NOLINT(bugprone-use-after-move)
  // Being unassigned, the source reads as "" and does not raise.
  EXPECT_EQ(text.AsString(), "");
  EXPECT_EQ(other.AsString(), "abc");
  // std::vector moves its elements while growing only if that cannot throw, and otherwise copies
  // them. Losing noexcept would silently turn each growth of a vector of variants into deep
  // copies.
  static_assert(std::is_nothrow_move_constructible_v<Variant>);
  static_assert(std::is_nothrow_move_assignable_v<Variant>);
}

TEST(Variant, TextConversionsFollowTheSettings) {
  TScopedFormatSettings settings(CommaSettings());
  EXPECT_EQ(Variant("12,5").AsDouble(), 12.5);
  EXPECT_EQ(Variant("12,5").AsCurrency().Scaled, 125000);
  // The comma is read as the decimal mark before rounding, so the tie rule applies as usual: 12.5
  // gives 12 and 13.5 gives 14.
  EXPECT_EQ(Variant("12,5").AsInteger(), 12);
  EXPECT_EQ(Variant("13,5").AsInteger(), 14);
  EXPECT_TRUE(Variant("0,5").AsBoolean());
  EXPECT_EQ(Variant(12.5).AsString(), "12,5");
  EXPECT_EQ(Variant(0.1f).AsString(), "0,1");
  EXPECT_EQ(Variant(Cur(125000)).AsString(), "12,5");
  // Comparison reads the text through the same settings, so it agrees with the getters above.
  EXPECT_TRUE(Variant("12,5") == Variant(12.5));
  // Here the point is the thousand separator, and the number parser does not accept it. The text
  // is refused, not read as 125.
  ExpectError([] { Variant("12.5").AsDouble(); }, TError::TypeCast,
              "No se puede convertir la variante de tipo (String) en tipo (Double): '12.5'");

  // Order and format are changed together, because the checks below both read a date and write
  // one, with the month first in each.
  TFormatSettings monthFirst = TFormatSettings::Invariant();
  monthFirst.DateOrder = TDateOrder::MDY;
  monthFirst.ShortDateFormat = "mm/dd/yyyy";
  // Declared after the comma settings and so destroyed before them, which unwinds the nested
  // scopes in the right order.
  TScopedFormatSettings us(monthFirst);
  // Day first, the same text would mean 3 May, so this fails if the inner settings are not the
  // ones in force.
  EXPECT_EQ(Variant("03/05/2024").AsDateTime(), kMarch5);
  EXPECT_EQ(Variant(kMarch5).AsString(), "03/05/2024");
}

}  // namespace
}  // namespace velora
