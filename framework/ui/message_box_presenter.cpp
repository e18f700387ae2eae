/*
 * Shows the framework's message boxes through QMessageBox and translates the buttons both ways.
 * Show decides on which thread the box runs and ShowHere builds it and waits for the answer.
 * TQtFrameworkHooks installs the presenter and the event-loop hook for as long as it lives.
 */
#include <velora/framework/ui/message_box_presenter.h>

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <velora/framework/application.h>
#include <velora/framework/ui/ui_text.h>

namespace velora {
namespace {

QMessageBox::Icon IconOf(TMsgIcon pIcon) {
  switch (pIcon) {
    case kMbIconError: return QMessageBox::Critical;
    case kMbIconQuestion: return QMessageBox::Question;
    case kMbIconWarning: return QMessageBox::Warning;
    case kMbIconInformation: return QMessageBox::Information;
    case kMbIconNone: break;
  }
  return QMessageBox::NoIcon;
}

TMsgResult ShowHere(const TMessageBoxCall& pCall) {
  QMessageBox box(IconOf(pCall.Icon), ToQString(pCall.Caption), LinesToQt(pCall.Text),
                  QMessageBox::NoButton, QApplication::activeWindow());
  box.setFont(SuiteFont());
  switch (pCall.Buttons) {
    case kMbOkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case kMbYesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case kMbOk:
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  // Ok has no case of its own: it leaves through the default and ends at the last return.
  switch (box.exec()) {
    case QMessageBox::Cancel: return kIdCancel;
    case QMessageBox::Yes: return kIdYes;
    case QMessageBox::No: return kIdNo;
    default: break;
  }
  // A box closed without a button (Escape, the window's close) gives its cancelling answer.
  if (box.clickedButton() == nullptr) {
    return pCall.Buttons == kMbOkCancel ? kIdCancel : pCall.Buttons == kMbYesNo ? kIdNo : kIdOk;
  }
  return kIdOk;
}

}  // namespace

TMsgResult TQtMessageBoxPresenter::Show(const TMessageBoxCall& pCall) {
  QCoreApplication* app = QCoreApplication::instance();
  // A blocking queued call to the thread that makes it would deadlock, so the application's own
  // thread shows the box directly.
  if (app == nullptr || QThread::currentThread() == app->thread()) return ShowHere(pCall);
  TMsgResult result = kIdOk;
  // Capturing result by reference works because this thread stays blocked until the box is
  // answered.
  QMetaObject::invokeMethod(app, [&] { result = ShowHere(pCall); }, Qt::BlockingQueuedConnection);
  return result;
}

TQtFrameworkHooks::TQtFrameworkHooks() {
  Application().SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
  MessageBoxes().SetPresenter(&FPresenter);
}

TQtFrameworkHooks::~TQtFrameworkHooks() {
  // FPresenter is a member, so the framework must drop its pointer before the member is destroyed.
  MessageBoxes().SetPresenter(nullptr);
  Application().SetProcessMessagesHook({});
}

}  // namespace velora
