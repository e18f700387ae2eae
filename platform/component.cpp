/*
 * Keeps the ownership tree of components and the links by which they tell each other of their end.
 * Creating a component passes through CheckNameFree and then Adopt, which appends it, so the list
 * order is the creation order. Free notifications are stored on both sides, so whichever component
 * goes first can remove itself from the other's list.
 */
#include <velora/platform/component.h>

#include <algorithm>

#include <velora/platform/text.h>

namespace velora {

TComponent::~TComponent() {
  // Last created first, each taken out of the list before it goes, so that a component freed
  // meanwhile never sees a half-destroyed sibling in FindComponent.
  while (!FComponents.empty()) {
    std::unique_ptr<TComponent> last = std::move(FComponents.back());
    FComponents.pop_back();
    last.reset();
  }
  // The list is moved to a local first, so a Notification that calls RemoveFreeNotification cannot
  // disturb this loop. The derived part of this object is already destroyed here, so receivers may
  // use it only as a TComponent.
  const std::vector<TComponent*> others = std::move(FFreeNotifies);
  FFreeNotifies.clear();
  for (TComponent* other : others) {
    std::erase(other->FFreeNotifies, this);
    other->Notification(*this);
  }
}

void TComponent::SetName(std::string pStName) {
  if (FOwner != nullptr) FOwner->CheckNameFree(pStName, this);
  FName = std::move(pStName);
}

void TComponent::CheckNameFree(std::string_view pStName, const TComponent* pSelf) const {
  const TComponent* existing = FindComponent(pStName);
  // Excluding pSelf lets a component be renamed to its own name in another case.
  if (existing != nullptr && existing != pSelf)
    throw EComponentError("Ya existe un componente llamado " + std::string(pStName));
}

void TComponent::Adopt(std::unique_ptr<TComponent> pComponent, std::string pStName) {
  pComponent->FOwner = this;
  pComponent->FName = std::move(pStName);
  FComponents.push_back(std::move(pComponent));
}

void TComponent::FreeComponent(TComponent& pComponent) {
  const auto it = std::find_if(FComponents.begin(), FComponents.end(),
                               [&](const auto& pOwned) { return pOwned.get() == &pComponent; });
  if (it == FComponents.end())
    throw EComponentError("El componente " + pComponent.Name() + " no pertenece a " + FName);
  // Taken out of the list before destruction, so its destructor cannot find it through the owner.
  // pComponent dangles afterwards.
  std::unique_ptr<TComponent> freed = std::move(*it);
  FComponents.erase(it);
  freed.reset();
}

TComponent& TComponent::Components(int pInIndex) const {
  if (pInIndex < 0 || pInIndex >= ComponentCount())
    throw EComponentError("Índice de componente fuera de rango (" + std::to_string(pInIndex) + ")");
  return *FComponents[static_cast<std::size_t>(pInIndex)];
}

TComponent* TComponent::FindComponent(std::string_view pStName) const noexcept {
  if (pStName.empty()) return nullptr;
  for (const auto& owned : FComponents)
    if (owned && SameText(owned->FName, pStName)) return owned.get();
  return nullptr;
}

void TComponent::FreeNotification(TComponent& pOther) {
  if (&pOther == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), &pOther) == FFreeNotifies.end())
    FFreeNotifies.push_back(&pOther);
  // The link is stored on both sides, each without duplicates, because the destructor walks only
  // its own list.
  if (std::find(pOther.FFreeNotifies.begin(), pOther.FFreeNotifies.end(), this) ==
      pOther.FFreeNotifies.end())
    pOther.FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent& pOther) noexcept {
  std::erase(FFreeNotifies, &pOther);
  std::erase(pOther.FFreeNotifies, this);
}

void TComponent::Notification(TComponent&) noexcept {}

}  // namespace velora
