#include "text_layout.h"

#include <QFontMetricsF>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include <velora/platform/text.h>

#include "qt_support.h"

namespace velora::report {

namespace {

// Measuring at 64 times 96 dpi keeps hinting and integer pixel sizes out of the figures.
constexpr double kMeasureDpi = 96.0 * 64;
constexpr double kMmPerUnit = kMmPerInch / kMeasureDpi;
constexpr char32_t kHardBreak = 0x2028;

// The advance of each character of one font, measured once: shaping every text anew with
// FreeType cost a third of a millisecond per log row. Advances add up without kerning, as the
// report's texts are measured on the platform the layout comes from; the painter draws without
// kerning too, so drawn lines are as wide as measured.
class TAdvances {
 public:
  TAdvances(const std::string& pStFamily, double pDbSizePx, bool pBoBold)
      : FMetrics(MakeFont(pStFamily, pDbSizePx, pBoBold, kMeasureDpi)) {}
  double Of(char32_t pCh) {
    auto it = FCache.find(pCh);
    if (it == FCache.end()) {
      const QString text = QString::fromUcs4(&pCh, 1);
      it = FCache.emplace(pCh, FMetrics.horizontalAdvance(text) * kMmPerUnit).first;
    }
    return it->second;
  }
  const QFontMetricsF& Metrics() const { return FMetrics; }

 private:
  QFontMetricsF FMetrics;
  std::unordered_map<char32_t, double> FCache;
};

// One cache per thread: reports are prepared on one thread, and no lock is taken per text.
TAdvances& AdvancesOf(const std::string& pStFamily, double pDbSizePx, bool pBoBold) {
  thread_local std::map<std::tuple<std::string, double, bool>, std::unique_ptr<TAdvances>> cache;
  auto& slot = cache[{pStFamily, pDbSizePx, pBoBold}];
  if (!slot) slot = std::make_unique<TAdvances>(pStFamily, pDbSizePx, pBoBold);
  return *slot;
}

struct TCell {
  char32_t Ch;
  bool Bold;
};

// Code points with their weight; CR LF, CR and LF become one line end.
void AppendCells(const std::string& pStText, bool pBoBold, std::vector<TCell>& pCells) {
  const std::u32string text = Utf8Decode(pStText);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t ch = text[i];
    if (ch == U'\r' || ch == U'\n') {
      if (ch == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
      ch = kHardBreak;
    }
    pCells.push_back({ch, pBoBold});
  }
}

bool IsBlank(char32_t pCh) { return pCh == ' ' || pCh == '\t'; }

}  // namespace

TTextMetrics FontMetrics(const std::string& pStFamily, double pDbSizePx) {
  EnsureGuiApplication();
  const QFontMetricsF& fm = AdvancesOf(pStFamily, pDbSizePx, false).Metrics();
  return {(fm.ascent() + fm.descent()) * kMmPerUnit, fm.ascent() * kMmPerUnit};
}

std::vector<TMeasuredLine> LayOutText(const std::vector<TTextSpan>& pSpans,
                                      const std::string& pStFamily, double pDbSizePx,
                                      double pDbWidth, bool pBoWrap) {
  EnsureGuiApplication();
  std::vector<TCell> cells;
  for (const TTextSpan& span : pSpans) AppendCells(span.Text, span.Bold, cells);
  std::vector<TMeasuredLine> lines;
  if (cells.empty()) return lines;
  TAdvances& regular = AdvancesOf(pStFamily, pDbSizePx, false);
  TAdvances& bold = AdvancesOf(pStFamily, pDbSizePx, true);
  std::vector<double> advance(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i)
    advance[i] = cells[i].Ch == kHardBreak ? 0 : (cells[i].Bold ? bold : regular).Of(cells[i].Ch);

  // The runs of cells [pBegin, pEnd), trailing blanks left out.
  const auto addLine = [&](std::size_t pBegin, std::size_t pEnd) {
    while (pEnd > pBegin && IsBlank(cells[pEnd - 1].Ch)) --pEnd;
    TMeasuredLine line;
    double x = 0;
    for (std::size_t i = pBegin; i < pEnd; ++i) {
      if (line.Runs.empty() || line.Runs.back().Bold != cells[i].Bold)
        line.Runs.push_back({x, 0, cells[i].Bold, {}});
      line.Runs.back().Text += Utf8Encode(cells[i].Ch);
      line.Runs.back().Width += advance[i];
      x += advance[i];
    }
    line.Width = x;
    lines.push_back(std::move(line));
  };

  // Greedy breaking: a line ends after the last run of blanks that fits (blanks may hang past
  // the width), or inside a word when the word alone is wider than the line.
  std::size_t pos = 0;
  const std::size_t n = cells.size();
  while (pos <= n) {
    std::size_t i = pos, lastBreak = 0;
    double width = 0;
    bool hard = false;
    std::size_t end = n;
    for (; i < n; ++i) {
      if (cells[i].Ch == kHardBreak) {
        end = i;
        hard = true;
        break;
      }
      if (IsBlank(cells[i].Ch)) {
        width += advance[i];
        lastBreak = i + 1;
        continue;
      }
      if (pBoWrap && width + advance[i] > pDbWidth + 1e-9 && i > pos) {
        end = lastBreak > pos ? lastBreak : i;
        break;
      }
      width += advance[i];
    }
    if (i == n) end = n;
    addLine(pos, end);
    if (hard) {
      pos = end + 1;
      if (pos == n) break;  // a final line end adds no empty line
    } else if (end >= n) {
      break;
    } else {
      pos = end;
    }
  }
  return lines;
}

}  // namespace velora::report
