#pragma once
// Drives the process form the way a user does, knowing only its widgets (a host that loaded the
// plug-in with dlopen sees nothing else): buttons found by caption, and the modal windows of a
// run answered as soon as each one shows. For the tests and benchmarks of the plug-in.
//   TModalAnswers answers;                     // while it lives
//   Button(form, "Aceptar")->click();          // returns when the run has ended
//   answers.Boxes().back()                     // the summary's text

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace velora::testing {

// The button of pParent's tree whose caption, without its accelerator mark, is pStCaption.
inline QAbstractButton* Button(QWidget* pParent, const QString& pStCaption) {
  for (QAbstractButton* button : pParent->findChildren<QAbstractButton*>())
    if (button->text().remove('&') == pStCaption) return button;
  return nullptr;
}

// Answers every modal window when it shows: a message box with OK (its text kept), another
// dialog (the query-by-example dialog) with the OK of its button box. Waits for the windows'
// own show events; nothing polls.
class TModalAnswers : public QObject {
 public:
  TModalAnswers() { qApp->installEventFilter(this); }
  ~TModalAnswers() override { qApp->removeEventFilter(this); }
  TModalAnswers(const TModalAnswers&) = delete;
  TModalAnswers& operator=(const TModalAnswers&) = delete;

  const std::vector<std::string>& Boxes() const noexcept { return FBoxes; }
  // Runs after each message box has been answered, with its text.
  void SetAfterBox(std::function<void(const std::string&)> pAfterBox) {
    FAfterBox = std::move(pAfterBox);
  }

 protected:
  bool eventFilter(QObject* pObject, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::Show) {
      if (auto* dialog = qobject_cast<QDialog*>(pObject); dialog && dialog->isModal()) {
        // Once its own loop runs: answered from inside exec, as a click would be.
        QTimer::singleShot(0, this, [this, window = QPointer<QDialog>(dialog)] {
          if (window) Answer(window);
        });
      }
    }
    return false;
  }

 private:
  void Answer(QDialog* pDialog) {
    if (auto* box = qobject_cast<QMessageBox*>(pDialog)) {
      FBoxes.push_back(box->text().toStdString());
      box->done(QMessageBox::Ok);
      if (FAfterBox) FAfterBox(FBoxes.back());
    } else if (auto* buttons = pDialog->findChild<QDialogButtonBox*>()) {
      buttons->button(QDialogButtonBox::Ok)->click();
    }
  }

  std::vector<std::string> FBoxes;
  std::function<void(const std::string&)> FAfterBox;
};

// Chooses the creation type "Socio de Negocio", queries every employee through the query-by-
// example dialog (no condition) and checks that the first tab counts pInEmployees; then
// presses Accept and answers the run's boxes. The texts of the boxes, or one text that says
// what was missing.
inline std::vector<std::string> RunThroughTheForm(QWidget* pForm, int pInEmployees,
                                                  const std::function<void()>& pAroundRun = {}) {
  TModalAnswers answers;
  QAbstractButton* type = Button(pForm, "Socio de Negocio");
  QAbstractButton* query = Button(pForm, "Consulta");
  QAbstractButton* accept = Button(pForm, "Aceptar");
  if (type == nullptr || query == nullptr || accept == nullptr) return {"faltan botones"};
  type->click();  // the creation type first: it readies the query-by-example button
  query->click();
  QTabBar* tabs = pForm->findChild<QTabBar*>();
  const QString caption = QString("Empleados a Procesar (%1)").arg(pInEmployees);
  if (tabs == nullptr || tabs->tabText(0) != caption)
    return {"la lista no es " + caption.toStdString()};
  if (pAroundRun) pAroundRun();
  accept->click();  // returns when the run has ended
  if (pAroundRun) pAroundRun();
  return answers.Boxes();
}

}  // namespace velora::testing
