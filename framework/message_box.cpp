/*
 * Answers message boxes through an installed presenter or, with none installed, records the call
 * with a default answer. One mutex guards both the presenter pointer and the recorded list. Boxes
 * handed to a presenter are not recorded here.
 */
#include <velora/framework/message_box.h>

namespace velora {

IMessageBoxPresenter::~IMessageBoxPresenter() = default;

TMsgResult TMessageBoxes::Show(const std::string& pStText, const std::string& pStCaption,
                               TMsgButtons pButtons, TMsgIcon pIcon) {
  TMessageBoxCall call{pStText, pStCaption, pButtons, kIdOk, pIcon};
  IMessageBoxPresenter* presenter = nullptr;
  {
    const std::lock_guard lock(FLock);
    // The copy is used after the lock is released, so a presenter must outlive a Show already
    // running.
    presenter = FPresenter;
    if (presenter == nullptr) {
      call.Result = pButtons == kMbYesNo ? kIdYes : kIdOk;
      FRecorded.push_back(call);
      return call.Result;
    }
  }
  // Shown outside the lock: a modal box runs its own message loop, which may show another box.
  return presenter->Show(call);
}

void TMessageBoxes::SetPresenter(IMessageBoxPresenter* pPresenter) {
  const std::lock_guard lock(FLock);
  FPresenter = pPresenter;
}

std::vector<TMessageBoxCall> TMessageBoxes::Recorded() const {
  const std::lock_guard lock(FLock);
  return FRecorded;
}

void TMessageBoxes::ClearRecorded() {
  const std::lock_guard lock(FLock);
  FRecorded.clear();
}

TMessageBoxes& MessageBoxes() noexcept {
  static TMessageBoxes boxes;
  return boxes;
}

}  // namespace velora
