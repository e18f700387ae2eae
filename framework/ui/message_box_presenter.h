#pragma once
// The message boxes of the framework shown as Qt message boxes: modal, with the suite's title
// and icon, the text's carriage returns as line breaks. A box asked for from another thread is
// shown on the window's thread, and the asking thread waits for the answer.
//   TQtMessageBoxPresenter presenter;
//   MessageBoxes().SetPresenter(&presenter);

#include <velora/framework/message_box.h>
#include <velora/platform/api.h>

namespace velora {

class VELORA_API TQtMessageBoxPresenter : public IMessageBoxPresenter {
 public:
  TMsgResult Show(const TMessageBoxCall& pCall) override;
};

// Connects the framework to Qt while it lives: the application object's message processing
// becomes one turn of Qt's event loop, and message boxes appear as Qt's. Restores the headless
// behaviour (no hook, boxes recorded) when it is freed. One at a time.
class VELORA_API TQtFrameworkHooks {
 public:
  TQtFrameworkHooks();
  ~TQtFrameworkHooks();
  TQtFrameworkHooks(const TQtFrameworkHooks&) = delete;
  TQtFrameworkHooks& operator=(const TQtFrameworkHooks&) = delete;

 private:
  TQtMessageBoxPresenter FPresenter;
};

}  // namespace velora
