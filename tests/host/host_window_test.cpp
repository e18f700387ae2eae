// velora-host's window around the real plug-in: it passes its resizes to the form, unloads the
// module when it closes, and a close during a run cancels the run and waits for its end.
#include "apps/velora-host/host_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <chrono>
#include <functional>
#include <string>

#include "tests/host/plugin_fixture.h"
#include "tests/integration/fake_business_service.h"
#include "tests/support/form_driver.h"
#include "tests/support/qt_app.h"

namespace velora {
namespace {

using HostWindow = testing::TPluginFixture;

// Handles events until pDone answers true; false when a minute passes first.
template <class TDone>
bool ProcessUntil(TDone pDone) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!pDone()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  return true;
}

TEST_F(HostWindow, PassesItsResizesToTheFormAndUnloadsWhenItCloses) {
  ASSERT_TRUE(FServer.Available());
  TPluginLibrary plugin(VELORA_PLUGIN_LIBRARY);
  const uint32_t handle = plugin.Load(HostSession());
  THostWindow window(plugin, handle);
  window.show();
  ASSERT_EQ(window.Form(), QWidget::find(static_cast<WId>(handle)));
  EXPECT_EQ(window.Form()->parentWidget(), &window);

  window.resize(900, 640);
  EXPECT_EQ(window.Form()->size(), QSize(900, 640));
  // Looked at, not compared: the form laid out for the host's size.
  testing::SaveScreenshot(window, "velora_host_900x640");

  EXPECT_TRUE(window.close());
  EXPECT_FALSE(plugin.Loaded());
  EXPECT_EQ(QWidget::find(static_cast<WId>(handle)), nullptr);
}

TEST_F(HostWindow, ACloseDuringARunCancelsItAndClosesOnceItHasEnded) {
  ASSERT_TRUE(FServer.Available());
  // A slow business system: 20 creates of 300 ms, so the close arrives while the run waits.
  testing::TFakeBusinessService service;
  service.SetCredentials("velora", "clave-del-servicio");
  service.SetCreateDelay(std::chrono::milliseconds(300));
  const testing::TScopedEnv target("VELORA_BS_TARGET", "http");
  const testing::TScopedEnv url("VELORA_BS_URL", service.Url().c_str());
  const testing::TScopedEnv user("VELORA_BS_USER", "velora");
  const testing::TScopedEnv password("VELORA_BS_PASSWORD", "clave-del-servicio");

  TPluginLibrary plugin(VELORA_PLUGIN_LIBRARY);
  THostWindow window(plugin, plugin.Load(HostSession()));
  window.show();
  QWidget* form = window.Form();

  testing::TModalAnswers answers;
  bool closedDuringRun = false;
  answers.SetAfterBox([&](const std::string& pStText) {
    // The box that opens the run: the user closes the host while the run waits.
    if (pStText.rfind("Podrá consultar", 0) != 0) return;
    QTimer::singleShot(0, &window, [&] {
      closedDuringRun = !window.close();
      EXPECT_TRUE(plugin.Loaded());
      EXPECT_NE(plugin.LastError().find("hay un proceso en curso"), std::string::npos)
          << plugin.LastError();
    });
  });
  testing::Button(form, "Socio de Negocio")->click();
  testing::Button(form, "Consulta")->click();
  testing::Button(form, "Aceptar")->click();  // returns when the run has ended
  EXPECT_TRUE(closedDuringRun);
  ASSERT_FALSE(answers.Boxes().empty());
  const std::string summary = answers.Boxes().back();
  EXPECT_NE(summary.find("Proceso Terminado con Errores"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("Registros procesados: 20 de 20"), std::string::npos) << summary;

  // The window closes by itself once the run is over, and the module is unloaded.
  EXPECT_TRUE(ProcessUntil([&] { return !plugin.Loaded(); })) << plugin.LastError();
  EXPECT_FALSE(window.isVisible());
}

// Calls pOnShow (once its loop runs) when a modal dialog shows.
class TOnModalShow : public QObject {
 public:
  explicit TOnModalShow(std::function<void()> pOnShow) : FOnShow(std::move(pOnShow)) {
    qApp->installEventFilter(this);
  }
  ~TOnModalShow() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* pObject, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::Show)
      if (auto* dialog = qobject_cast<QDialog*>(pObject); dialog && dialog->isModal())
        QTimer::singleShot(0, this, FOnShow);
    return false;
  }

 private:
  std::function<void()> FOnShow;
};

TEST_F(HostWindow, AnUnloadWhileADialogIsOpenClosesItAndFreesNothing) {
  ASSERT_TRUE(FServer.Available());
  TPluginLibrary plugin(VELORA_PLUGIN_LIBRARY);
  THostWindow window(plugin, plugin.Load(HostSession()));
  window.show();
  QWidget* form = window.Form();
  std::string refusal;
  bool loadedMeanwhile = false;
  {
    const TOnModalShow unloadNow([&] {
      plugin.Unload();
      refusal = plugin.LastError();
      loadedMeanwhile = plugin.Loaded();
    });
    testing::Button(form, "Socio de Negocio")->click();
    testing::Button(form, "Consulta")->click();  // returns when the dialog has closed
  }
  EXPECT_TRUE(loadedMeanwhile);
  EXPECT_EQ(refusal,
            "Error VelUnLoadDll: el formulario tiene un diálogo abierto; se pidió cerrarlo, llame "
            "de nuevo a VelUnLoadDll cuando termine");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Once the dialog's loop is over the unload goes through.
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(plugin.Loaded());
}

}  // namespace
}  // namespace velora
