#pragma once
// The fields of an open query: one SField per result column, reading the current record.
// Fields exist from Open to Close; a reference taken from one Open is not valid after Close.
//   while (!q.Eof()) { total += q.FieldByName("IMPORTE").AsFloat(); q.Next(); }
//
// Typed readers follow the classic dataset rules: a null field reads as 0, "", false or
// TDateTime(0); AsVariant gives the null itself; IsNull tells them apart.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <velora/data/data_type.h>
#include <velora/data/field_access.h>
#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>
#include <velora/platform/variant.h>

namespace velora {

class SQuery;

class VELORA_API SField : public TFieldAccess<SField> {
 public:
  SField(SQuery& pQuery, std::size_t pIndex, std::string pStName, TDataType pType);
  SField(const SField&) = delete;
  SField& operator=(const SField&) = delete;

  const std::string& FieldName() const noexcept { return FName; }
  std::size_t Index() const noexcept { return FIndex; }
  // The type after the connection's data-type map rules.
  TDataType DataType() const noexcept { return FDataType; }

  // Auto-increment: filled by the database, never written by the inserts of cached updates,
  // read-only in appended rows. Off by default; callers mark such columns.
  bool AutoIncrement() const noexcept { return FBoAutoIncrement; }
  void SetAutoIncrement(bool pBoValue) noexcept { FBoAutoIncrement = pBoValue; }

  // Readers of the current record; an open query without records reads null.
  const Variant& AsVariant() const;
  const Variant& Value() const { return AsVariant(); }
  bool IsNull() const { return AsVariant().IsEmptyOrNull(); }
  // AsString, AsInteger, ... and SetAsString, SetAsInteger, ... come from TFieldAccess.

  // Writers, only while a row is being appended (SQuery::Append until Post or Cancel); the
  // value is converted to the field's type. EDatabaseError otherwise, or for an
  // auto-increment field. A field that was written goes into the row's INSERT, even as null.
  void SetValue(const Variant& pVaValue);

 private:
  SQuery& FQuery;
  std::size_t FIndex;
  std::string FName;
  TDataType FDataType;
  bool FBoAutoIncrement = false;
};

class VELORA_API SFields {
 public:
  std::size_t Count() const noexcept { return FItems.size(); }
  // By position (0-based); ERangeError "Índice de lista fuera de rango (N)" outside.
  SField& operator[](std::size_t pIndex);
  const SField& operator[](std::size_t pIndex) const;
  // By name, ignoring case; nullptr when absent.
  SField* FindField(std::string_view pStName) noexcept;
  // By name; EDatabaseError "Campo 'NAME' no encontrado" when absent.
  SField& FieldByName(std::string_view pStName);
  // The names, in column order.
  std::vector<std::string> Names() const;

  void Add(std::unique_ptr<SField> pField) { FItems.push_back(std::move(pField)); }
  void Clear() noexcept { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<SField>> FItems;
};

}  // namespace velora
