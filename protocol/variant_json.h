#pragma once
// Variants and provider parameters as JSON, the form they travel in to the application server.
//
// A variant is an object tagged with its kind, so that every kind comes back as it went:
//   {"t":"Empty"}                    unassigned        {"t":"Null"}               null
//   {"t":"SmallInt","v":-7}          each integer width by its own tag (ShortInt, Byte,
//                                    SmallInt, Word, Integer, LongWord, Int64)
//   {"t":"Single","v":0.5}           single, widened exactly to the double that holds it
//   {"t":"Double","v":0.1}           double, written in its shortest exact form
//   {"t":"Currency","v":"-12.3400"}  currency as a decimal text with up to 4 decimals
//   {"t":"Boolean","v":true}
//   {"t":"Date","v":45292.5}         the day count of the date-time (never read as a double)
//   {"t":"String","v":"año"}         a UTF-8 text; a text holding other bytes goes as
//   {"t":"String","bytes":[97,241]}  the list of its bytes, so that it comes back unchanged
//   {"t":"Array","v":[{...},...]}    the elements in order, index 0 first
// Single, Double and Date write "NaN", "Infinity" and "-Infinity" as texts (JSON has no such
// numbers). Reading raises EConvertError ("Valor de variante inválido: ...") for an unknown tag,
// a value of the wrong JSON type or out of the kind's range.
//
// A provider parameter is {"name":"PSM_COD_EMPR","type":"Smallint","value":{tagged variant}},
// the type named as DataTypeName names it.
//   nlohmann::json j = velora::Variant(int16_t{7});   // {"t":"SmallInt","v":7}
//   velora::Variant v = j.get<velora::Variant>();

#include <nlohmann/json.hpp>

#include <velora/protocol/app_server.h>
#include <velora/platform/api.h>
#include <velora/platform/variant.h>

namespace nlohmann {

template <>
struct VELORA_API adl_serializer<velora::Variant> {
  static void to_json(json& pJson, const velora::Variant& pValue);
  static void from_json(const json& pJson, velora::Variant& pValue);
};

template <>
struct VELORA_API adl_serializer<velora::TProviderParam> {
  static void to_json(json& pJson, const velora::TProviderParam& pValue);
  static void from_json(const json& pJson, velora::TProviderParam& pValue);
};

}  // namespace nlohmann
