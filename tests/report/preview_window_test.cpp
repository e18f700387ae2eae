// The preview window offscreen: open a report of several pages, zoom, search a word that is on
// page 3 only, step through the hits, go to the last page, export, save and load, page setup,
// print to a file. Screenshots go to the build tree (screenshots/report/).
#include <velora/report/preview/preview_window.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <string>

#include <velora/platform/exceptions.h>
#include <velora/platform/files.h>
#include <velora/report/exports.h>

#include "tests/report/report_fixture.h"
#include "tests/support/temp_folder.h"

namespace velora::report {
namespace {

// Widgets need a QApplication, made before any test can make the engine's QGuiApplication.
class TWidgetsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QCoreApplication::instance() == nullptr) FApp = new QApplication(FArgc, FArgv);
  }

 private:
  int FArgc = 1;
  char FArg0[16] = "report_tests";
  char* FArgv[2] = {FArg0, nullptr};
  QApplication* FApp = nullptr;  // lives to the end of the program, as the engine's does
};
[[maybe_unused]] ::testing::Environment* const kWidgets =
    ::testing::AddGlobalTestEnvironment(new TWidgetsEnvironment);

void Screenshot(QWidget& pWindow, const std::string& pStName) {
  const std::filesystem::path folder = std::filesystem::path(VELORA_SCREENSHOT_DIR);
  std::filesystem::create_directories(folder);
  QApplication::processEvents();
  EXPECT_TRUE(pWindow.grab().save(QString::fromStdString((folder / (pStName + ".png")).string())));
}

class PreviewWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    TReportLayout& layout = FReport.Layout();
    layout.Name = "Prueba";
    FReport.Title = "Reporte de prueba";
    TTextObject header;
    header.Width = 150, header.Height = 8, header.SizePx = 16, header.Bold = true;
    header.Text = "Encabezado de la página [Page#]";
    layout.PageHeader.Height = 10;
    layout.PageHeader.Objects = {header};
    TBand band;
    band.Name = "Filas";
    band.DataSource = "Lista";
    band.Height = 5;
    band.OddRowColor = 0xE9E9E9;
    band.OutlineText = "Filas";
    TTextObject text;
    text.Width = 195.9, text.Height = 5, text.SizePx = 13, text.HtmlTags = true, text.CanGrow = true;
    text.StretchToWidth = true;
    text.Text = "[Lista.TXT]";
    band.Objects = {text};
    layout.MasterData = {band};
    std::vector<std::string> rows;
    for (int i = 1; i <= 150; ++i)
      rows.push_back("<b>" + std::to_string(i) + ":</b>  Empleado rechazado por el sistema" +
                     (i == 120 ? " zanahoria" : "") +
                     (i == 5 ? " y una explicación larga que ocupa casi todo el ancho de una carta"
                             : ""));
    FData = testing::OneColumn("TXT", rows);
    FReport.SetDataSource("Lista", FData.get());
    FReport.PrepareReport();
  }
  TReport FReport;
  std::unique_ptr<TClientDataSet> FData;
  const ::velora::testing::TTempFolder FFolder{"velora-preview"};
};

TEST_F(PreviewWindow, ZoomSearchNavigateAndExport) {
  ASSERT_GE(FReport.Prepared().Pages.size(), 3u);
  TPreviewWindow window(&FReport);
  window.resize(1000, 800);
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(window.PageCount(), static_cast<int>(FReport.Prepared().Pages.size()));
  EXPECT_EQ(window.CurrentPage(), 0);
  Screenshot(window, "preview_open");

  window.SetZoomPercent(150);
  EXPECT_DOUBLE_EQ(window.ZoomFactor(), 1.5);
  window.SetZoomMode(TZoomMode::WholePage);
  const double whole = window.ZoomFactor();
  window.SetZoomMode(TZoomMode::PageWidth);
  EXPECT_GT(window.ZoomFactor(), whole);
  const QScrollArea* scroll = window.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
  Screenshot(window, "preview_page_width");

  // "zanahoria" is on row 120, on page 3 only.
  EXPECT_EQ(window.Find("ZANAHORIA"), 1);
  ASSERT_EQ(window.Hits().size(), 1u);
  EXPECT_EQ(window.Hits()[0].Page, 2);
  EXPECT_EQ(window.CurrentPage(), 2);
  EXPECT_GT(window.Hits()[0].X, 40.0);  // after the row's number and message
  Screenshot(window, "preview_search_page3");
  EXPECT_GT(window.Find("Empleado"), 100);
  EXPECT_EQ(window.CurrentHit(), 0);
  EXPECT_TRUE(window.FindPrevious());  // wraps to the last hit
  EXPECT_EQ(window.CurrentHit(), static_cast<int>(window.Hits().size()) - 1);
  EXPECT_EQ(window.CurrentPage(), window.PageCount() - 1);
  EXPECT_TRUE(window.FindNext());
  EXPECT_EQ(window.CurrentHit(), 0);
  EXPECT_EQ(window.Find("no aparece"), 0);
  EXPECT_FALSE(window.FindNext());

  window.LastPage();
  EXPECT_EQ(window.CurrentPage(), window.PageCount() - 1);
  Screenshot(window, "preview_last_page");
  window.FirstPage();
  EXPECT_EQ(window.CurrentPage(), 0);

  const auto pdf = FFolder.Path() / "vista.pdf", txt = FFolder.Path() / "vista.txt";
  window.ExportTo(pdf);
  window.ExportTo(txt);
  EXPECT_EQ(ReadFileContent(pdf).value_or("").substr(0, 5), "%PDF-");
  EXPECT_EQ(*ReadFileContent(txt), TSimpleTextExport().ToText(FReport.Prepared()));
  EXPECT_THROW(window.ExportTo(FFolder.Path() / "vista.doc"), Exception);
  // The filters given are the ones used: here a text filter that keeps a form feed per page.
  TSimpleTextExport pages;
  pages.PageBreaks = true;
  window.SetExportFilters(TPdfExport{}, pages);
  window.ExportTo(FFolder.Path() / "paginas.TXT");
  const std::string paged = *ReadFileContent(FFolder.Path() / "paginas.TXT");
  EXPECT_EQ(std::count(paged.begin(), paged.end(), '\f'), window.PageCount() - 1);
}

TEST_F(PreviewWindow, PageSetupPreparesAgainAndSavedReportsLoadWithoutIt) {
  TPreviewWindow window(&FReport);
  window.resize(900, 700);
  window.show();
  const int letterPages = window.PageCount();
  TPageSetup a5;
  a5.PaperName = "A5", a5.Width = 148, a5.Height = 210, a5.TopMargin = 20;
  window.ApplyPageSetup(a5);
  EXPECT_DOUBLE_EQ(window.Pages().PageWidth, 148);
  EXPECT_GT(window.PageCount(), letterPages);
  for (const TTextLine& line : window.Pages().Pages[0].Lines)  // the texts follow the paper
    EXPECT_LE(line.Runs.back().X + line.Runs.back().Width, 148 - 10 + 1e-6);
  EXPECT_EQ(window.CurrentPage(), 0);
  Screenshot(window, "preview_a5");

  const auto saved = FFolder.Path() / "guardado.vpr";
  window.SaveTo(saved);
  TPreviewWindow loaded(nullptr);
  loaded.resize(900, 700);
  loaded.show();
  loaded.LoadFrom(saved);
  EXPECT_EQ(loaded.PageCount(), window.PageCount());
  EXPECT_EQ(loaded.Find("zanahoria"), 1);
  loaded.ApplyPageSetup(TPageSetup{});  // no report behind it: nothing changes
  EXPECT_DOUBLE_EQ(loaded.Pages().PageWidth, 148);
  Screenshot(loaded, "preview_loaded");

  // Printing goes through Qt's print support; here to a PDF file instead of a printer.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const auto printed = FFolder.Path() / "impreso.pdf";
  printer.setOutputFileName(QString::fromStdString(printed.string()));
  loaded.PrintTo(printer);
  EXPECT_EQ(ReadFileContent(printed).value_or("").substr(0, 5), "%PDF-");
}

TEST_F(PreviewWindow, ShowReportOpensTheModalPreviewThatTheProgramInstalled) {
  InstallPreviewViewer();
  bool seen = false;
  // Closes the preview once it is up, from the event loop the preview runs.
  QTimer::singleShot(0, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* preview = dynamic_cast<TPreviewWindow*>(widget); preview && preview->isVisible()) {
        seen = preview->PageCount() == static_cast<int>(FReport.Prepared().Pages.size());
        Screenshot(*preview, "preview_modal");
        preview->close();
      }
  });
  FReport.ShowReport();
  SetReportViewer({});
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace velora::report
