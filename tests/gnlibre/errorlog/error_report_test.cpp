// The error report RptErrores: its layout on the prepared pages (positions in millimetres,
// fonts, bold runs, backgrounds), its outputs read back (pdftotext, pdffonts, the text export
// against an expected file, page images), its value handler, and GenerarRptError against the
// reference server.
#include <velora/gnlibre/errorlog/error_report.h>

#include <gtest/gtest.h>

#include <velora/framework/sdcom_connection.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/platform/clock.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/files.h>
#include <velora/platform/format_settings.h>
#include <velora/platform/tdatetime.h>
#include <velora/report/exports.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/report/report_fixture.h"
#include "tests/support/suite_server.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using report::TPreparedPage;
using report::TTextLine;
using report::testing::OneColumn;
using report::testing::TestBmp;
// Text inset inside its box, as the expected positions use it: two pixels across and one down at
// 96 per inch, so about 0.529 mm and 0.265 mm.
constexpr double kGapX = 2 * 25.4 / 96, kGapY = 25.4 / 96;

// The output of a command line (tests only: the arguments are paths of a temporary folder).
std::string Command(const std::string& pStLine) {
  // Collects standard output alone. The exit status is dropped, so a tool that fails shows up in a
  // test as missing text, as does a pipe that could not be opened.
  std::string out;
  FILE* pipe = ::popen(pStLine.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  // Appends by the count read, not as a C string, so a zero byte in the output does not cut it
  // short; a count of 0 ends the loop.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// One posted row standing in for the company query. The caller owns the dataset and has to keep it
// alive while a report is bound to it, since SetDataSource is given a bare pointer.
std::unique_ptr<TClientDataSet> Company(const std::string& pStName, const std::string& pStLogo) {
  auto company = std::make_unique<TClientDataSet>();
  company->AddField("NOM_EMPR", TFieldType::String, 200);
  company->AddField("NIT_EMPR", TFieldType::String, 20);
  company->AddField("BMP_REPO", TFieldType::Blob);
  company->AddField("PAI_EMPR", TFieldType::SmallInt);
  company->CreateDataSet();
  company->Append();
  company->FieldByName("NOM_EMPR").SetAsString(pStName);
  company->FieldByName("NIT_EMPR").SetAsString("900.123.456-7");
  // An empty logo leaves BMP_REPO unassigned instead of storing an empty value, which is how a
  // test asks for a company without a logo.
  if (!pStLogo.empty()) company->FieldByName("BMP_REPO").SetValue(Variant(pStLogo));
  company->FieldByName("PAI_EMPR").SetAsSmallInt(57);
  company->Post();
  return company;
}

// The report's layout on in-memory sources, with the module's value handler; printed on
// 28/12/2026 at 05:06:07.
class ErrorReportPages : public ::testing::Test {
 protected:
  void SetUp() override {
    FLib.InicLog();
    FLib.gStCodUsua = "ADMIN";
    FLib.gStCodProg = "VNmPidun";
    FLib.gStRptDefinicion = "Integración por demanda";
    FReport.Layout() = ErrorReportLayout();
    // The handler reads FLib when it is called, so a test can still change a field or add an entry
    // up to its call to Prepare.
    FReport.SetOnGetValue(
        [this](const std::string& pStName, Variant& pValue) { FLib.RptErroresGetValue(pStName, pValue); });
  }
  // Binds the three sources and prepares the pages. Client entries come from FLib, so they must be
  // written before this call; the server rows are given here as ready marked-up text. The result
  // refers to pages held by FReport, and lines taken from it stay usable only until the report is
  // prepared again.
  const report::TPreparedReport& Prepare(const std::vector<std::string>& pServerRows,
                                         const std::string& pStCompany = "Industrias Andinas",
                                         const std::string& pStLogo = TestBmp(120, 75)) {
    // These assignments free the datasets of an earlier call, so the new ones must be bound below
    // before the report is prepared again.
    FCompany = Company(pStCompany, pStLogo);
    FServerLog = OneColumn("TXT_ERRO", pServerRows);
    FReport.SetDataSource("QryGnEmpre", FCompany.get());
    FReport.SetDataSource("CdsRptErrores", FLib.CdsRptErrores());
    FReport.SetDataSource("QryGnDloge", FServerLog.get());
    FReport.Title = ErrorReportTitle(FLib.gStTituloRpt);
    FReport.PrepareReport();
    return FReport.Prepared();
  }
  // Compares the whole text of a printed line with its markup already resolved. A text that
  // wrapped onto several lines is therefore not found, and the result is null.
  static const TTextLine* Line(const TPreparedPage& pPage, const std::string& pStText) {
    for (const TTextLine& line : pPage.Lines)
      if (line.PlainText() == pStText) return &line;
    return nullptr;
  }
  // The body lines: below the 25 mm header and above the footer.
  static std::vector<const TTextLine*> Body(const TPreparedPage& pPage) {
    std::vector<const TTextLine*> body;
    // The tolerance admits a line at exactly 35 mm, where the rest of a split row starts on a new
    // page. The lower limit is 265.4 mm, and the footer's text starts one gap below it, at about
    // 265.66, so it stays out.
    for (const TTextLine& line : pPage.Lines)
      if (line.Top > 10 + 25 - 1e-6 && line.Top < 279.4 - 10 - 4) body.push_back(&line);
    return body;
  }

  // The settings and the clock are declared ahead of FLib and FReport, so they are in place before
  // those are built and outlast them at destruction.
  TScopedFormatSettings FSettings{TFormatSettings{}};
  // A date counts whole days and a time is a fraction of a day, so their sum is the instant:
  // 05:06:07 is 18367 of 86400 seconds, about 0.2126.
  TScopedClock FClock{[] {
    return TDateTime(EncodeDate(2026, 12, 28).Value() + EncodeTime(5, 6, 7, 0).Value());
  }};
  TDtmGnLibre FLib;
  report::TReport FReport;
  std::unique_ptr<TClientDataSet> FCompany, FServerLog;
};

TEST_F(ErrorReportPages, EmptyListAndLogPrintHeaderAndFooterAroundAnEmptyBody) {
  const auto& out = Prepare({});
  ASSERT_EQ(out.Pages.size(), 1u);
  const TPreparedPage& page = out.Pages[0];
  EXPECT_TRUE(Body(page).empty());
  // Without rows there is no grey background either, since the header and the footer draw none.
  EXPECT_TRUE(page.Rects.empty());
  EXPECT_EQ(out.Title, "Reporte Errores");
  // Left and Top are the edges of the text's box measured from the 10 mm margins. The tax number,
  // at 110 and 8, is thus expected at X = 10 + 110 + 0.529 = 120.529 and Top = 10 + 8 + 0.265 =
  // 18.265.
  struct {
    const char* Text;
    double Left, Top, SizePx;
    bool Bold;
  } cases[] = {
      {"Industrias Andinas", 40, 3, 13, true},
      {"NIT: 900.123.456-7", 110, 8, 11, true},
      {"Reporte Errores", 40, 12, 11, true},
      {"Integración por demanda", 40, 16, 11, true},
      {"Usuario: ADMIN", 60, 279.4 - 20 - 4, 11, false},
  };
  for (const auto& c : cases) {
    const TTextLine* line = Line(page, c.Text);
    ASSERT_NE(line, nullptr) << c.Text;
    EXPECT_NEAR(line->Runs[0].X, 10 + c.Left + kGapX, 1e-6) << c.Text;
    EXPECT_NEAR(line->Top, 10 + c.Top + kGapY, 1e-6) << c.Text;
    EXPECT_EQ(line->SizePx, c.SizePx) << c.Text;
    EXPECT_EQ(line->Runs[0].Bold, c.Bold) << c.Text;
    EXPECT_EQ(line->FontFamily, "Liberation Sans");
  }
  // The three texts at 170, bold, 8 px, centred in boxes 4 high at 8, 12 and 16.
  const char* side[] = {"Página: 1", "Fecha: 28/12/2026", "Hora: 05:06:07"};
  // With the margin added, the centres of the three boxes lie at 20, 24 and 28 mm. Comparing the
  // middle of each line keeps the check free of the font's line height.
  for (int i = 0; i < 3; ++i) {
    const TTextLine* line = Line(page, side[i]);
    ASSERT_NE(line, nullptr) << side[i];
    EXPECT_NEAR(line->Runs[0].X, 10 + 170 + kGapX, 1e-6);
    EXPECT_NEAR(line->Top + line->Height / 2, 10 + 8 + 4 * i + 2, 1e-6);
    EXPECT_TRUE(line->Runs[0].Bold);
    EXPECT_EQ(line->SizePx, 8);
  }
  // "Velora: " and the program, right-aligned in the box of 40 at the left edge.
  const TTextLine* program = Line(page, "Velora: VNmPidun");
  ASSERT_NE(program, nullptr);
  // Right alignment fixes the end of the last run and not the start of the first, so the end is
  // measured: 50 mm less the gap, about 49.471.
  EXPECT_NEAR(program->Runs.back().X + program->Runs.back().Width, 10 + 40 - kGapX, 1e-6);
  // The logo, centred in its box of 40 by 25.
  ASSERT_EQ(page.Pictures.size(), 1u);
  // Only the centre is checked, at 30 and 22.5 mm on the page, so the size at which the picture is
  // drawn is left open.
  EXPECT_NEAR(page.Pictures[0].X + page.Pictures[0].Width / 2, 10 + 20, 1e-6);
  EXPECT_NEAR(page.Pictures[0].Y + page.Pictures[0].Height / 2, 10 + 12.5, 1e-6);
}

TEST_F(ErrorReportPages, TheCodeOfAnEntryIsBoldThenTheColonBlanksAndTrimmedMessage) {
  // The message starts with three blanks and the printed line has two after the colon, which shows
  // that the message's own blanks are dropped and the separator is added.
  FLib.GrabarLogCli(Variant(int32_t{5}), "   Falla de conexión");
  const auto body = Body(Prepare({}).Pages.at(0));
  ASSERT_EQ(body.size(), 1u);
  // The bold ends right after the colon, so the line splits into two runs and the separating
  // blanks belong to the second one.
  ASSERT_EQ(body[0]->Runs.size(), 2u);
  EXPECT_EQ(body[0]->Runs[0].Text, "5:");
  EXPECT_TRUE(body[0]->Runs[0].Bold);
  EXPECT_EQ(body[0]->Runs[1].Text, "  Falla de conexión");
  EXPECT_FALSE(body[0]->Runs[1].Bold);
  EXPECT_EQ(body[0]->SizePx, 13);
}

TEST_F(ErrorReportPages, AMessageOf1500CharactersPrintsCutTo1024) {
  std::string message;
  // Each word takes three characters because the digit is i % 10, so 500 words make exactly 1500.
  // The changing digits make a lost or repeated word visible in the comparison.
  for (int i = 0; message.size() < 1500; ++i) message += "m" + std::to_string(i % 10) + " ";
  message.resize(1500);
  FLib.GrabarLogQ2Cli(message);
  std::string printed;
  // Wrapping drops the blank at which a line breaks, so one blank is put back after each line; the
  // extra one after the last line is removed below.
  for (const TTextLine* line : Body(Prepare({}).Pages.at(0))) printed += line->PlainText() + " ";
  printed.pop_back();
  // The text is plain ASCII, so bytes and characters agree. 1024 is 341 words of three plus one
  // character, so the cut falls inside a word and leaves a lone "m" at the end.
  std::string expected = message.substr(0, 1024);
  while (!expected.empty() && expected.back() == ' ') expected.pop_back();
  EXPECT_EQ(printed, expected);
}

TEST_F(ErrorReportPages, TwoListRowsAndThreeLogRowsGiveFiveLinesGreyOnTheOddOfEachBand) {
  FLib.GrabarLogQ2Cli("cliente 1");
  FLib.GrabarLogQ2Cli("cliente 2");
  const TPreparedPage& page =
      Prepare({"<b>1:</b>  servidor 1", "<b>2:</b>  servidor 2", "<b>3:</b>  servidor 3"}).Pages.at(0);
  const auto body = Body(page);
  ASSERT_EQ(body.size(), 5u);
  const char* texts[] = {"cliente 1", "cliente 2", "1:  servidor 1", "2:  servidor 2",
                         "3:  servidor 3"};
  // Rows are 5 mm high and follow each other without a break between the list and the log, so the
  // texts start at 35.265, 40.265 and so on up to 55.265.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(body[static_cast<std::size_t>(i)]->PlainText(), texts[i]);
    EXPECT_NEAR(body[static_cast<std::size_t>(i)]->Top, 10 + 25 + 5 * i + kGapY, 1e-6);
  }
  // Lines 1 (list), 3 and 5 (the first and third of the log) are grey.
  ASSERT_EQ(page.Rects.size(), 3u);
  const double tops[] = {35, 45, 55};
  for (int i = 0; i < 3; ++i) {
    // A background starts at the row's own edge, without the gap that the text has: 45 for the
    // third row, whose text is at 45.265.
    EXPECT_NEAR(page.Rects[static_cast<std::size_t>(i)].Y, tops[i], 1e-6);
    EXPECT_EQ(page.Rects[static_cast<std::size_t>(i)].Rgb, 0xE9E9E9u);
    EXPECT_NEAR(page.Rects[static_cast<std::size_t>(i)].Width, 195.9, 1e-9);
  }
}

TEST_F(ErrorReportPages, ALongCompanyNamePushesTaxNumberTitleAndDefinitionDown) {
  const std::string name =
      "Compañía Nacional de Servicios Integrales de Transporte, Logística y Distribución "
      "del Caribe y del Pacífico Sociedad por Acciones Simplificada";
  const TPreparedPage& page = Prepare({}, name).Pages.at(0);
  // In the header only the company name is set at 13 px. Body text has the same size, hence the
  // limit at 35 mm as well.
  std::vector<const TTextLine*> nameLines;
  for (const TTextLine& line : page.Lines)
    if (line.SizePx == 13 && line.Top < 10 + 25) nameLines.push_back(&line);
  ASSERT_GE(nameLines.size(), 2u);
  // The box grows from 5 mm to its lines and gaps; the three below move by as much.
  const double growth = nameLines.size() * nameLines[0]->Height + 2 * kGapY - 5;
  EXPECT_NEAR(Line(page, "NIT: 900.123.456-7")->Top, 10 + 8 + kGapY + growth, 1e-6);
  EXPECT_NEAR(Line(page, "Reporte Errores")->Top, 10 + 12 + kGapY + growth, 1e-6);
  EXPECT_NEAR(Line(page, "Integración por demanda")->Top, 10 + 16 + kGapY + growth, 1e-6);
  // The page number beside them stays where it is.
  EXPECT_NEAR(Line(page, "Página: 1")->Top + Line(page, "Página: 1")->Height / 2, 10 + 10, 1e-6);
}

TEST_F(ErrorReportPages, AMissingOrBrokenLogoLeavesAnEmptyBoxAndTheReportPrints) {
  // The second logo begins like a bitmap but stops after nine bytes. The explicit length is needed
  // because the text holds a zero byte, at which a C string would end.
  for (const std::string& logo : {std::string(), std::string("BM\x10\x00 roto", 9)}) {
    // The list is not emptied between the two rounds, so the second one prints two entries; the
    // check on the body asks only that it is not empty.
    FLib.GrabarLogQ2Cli("entrada");
    const TPreparedPage& page = Prepare({}, "Empresa", logo).Pages.at(0);
    EXPECT_TRUE(page.Pictures.empty());
    EXPECT_NE(Line(page, "Empresa"), nullptr);
    EXPECT_FALSE(Body(page).empty());
  }
}

TEST_F(ErrorReportPages, EntriesThatWrapAndARowSplitAcrossPages) {
  // Forty rows of 5 mm fill the body from 35 to 235 mm, which leaves some 30 mm on the first page
  // for the log.
  for (int i = 0; i < 40; ++i) FLib.GrabarLogQ2Cli("entrada del cliente número " + std::to_string(i));
  std::string entry;
  // All sixty lines go into a single log row, parted by line breaks. That one row is taller than
  // the space left, so it has to be divided and cannot just move on as a set of small rows.
  for (int i = 0; i < 60; ++i) entry += "<b>" + std::to_string(i) + ":</b>  registro rechazado por el sistema de negocio\r\n";
  const auto& out = Prepare({entry});
  ASSERT_EQ(out.Pages.size(), 2u);
  EXPECT_NE(Line(out.Pages[1], "Página: 2"), nullptr);
  EXPECT_NE(Line(out.Pages[1], "Industrias Andinas"), nullptr);
  const auto second = Body(out.Pages[1]);
  ASSERT_FALSE(second.empty());
  // A continued row has no gap above its first line, so kGapY is not added here as it is for a
  // row's start.
  EXPECT_NEAR(second[0]->Top, 10 + 25, 1e-6);  // the rest starts under the new header
  // The page break falls between two lines of the entry, and each of those starts with its bold
  // number, so the markup must survive the split.
  EXPECT_TRUE(second[0]->Runs[0].Bold);
  ASSERT_EQ(out.Outline.size(), 2u);
  // Page indexes count from 0, so this entry lies on both pages.
  EXPECT_EQ(out.Outline[1].Pages, (std::vector<int>{0, 1}));
}

TEST(RptErroresGetValue, AnswersTheFourNamesExactlyAndLeavesOthersUntouched) {
  TDtmGnLibre lib;
  lib.gStCodUsua = "ADMIN";
  lib.gStCodProg = "VNmPidun";
  lib.gStRptDefinicion = "Definición";
  // The names are matched with their exact case, and the program's code is asked for as
  // gStNomProg: gStCodProg, though it is a field of the module, gets no answer. A title that is
  // empty or only blanks falls back to "Reporte Errores".
  struct {
    const char* Title;
    const char* Name;
    Variant Expected;
  } cases[] = {
      {"", "gStCodUsua", Variant("ADMIN")},
      {"", "gStNomProg", Variant("VNmPidun")},
      {"", "gStRptDefinicion", Variant("Definición")},
      {"", "gStTituloReporte", Variant("Reporte Errores")},
      {" ", "gStTituloReporte", Variant("Reporte Errores")},
      {"   ", "gStTituloReporte", Variant("Reporte Errores")},
      {"Mi título", "gStTituloReporte", Variant("Mi título")},
      {"", "gstcodusua", Variant(int32_t{77})},
      {"", "GSTTITULOREPORTE", Variant(int32_t{77})},
      {"", "gStCodProg", Variant(int32_t{77})},
  };
  for (const auto& c : cases) {
    lib.gStTituloRpt = c.Title;
    // 77 marks a value nobody answered: a name the handler does not know must leave it as it was.
    Variant value(int32_t{77});
    lib.RptErroresGetValue(c.Name, value);
    EXPECT_EQ(value.AsString(), c.Expected.AsString()) << c.Name << " '" << c.Title << "'";
  }
}

// The outputs of a two-page report.
class ErrorReportOutputs : public ErrorReportPages {
 protected:
  void SetUp() override {
    ErrorReportPages::SetUp();
    FLib.GrabarLogCli(Variant(int32_t{5}), "  Falla en el cliente");
    FLib.GrabarLogQ2Cli("Sin código");
    std::vector<std::string> rows;
    // With the two client entries this makes 62 rows of 5 mm, 310 mm in all, against about 230 mm
    // of body on a page, so the report takes two pages. The bare "<" and "&" in each row must
    // print as text and not be read as markup.
    for (int i = 1; i <= 60; ++i)
      rows.push_back("<b>" + std::to_string(i) + ":</b>  Empleado " + std::to_string(1000 + i) +
                     " rechazado: a<b & c");
    Prepare(rows);
  }
  const ::velora::testing::TTempFolder FFolder{"velora-rpt"};
};

TEST_F(ErrorReportOutputs, PdfHasTheTextTheEmbeddedFontsAndTheTitle) {
  // Prints one line for each tool found and counts them, so anything but 3 means that at least one
  // is absent and the test is skipped, not failed.
  if (Command("for p in pdftotext pdffonts pdfinfo; do command -v $p; done | wc -l") != "3\n")
    GTEST_SKIP() << "poppler-utils no está instalado";
  const auto pdf = FFolder.Path() / "errores.pdf";
  report::TPdfExport().Export(FReport.Prepared(), pdf);
  // pdftotext guesses the blanks between words from their positions: compare with runs of
  // blanks made one.
  const auto squeeze = [](std::string pSt) {
    std::string out;
    for (char ch : pSt)
      if (!(ch == ' ' && !out.empty() && out.back() == ' ')) out += ch;
    return out;
  };
  // The final "-" sends the text to standard output, where Command can read it.
  const std::string text = squeeze(Command("pdftotext -layout " + pdf.string() + " -"));
  // The expected texts are squeezed too, because an entry has two blanks after its colon and the
  // extracted text now has one.
  for (const char* expected : {"Industrias Andinas", "NIT: 900.123.456-7", "Reporte Errores",
                               "Página: 1", "Página: 2", "Fecha: 28/12/2026", "Hora: 05:06:07",
                               "5:  Falla en el cliente", "Sin código",
                               "60:  Empleado 1060 rechazado: a<b & c", "Velora: VNmPidun",
                               "Usuario: ADMIN"})
    EXPECT_NE(text.find(squeeze(expected)), std::string::npos) << expected << "\n" << text;
  const std::string fonts = Command("pdffonts " + pdf.string());
  EXPECT_NE(fonts.find("LiberationSans-Bold"), std::string::npos) << fonts;
  // The blank after the name tells the regular face from "LiberationSans-Bold", which would
  // otherwise satisfy this check by itself.
  EXPECT_NE(fonts.find("LiberationSans "), std::string::npos) << fonts;
  for (std::size_t at = fonts.find("Liberation"); at != std::string::npos;
       at = fonts.find("Liberation", at + 1)) {
    // Takes the row from the font's name to the end of its line, so whatever is printed before the
    // name does not matter.
    const std::string row = fonts.substr(at, fonts.find('\n', at) - at);
    EXPECT_NE(row.find(" yes "), std::string::npos) << "not embedded: " << row;
  }
  const std::string info = Command("pdfinfo -meta " + pdf.string());
  EXPECT_NE(info.find("Reporte Errores"), std::string::npos) << info;
  EXPECT_NE(info.find("Velora Report"), std::string::npos) << info;
  EXPECT_EQ(info.find("FastReport"), std::string::npos);
  // pdfinfo pads its labels into a column, so the blanks after "Pages:" are squeezed before
  // comparing.
  EXPECT_NE(squeeze(Command("pdfinfo " + pdf.string())).find("Pages: 2\n"), std::string::npos);
}

TEST_F(ErrorReportOutputs, TextExportMatchesTheExpectedFile) {
  const auto txt = FFolder.Path() / "errores.txt";
  report::TSimpleTextExport().Export(FReport.Prepared(), txt);
  // VELORA_SOURCE_DIR has to be set for the run. The comparison is exact and includes the printed
  // date and time, which the fixed clock makes repeatable; a deliberate change to the layout or to
  // the rows in SetUp calls for a new expected file.
  const auto expected = ReadFileContent(std::filesystem::path(std::getenv("VELORA_SOURCE_DIR")) /
                                        "tests/gnlibre/errorlog/error_report_expected.txt");
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(*ReadFileContent(txt), *expected);
}

TEST_F(ErrorReportOutputs, PageImageHasGrey233OnOddRowsAndWhiteOnEven) {
  const auto png = FFolder.Path() / "pagina1.png";
  report::SavePageImage(FReport.Prepared(), 0, png, 96);
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(png.string())));
  // Pixels per millimetre at the 96 per inch asked for above. The middle of the first row, 37.5
  // mm, is 141.7 pixels down and is read at pixel 141.
  const double k = 96 / 25.4;
  // Near the right edge of the body, where no text reaches: rows 1, 3 (list), 1, 3 (log).
  const double x = 10 + 195;
  const double grey[] = {35 + 2.5, 45 + 2.5, 55 + 2.5};
  const double white[] = {40 + 2.5, 50 + 2.5, 60 + 2.5};
  // 233 is the 0xE9 of the background colour on the prepared page, so the image must keep it
  // without blending.
  for (double y : grey) EXPECT_EQ(image.pixel(int(x * k), int(y * k)), qRgb(233, 233, 233)) << y;
  for (double y : white) EXPECT_EQ(image.pixel(int(x * k), int(y * k)), qRgb(255, 255, 255)) << y;
}

// GenerarRptError against the reference server (in process, on SQLite).
class GenerarRptErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FServer = std::make_unique<::velora::testing::TSuiteServer>(::velora::testing::TBackend::Sqlite,
                                                                "rpterror", ::velora::testing::SmallDemo(3));
    FServer->Configure(FCnx, ::velora::testing::TSuiteServer::TAccess::InProcess);
    FSmCompany = FServer->Companies()[0];
    // Needs the server and the company set above. Two runs are stored so that a test can tell
    // whether the report keeps to the one it was asked for.
    InsertLog(41, {"<b>7:</b>  primera", "<b>8:</b>  segunda", "tercera"});
    InsertLog(42, {"de otra corrida"});
    FQryGnEmpre.AddField("NOM_EMPR", TFieldType::String, 100);
    FQryGnEmpre.AddField("NIT_EMPR", TFieldType::String, 20);
    FQryGnEmpre.AddField("BMP_REPO", TFieldType::Blob);
    FQryGnEmpre.CreateDataSet();
    FQryGnEmpre.Append();
    FQryGnEmpre.FieldByName("NOM_EMPR").SetAsString("Empresa de prueba");
    FQryGnEmpre.FieldByName("NIT_EMPR").SetAsString("1");
    FQryGnEmpre.Post();
    // GenerarRptError reads the log through the connection of this dataset, so this line decides
    // which server the report asks.
    FQryGnEmpre.SetRemoteServer(&FCnx);
    FLib.InicLog();
    FLib.gSmCodigoEmpresa = FSmCompany;
    FLib.GrabarLogQ2Cli("del cliente");
  }
  // The viewer is shared by the whole process, and the tests install lambdas that refer to their
  // own local variables, so it must be cleared before the next test runs.
  void TearDown() override { report::SetReportViewer({}); }
  void InsertLog(int32_t pInSession, const std::vector<std::string>& pEntries) {
    const std::string c = std::to_string(FSmCompany);
    FServer->Db().ExecSQL("INSERT INTO GN_LOGPR VALUES (" + c + ", " + std::to_string(pInSession) +
                          ", 'ADMIN', 'VNMPIDUN')");
    // Numbers the entries 0, 1, 2 in RMT_THRD, in the order in which they are expected in the
    // report.
    int thread = 0;
    for (const std::string& entry : pEntries)
      FServer->Db().ExecSQL(
          "INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, "
          "COD_PROG, FEC_PROC, RMT_THRD, TXT_ERRO) VALUES ('ADMIN', '2024-03-05 10:00:00.000', "
          "'A', " + c + ", " + std::to_string(pInSession) +
          ", 'ADMIN', 'VNMPIDUN', '2024-03-05 10:00:00.000', " + std::to_string(thread++) + ", '" +
          entry + "')");
  }
  std::string Text(int32_t pInSession, bool pBoCliente) {
    // The flag goes into the name, giving r0.txt or r1.txt, so two calls in one test do not write
    // to the same file. The extension selects the text export, and with a path no viewer is
    // needed.
    const auto path = FFolder.Path() / ("r" + std::to_string(pBoCliente) + ".txt");
    FLib.GenerarRptError(pInSession, FQryGnEmpre, pBoCliente, path);
    return ReadFileContent(path).value_or("");
  }

  // Declared before FCnx, so the connection is destroyed first, while the in-process server behind
  // it still exists.
  std::unique_ptr<::velora::testing::TSuiteServer> FServer;
  SDCOMConnection FCnx;
  // The header prints the time of printing: one instant for every report of a test.
  TScopedClock FClock{[] {
    return TDateTime(EncodeDate(2026, 12, 28).Value() + EncodeTime(5, 6, 7, 0).Value());
  }};
  int16_t FSmCompany = 0;
  SClientDataSet FQryGnEmpre;
  TDtmGnLibre FLib;
  const ::velora::testing::TTempFolder FFolder{"velora-rpt"};
};

TEST_F(GenerarRptErrorTest, PrintsTheClientListThenTheRunsServerLog) {
  const std::string text = Text(41, false);
  const std::size_t client = text.find("del cliente"), first = text.find("7:  primera"),
                    second = text.find("8:  segunda"), third = text.find("tercera");
  ASSERT_NE(client, std::string::npos) << text;
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_LT(client, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(text.find("de otra corrida"), std::string::npos);
  // The count excludes the row of run 42, so the rows are narrowed in the query and not merely
  // left out when printing.
  EXPECT_EQ(FLib.QryGnDloge().RecordCount(), 3);
  EXPECT_EQ(FLib.QryGnDloge().RemoteServer(), &FCnx);
  // The program code is left null: the run's number selects the log here without it.
  EXPECT_TRUE(FLib.QryGnDloge().ParamByName("PST_COD_PROG").Value().IsNull());
  // pBoCliente changes nothing.
  EXPECT_EQ(Text(41, true), text);
}

TEST_F(GenerarRptErrorTest, ShowsTheReportPreparedAnewInTheViewer) {
  int shown = 0;
  std::size_t lines = 0;
  report::SetReportViewer([&](report::TReport& pReport) {
    ++shown;
    // Reading page 0 inside the viewer proves that the pages are already prepared when it is
    // called.
    lines = pReport.Prepared().Pages.at(0).Lines.size();
  });
  FLib.GenerarRptError(41, FQryGnEmpre, false);
  FLib.GenerarRptError(41, FQryGnEmpre, false);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(FLib.RptErrores().Prepared().Pages.size(), 1u);  // prepared anew, not appended
  EXPECT_EQ(lines, FLib.RptErrores().Prepared().Pages[0].Lines.size());
}

TEST_F(GenerarRptErrorTest, AFailedLogFetchPropagatesAndNothingIsShownOrWritten) {
  int shown = 0;
  report::SetReportViewer([&](report::TReport&) { ++shown; });
  SDCOMConnection nowhere;
  // A loopback port where no server is expected to listen, so the fetch fails at the connection.
  nowhere.SetComputerName("127.0.0.1:1");
  nowhere.WriteServerGUID("{6D2B9E14-3A7C-4F80-9B15-C4E2A7D0F361}");
  nowhere.WriteServerName("VNmPidun.VNmPidunDmr");
  FQryGnEmpre.SetRemoteServer(&nowhere);
  EXPECT_THROW(FLib.GenerarRptError(41, FQryGnEmpre, false), Exception);
  EXPECT_EQ(shown, 0);
  const auto path = FFolder.Path() / "no.pdf";
  // With a path the failure has to come before the export creates anything; the check on the
  // folder below also covers leftovers under another name.
  EXPECT_THROW(FLib.GenerarRptError(41, FQryGnEmpre, false, path), Exception);
  EXPECT_FALSE(FileExists(path));
  EXPECT_TRUE(std::filesystem::is_empty(FFolder.Path()));
}

TEST_F(GenerarRptErrorTest, WithoutAViewerShowingRaisesAndAnUnknownExtensionIsRefused) {
  // No viewer is installed in this test, and without a path there is nowhere else to send the
  // report. The next call does give a path, so its exception comes from the extension.
  EXPECT_THROW(FLib.GenerarRptError(41, FQryGnEmpre, false), Exception);
  EXPECT_THROW(FLib.GenerarRptError(41, FQryGnEmpre, false, FFolder.Path() / "r.doc"), Exception);
  EXPECT_TRUE(std::filesystem::is_empty(FFolder.Path()));
}

}  // namespace
}  // namespace velora
