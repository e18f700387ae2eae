/*
 * Fields hold no values of their own: reads and writes go to the owning query by column position,
 * so what a field returns follows the query's current record. The collection owns the fields and
 * finds them by position or by a linear name search.
 */
#include <velora/data/sfields.h>

#include <velora/data/list_index.h>
#include <velora/data/squery.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

namespace velora {

SField::SField(SQuery& pQuery, std::size_t pIndex, std::string pStName, TDataType pType)
    : FQuery(pQuery), FIndex(pIndex), FName(std::move(pStName)), FDataType(pType) {}

const Variant& SField::AsVariant() const { return FQuery.CurrentValue(FIndex); }

void SField::SetValue(const Variant& pVaValue) {
  // Checked before the query is touched, so an auto-increment field is refused with this message
  // whatever state the query is in.
  if (FBoAutoIncrement) {
    throw EDatabaseError("Error al asignar el campo '" + FName + "': el campo es de solo lectura");
  }
  FQuery.SetCurrentValue(FIndex, ConvertToDataType(pVaValue, FDataType));
}

SField& SFields::operator[](std::size_t pIndex) {
  if (pIndex >= FItems.size()) RaiseListIndex(pIndex);
  return *FItems[pIndex];
}

const SField& SFields::operator[](std::size_t pIndex) const {
  if (pIndex >= FItems.size()) RaiseListIndex(pIndex);
  return *FItems[pIndex];
}

SField* SFields::FindField(std::string_view pStName) noexcept {
  for (auto& item : FItems) {
    // When two columns share a name the first one wins; the later one is reached by position.
    if (SameText(item->FieldName(), pStName)) return item.get();
  }
  return nullptr;
}

SField& SFields::FieldByName(std::string_view pStName) {
  if (SField* field = FindField(pStName)) return *field;
  throw EDatabaseError("Campo '" + std::string(pStName) + "' no encontrado");
}

std::vector<std::string> SFields::Names() const {
  std::vector<std::string> names;
  names.reserve(FItems.size());
  for (const auto& item : FItems) names.push_back(item->FieldName());
  return names;
}

}  // namespace velora
