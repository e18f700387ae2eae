/*
 * Converts a prepared page from millimetres to device dots and draws it in layers, fills first and
 * text last. RenderPage does the same onto a new image of the page's size. A painter object keeps
 * the images it has decoded, so using one object for all pages saves decoding them again.
 */
#include "page_painter.h"

#include <QByteArray>
#include <QColor>

#include "qt_support.h"

namespace velora::report {

namespace {

QColor ColorOf(uint32_t pRgb) {
  return QColor((pRgb >> 16) & 0xff, (pRgb >> 8) & 0xff, pRgb & 0xff);
}

}  // namespace

// The key is the address of the shared bytes, so the report must outlive this cache. Data that
// can't be decoded is kept as a null image, which Paint skips.
const QImage& TPagePainter::Image(const TPicture& pPicture) {
  auto it = FImages.find(pPicture.Data.get());
  if (it == FImages.end()) {
    const std::string& bytes = *pPicture.Data;
    it = FImages
             .emplace(pPicture.Data.get(),
                      QImage::fromData(QByteArray::fromRawData(
                          bytes.data(), static_cast<qsizetype>(bytes.size()))))
             .first;
  }
  return it->second;
}

void TPagePainter::Paint(QPainter& pPainter, const TPreparedPage& pPage) {
  EnsureGuiApplication();
  const double k = DotsPerMm();
  pPainter.save();
  pPainter.setPen(Qt::NoPen);
  for (const TFillRect& rect : pPage.Rects)
    pPainter.fillRect(QRectF(rect.X * k, rect.Y * k, rect.Width * k, rect.Height * k),
                      ColorOf(rect.Rgb));
  pPainter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (const TPicture& picture : pPage.Pictures) {
    if (!picture.Data) continue;
    const QImage& image = Image(picture);
    if (image.isNull()) continue;
    pPainter.drawImage(
        QRectF(picture.X * k, picture.Y * k, picture.Width * k, picture.Height * k), image);
  }
  pPainter.setPen(Qt::black);
  for (const TTextLine& line : pPage.Lines) {
    const QFont regular = MakeFont(line.FontFamily, line.SizePx, false, FDbDpi);
    const QFont bold = MakeFont(line.FontFamily, line.SizePx, true, FDbDpi);
    for (const TTextRun& run : line.Runs) {
      pPainter.setFont(run.Bold ? bold : regular);
      // The point given is the left end of the baseline, not the top of the text.
      pPainter.drawText(QPointF(run.X * k, line.Baseline * k), ToQString(run.Text));
    }
  }
  pPainter.restore();
}

QImage RenderPage(const TPreparedReport& pReport, int pInPage, double pDbDpi) {
  EnsureGuiApplication();
  const double k = pDbDpi / 25.4;
  // Adding 0.5 rounds to the nearest pixel: 215.9 mm at 96 dpi gives 816.
  QImage image(static_cast<int>(pReport.PageWidth * k + 0.5),
               static_cast<int>(pReport.PageHeight * k + 0.5), QImage::Format_RGB32);
  image.fill(Qt::white);
  const int dotsPerMeter = static_cast<int>(pDbDpi / 0.0254 + 0.5);
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // An index past the last page raises std::out_of_range here.
  TPagePainter(pDbDpi).Paint(painter, pReport.Pages.at(static_cast<std::size_t>(pInPage)));
  return image;
}

}  // namespace velora::report
