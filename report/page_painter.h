#pragma once
// Draws prepared pages with a QPainter: the one drawing routine of the preview, the PDF, the
// printer and the page images.

#include <QImage>
#include <QPainter>
#include <map>
#include <string>

#include <velora/platform/api.h>

#include "prepared_report.h"

namespace velora::report {

class VELORA_API TPagePainter {
 public:
  // pDbDpi: the device's dots per inch; the page's top left corner goes to the painter's origin.
  explicit TPagePainter(double pDbDpi) : FDbDpi(pDbDpi) {}
  void Paint(QPainter& pPainter, const TPreparedPage& pPage);
  double DotsPerMm() const noexcept { return FDbDpi / 25.4; }

 private:
  const QImage& Image(const TPicture& pPicture);
  double FDbDpi;
  // Decoded once per export, so a logo on every page is one image in a PDF.
  std::map<const std::string*, QImage> FImages;
};

// A page as an image with a white background.
VELORA_API QImage RenderPage(const TPreparedReport& pReport, int pInPage, double pDbDpi);

}  // namespace velora::report
