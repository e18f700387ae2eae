#pragma once
// Breaks a text into lines the way it will be drawn: Qt's text layout on the resolved font at a
// large size, so that lengths in millimetres do not depend on any device's rounding.

#include <string>
#include <vector>

#include "bold_tags.h"
#include "prepared_report.h"

namespace velora::report {

struct TTextMetrics {
  double LineHeight = 0;  // mm
  double Ascent = 0;      // mm
};

struct TMeasuredLine {
  double Width = 0;             // mm, trailing blanks left out
  std::vector<TTextRun> Runs;  // X from the line's start, mm
};

// Line breaks: CR LF, CR and LF end a line; with pBoWrap a line also breaks at word boundaries
// (inside a word only when the word alone is wider than pDbWidth).
std::vector<TMeasuredLine> LayOutText(const std::vector<TTextSpan>& pSpans,
                                      const std::string& pStFamily, double pDbSizePx,
                                      double pDbWidth, bool pBoWrap);
TTextMetrics FontMetrics(const std::string& pStFamily, double pDbSizePx);

}  // namespace velora::report
