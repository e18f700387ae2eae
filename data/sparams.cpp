/*
 * Stores a statement's parameters as separately allocated objects, so a rebuild can move their
 * pointers to a new list without moving the objects that callers refer to.
 */
#include <velora/data/sparams.h>

#include <velora/data/list_index.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

namespace velora {

void SParam::SetValue(Variant pVaValue) {
  // The type must be read before the move below takes the value's content.
  if (FDataType == ftUnknown) FDataType = DataTypeOfVariant(pVaValue.Type());
  FValue = std::move(pVaValue);
}

SParam& SParams::operator[](std::size_t pIndex) {
  if (pIndex >= FItems.size()) RaiseListIndex(pIndex);
  return *FItems[pIndex];
}

const SParam& SParams::operator[](std::size_t pIndex) const {
  if (pIndex >= FItems.size()) RaiseListIndex(pIndex);
  return *FItems[pIndex];
}

SParam* SParams::FindParam(std::string_view pStName) noexcept {
  for (auto& item : FItems) {
    if (SameText(item->Name(), pStName)) return item.get();
  }
  return nullptr;
}

const SParam* SParams::FindParam(std::string_view pStName) const noexcept {
  return const_cast<SParams*>(this)->FindParam(pStName);
}

SParam& SParams::ParamByName(std::string_view pStName) {
  if (SParam* param = FindParam(pStName)) return *param;
  throw EDatabaseError("Parámetro '" + std::string(pStName) + "' no encontrado");
}

void SParams::Rebuild(const std::vector<std::string>& pNames) {
  std::vector<std::unique_ptr<SParam>> items;
  items.reserve(pNames.size());
  for (const std::string& name : pNames) {
    std::unique_ptr<SParam> kept;
    for (auto& old : FItems) {
      // Entries already taken by an earlier name are null here, hence the test before the name is
      // read.
      if (old && SameText(old->Name(), name)) {
        kept = std::move(old);
        break;
      }
    }
    items.push_back(kept ? std::move(kept) : std::make_unique<SParam>(name));
  }
  // Parameters that were not moved out are destroyed here. Going from A, B to B, C keeps B with
  // its value, creates C as null and drops A.
  FItems = std::move(items);
}

}  // namespace velora
