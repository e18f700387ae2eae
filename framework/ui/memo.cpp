/*
 * Keeps a log whose lines are counted by AddLine.
 */
#include <velora/framework/ui/memo.h>

#include <QTextBlock>

#include <velora/framework/ui/ui_text.h>

namespace velora {

TMemo::TMemo(QWidget* pParent) : QPlainTextEdit(pParent) { setFont(SuiteFont()); }

void TMemo::AddLine(const std::string& pStLine) {
  QString line = ToQString(pStLine);
  // A carriage return and line feed pair becomes two spaces.
  line.replace(QChar(u'\r'), QChar(u' '));
  line.replace(QChar(u'\n'), QChar(u' '));
  appendPlainText(line);
  ++FInLines;
}

int TMemo::LineCount() const { return FInLines; }

std::string TMemo::Line(int pInIndex) const {
  // FInLines sets the limit because even an empty document has one block; an index outside it
  // gives an empty string.
  if (pInIndex < 0 || pInIndex >= FInLines) return {};
  return ToStdString(document()->findBlockByNumber(pInIndex).text());
}

void TMemo::SetBothScrollBars() {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

}  // namespace velora
