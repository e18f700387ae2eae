#include "qt_support.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <algorithm>

namespace velora::report {

namespace {

// The Liberation files of fonts-liberation2, registered with Qt when fontconfig does not
// already list the family (a minimal container, a custom QT_QPA_FONTDIR).
void RegisterLiberation() {
  if (QFontDatabase::families().contains(QStringLiteral("Liberation Sans"))) return;
  for (const char* file : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"})
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/liberation2/") +
                                      QString::fromLatin1(file));
}

}  // namespace

void EnsureGuiApplication() {
  static int argc = 3;
  static char arg0[] = "velora";
  static char arg1[] = "-platform";
  static char arg2[] = "offscreen";
  static char* argv[] = {arg0, arg1, arg2, nullptr};
  // Never destroyed: Qt's own globals may already be gone when static objects are, and a
  // program without windows keeps it to its end anyway.
  if (QGuiApplication::instance() == nullptr) new QGuiApplication(argc, argv);
  static const bool registered = [] {
    RegisterLiberation();
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    return true;
  }();
  (void)registered;
}

std::string ResolveFontFamily(const std::string& pStFamily) {
  return pStFamily == "Arial" ? std::string("Liberation Sans") : pStFamily;
}

QFont MakeFont(const std::string& pStFamily, double pDbSizePx, bool pBoBold, double pDbDpi) {
  QFont font(ToQString(ResolveFontFamily(pStFamily)));
  // px pixels at 96 dpi are px * dpi / 96 pixels of the device.
  font.setPixelSize(std::max(1, static_cast<int>(pDbSizePx * pDbDpi / 96.0 + 0.5)));
  font.setBold(pBoBold);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(true);
  return font;
}

}  // namespace velora::report
