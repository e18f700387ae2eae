// The plug-in loaded with dlopen as velora-host loads it, 100 times in one process, against the
// in-process server on a demo database: every cycle loads the form, finds its window by the
// handle, is refused a second load, unloads (twice: the second does nothing) and closes the
// library; the first and the last cycle make a whole run through the form's buttons, as a user
// would. Under AddressSanitizer a leak or a use after unload fails the binary; after the last
// cycle no timer of the plug-in may fire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "tests/host/plugin_fixture.h"
#include "tests/support/form_driver.h"

namespace velora {
namespace {

// The classes of the timers and widgets that timer events reach, but for the test's own timer:
// what the plug-in's controls would use. Qt's own helper objects (its font cache trims itself
// on a timer every few seconds once it has grown, which a long, slow test sees now and then)
// are plain objects and do not count.
class TTimerWatch : public QObject {
 public:
  explicit TTimerWatch(QObject* pOwn) : FOwn(pOwn) { qApp->installEventFilter(this); }
  ~TTimerWatch() override { qApp->removeEventFilter(this); }
  const std::vector<std::string>& Fired() const noexcept { return FFired; }

 protected:
  bool eventFilter(QObject* pObject, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::Timer && pObject != FOwn &&
        (pObject->isWidgetType() || pObject->inherits("QTimer")))
      FFired.emplace_back(pObject->metaObject()->className());
    return false;
  }

 private:
  QObject* FOwn;
  std::vector<std::string> FFired;
};

using PluginLoad = testing::TPluginFixture;

TEST_F(PluginLoad, LoadsAndUnloadsAHundredTimes) {
  ASSERT_TRUE(FServer.Available());
  for (int cycle = 0; cycle < 100; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    TPluginLibrary plugin(VELORA_PLUGIN_LIBRARY);
    const auto nameW = reinterpret_cast<TVelServerTextW>(plugin.Symbol("getServerNameNetW"));
    ASSERT_NE(nameW, nullptr);
    const char16_t* before = nameW(nullptr);

    // Odd cycles load through the UTF-16 entry, as a host of the other flavour does.
    const bool wide = cycle % 2 == 1;
    const auto loadW = reinterpret_cast<TVelLoadDllW>(plugin.Symbol("VelLoadDllW"));
    const auto unload = reinterpret_cast<TVelUnLoadDll>(plugin.Symbol("VelUnLoadDll"));
    const std::u16string password = QString(testing::kSuitePassword).toStdU16String();
    const uint32_t handle = wide ? loadW(0, u"NET", u"VELORA", u"", u"ADMIN", password.c_str(),
                                         u"1", u"abc \"AND COD_EMPL = 5\"", u"5.2;2024-01-31")
                                 : plugin.Load(HostSession());
    ASSERT_NE(handle, 0U) << plugin.LastError();
    QWidget* form = QWidget::find(static_cast<WId>(handle));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(nameW(nullptr), before);

    // A second load before the unload is refused and leaves the first one working.
    const auto load = reinterpret_cast<TVelLoadDll>(plugin.Symbol("VelLoadDll"));
    EXPECT_EQ(load(0, "NET", "VELORA", "", "ADMIN", "x", "1", "", "1;2"), 0U);
    EXPECT_EQ(plugin.LastError(),
              "Error VelLoadDll: el módulo ya está cargado; llame antes a VelUnLoadDll");
    EXPECT_EQ(QWidget::find(static_cast<WId>(handle)), form);

    plugin.CambiarTamano(700, 560);
    EXPECT_EQ(plugin.LastError(), "");
    EXPECT_EQ(form->size(), QSize(700, 560));

    if (cycle == 0 || cycle == 99) {
      // A run of the company's 20 employees as business partners.
      const std::vector<std::string> boxes = testing::RunThroughTheForm(form, kEmployees);
      ASSERT_FALSE(boxes.empty());
      EXPECT_NE(boxes.back().find("Registros procesados: 20 de 20"), std::string::npos)
          << boxes.back();
      EXPECT_NE(boxes.back().find("Proceso Terminado Exitosamente."), std::string::npos)
          << boxes.back();
    }
    if (wide) {
      unload();
      EXPECT_EQ(plugin.LastError(), "");
    } else {
      plugin.Unload();
      EXPECT_FALSE(plugin.Loaded()) << plugin.LastError();
    }
    EXPECT_EQ(QWidget::find(static_cast<WId>(handle)), nullptr);
    unload();  // does nothing
    EXPECT_EQ(plugin.LastError(), "");
  }

  // After the last unload nothing of the plug-in's is left to fire: a watch longer than the
  // monitor's hold after a refresh (1,332 ms) sees no timer event but its own.
  QEventLoop loop;
  QTimer end;
  end.setSingleShot(true);
  TTimerWatch watch(&end);
  QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
  end.start(1500);
  loop.exec();
  EXPECT_THAT(watch.Fired(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace velora
