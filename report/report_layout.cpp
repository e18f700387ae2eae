/*
 * Holds the fixed table of paper sizes, built once on the first call.
 */
#include "report_layout.h"

namespace velora::report {

const std::vector<TPaperSize>& PaperSizes() {
  static const std::vector<TPaperSize> sizes = {
      {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6}, {"A4", 210, 297}, {"A5", 148, 210}};
  return sizes;
}

}  // namespace velora::report
