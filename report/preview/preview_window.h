#pragma once
// The preview window of a prepared report (Qt Widgets): the pages with zoom (percent, page
// width, whole page), search with the hits highlighted and a next/previous step, an outline
// of the bands and their pages, page navigation, page setup (paper and margins; the report is
// prepared again), printing on the default printer, export to PDF and text with progress, and
// saving and loading prepared reports. No editing. Only the visible pages are drawn, so the
// first page shows at once however long the report is.
//
//   report::InstallPreviewViewer(mainWindow);  // once; then every ShowReport opens a preview
//   lib.GenerarRptError(sessionId, company, false);

#include <QMainWindow>
#include <QString>
#include <filesystem>
#include <memory>
#include <vector>

#include <velora/report/prepared_report.h>
#include <velora/report/report.h>
#include <velora/report/report_layout.h>

class QPrinter;

namespace velora::report {

enum class TZoomMode { Percent, PageWidth, WholePage };

// A search hit: its page (0-based) and its box on the page, in millimetres.
struct TSearchHit {
  int Page = 0;
  double X = 0, Y = 0, Width = 0, Height = 0;
};

class TPreviewWindow : public QMainWindow {
 public:
  // pReport: the report shown, prepared already (kept, not owned; page setup prepares it
  // again); null for a window that shows only the reports it loads.
  explicit TPreviewWindow(TReport* pReport, QWidget* pParent = nullptr);
  ~TPreviewWindow() override;

  const TPreparedReport& Pages() const noexcept;
  int PageCount() const noexcept;
  // The page at the top of the view (0-based); GoToPage scrolls it there.
  int CurrentPage() const;
  void GoToPage(int pInPage);
  void FirstPage() { GoToPage(0); }
  void LastPage() { GoToPage(PageCount() - 1); }

  void SetZoomPercent(int pInPercent);  // 10 to 800
  void SetZoomMode(TZoomMode pMode);
  TZoomMode ZoomMode() const noexcept;
  double ZoomFactor() const noexcept;  // 1.0 is 100 %

  // Finds every occurrence (letter case ignored) and goes to the first; the number of hits.
  int Find(const QString& pStText);
  // Steps to the next or previous hit (wrapping) and shows its page; false with no hits.
  bool FindNext();
  bool FindPrevious();
  const std::vector<TSearchHit>& Hits() const noexcept;
  int CurrentHit() const noexcept;  // -1 with no hits

  // Paper and margins; the report is prepared again (nothing happens without a report).
  void ApplyPageSetup(const TPageSetup& pSetup);

  // Export by extension (".pdf" or ".txt") with the progress shown; raises on failure.
  void ExportTo(const std::filesystem::path& pPath);
  void SaveTo(const std::filesystem::path& pPath) const;
  // Shows a prepared report from a file; page setup is then off (there is no report to prepare).
  void LoadFrom(const std::filesystem::path& pPath);
  // Prints every page on pPrinter; Print uses the default printer and says so when there is
  // none.
  void PrintTo(QPrinter& pPrinter) const;
  void Print();

 protected:
  void resizeEvent(QResizeEvent* pEvent) override;

 private:
  void FitZoom();
  void ApplyZoom(double pDbZoom);
  void ResetPages();
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// Shows the report, prepared already, in a modal preview window over pParent.
VELORA_API void ShowPreview(TReport& pReport, QWidget* pParent = nullptr);
// Makes TReport::ShowReport (and so GenerarRptError) open the modal preview over pParent.
VELORA_API void InstallPreviewViewer(QWidget* pParent = nullptr);

}  // namespace velora::report
