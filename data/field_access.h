#pragma once
// The typed readers and writers that every kind of field offers, written once over the field's
// own Value() and SetValue(const Variant&):
//
//   class SField : public TFieldAccess<SField> { ... Value() ... SetValue(...) ... };
//
// Readers follow the classic dataset rules: a null (or unassigned) value reads as 0, "", false,
// a zero currency or TDateTime(0); anything else goes through the variant's own conversion, so
// a field converts exactly as a variant holding its value does. Writers hand a variant of the
// given kind to SetValue, which converts it to the field's type.

#include <cstdint>
#include <string>
#include <string_view>

#include <velora/platform/tdatetime.h>
#include <velora/platform/variant.h>

namespace velora {

template <class TDerived>
class TFieldAccess {
 public:
  std::string AsString() const { return Self().Value().AsString(); }
  int16_t AsSmallInt() const { return Read(&Variant::AsSmallInt); }
  int32_t AsInteger() const { return Read(&Variant::AsInteger); }
  int64_t AsLargeInt() const { return Read(&Variant::AsInt64); }
  double AsFloat() const { return Read(&Variant::AsDouble); }
  TCurrency AsCurrency() const { return Read(&Variant::AsCurrency); }
  bool AsBoolean() const { return Read(&Variant::AsBoolean); }
  TDateTime AsDateTime() const { return Read(&Variant::AsDateTime); }

  void SetAsString(std::string_view pStValue) { Self().SetValue(Variant(pStValue)); }
  void SetAsSmallInt(int16_t pSmValue) { Self().SetValue(Variant(pSmValue)); }
  void SetAsInteger(int32_t pInValue) { Self().SetValue(Variant(pInValue)); }
  void SetAsLargeInt(int64_t pValue) { Self().SetValue(Variant(pValue)); }
  void SetAsFloat(double pDoValue) { Self().SetValue(Variant(pDoValue)); }
  void SetAsBoolean(bool pBoValue) { Self().SetValue(Variant(pBoValue)); }
  void SetAsDateTime(TDateTime pDtValue) { Self().SetValue(Variant(pDtValue)); }
  void Clear() { Self().SetValue(Variant::Null()); }

 protected:
  TFieldAccess() = default;
  ~TFieldAccess() = default;

 private:
  // Value() is read once: a null field gives a null variant, and TValue{} is the neutral value.
  template <class TValue>
  TValue Read(TValue (Variant::*pConvert)() const) const {
    const Variant& value = Self().Value();
    return value.IsEmptyOrNull() ? TValue{} : (value.*pConvert)();
  }
  const TDerived& Self() const noexcept { return static_cast<const TDerived&>(*this); }
  TDerived& Self() noexcept { return static_cast<TDerived&>(*this); }
};

}  // namespace velora
