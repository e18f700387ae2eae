#pragma once
// What every Qt-drawing part of the engine needs: a QGuiApplication (fonts and image codecs
// need one; a program without a window gets an offscreen one), the family that stands in for a
// layout's font, and fonts sized in pixels at 96 dots per inch for a device of any resolution.

#include <QFont>
#include <QString>
#include <string>

#include <velora/platform/api.h>

namespace velora::report {

// Creates the offscreen application once when the program has none; call before any font or
// image work. Must run on the program's main thread.
VELORA_API void EnsureGuiApplication();

// "Arial" is drawn with Liberation Sans, its metric twin, so lines break where they would with
// Arial; every other family is used as it is named.
std::string ResolveFontFamily(const std::string& pStFamily);

// The font of a text at pDbSizePx pixels (96 dpi) for a device of pDbDpi dots per inch.
VELORA_API QFont MakeFont(const std::string& pStFamily, double pDbSizePx, bool pBoBold, double pDbDpi);

inline QString ToQString(const std::string& pSt) {
  return QString::fromUtf8(pSt.data(), static_cast<qsizetype>(pSt.size()));
}
inline std::string ToStdString(const QString& pSt) { return pSt.toUtf8().toStdString(); }

constexpr double kMmPerInch = 25.4;

}  // namespace velora::report
