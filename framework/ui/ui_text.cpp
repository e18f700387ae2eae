/*
 * Converts text between UTF-8 and QString and builds fonts whose height scales by the same factor
 * as the widgets' bounds.
 */
#include <velora/framework/ui/ui_text.h>

#include <QStringList>

#include <velora/framework/ui/ui_geometry.h>

namespace velora {

QString ToQString(std::string_view pStText) {
  return QString::fromUtf8(pStText.data(), static_cast<qsizetype>(pStText.size()));
}

std::string ToStdString(const QString& pText) { return pText.toUtf8().toStdString(); }

QString LinesToQt(std::string_view pStText) {
  QString text = ToQString(pStText);
  // Pairs go first; otherwise the next replacement would turn each CR LF into two line feeds.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar(u'\r'), QChar(u'\n'));
  return text;
}

QFont SuiteFont(int pInHeight96, bool pBoBold) {
  QFont font;
  font.setFamilies(QStringList{QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                               QStringLiteral("Arial")});
  font.setPixelSize(ScalePx(pInHeight96));
  font.setBold(pBoBold);
  return font;
}

}  // namespace velora
