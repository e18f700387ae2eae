#pragma once
// TComponent: an object with a name and an owner. An owner frees the components it owns, in
// the reverse order of their creation, when it is freed itself; components are found among
// their owner's by name, without regard to case.
//   TApplication app;
//   auto& module = app.CreateComponent<TDtmEjemplo>("DtmEjemplo");  // owned by app
//   app.FindComponent("dtmejemplo") == &module
//
// A component that refers to another one (a data source to its dataset) asks to be told when
// that one goes away (FreeNotification) and drops its reference in Notification. Components
// live on one thread at a time; nothing here is locked.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velora/platform/api.h>
#include <velora/platform/exceptions.h>

namespace velora {

// A component name that is already taken among the owner's components, and similar misuse.
class VELORA_API EComponentError : public Exception {
 public:
  using Exception::Exception;
};

class VELORA_API TComponent {
 public:
  // A component without owner; the caller keeps it (a local, a member, a unique_ptr).
  TComponent() = default;
  // Frees the owned components, last created first, and tells the components that asked for
  // a free notification.
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const noexcept { return FName; }
  // Raises EComponentError "Ya existe un componente llamado X" when another component of the
  // same owner has that name (case ignored); empty names may repeat.
  void SetName(std::string pStName);
  TComponent* Owner() const noexcept { return FOwner; }
  // The classic free integer of every component.
  int32_t Tag() const noexcept { return FTag; }
  void SetTag(int32_t pInTag) noexcept { FTag = pInTag; }

  // Creates a component owned by this one, named pStName; the arguments go to its constructor.
  template <class TDerived, class... TArgs>
  TDerived& CreateComponent(std::string pStName, TArgs&&... pArgs) {
    CheckNameFree(pStName, nullptr);
    auto component = std::make_unique<TDerived>(std::forward<TArgs>(pArgs)...);
    TDerived& result = *component;
    Adopt(std::move(component), std::move(pStName));
    return result;
  }
  // Frees one owned component now (what it owns goes with it). Raises EComponentError when
  // this component does not own it.
  void FreeComponent(TComponent& pComponent);

  int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
  // By creation order; EComponentError outside 0 .. ComponentCount() - 1.
  TComponent& Components(int pInIndex) const;
  // The owned component of that name (case ignored), or nullptr; an empty name finds none.
  TComponent* FindComponent(std::string_view pStName) const noexcept;

  // pOther's Notification runs when this component is freed (and the other way round), until
  // one of them calls RemoveFreeNotification or is freed.
  void FreeNotification(TComponent& pOther);
  void RemoveFreeNotification(TComponent& pOther) noexcept;

 protected:
  // Another component that this one asked about is being freed: drop every reference to it.
  virtual void Notification(TComponent& pComponent) noexcept;

 private:
  void Adopt(std::unique_ptr<TComponent> pComponent, std::string pStName);
  void CheckNameFree(std::string_view pStName, const TComponent* pSelf) const;

  std::string FName;
  TComponent* FOwner = nullptr;
  int32_t FTag = 0;
  std::vector<std::unique_ptr<TComponent>> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};

}  // namespace velora
