#pragma once
// The outputs of a prepared report. Each file is written to a temporary file beside it and
// renamed over it at the end, so a failed export never leaves a half file, and an existing file
// is replaced without a prompt. Failures raise EInOutError ("Error al exportar el reporte: ...").
//
//   TPdfExport pdf;            // the settings of the employee data module's PDF filter
//   pdf.Export(rpt.Prepared(), "errores.pdf");
//   TSimpleTextExport().Export(rpt.Prepared(), "errores.txt");

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <velora/platform/api.h>
#include <velora/report/prepared_report.h>

namespace velora::report {

// Called after each page with the pages done and their total; the preview shows it.
using TExportProgress = std::function<void(int Done, int Total)>;

// PDF through Qt's PDF writer: real text in the embedded fonts, bold runs in the bold face.
struct VELORA_API TPdfExport {
  bool ShowProgress = true;      // the preview shows a progress dialog while it writes
  bool OverwritePrompt = false;  // the preview asks before replacing a file
  int ImageQuality = 95;         // kept for the filter's settings; Qt's writer chooses the coding
  std::string Author = "Velora Report";
  std::string Subject = "Velora Report PDF export";
  std::string Creator = "Velora Report";
  // What the reader may do. The file is not encrypted, so a reader allows everything; the
  // settings record what the filter grants.
  bool AllowPrint = true, AllowModify = true, AllowCopy = true, AllowAnnotate = true;

  void Export(const TPreparedReport& pReport, const std::filesystem::path& pPath,
              const TExportProgress& pProgress = {}) const;
};

// Plain UTF-8 text: the lines of each page from top to bottom, the texts of one line from left
// to right joined by one blank (the empty columns between them deleted), no frames, no empty
// lines; a form feed between pages only when PageBreaks is set.
struct VELORA_API TSimpleTextExport {
  bool ShowProgress = true;
  bool OverwritePrompt = false;
  bool Frames = false;              // frames are never drawn in text; kept as a setting
  bool EmptyLines = false;          // true keeps a blank line for each empty text row
  bool OEMCodepage = false;         // UTF-8 only
  bool DeleteEmptyColumns = true;   // false keeps the columns by position (2 mm a character)
  bool PageBreaks = false;

  std::string ToText(const TPreparedReport& pReport) const;
  void Export(const TPreparedReport& pReport, const std::filesystem::path& pPath,
              const TExportProgress& pProgress = {}) const;
};

// One page (0-based) as a PNG image at pDbDpi dots per inch.
VELORA_API void SavePageImage(const TPreparedReport& pReport, int pInPage,
                              const std::filesystem::path& pPath, double pDbDpi = 96);

// The export that the file's extension names: ".pdf" (PDF) or ".txt" (text), letter case
// ignored; any other extension raises an Exception.
VELORA_API void ExportByExtension(const TPreparedReport& pReport,
                                  const std::filesystem::path& pPath,
                                  const TExportProgress& pProgress = {});

}  // namespace velora::report
