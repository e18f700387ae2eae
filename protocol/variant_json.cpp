/*
 * Converts variants and provider params to and from tagged JSON, through the serializer hooks that
 * the JSON library calls whenever one of these types is stored or read with get. A variant becomes
 * an object whose "t" names its kind and whose "v" holds the value; the reader picks the C++ type
 * from the tag, not from the look of the JSON value. Values that plain JSON would lose, such as
 * NaN, exact currency and text that is not UTF-8, take special forms that the helpers write and
 * read back. Arrays recurse through the same hooks. Malformed input raises EConvertError.
 */
#include <velora/protocol/variant_json.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <velora/data/data_type.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

namespace velora {
namespace {

using nlohmann::json;

[[noreturn]] void RaiseBadVariant(std::string_view pStWhy) {
  throw EConvertError("Valor de variante inválido: " + std::string(pStWhy));
}

// What a received value is, for a message. Never the value itself: it may be a password.
std::string Shown(const json& pJson) { return std::string("un valor JSON ") + pJson.type_name(); }

// JSON has no number for these three values, and the library would write them as null. They travel
// as fixed texts that FloatFromJson matches exactly, case included.
json FloatToJson(double pDoValue) {
  if (std::isnan(pDoValue)) return "NaN";
  if (std::isinf(pDoValue)) return pDoValue > 0 ? "Infinity" : "-Infinity";
  return pDoValue;
}

double FloatFromJson(const json& pJson) {
  // Integers are accepted too, so 2 reads as 2.0.
  if (pJson.is_number()) return pJson.get<double>();
  if (pJson.is_string()) {
    const auto& text = pJson.get_ref<const std::string&>();
    if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (text == "Infinity") return std::numeric_limits<double>::infinity();
    if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  }
  RaiseBadVariant("se esperaba un número y llegó " + Shown(pJson));
}

template <typename TInt>
TInt IntegerFromJson(const json& pJson) {
  // Refuses a value that does not fit instead of cutting it: for uint8_t, 255 passes and 300
  // raises. Floating-point numbers match neither branch, so 3.0 raises as well.
  if (pJson.is_number_unsigned()) {
    const auto value = pJson.get<uint64_t>();
    if (value <= static_cast<uint64_t>(std::numeric_limits<TInt>::max()))
      return static_cast<TInt>(value);
  } else if (pJson.is_number_integer()) {
    const auto value = pJson.get<int64_t>();
    // Reached by negative numbers, and by non-negative ones stored as signed in JSON built in
    // memory. Negatives need only the lower bound; cast to unsigned they would look huge and fail
    // the upper one. For int8_t, -128 passes and -129 does not.
    if (value >= static_cast<int64_t>(std::numeric_limits<TInt>::min()) &&
        (value < 0 ||
         static_cast<uint64_t>(value) <= static_cast<uint64_t>(std::numeric_limits<TInt>::max())))
      return static_cast<TInt>(value);
  }
  RaiseBadVariant("entero fuera de rango o de tipo incorrecto, " + Shown(pJson));
}

// "-12.34": optional minus, digits, optionally a point and 1 to 4 decimals; nothing else.
TCurrency CurrencyFromText(std::string_view pStText) {
  // Builds the amount in ten-thousandths with integers only, so no rounding occurs. "-12.34"
  // splits into "12" and "34", pushes the digits 1, 2, 3, 4, 0, 0 to reach 123400, and returns
  // -123400.
  std::string_view rest = pStText;
  const bool negative = !rest.empty() && rest.front() == '-';
  if (negative) rest.remove_prefix(1);
  const std::size_t point = rest.find('.');
  const std::string_view whole = rest.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
  const auto allDigits = [](std::string_view pStPart) {
    return pStPart.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Refuses "", ".5", "5.", "+5" and "1.23456". A second point lands in the fraction and fails the
  // digit test.
  const bool wellFormed = !whole.empty() && allDigits(whole) && allDigits(fraction) &&
                          fraction.size() <= 4 &&
                          (point == std::string_view::npos || !fraction.empty());
  if (!wellFormed) RaiseBadVariant("moneda mal escrita");
  // Limit of the magnitude: INT64_MAX, or one more for a negative value.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + negative;
  uint64_t scaled = 0;
  const auto push = [&](char pChDigit) {
    const uint64_t digit = static_cast<uint64_t>(pChDigit - '0');
    // Tests before multiplying, so scaled never passes the limit or wraps. With the positive limit
    // ending in 5807, a scaled value of 922337203685477580 accepts a last digit of 7 and refuses
    // 8.
    if (scaled > (limit - digit) / 10) RaiseBadVariant("moneda fuera de rango");
    scaled = scaled * 10 + digit;
  };
  for (const char digit : whole) push(digit);
  // Pads the fraction with zeros to four digits, so "0.5" counts as 5000.
  for (std::size_t i = 0; i < 4; ++i) push(i < fraction.size() ? fraction[i] : '0');
  // Negated while unsigned, because the largest negative magnitude, 9223372036854775808, does not
  // fit in int64_t before its sign is applied.
  return TCurrency{negative ? static_cast<int64_t>(0 - scaled) : static_cast<int64_t>(scaled)};
}

std::string TextFromJson(const json& pJson) {
  // A string "v" wins; otherwise the text is rebuilt from "bytes", whose elements must each be an
  // integer from 0 to 255.
  if (const auto value = pJson.find("v"); value != pJson.end() && value->is_string())
    return value->get<std::string>();
  const auto bytes = pJson.find("bytes");
  if (bytes == pJson.end() || !bytes->is_array()) RaiseBadVariant("texto sin valor");
  std::string text;
  text.reserve(bytes->size());
  for (const json& byte : *bytes) text.push_back(static_cast<char>(IntegerFromJson<uint8_t>(byte)));
  return text;
}

TVarType VarTypeFromTag(std::string_view pStTag) {
  // Tries each kind's name, so names are listed once, in VarTypeName. This relies on the kinds
  // being numbered without gaps from 0 with Array last: one numbered after Array could be written
  // but not read back.
  for (int kind = 0; kind <= static_cast<int>(TVarType::Array); ++kind) {
    if (pStTag == VarTypeName(static_cast<TVarType>(kind))) return static_cast<TVarType>(kind);
  }
  RaiseBadVariant("tipo desconocido \"" + std::string(pStTag) + "\"");
}

TDataType DataTypeFromName(std::string_view pStName) {
  // Relies in the same way on ftUnknown and ftVariant being the first and last types.
  for (int type = ftUnknown; type <= ftVariant; ++type) {
    if (pStName == DataTypeName(static_cast<TDataType>(type))) return static_cast<TDataType>(type);
  }
  throw EConvertError("Parámetro de proveedor inválido: tipo desconocido \"" +
                      std::string(pStName) + "\"");
}

}  // namespace
}  // namespace velora

namespace nlohmann {

using velora::TVarType;
using velora::Variant;

// Empty and Null are the tag alone. The accessor used for each kind must agree with what from_json
// expects under the same tag.
void adl_serializer<Variant>::to_json(json& pJson, const Variant& pValue) {
  pJson = json::object();
  pJson["t"] = velora::VarTypeName(pValue.Type());
  switch (pValue.Type()) {
    case TVarType::Empty:
    case TVarType::Null: return;
    case TVarType::ShortInt:
    case TVarType::SmallInt:
    case TVarType::Integer:
    case TVarType::Int64: pJson["v"] = pValue.AsInt64(); return;
    case TVarType::Byte:
    case TVarType::Word:
    case TVarType::LongWord: pJson["v"] = static_cast<uint64_t>(pValue.AsInt64()); return;
    case TVarType::Single:
    case TVarType::Double: pJson["v"] = velora::FloatToJson(pValue.AsDouble()); return;
    case TVarType::Date: pJson["v"] = velora::FloatToJson(pValue.AsDateTime().Value()); return;
    // Sent as text because a JSON number is commonly read as a double, which cannot hold every
    // amount with four decimals near the top of the range.
    case TVarType::Currency: pJson["v"] = velora::CurrencyToText(pValue.AsCurrency()); return;
    case TVarType::Boolean: pJson["v"] = pValue.AsBoolean(); return;
    case TVarType::String: {
      std::string text = pValue.AsString();
      if (velora::IsValidUtf8(text)) {
        pJson["v"] = std::move(text);
      } else {
        json bytes = json::array();
        // The cast matters where char is signed: byte 0xE9 must be written as 233, since -23 would
        // be refused on reading.
        for (const char byte : text) bytes.push_back(static_cast<uint8_t>(byte));
        pJson["bytes"] = std::move(bytes);
      }
      return;
    }
    case TVarType::Array: {
      json elements = json::array();
      // Each element passes through this same function and becomes a tagged object. An array of
      // integers sent as a method argument therefore reaches depth 5 in the request: body, params,
      // argument, its list, element.
      for (const Variant& element : pValue.Elements()) elements.push_back(element);
      pJson["v"] = std::move(elements);
      return;
    }
  }
}

void adl_serializer<Variant>::from_json(const json& pJson, Variant& pValue) {
  if (!pJson.is_object())
    velora::RaiseBadVariant("se esperaba un objeto y llegó " + velora::Shown(pJson));
  const auto tag = pJson.find("t");
  if (tag == pJson.end() || !tag->is_string()) velora::RaiseBadVariant("falta el tipo \"t\"");
  const TVarType kind = velora::VarTypeFromTag(tag->get_ref<const std::string&>());
  // Empty, Null and String are settled before "v" is looked for: the first two have none, and a
  // string may carry "bytes" instead.
  if (kind == TVarType::Empty) {
    pValue = Variant();
    return;
  }
  if (kind == TVarType::Null) {
    pValue = Variant::Null();
    return;
  }
  if (kind == TVarType::String) {
    pValue = Variant(velora::TextFromJson(pJson));
    return;
  }
  const auto found = pJson.find("v");
  if (found == pJson.end()) velora::RaiseBadVariant("falta el valor \"v\"");
  const json& value = *found;
  switch (kind) {
    case TVarType::ShortInt: pValue = Variant(velora::IntegerFromJson<int8_t>(value)); return;
    case TVarType::Byte: pValue = Variant(velora::IntegerFromJson<uint8_t>(value)); return;
    case TVarType::SmallInt: pValue = Variant(velora::IntegerFromJson<int16_t>(value)); return;
    case TVarType::Word: pValue = Variant(velora::IntegerFromJson<uint16_t>(value)); return;
    case TVarType::Integer: pValue = Variant(velora::IntegerFromJson<int32_t>(value)); return;
    case TVarType::LongWord: pValue = Variant(velora::IntegerFromJson<uint32_t>(value)); return;
    case TVarType::Int64: pValue = Variant(velora::IntegerFromJson<int64_t>(value)); return;
    case TVarType::Single:
      // Narrowed from the double that JSON carries; a float written by to_json comes back
      // unchanged.
      pValue = Variant(static_cast<float>(velora::FloatFromJson(value)));
      return;
    case TVarType::Double: pValue = Variant(velora::FloatFromJson(value)); return;
    case TVarType::Date: pValue = Variant(velora::TDateTime(velora::FloatFromJson(value))); return;
    case TVarType::Currency:
      // A JSON number is refused even when it looks exact, because it may already have been
      // rounded.
      if (!value.is_string())
        velora::RaiseBadVariant("moneda sin texto, llegó " + velora::Shown(value));
      pValue = Variant(velora::CurrencyFromText(value.get_ref<const std::string&>()));
      return;
    case TVarType::Boolean:
      if (!value.is_boolean())
        velora::RaiseBadVariant("lógico sin true/false, llegó " + velora::Shown(value));
      pValue = Variant(value.get<bool>());
      return;
    case TVarType::Array: {
      if (!value.is_array()) velora::RaiseBadVariant("arreglo sin lista de elementos");
      std::vector<Variant> elements;
      elements.reserve(value.size());
      // Recurses for each element. pValue is assigned only after the whole list has been read, so
      // a bad element raises and leaves it as it was.
      for (const json& element : value) elements.push_back(element.get<Variant>());
      pValue = Variant::ArrayOf(std::move(elements));
      return;
    }
    case TVarType::Empty:
    case TVarType::Null:
    case TVarType::String: return;  // answered above
  }
}

void adl_serializer<velora::TProviderParam>::to_json(json& pJson,
                                                     const velora::TProviderParam& pValue) {
  pJson = json{{"name", pValue.Name},
               {"type", velora::DataTypeName(pValue.DataType)},
               {"value", pValue.Value}};
}

void adl_serializer<velora::TProviderParam>::from_json(const json& pJson,
                                                       velora::TProviderParam& pValue) {
  const auto name = pJson.find("name");
  const auto type = pJson.find("type");
  const auto value = pJson.find("value");
  // Searching a value that is no object gives end(), so these tests also cover lists and plain
  // values. "value" is not required here.
  if (!pJson.is_object() || name == pJson.end() || !name->is_string() || type == pJson.end() ||
      !type->is_string())
    throw velora::EConvertError(
        "Parámetro de proveedor inválido: se esperaba {\"name\",\"type\",\"value\"}");
  pValue.Name = name->get<std::string>();
  pValue.DataType = velora::DataTypeFromName(type->get_ref<const std::string&>());
  // A missing "value" reads as Null, while one that is present must be a complete tagged variant.
  pValue.Value = value == pJson.end() ? Variant::Null() : value->get<Variant>();
}

}  // namespace nlohmann
