#pragma once
// Texts between the suite (UTF-8 std::string, lines separated by a single carriage return) and
// Qt (QString, lines separated by a line feed), and the suite's fonts.
//   label.setText(ToQString(caption));
//   box.setText(LinesToQt("Tiempo Total: 0D:0H:0M:5S.\rProceso Terminado Exitosamente."));

#include <QFont>
#include <QString>

#include <string>
#include <string_view>

#include <velora/platform/api.h>

namespace velora {

VELORA_API QString ToQString(std::string_view pStText);
VELORA_API std::string ToStdString(const QString& pText);
// The suite's carriage returns (and CR LF pairs) as Qt's line feeds.
VELORA_API QString LinesToQt(std::string_view pStText);
// "MS Sans Serif" of the given character height in pixels at 96 dpi (scaled), with the
// metric-compatible fonts of this system after it.
VELORA_API QFont SuiteFont(int pInHeight96 = 11, bool pBoBold = false);

}  // namespace velora
