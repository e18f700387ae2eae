/*
 * Copies the text one character at a time into a pending piece and closes that piece at each tag
 * and at the end.
 */
#include "bold_tags.h"

namespace velora::report {

std::vector<TTextSpan> SplitBoldTags(std::string_view pStText, bool pBoBold) {
  std::vector<TTextSpan> spans;
  std::string current;
  bool bold = pBoBold;
  const auto flush = [&] {
    if (current.empty()) return;
    // With bold off at the start, "a</b>b" ends one piece without changing the weight, so "b"
    // joins "a".
    if (!spans.empty() && spans.back().Bold == bold)
      spans.back().Text += current;
    else
      spans.push_back({std::move(current), bold});
    current.clear();
  };
  for (std::size_t i = 0; i < pStText.size();) {
    if (pStText.compare(i, 3, "<b>") == 0) {
      flush();
      bold = true;
      i += 3;
    } else if (pStText.compare(i, 4, "</b>") == 0) {
      flush();
      bold = false;
      i += 4;
    } else {
      current += pStText[i++];
    }
  }
  flush();
  return spans;
}

}  // namespace velora::report
