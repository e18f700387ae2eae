/*
 * Checks the helpers that turn numbers into text, fit and split text, and intersect ranges, mostly
 * through tables of input and expected result. Where a result could depend on the locale, the test
 * installs its own separators through a TScopedFormatSettings that has to live until the last
 * check. FormatearNumero takes its separator as an argument and needs no such setting. Cases for
 * wrong codes, nulls and extreme sizes fix which input is answered with a fallback and which
 * raises.
 */
#include <velora/gnlibre/numbers/formatting.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <velora/platform/exceptions.h>
#include <velora/platform/format_settings.h>
#include "tests/support/expect_raises.h"

namespace velora::numbers {
namespace {

using testing::ExpectRaises;

// Starts from the invariant settings so that the outcome does not depend on the machine's locale;
// only the two separators differ between callers.
TFormatSettings Decimal(const char* pStDecimal, const char* pStThousand) {
  TFormatSettings settings = TFormatSettings::Invariant();
  settings.DecimalSeparator = pStDecimal;
  settings.ThousandSeparator = pStThousand;
  return settings;
}

TEST(Formatting, EsNumeroAnswersWithoutRaising) {
  const TScopedFormatSettings locale(Decimal(",", "."));
  // An unassigned Variant counts as a number but Null does not. Text is read with the decimal
  // comma set above: "12,5" passes, "12.5" fails, and blanks around the number are accepted.
  const struct {
    Variant Value;
    bool Expected;
  } cases[] = {
      {Variant(12), true},
      {Variant(12.5), true},
      {Variant("12,5"), true},
      {Variant(" -3 "), true},
      {Variant(), true},
      {Variant(true), true},
      {Variant(TDateTime(45356.5)), true},
      {Variant::Null(), false},
      {Variant("abc"), false},
      {Variant("12.5"), false},     // not the locale's decimal separator
      {Variant("1.234,5"), false},  // no grouping
      {Variant(""), false},
      {Variant::ArrayOf({Variant(1)}), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(EsNumero(cases[i].Value), cases[i].Expected) << "case " << i;
  }
}

TEST(Formatting, FormatFloatDefFallsBackToTheDefault) {
  const TScopedFormatSettings locale(Decimal(",", "."));
  // The default replaces Null and unreadable text only; an unassigned value is formatted as 0, not
  // as the 9 offered. The default passes through the pattern too: "abc" with 2.5 and "0" gives
  // "3".
  const struct {
    const char* Pattern;
    Variant Value;
    long double Default;
    const char* Expected;
  } cases[] = {
      {"0", Variant::Null(), 7, "7"},   {"0.00", Variant(3.14159), 7, "3,14"},
      {"0", Variant("abc"), 2.5L, "3"}, {"0.0", Variant("12,5"), 0, "12,5"},
      {"0", Variant(), 9, "0"},         {"#,##0", Variant(1234567), 0, "1.234.567"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloatDef(c.Pattern, c.Value, c.Default), c.Expected) << c.Pattern;
  }
}

TEST(Formatting, FStFormatearFlotanteWritesAPointWhateverTheLocale) {
  // The expected texts are the same in both passes, so a result written with the locale's
  // separator would fail in the first, where it is a comma.
  for (const TFormatSettings& settings : {Decimal(",", "."), Decimal(".", ",")}) {
    const TScopedFormatSettings locale(settings);
    const struct {
      long double Value;
      const char* Expected;
    } cases[] = {
        {34.5L, "34.5"},
        {-1234567.25L, "-1234567.25"},
        {3, "3"},
        {1.5E-7L, "1.5E-7"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(FStFormatearFlotante(c.Value), c.Expected) << settings.DecimalSeparator;
    }
  }
}

TEST(Formatting, CorregirLongitudFitsTheText) {
  const struct {
    int16_t Longitud;
    const char* Cadena;
    char32_t Truncamiento, Relleno, Justificacion;
    const char* Expected;
  } cases[] = {
      {3, "12345", U'D', U' ', U'D', "123"},
      {3, "12345", U'I', U' ', U'D', "345"},
      {3, "12345", U'd', U' ', U'D', ""},
      {5, "12", U'D', U'0', U'D', "00012"},
      {5, "12", U'D', U'0', U'I', "12000"},
      {5, "12", U'D', U'0', U'd', ""},
      {3, "abc", U'x', U'0', U'y', "abc"},
      {0, "abc", U'D', U'0', U'D', ""},
      {0, "abc", U'I', U'0', U'D', ""},
      {-4, "abc", U'D', U'0', U'D', ""},
      {0, "", U'x', U'0', U'y', ""},
      {-1, "", U'D', U'0', U'D', ""},
      {4, "", U'D', U'*', U'I', "****"},
      // Characters are code points, not bytes.
      {3, "año", U'x', U'0', U'y', "año"},
      {3, "añoso", U'D', U' ', U'D', "año"},
      {3, "añoso", U'I', U' ', U'D', "oso"},
      {4, "ñu", U'D', U'ñ', U'D', "ñññu"},
      {4, "ñu", U'D', U'·', U'I', "ñu··"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CorregirLongitud(c.Longitud, c.Cadena, c.Truncamiento, c.Relleno, c.Justificacion),
              c.Expected)
        << c.Cadena << " to " << c.Longitud;
  }
}

TEST(Formatting, FormatearNumeroWithSeparatorAndDecimals) {
  // The fraction is scaled, rounded and padded with zeros on the left: 3.05 with 2 decimals scales
  // to 5 and is written "05". For 3.999 the scaled 99.9 rounds to 100, a whole unit, so the result
  // is "4,00". The separator is written even with no decimals, as in "3,".
  const struct {
    long double Numero;
    const char* Separador;
    int16_t Decimales;
    const char* Expected;
  } cases[] = {
      {123.45L, ",", 2, "123,45"},
      {3.05L, ",", 2, "3,05"},
      {3, ",", 2, "3,00"},
      {2.7L, ",", 1, "2,7"},
      {123.45L, "", 2, "12345"},
      {3, ",", 0, "3,"},
      {3.4L, ",", 0, "3,"},
      {0.125L, ".", 2, "0.13"},  // halves away from zero
      {1234567.891L, " pts ", 3, "1234567 pts 891"},
      // A fraction that rounds to a whole unit is carried into the integer part.
      {3.999L, ",", 2, "4,00"},
      {9.9996L, ",", 3, "10,000"},
      {3.5L, ",", 0, "4,"},
      // Fewer than no decimals: the scaled fraction is below a tenth, rounds to 0, and nothing
      // is carried.
      {-3.7L, ",", -2, "-3,"},
      {3.7L, ",", -1, "3,"},
      {0.99L, ",", -32768, "0,"},
      // One minus sign in front, none when every digit written is zero.
      {-3.05L, ",", 2, "-3,05"},
      {-123.45L, "", 2, "-12345"},
      {-0.5L, ",", 0, "-1,"},
      {-0.4L, ",", 0, "0,"},
      {-0.001L, ",", 2, "0,00"},
      {-0.25L, ",", 1, "-0,3"},
      {-3.999L, ",", 2, "-4,00"},
      // Decimals beyond the 18th are zeros.
      {1.5L, ",", 20, "1,50000000000000000000"},
      {0.5L, ",", 18, "0,500000000000000000"},
      {9.2e18L - 1024, ",", 1, "9199999999999998976,0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatearNumero(c.Numero, c.Separador, c.Decimales), c.Expected)
        << double(c.Numero) << " " << c.Decimales;
  }
}

TEST(Formatting, FormatearNumeroOutside64BitsIsARangeError) {
  // The signed 64-bit limit is about 9.22e18, so 9.3e18 is just outside while the 9.2e18 case
  // above still fits. NaN needs its own case because every ordered comparison with it is false,
  // and a plain check against two limits would let it through.
  for (const long double numero : {9.3e18L, -1e30L, std::numeric_limits<long double>::infinity(),
                                   std::numeric_limits<long double>::quiet_NaN()}) {
    SCOPED_TRACE(::testing::Message() << double(numero));
    ExpectRaises<ERangeError>([&] { FormatearNumero(numero, ",", 2); },
                              "Número fuera de rango para la función FormatearNumero");
  }
}

TEST(Formatting, SepararPalabrasSplitsAtSpacesOnly) {
  // Runs of spaces give no empty words. A piece made of control characters alone is dropped, yet a
  // tab attached to a word stays in it and does not split it.
  const struct {
    const char* Frase;
    TArrayPalabras Expected;
  } cases[] = {
      {"  uno   dos ", {"uno", "dos"}},
      {"", {}},
      {"     ", {}},
      {"uno", {"uno"}},
      {"uno\tdos", {"uno\tdos"}},
      {"\x01\x02 uno \x1f", {"uno"}},
      {" \tuno\t ", {"\tuno\t"}},  // kept as collected, not trimmed
      {"ñandú  café", {"ñandú", "café"}},
      {"a\x7f b", {"a\x7f", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SepararPalabras(c.Frase), c.Expected) << c.Frase;
}

TEST(Formatting, SepararPalabrasHasNoLengthLimit) {
  std::string frase;
  // 40000 words go beyond 32767, the largest signed 16-bit value, so a counter of that width would
  // fail here.
  for (int i = 0; i < 40000; ++i) frase += "ab ";
  const TArrayPalabras words = SepararPalabras(frase + "fin");
  // Stops on a wrong count, since front() and back() must not be called on an empty list.
  ASSERT_EQ(words.size(), 40001u);
  EXPECT_EQ(words.front(), "ab");
  EXPECT_EQ(words.back(), "fin");
}

TEST(Formatting, IntersecRangNumOfTwoRanges) {
  // The result runs from the greater lower bound to the smaller upper one: 1 to 10 and 5 to 20
  // give 5 to 10. Ranges that only touch give a single point, 5 to 5, and disjoint ones give Null
  // for both bounds. The order of the two ranges does not matter, and texts and dates follow the
  // same rule.
  const struct {
    Variant Izq1, Der1, Izq2, Der2;
    Variant Lower, Upper;
  } cases[] = {
      {1, 10, 5, 20, 5, 10},
      {5, 20, 1, 10, 5, 10},
      {1, 5, 5, 9, 5, 5},
      {1, 4, 5, 9, Variant::Null(), Variant::Null()},
      {5, 9, 1, 4, Variant::Null(), Variant::Null()},
      {1, 10, 3, 4, 3, 4},
      {1.5, 2.5, 2.0, 3.0, 2.0, 2.5},
      {"a", "m", "c", "z", "c", "m"},
      {TDateTime(45000), TDateTime(45010), TDateTime(45005), TDateTime(45020), TDateTime(45005),
       TDateTime(45010)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const TArrayVar result = IntersecRangNum(c.Izq1, c.Der1, c.Izq2, c.Der2);
    // The types are compared apart from the values, so a bound that comes back converted, such as
    // a date as a plain number, fails even if the two compare equal.
    EXPECT_EQ(result[0].Type(), c.Lower.Type()) << "case " << i;
    EXPECT_EQ(result[1].Type(), c.Upper.Type()) << "case " << i;
    EXPECT_TRUE(result[0] == c.Lower) << "case " << i;
    EXPECT_TRUE(result[1] == c.Upper) << "case " << i;
  }
}

}  // namespace
}  // namespace velora::numbers
