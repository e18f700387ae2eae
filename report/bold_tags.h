#pragma once
// The only markup of report texts: <b> switches bold on and </b> off (lower case, exactly as
// written); every other character, "<" and "&" included, is text.
//   SplitBoldTags("<b>5:</b>  a<c & d") -> {{"5:", true}, {"  a<c & d", false}}

#include <string>
#include <string_view>
#include <vector>

namespace velora::report {

struct TTextSpan {
  std::string Text;
  bool Bold = false;
  bool operator==(const TTextSpan&) const = default;
};

// pBoBold: the state at the start. Empty spans are left out; neighbours of one weight merge.
std::vector<TTextSpan> SplitBoldTags(std::string_view pStText, bool pBoBold = false);

}  // namespace velora::report
