#pragma once
// Message boxes. The window layer installs a presenter that shows them; without one (tests, a
// headless run) every box is recorded with the answer it got, which is its first button, so
// the calls can be read back.
//   MessageBoxes().Show("Proceso terminado\rRegistros: 25", "Proceso de Integracion", kMbOk);
//   MessageBoxes().Recorded().back().Text  // "Proceso terminado\rRegistros: 25"
//
// Lines of a text are separated by a single carriage return (code 13), as the suite writes
// them. Show may be called from any thread; the presenter decides where the box appears.

#include <mutex>
#include <string>
#include <vector>

#include <velora/platform/api.h>

namespace velora {

// The buttons of a box and the answers, with the classic values.
enum TMsgButtons : int { kMbOk = 0, kMbOkCancel = 1, kMbYesNo = 4 };
enum TMsgResult : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };
// The icon of a box, with the classic values.
enum TMsgIcon : int {
  kMbIconNone = 0,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40
};

struct TMessageBoxCall {
  std::string Text;
  std::string Caption;
  TMsgButtons Buttons = kMbOk;
  TMsgResult Result = kIdOk;  // the answer the box gave
  TMsgIcon Icon = kMbIconNone;
};

class VELORA_API IMessageBoxPresenter {
 public:
  virtual ~IMessageBoxPresenter();
  // Shows the box and answers the button the user pressed.
  virtual TMsgResult Show(const TMessageBoxCall& pCall) = 0;
};

class VELORA_API TMessageBoxes {
 public:
  // Shows a box through the presenter; without one, records it and answers its first button.
  TMsgResult Show(const std::string& pStText, const std::string& pStCaption,
                  TMsgButtons pButtons = kMbOk, TMsgIcon pIcon = kMbIconNone);
  // The presenter is not owned; nullptr goes back to recording.
  void SetPresenter(IMessageBoxPresenter* pPresenter);
  // The boxes recorded so far, oldest first, and their removal.
  std::vector<TMessageBoxCall> Recorded() const;
  void ClearRecorded();

 private:
  mutable std::mutex FLock;
  IMessageBoxPresenter* FPresenter = nullptr;
  std::vector<TMessageBoxCall> FRecorded;
};

// The process's message-box service.
VELORA_API TMessageBoxes& MessageBoxes() noexcept;

}  // namespace velora
