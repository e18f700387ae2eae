#pragma once
// The one QApplication of a widget test binary, made on first use and kept to the end of the
// process (widgets of a test may outlive the fixture that made them). The binaries run with
// QT_QPA_PLATFORM=offscreen (their ctest environment).
//   QApplication& app = velora::testing::QtApp();
//   SaveScreenshot(form, "frm_nmpidun_creada");   // <build>/screenshots/frm_nmpidun_creada.png

#include <QApplication>
#include <QDir>
#include <QString>
#include <QWidget>

#include <string>

// fontconfig keeps its configuration cache for the life of the process and never frees it;
// LeakSanitizer would report it at exit in every binary that draws text. Only that library's
// allocations are exempt. (Weak: each test file that includes this header brings one copy.)
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace velora::testing {

inline QApplication& QtApp() {
  static int argc = 1;
  static char name[] = "velora-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Writes the widget as drawn now into screenshots/<name>.png below the working folder (the
// test's build folder under ctest); answers the file's path.
inline std::string SaveScreenshot(QWidget& pWidget, const std::string& pStName) {
  QDir().mkpath(QStringLiteral("screenshots"));
  const QString path = QDir::current().absoluteFilePath(
      QStringLiteral("screenshots/") + QString::fromStdString(pStName) + QStringLiteral(".png"));
  pWidget.grab().save(path);
  return path.toStdString();
}

}  // namespace velora::testing
