/*
 * Measures text in millimetres by laying it out with Qt at a magnified resolution and scaling the
 * results back. LayOutText joins the spans into one string, lets QTextLayout break it, then cuts
 * each line into runs at the span starts, so that a run has a single weight. FontMetrics uses the
 * same font scaling for the line height and ascent.
 */
#include "text_layout.h"

#include <QFontMetricsF>
#include <QList>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTextOption>

#include "qt_support.h"

namespace velora::report {

namespace {

// Measuring at 64 times 96 dpi keeps hinting and integer pixel sizes out of the figures.
constexpr double kMeasureDpi = 96.0 * 64;
constexpr double kMmPerUnit = kMmPerInch / kMeasureDpi;

bool IsLineEnd(QChar pCh) { return pCh == QChar::LineSeparator; }

}  // namespace

// Measured on the regular weight; the height is ascent plus descent, without the font's leading.
TTextMetrics FontMetrics(const std::string& pStFamily, double pDbSizePx) {
  EnsureGuiApplication();
  const QFontMetricsF fm(MakeFont(pStFamily, pDbSizePx, false, kMeasureDpi));
  return {(fm.ascent() + fm.descent()) * kMmPerUnit, fm.ascent() * kMmPerUnit};
}

std::vector<TMeasuredLine> LayOutText(const std::vector<TTextSpan>& pSpans,
                                      const std::string& pStFamily, double pDbSizePx,
                                      double pDbWidth, bool pBoWrap) {
  EnsureGuiApplication();
  QString text;
  QList<QTextLayout::FormatRange> formats;
  std::vector<std::pair<int, bool>> starts;  // span start and weight
  for (const TTextSpan& span : pSpans) {
    QString part = ToQString(span.Text);
    // CR LF goes first: replaced singly, its two characters would give an extra empty line.
    part.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    part.replace(QLatin1Char('\r'), QChar::LineSeparator);
    part.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Offsets count the joined text after the replacements, as QTextLayout's positions do.
    starts.emplace_back(static_cast<int>(text.size()), span.Bold);
    if (span.Bold) {
      QTextLayout::FormatRange range;
      range.start = static_cast<int>(text.size());
      range.length = static_cast<int>(part.size());
      range.format.setFontWeight(QFont::Bold);
      formats.append(range);
    }
    text += part;
  }
  std::vector<TMeasuredLine> lines;
  if (text.isEmpty()) return lines;

  QTextLayout layout(text, MakeFont(pStFamily, pDbSizePx, false, kMeasureDpi));
  layout.setFormats(formats);
  QTextOption option;
  option.setWrapMode(pBoWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                             : QTextOption::ManualWrap);
  layout.setTextOption(option);
  layout.setCacheEnabled(false);
  const double width = pDbWidth / kMmPerUnit;
  layout.beginLayout();
  // The width set on a line decides where the next one starts.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
    line.setLineWidth(width);
  layout.endLayout();

  for (int l = 0; l < layout.lineCount(); ++l) {
    const QTextLine line = layout.lineAt(l);
    // A line of blanks alone shrinks to nothing here, yet is still returned, with no runs and zero
    // width, so it keeps its place.
    int begin = line.textStart();
    int end = begin + line.textLength();
    while (end > begin && (IsLineEnd(text[end - 1]) || text[end - 1].isSpace())) --end;
    TMeasuredLine measured;
    for (std::size_t s = 0; s < starts.size(); ++s) {
      // The part of the span on this line: with spans starting at 0 and 4 in a text of 10, a line
      // covering 2 to 8 gives runs 2 to 4 and 4 to 8.
      const int spanBegin = std::max(begin, starts[s].first);
      const int spanEnd =
          std::min(end, s + 1 < starts.size() ? starts[s + 1].first : static_cast<int>(text.size()));
      if (spanBegin >= spanEnd) continue;
      const double x0 = line.cursorToX(spanBegin);
      const double x1 = line.cursorToX(spanEnd);
      measured.Runs.push_back({x0 * kMmPerUnit, (x1 - x0) * kMmPerUnit, starts[s].second,
                               ToStdString(text.mid(spanBegin, spanEnd - spanBegin))});
    }
    if (!measured.Runs.empty())
      measured.Width = measured.Runs.back().X + measured.Runs.back().Width;
    lines.push_back(std::move(measured));
  }
  return lines;
}

}  // namespace velora::report
