#pragma once
// The application object: owner of the process's top-level objects (the data modules and the
// form that the plug-in creates), which it frees in reverse order of creation, and the
// registry where they are found by name. The window layer gives it a message-processing hook;
// without one, ProcessMessages does nothing (a headless run).
//   auto& dtm = Application().CreateComponent<TDtmNmPidun>("DtmNmPidun");
//   Application().FindComponent("DtmNmPidun");
//   Application().FreeComponent(dtm);
//
// Its Tag is the current company code, shared by host and module (CurrentCompany).

#include <cstdint>
#include <functional>

#include <velora/platform/api.h>
#include <velora/platform/component.h>

namespace velora {

class VELORA_API TApplication : public TComponent {
 public:
  TApplication() = default;

  // Handles the pending window messages once (the window layer's hook); no-op without a hook.
  void ProcessMessages();
  // Installs (or, with an empty function, removes) the hook.
  void SetProcessMessagesHook(std::function<void()> pHook) { FProcessMessages = std::move(pHook); }
  bool HasProcessMessagesHook() const noexcept { return static_cast<bool>(FProcessMessages); }

 private:
  std::function<void()> FProcessMessages;
};

// The process's application object.
VELORA_API TApplication& Application() noexcept;

// The current company code: the application's Tag read as 16 bits (a wider value is narrowed,
// 70000 -> 4464).
VELORA_API int16_t CurrentCompany() noexcept;

}  // namespace velora
