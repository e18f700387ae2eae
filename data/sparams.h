#pragma once
// Typed statement parameters. A query creates one SParam per distinct ':NAME' marker of its
// statement text; a name that appears twice is one parameter bound at every place.
//   q.ParamByName("PSM_COD_EMPR").SetAsSmallInt(1);   // DataType becomes ftSmallint
//   q.Params()[0].SetValue(Variant::Null());

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velora/data/data_type.h>
#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>
#include <velora/platform/variant.h>

namespace velora {

class VELORA_API SParam {
 public:
  explicit SParam(std::string pStName) : FName(std::move(pStName)) {}

  const std::string& Name() const noexcept { return FName; }
  TDataType DataType() const noexcept { return FDataType; }
  // Declares the type; the value is converted to it when the statement runs.
  void SetDataType(TDataType pType) noexcept { FDataType = pType; }
  TParamType ParamType() const noexcept { return FParamType; }
  void SetParamType(TParamType pType) noexcept { FParamType = pType; }

  // The value; a new parameter holds null.
  const Variant& Value() const noexcept { return FValue; }
  // Sets the value; a parameter of no stated type takes the type of the value (Integer ->
  // ftInteger, String -> ftString ...), a typed one keeps its type.
  void SetValue(Variant pVaValue);
  // Sets the value to null; the type stays.
  void Clear() noexcept { FValue = Variant::Null(); }
  bool IsNull() const noexcept { return FValue.IsEmptyOrNull(); }

  // Typed setters: each sets the value and the data type.
  void SetAsString(std::string_view pStValue) { Assign(ftString, Variant(pStValue)); }
  void SetAsSmallInt(int16_t pSmValue) { Assign(ftSmallint, Variant(pSmValue)); }
  void SetAsInteger(int32_t pInValue) { Assign(ftInteger, Variant(pInValue)); }
  void SetAsLargeInt(int64_t pValue) { Assign(ftLargeint, Variant(pValue)); }
  void SetAsFloat(double pDoValue) { Assign(ftFloat, Variant(pDoValue)); }
  void SetAsCurrency(TCurrency pValue) { Assign(ftCurrency, Variant(pValue)); }
  void SetAsBoolean(bool pBoValue) { Assign(ftBoolean, Variant(pBoValue)); }
  // A date parameter drops the time of day.
  void SetAsDate(TDateTime pDtValue) { Assign(ftDate, Variant(DateOf(pDtValue))); }
  void SetAsDateTime(TDateTime pDtValue) { Assign(ftDateTime, Variant(pDtValue)); }

  // Typed readers; they convert by the Variant rules (null gives "" as text and raises as a
  // number).
  std::string AsString() const { return FValue.AsString(); }
  int16_t AsSmallInt() const { return FValue.AsSmallInt(); }
  int32_t AsInteger() const { return FValue.AsInteger(); }
  int64_t AsLargeInt() const { return FValue.AsInt64(); }
  double AsFloat() const { return FValue.AsDouble(); }
  bool AsBoolean() const { return FValue.AsBoolean(); }
  TDateTime AsDateTime() const { return FValue.AsDateTime(); }

 private:
  void Assign(TDataType pType, Variant pVaValue) {
    FDataType = pType;
    FValue = std::move(pVaValue);
  }

  std::string FName;
  TDataType FDataType = ftUnknown;
  TParamType FParamType = ptInput;
  Variant FValue = Variant::Null();
};

// The parameters of a statement, in order of first appearance. References stay valid while the
// name stays in the statement: changing the text keeps the parameters (and values) whose names
// remain and drops the others.
class VELORA_API SParams {
 public:
  std::size_t Count() const noexcept { return FItems.size(); }
  // By position (0-based); ERangeError "Índice de lista fuera de rango (N)" outside.
  SParam& operator[](std::size_t pIndex);
  const SParam& operator[](std::size_t pIndex) const;
  // By name, ignoring case; nullptr when absent.
  SParam* FindParam(std::string_view pStName) noexcept;
  const SParam* FindParam(std::string_view pStName) const noexcept;
  // By name; EDatabaseError "Parámetro 'NAME' no encontrado" when absent.
  SParam& ParamByName(std::string_view pStName);

  // Rebuilds the list for a new set of names, keeping the objects of names that remain.
  void Rebuild(const std::vector<std::string>& pNames);

 private:
  std::vector<std::unique_ptr<SParam>> FItems;
};

}  // namespace velora
