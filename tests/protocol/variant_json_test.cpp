/*
 * Checks that variants keep their kind and value when they travel as JSON text. Each value becomes
 * an object with a tag "t" and, where needed, a value "v" or a list of "bytes". RoundTrip sends a
 * value through text and back, and ExpectIdentical compares both ends by kind. Further tests fix
 * the written form, the looser forms that are also read, and the exact message of each refusal.
 * Provider parameters, which wrap a variant with a name and a field type, come last.
 */
#include <velora/protocol/variant_json.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/moment.h"

namespace velora {
namespace {

using nlohmann::json;

// Same kind and same value, down to the bits of floating values and array elements in order.
void ExpectIdentical(const Variant& pExpected, const Variant& pActual) {
  // A different kind ends the comparison here, before an accessor chosen for the expected kind is
  // used on the actual value.
  ASSERT_EQ(VarTypeName(pExpected.Type()), VarTypeName(pActual.Type()));
  switch (pExpected.Type()) {
    case TVarType::Empty:
    case TVarType::Null: return;
    // Widening a float to double is exact, so one comparison serves both kinds without hiding a
    // difference.
    case TVarType::Single:
    case TVarType::Double: {
      const double expected = pExpected.AsDouble();
      const double actual = pActual.AsDouble();
      // NaN is unequal even to itself, so an equality check would fail on a correct round trip.
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual));
      } else {
        EXPECT_EQ(expected, actual);
        // -0.0 equals 0.0 in a comparison; only the sign bit shows that the minus was lost.
        EXPECT_EQ(std::signbit(expected), std::signbit(actual));
      }
      return;
    }
    case TVarType::Date: {
      const double expected = pExpected.AsDateTime().Value();
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(pActual.AsDateTime().Value()));
      } else {
        EXPECT_EQ(expected, pActual.AsDateTime().Value());
      }
      return;
    }
    case TVarType::Currency:
      // The scaled integers are compared, in ten-thousandths, so no rounding can hide a lost unit.
      EXPECT_EQ(pExpected.AsCurrency().Scaled, pActual.AsCurrency().Scaled);
      return;
    case TVarType::String: EXPECT_EQ(pExpected.AsString(), pActual.AsString()); return;
    case TVarType::Array:
      // Stops on unequal lengths, so that the loop does not index past the end of the shorter
      // array.
      ASSERT_EQ(pExpected.ArrayLength(), pActual.ArrayLength());
      for (std::size_t i = 0; i < pExpected.ArrayLength(); ++i)
        ExpectIdentical(pExpected[i], pActual[i]);
      return;
    // The integer kinds and Boolean arrive here. Their kinds already match, so the number is all
    // that is left to compare.
    default: EXPECT_EQ(pExpected.AsInt64(), pActual.AsInt64()); return;
  }
}

// Through the text form too, as the value travels.
Variant RoundTrip(const Variant& pValue) {
  // Going through text matters: a parsed number no longer remembers which C++ type it was written
  // from, so the tag alone has to restore the kind.
  const std::string text = json(pValue).dump();
  return json::parse(text).get<Variant>();
}

// The limits of each integer kind stand beside values that are easily damaged: a whole double such
// as 5.0 that could come back as an integer, a negative zero, the smallest float, and numbers that
// JSON cannot write. The string of raw bytes is given a length because it contains a NUL, where a
// plain literal would end.
const Variant kCases[] = {
    Variant(),
    Variant::Null(),
    Variant(int8_t{-128}),
    Variant(int8_t{127}),
    Variant(uint8_t{255}),
    Variant(int16_t{-32768}),
    Variant(uint16_t{65535}),
    Variant(int32_t{-2147483647 - 1}),
    Variant(uint32_t{4294967295u}),
    Variant(std::numeric_limits<int64_t>::min()),
    Variant(std::numeric_limits<int64_t>::max()),
    Variant(0.1f),
    Variant(std::numeric_limits<float>::denorm_min()),
    Variant(0.1),
    Variant(-0.0),
    Variant(5.0),
    Variant(std::numeric_limits<double>::max()),
    Variant(std::numeric_limits<double>::quiet_NaN()),
    Variant(std::numeric_limits<double>::infinity()),
    Variant(-std::numeric_limits<float>::infinity()),
    Variant(TCurrency{-123400}),
    Variant(TCurrency{1}),
    Variant(TCurrency{std::numeric_limits<int64_t>::min()}),
    Variant(TCurrency{std::numeric_limits<int64_t>::max()}),
    Variant(true),
    Variant(false),
    Variant(testing::At(2024, 2, 29, 23, 59, 59, 999)),
    Variant(TDateTime(-1.25)),
    Variant(TDateTime(5.0)),
    Variant(TDateTime(std::numeric_limits<double>::quiet_NaN())),
    Variant(""),
    Variant("año \"citado\" \\ \n\t ünicode ✓ 𝄞"),
    Variant(std::string("\xff\xfe bytes \x80 and \0 nul", 21)),
    Variant::ArrayOf({}),
    Variant::ArrayOf({Variant(int16_t{1}), Variant::Null(), Variant(),
                      Variant::ArrayOf({Variant("x"), Variant::ArrayOf({Variant(2.5)})})}),
};

TEST(VariantJson, EveryKindComesBackAsItWent) {
  for (const Variant& value : kCases) {
    // Names the value in any failure, as all cases share the same loop.
    SCOPED_TRACE(json(value).dump());
    ExpectIdentical(value, RoundTrip(value));
  }
}

TEST(VariantJson, KindsAreTaggedSoADateIsNoDouble) {
  // The same number, 45292.5, is written twice; nothing but the tag separates the date from the
  // double.
  EXPECT_EQ(json(Variant(TDateTime(45292.5))), json::parse(R"({"t":"Date","v":45292.5})"));
  EXPECT_EQ(json(Variant(45292.5)), json::parse(R"({"t":"Double","v":45292.5})"));
  EXPECT_EQ(json(Variant(int16_t{-7})), json::parse(R"({"t":"SmallInt","v":-7})"));
  // Currency travels as text with four decimals: -123400 ten-thousandths become "-12.3400". A
  // reader that turns numbers into doubles therefore cannot round it.
  EXPECT_EQ(json(Variant(TCurrency{-123400})), json::parse(R"({"t":"Currency","v":"-12.3400"})"));
  EXPECT_EQ(json(Variant()), json::parse(R"({"t":"Empty"})"));
  EXPECT_EQ(json(Variant::Null()), json::parse(R"({"t":"Null"})"));
  // JSON has no number for NaN, so a word takes its place.
  EXPECT_EQ(json(Variant(std::numeric_limits<double>::quiet_NaN())),
            json::parse(R"({"t":"Double","v":"NaN"})"));
  // FF never occurs in UTF-8, so the text is sent as a list of its bytes, 97 for "a" and 255.
  EXPECT_EQ(json(Variant(std::string("a\xff"))), json::parse(R"({"t":"String","bytes":[97,255]})"));
}

TEST(VariantJson, ReadsWhatOtherWritersMaySend) {
  struct TCase {
    const char* Json;
    Variant Expected;
  };
  // Reading is wider than writing. Currency may have fewer than four decimals, so "7" gives 70000
  // and "-0.5" gives -5000 in scaled units. A Double may come without a decimal point, and a value
  // sent along with Null is ignored.
  const TCase cases[] = {
      {R"({"t":"Double","v":5})", Variant(5.0)},
      {R"({"t":"Currency","v":"7"})", Variant(TCurrency{70000})},
      {R"({"t":"Currency","v":"-0.5"})", Variant(TCurrency{-5000})},
      {R"({"t":"Date","v":"-Infinity"})", Variant(TDateTime(-INFINITY))},
      {R"({"t":"Integer","v":-0})", Variant(int32_t{0})},
      {R"({"t":"Null","v":12})", Variant::Null()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Json);
    ExpectIdentical(c.Expected, json::parse(c.Json).get<Variant>());
  }
}

TEST(VariantJson, RefusesMalformedVariants) {
  struct TCase {
    const char* Json;
    const char* Message;
  };
  // Numbers are refused, not wrapped or rounded: 256 is one too many for a Byte and -129 one too
  // few for a ShortInt. For Currency, 922337203685478 times 10000 is 9223372036854780000, above
  // the 64-bit maximum of 9223372036854775807. Special numbers must match in case, so "nan" fails
  // where "NaN" is read. In the nested array, the innermost element's message comes out unchanged.
  const TCase cases[] = {
      {R"(5)", "Valor de variante inválido: se esperaba un objeto y llegó un valor JSON number"},
      {R"({"v":5})", "Valor de variante inválido: falta el tipo \"t\""},
      {R"({"t":"Widget","v":5})", "Valor de variante inválido: tipo desconocido \"Widget\""},
      {R"({"t":"Integer"})", "Valor de variante inválido: falta el valor \"v\""},
      {R"({"t":"Byte","v":256})",
       "Valor de variante inválido: entero fuera de rango o de tipo incorrecto, un valor JSON "
       "number"},
      {R"({"t":"ShortInt","v":-129})",
       "Valor de variante inválido: entero fuera de rango o de tipo incorrecto, un valor JSON "
       "number"},
      {R"({"t":"LongWord","v":-1})",
       "Valor de variante inválido: entero fuera de rango o de tipo incorrecto, un valor JSON "
       "number"},
      {R"({"t":"Int64","v":9223372036854775808})",
       "Valor de variante inválido: entero fuera de rango o de tipo incorrecto, un valor JSON "
       "number"},
      {R"({"t":"Integer","v":1.5})",
       "Valor de variante inválido: entero fuera de rango o de tipo incorrecto, un valor JSON "
       "number"},
      {R"({"t":"Integer","v":"12"})",
       "Valor de variante inválido: entero fuera de rango o de tipo incorrecto, un valor JSON "
       "string"},
      {R"({"t":"Double","v":"nan"})",
       "Valor de variante inválido: se esperaba un número y llegó un valor JSON string"},
      {R"({"t":"Currency","v":1.5})",
       "Valor de variante inválido: moneda sin texto, llegó un valor JSON number"},
      {R"({"t":"Currency","v":"1.23456"})", "Valor de variante inválido: moneda mal escrita"},
      {R"({"t":"Currency","v":"1,5"})", "Valor de variante inválido: moneda mal escrita"},
      {R"({"t":"Currency","v":"1."})", "Valor de variante inválido: moneda mal escrita"},
      {R"({"t":"Currency","v":"+1"})", "Valor de variante inválido: moneda mal escrita"},
      {R"({"t":"Currency","v":"922337203685478"})",
       "Valor de variante inválido: moneda fuera de rango"},
      {R"({"t":"Boolean","v":1})",
       "Valor de variante inválido: lógico sin true/false, llegó un valor JSON number"},
      {R"({"t":"String","v":5})", "Valor de variante inválido: texto sin valor"},
      {R"({"t":"String","bytes":[300]})",
       "Valor de variante inválido: entero fuera de rango o de tipo incorrecto, un valor JSON "
       "number"},
      {R"({"t":"Array","v":{}})", "Valor de variante inválido: arreglo sin lista de elementos"},
      {R"({"t":"Array","v":[{"t":"Array","v":[7]}]})",
       "Valor de variante inválido: se esperaba un objeto y llegó un valor JSON number"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Json);
    try {
      json::parse(c.Json).get<Variant>();
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

// A refusal describes a bad value by its JSON kind only, so that data does not end up in messages.
// An unknown type tag, by contrast, is quoted, as the "Widget" case above shows.
TEST(VariantJson, MessagesNeverShowTheValueSent) {
  try {
    json::parse(R"({"t":"Integer","v":"s3cr3t-canary"})").get<Variant>();
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    // Searching for the beginning alone also catches a message that quotes a shortened value.
    EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos);
  }
}

TEST(VariantJson, ProviderParamsCarryNameTypeAndValue) {
  const TProviderParam param{"PSM_COD_EMPR", ftSmallint, Variant(int16_t{3})};
  const json encoded = param;
  // The two type names differ in spelling: "Smallint" names the field type, "SmallInt" the kind of
  // the variant.
  EXPECT_EQ(
      encoded,
      json::parse(R"({"name":"PSM_COD_EMPR","type":"Smallint","value":{"t":"SmallInt","v":3}})"));
  const auto decoded = encoded.get<TProviderParam>();
  EXPECT_EQ(decoded.Name, "PSM_COD_EMPR");
  EXPECT_EQ(decoded.DataType, ftSmallint);
  ExpectIdentical(param.Value, decoded.Value);

  // A missing value is read as Null, but a missing name or an unknown field type is refused.
  const auto withoutValue =
      json::parse(R"({"name":"PST_COD_PROG","type":"String"})").get<TProviderParam>();
  EXPECT_TRUE(withoutValue.Value.IsNull());
  EXPECT_THROW(json::parse(R"({"name":"X","type":"Widget"})").get<TProviderParam>(), EConvertError);
  EXPECT_THROW(json::parse(R"({"type":"String"})").get<TProviderParam>(), EConvertError);
}

}  // namespace
}  // namespace velora
