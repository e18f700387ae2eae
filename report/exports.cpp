/*
 * Turns a prepared report into a PDF, a text or a PNG image. Each of the three hands ReplaceFile a
 * callback that writes to the temporary path it is given and throws when the writing fails. The
 * PDF and the image go through the same page drawing code, while the text is rebuilt from the
 * positions of the lines alone. ExportByExtension only chooses between the PDF and the text, with
 * the default settings of each.
 */
#include "exports.h"

#include <QImageWriter>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <fstream>

#include <velora/platform/exceptions.h>

#include "page_painter.h"
#include "qt_support.h"
#include "replace_file.h"

namespace velora::report {

namespace {

constexpr const char* kStep = "Error al exportar el reporte: ";
// Both the writer's resolution and the page painter's scale come from this one value; if they
// differed, the drawing would no longer fill the page at its true size.
constexpr double kPdfDpi = 1200;

// Works on single bytes, which suits UTF-8: every byte of a multi-byte character is 0x80 or higher
// and so can't equal one of the four characters replaced.
std::string XmlEscaped(const std::string& pSt) {
  std::string out;
  for (const char ch : pSt) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

// Qt's writer puts title and creator into the document information; author and subject go
// into the document's XMP metadata, which readers show as the same fields.
QByteArray XmpMetadata(const TPdfExport& pExport, const std::string& pStTitle) {
  const std::string xmp =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
      " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
      XmlEscaped(pStTitle) +
      "</rdf:li></rdf:Alt></dc:title>\n"
      "<dc:creator><rdf:Seq><rdf:li>" +
      XmlEscaped(pExport.Author) +
      "</rdf:li></rdf:Seq></dc:creator>\n"
      "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
      XmlEscaped(pExport.Subject) +
      "</rdf:li></rdf:Alt></dc:description>\n"
      "<xmp:CreatorTool>" +
      XmlEscaped(pExport.Creator) +
      "</xmp:CreatorTool>\n"
      "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
  // This constructor copies the bytes, so the result outlives the local string.
  return QByteArray(xmp.data(), static_cast<qsizetype>(xmp.size()));
}

// The parameter is unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes from 0x80 up.
std::string Lower(std::string pSt) {
  std::transform(pSt.begin(), pSt.end(), pSt.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return pSt;
}

}  // namespace

void TPdfExport::Export(const TPreparedReport& pReport, const std::filesystem::path& pPath,
                        const TExportProgress& pProgress) const {
  EnsureGuiApplication();
  ReplaceFile(pPath, kStep, [&](const std::filesystem::path& pTemp) {
    QPdfWriter writer(ToQString(pTemp.string()));
    writer.setResolution(static_cast<int>(kPdfDpi));
    // With no margins the painter's origin is the corner of the paper, which is where the
    // millimetre positions of a prepared page are measured from.
    writer.setPageLayout(QPageLayout(
        QPageSize(QSizeF(pReport.PageWidth, pReport.PageHeight), QPageSize::Millimeter),
        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    writer.setTitle(ToQString(pReport.Title));
    writer.setCreator(ToQString(Creator));
    writer.setDocumentXmpMetadata(XmpMetadata(*this, pReport.Title));
    QPainter painter;
    // The messages name pPath, the file the user asked for, not the temporary one.
    if (!painter.begin(&writer)) throw EInOutError(pPath.string() + ": no se puede escribir");
    TPagePainter pages(kPdfDpi);
    const int total = static_cast<int>(pReport.Pages.size());
    for (int i = 0; i < total; ++i) {
      // The writer already stands on its first page after begin, so a report of 3 pages asks for a
      // new page twice.
      if (i > 0 && !writer.newPage()) throw EInOutError(pPath.string() + ": no se puede escribir");
      pages.Paint(painter, pReport.Pages[static_cast<std::size_t>(i)]);
      if (pProgress) pProgress(i + 1, total);
    }
    // Ending the painter completes the PDF, so it has to happen inside the callback, before the
    // temporary file takes its final place.
    if (!painter.end()) throw EInOutError(pPath.string() + ": no se puede escribir");
  });
}

// Sorts the lines of a page by their top, groups them into rows by height and then sorts each row
// by its left edge, so the order in which the lines were prepared doesn't matter.
std::string TSimpleTextExport::ToText(const TPreparedReport& pReport) const {
  std::string out;
  for (std::size_t p = 0; p < pReport.Pages.size(); ++p) {
    if (p > 0 && PageBreaks) out += '\f';
    std::vector<const TTextLine*> lines;
    for (const TTextLine& line : pReport.Pages[p].Lines) lines.push_back(&line);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TTextLine* a, const TTextLine* b) { return a->Top < b->Top; });
    // A row: the lines whose middle lies within the height of the row's first line.
    for (std::size_t i = 0; i < lines.size();) {
      // A first line with top 10 and height 4 makes a row from 10 to 14. A line with top 11 and
      // height 4 has its middle at 13 and joins; one with top 13 has its middle at 15 and starts
      // the next row.
      const double rowTop = lines[i]->Top, rowBottom = lines[i]->Top + lines[i]->Height;
      std::size_t end = i;
      while (end < lines.size() &&
             lines[end]->Top + lines[end]->Height / 2 <= rowBottom &&
             lines[end]->Top + lines[end]->Height / 2 >= rowTop)
        ++end;
      std::vector<const TTextLine*> row(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                        lines.begin() + static_cast<std::ptrdiff_t>(end));
      std::stable_sort(row.begin(), row.end(), [](const TTextLine* a, const TTextLine* b) {
        return a->Runs.front().X < b->Runs.front().X;
      });
      std::string text;
      for (const TTextLine* line : row) {
        const std::string piece = line->PlainText();
        if (piece.empty()) continue;
        if (DeleteEmptyColumns) {
          if (!text.empty()) text += ' ';
        } else {
          // At X = 50 the column is 25, so a row of 10 characters so far gets 15 blanks. A row
          // already past the column gets one blank, so that two texts never run together.
          const std::size_t column = static_cast<std::size_t>(line->Runs.front().X / 2.0);
          text.append(column > text.size() ? column - text.size() : (text.empty() ? 0 : 1), ' ');
        }
        text += piece;
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      if (!text.empty() || EmptyLines) out += text + '\n';
      i = end;
    }
  }
  return out;
}

void TSimpleTextExport::Export(const TPreparedReport& pReport, const std::filesystem::path& pPath,
                               const TExportProgress& pProgress) const {
  const std::string text = ToText(pReport);
  ReplaceFile(pPath, kStep, [&](const std::filesystem::path& pTemp) {
    std::ofstream file(pTemp, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes what is still buffered, so the check after it also catches a write that
    // fails only at the end.
    file.close();
    if (!file) throw EInOutError(pPath.string() + ": no se puede escribir");
  });
  // The text is written in one piece, so progress is reported once, as complete, after the file
  // has been replaced.
  if (pProgress) pProgress(static_cast<int>(pReport.Pages.size()),
                           static_cast<int>(pReport.Pages.size()));
}

void SavePageImage(const TPreparedReport& pReport, int pInPage, const std::filesystem::path& pPath,
                   double pDbDpi) {
  // The page is 0-based here but 1-based in the message: index 3 of a 3-page report is reported as
  // page 4.
  if (pInPage < 0 || pInPage >= static_cast<int>(pReport.Pages.size()))
    throw EInOutError(std::string(kStep) + "la página " + std::to_string(pInPage + 1) +
                      " no existe");
  const QImage image = RenderPage(pReport, pInPage, pDbDpi);
  ReplaceFile(pPath, kStep, [&](const std::filesystem::path& pTemp) {
    // The format is named explicitly, so it doesn't depend on how the temporary file's name ends.
    QImageWriter writer(ToQString(pTemp.string()), "png");
    if (!writer.write(image)) throw EInOutError(pPath.string() + ": " + ToStdString(writer.errorString()));
  });
}

void ExportByExtension(const TPreparedReport& pReport, const std::filesystem::path& pPath,
                       const TExportProgress& pProgress) {
  // Only the last extension counts: "errores.PDF" gives ".pdf", while "errores.pdf.bak" gives
  // ".bak" and is refused.
  const std::string ext = Lower(pPath.extension().string());
  if (ext == ".pdf")
    TPdfExport().Export(pReport, pPath, pProgress);
  else if (ext == ".txt")
    TSimpleTextExport().Export(pReport, pPath, pProgress);
  else
    throw Exception(std::string(kStep) + "el archivo debe terminar en .pdf o .txt: " +
                    pPath.string());
}

}  // namespace velora::report
