// The engine on small layouts: text runs, wrapping and growth, odd-row backgrounds, bands split
// across pages, pictures, variables, and the prepared pages saved and loaded.
#include <velora/report/report.h>

#include <gtest/gtest.h>

#include <velora/data/client_dataset.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/files.h>

#include <QBuffer>
#include <QImage>
#include <fstream>
#include <string>
#include <vector>

#include "report/bold_tags.h"
#include "tests/report/report_fixture.h"
#include "tests/support/temp_folder.h"

namespace velora::report {
namespace {

using testing::OneColumn;
using testing::TestBmp;

// The PNG is written to memory through a QBuffer that stores into bytes, so no file is needed. The
// returned string holds binary data, and toStdString copies it by length, so zero bytes inside the
// image do not cut it short.
std::string TestPng(int pInWidth, int pInHeight) {
  QImage image(pInWidth, pInHeight, QImage::Format_RGB32);
  image.fill(QColor(200, 30, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The tags are matched literally: an upper-case tag, an <i> and an entity such as &lt;b&gt; stay
// in the text as they are. Neighbouring pieces of the same weight come out as one span, so
// "x</b>y" gives "xy" and not two spans; a tag left open keeps the rest bold, and empty input
// gives no spans at all.
TEST(BoldTags, OnlyLowerCaseBTagsSwitchBold) {
  struct {
    const char* In;
    std::vector<TTextSpan> Out;
  } cases[] = {
      {"<b>5:</b>  Falla", {{"5:", true}, {"  Falla", false}}},
      {"a<c & d<i>e</i>", {{"a<c & d<i>e</i>", false}}},
      {"<B>x</B>", {{"<B>x</B>", false}}},
      {"<b><b>x</b>", {{"x", true}}},
      {"x</b>y", {{"xy", false}}},
      {"<b>open", {{"open", true}}},
      {"", {}},
      {"&lt;b&gt;", {{"&lt;b&gt;", false}}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitBoldTags(c.In), c.Out) << c.In;
}

// One band of 195.9 mm on a Letter page, no header or footer.
class ReportBand : public ::testing::Test {
 protected:
  // The text box fills the band: 195.9 mm wide, which is the 215.9 mm of a Letter page less two
  // margins of 10, and 5 mm high like the band. CanGrow lets a wrapped entry make the row taller,
  // and HtmlTags turns on the <b> handling.
  void SetUp() override {
    FReport.Layout().Name = "Prueba";
    FBand.Name = "Band";
    FBand.DataSource = "Lista";
    FBand.Height = 5;
    FBand.OddRowColor = 0xE9E9E9;
    FBand.OutlineText = "Lista";
    TTextObject text;
    text.Width = 195.9;
    text.Height = 5;
    text.Text = "[Lista.TXT]";
    text.SizePx = 13;
    text.HtmlTags = true;
    text.CanGrow = true;
    FBand.Objects.push_back(text);
  }
  // Puts a fresh copy of FBand and a one-column dataset into the report and prepares it. FData
  // keeps the dataset alive because the report is given a bare pointer to it. The returned
  // reference comes from FReport, so read it before preparing again.
  const TPreparedReport& Prepare(const std::vector<std::string>& pRows) {
    FData = OneColumn("TXT", pRows);
    FReport.Layout().MasterData = {FBand};
    FReport.SetDataSource("Lista", FData.get());
    FReport.PrepareReport();
    return FReport.Prepared();
  }
  TReport FReport;
  TBand FBand;
  std::unique_ptr<TClientDataSet> FData;
};

// The text "<b y & sin tags" has no closing bracket right after the b, so it must reach the page
// untouched and in the normal weight, with its two leading spaces kept.
TEST_F(ReportBand, BoldCodeRunThenTheMessageOnOneLine) {
  const TPreparedReport& out = Prepare({"<b>5:</b>  Mensaje con <b y & sin tags"});
  ASSERT_EQ(out.Pages.size(), 1u);
  ASSERT_EQ(out.Pages[0].Lines.size(), 1u);
  const TTextLine& line = out.Pages[0].Lines[0];
  EXPECT_EQ(line.FontFamily, "Liberation Sans");
  ASSERT_EQ(line.Runs.size(), 2u);
  EXPECT_TRUE(line.Runs[0].Bold);
  EXPECT_EQ(line.Runs[0].Text, "5:");
  EXPECT_FALSE(line.Runs[1].Bold);
  EXPECT_EQ(line.Runs[1].Text, "  Mensaje con <b y & sin tags");
  // At 96 pixels per inch a pixel is 25.4 / 96 = 0.2646 mm. The text starts two pixels inside the
  // box horizontally, at 10.529 mm, but one pixel inside vertically, at 10.265 mm.
  EXPECT_NEAR(line.Runs[0].X, 10 + 2 * 25.4 / 96, 1e-9);  // margin and the box's gap
  EXPECT_NEAR(line.Runs[1].X, line.Runs[0].X + line.Runs[0].Width, 1e-6);
  EXPECT_NEAR(line.Top, 10 + 25.4 / 96, 1e-9);
}

// Rows count from one, so of three rows the first and the third get a rectangle and the second
// gets none. The rectangle spans the whole band and not just the text.
TEST_F(ReportBand, OddRowsHaveTheGreyBackgroundAndRowsFollowEachOther) {
  const TPreparedReport& out = Prepare({"uno", "dos", "tres"});
  const TPreparedPage& page = out.Pages.at(0);
  ASSERT_EQ(page.Rects.size(), 2u);
  for (const TFillRect& rect : page.Rects) {
    EXPECT_EQ(rect.Rgb, 0xE9E9E9u);
    EXPECT_NEAR(rect.X, 10, 1e-9);
    EXPECT_NEAR(rect.Width, 195.9, 1e-9);
    EXPECT_NEAR(rect.Height, 5, 1e-9);
  }
  EXPECT_NEAR(page.Rects[0].Y, 10, 1e-9);
  EXPECT_NEAR(page.Rects[1].Y, 20, 1e-9);  // the third row, after two of 5 mm
  ASSERT_EQ(page.Lines.size(), 3u);
  EXPECT_NEAR(page.Lines[1].Top - page.Lines[0].Top, 5, 1e-9);
}

TEST_F(ReportBand, ALongEntryWrapsAndTheRowGrowsToFitIt) {
  std::string words;
  // The number makes each word different, so a word that is lost, repeated or moved by the
  // wrapping shows up in the comparison below.
  for (int i = 0; i < 80; ++i) words += "palabra" + std::to_string(i) + " ";
  const TPreparedReport& out = Prepare({words, "siguiente"});
  const TPreparedPage& page = out.Pages.at(0);
  ASSERT_GT(page.Lines.size(), 3u);
  // The last line on the page belongs to the second row, "siguiente"; all the lines before it are
  // the wrapped first row.
  const std::size_t wrapped = page.Lines.size() - 1;
  std::string joined;
  for (std::size_t i = 0; i < wrapped; ++i) {
    const TTextLine& line = page.Lines[i];
    EXPECT_LE(line.Runs.back().X + line.Runs.back().Width, 10 + 195.9 + 1e-6);
    // The space put back here stands for the one dropped at the break. The input also ends in a
    // space, so the joined text can equal it exactly.
    joined += line.PlainText() + " ";
  }
  EXPECT_EQ(joined, words);  // every word, in order, broken only between words
  const double lineHeight = page.Lines[0].Height;
  // A grown row is as tall as its lines plus the one-pixel gap above and below. The next check
  // uses that height: the second row's text starts one pixel below the bottom of the first row's
  // rectangle.
  EXPECT_NEAR(page.Rects.at(0).Height, wrapped * lineHeight + 2 * 25.4 / 96, 1e-6);
  EXPECT_NEAR(page.Lines.back().Top, 10 + page.Rects[0].Height + 25.4 / 96, 1e-6);
}

// Both "\r\n" and a bare "\n" end a line once, with no empty line between and no "\r" left in the
// text. Bold tags are still recognised after a break.
TEST_F(ReportBand, LineBreaksOfTheServerLogStartNewLines) {
  const TPreparedReport& out = Prepare({"<b>1:</b>  uno\r\n<b>2:</b>  dos\ntres"});
  const TPreparedPage& page = out.Pages.at(0);
  ASSERT_EQ(page.Lines.size(), 3u);
  EXPECT_EQ(page.Lines[0].PlainText(), "1:  uno");
  EXPECT_EQ(page.Lines[1].PlainText(), "2:  dos");
  EXPECT_TRUE(page.Lines[1].Runs[0].Bold);
  EXPECT_EQ(page.Lines[2].PlainText(), "tres");
}

TEST_F(ReportBand, ARowPastThePageEndContinuesOnTheNextPageUnderTheHeader) {
  TTextObject title;
  title.Width = 100;
  title.Height = 6;
  title.Text = "Cabecera [Page#]";
  FReport.Layout().PageHeader.Height = 8;
  FReport.Layout().PageHeader.Objects = {title};
  std::vector<std::string> rows(50, "fila");
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "linea " + std::to_string(i) + "\n";
  // With the 8 mm header, rows run from 18 mm down to 269.4 mm. The 48 rows before this one take
  // 48 * 5 = 240 mm, so it starts at 258 mm with 11.4 mm left, far too little for thirty lines.
  rows[48] = lines;  // an odd row (the 49th) that starts near the page end
  const TPreparedReport& out = Prepare(rows);
  ASSERT_EQ(out.Pages.size(), 2u);
  const auto count = [](const TPreparedPage& pPage, const std::string& pStPrefix) {
    int n = 0;
    // Searching backwards from position 0 can match only at the start, so this counts the lines
    // that begin with the prefix. The header and the "fila" rows are left out.
    for (const TTextLine& line : pPage.Lines) n += line.PlainText().rfind(pStPrefix, 0) == 0;
    return n;
  };
  const int first = count(out.Pages[0], "linea ");
  const int second = count(out.Pages[1], "linea ");
  EXPECT_GT(first, 0);
  EXPECT_GT(second, 0);
  // The two counts add up to thirty when no line is lost or drawn twice where the row is cut.
  EXPECT_EQ(first + second, 30);
  // The header is laid out again for the second page, so [Page#] gives 2 there, and its line comes
  // before those of the rows.
  EXPECT_EQ(out.Pages[1].Lines[0].PlainText(), "Cabecera 2");
  // The continued part starts right below the header and keeps its grey.
  const TTextLine* continued = nullptr;
  for (const TTextLine& line : out.Pages[1].Lines)
    if (line.PlainText() == "linea " + std::to_string(first)) continued = &line;
  ASSERT_NE(continued, nullptr);
  // The line sits at exactly 18 mm, without the one-pixel gap: that gap belongs to the top of the
  // box, which stayed on the first page.
  EXPECT_NEAR(continued->Top, 10 + 8, 1e-6);
  ASSERT_FALSE(out.Pages[1].Rects.empty());
  EXPECT_NEAR(out.Pages[1].Rects[0].Y, 18, 1e-6);
  // Nothing is drawn into the bottom margin.
  for (const TTextLine& line : out.Pages[0].Lines) EXPECT_LE(line.Top + line.Height, 279.4 - 10 + 1e-6);
  // All fifty rows carry the same outline text, yet they make a single entry that lists each page
  // once, counted from zero.
  ASSERT_EQ(out.Outline.size(), 1u);
  EXPECT_EQ(out.Outline[0].Pages, (std::vector<int>{0, 1}));
}

// A page comes out even without rows. Binding the name to a null pointer takes the dataset away,
// and preparing again must then give a page without lines instead of failing or keeping old rows.
TEST_F(ReportBand, EmptySourcePrintsOnePageAndAnUnboundOneNoRows) {
  EXPECT_EQ(Prepare({}).Pages.size(), 1u);
  EXPECT_TRUE(FReport.Prepared().Pages[0].Lines.empty());
  FReport.SetDataSource("Lista", nullptr);
  FReport.PrepareReport();
  EXPECT_TRUE(FReport.Prepared().Pages[0].Lines.empty());
}

TEST(ReportText, VariablesComeFromTheHandlerAndUnknownOnesPrintNothing) {
  TReport report;
  TTextObject text;
  text.Width = 190;
  text.Height = 5;
  text.WordWrap = false;
  // Three cases in one text: the value of Uno looks like a variable itself and is printed as it
  // is, Otro is not set by the handler and prints nothing, and the bracket without an end stays
  // plain text. Hence "[Otro]--[sin cierre".
  text.Text = "[Uno]-[Otro]-[sin cierre";
  report.Layout().PageHeader.Height = 5;
  report.Layout().PageHeader.Objects = {text};
  report.SetOnGetValue([](const std::string& pStName, Variant& pValue) {
    if (pStName == "Uno") pValue = Variant("[Otro]");  // a value is never read as a template
  });
  report.PrepareReport();
  EXPECT_EQ(report.Prepared().Pages.at(0).Lines.at(0).PlainText(), "[Otro]--[sin cierre");
}

// The name box spans 40 to 160 mm across and ends at 8 mm. "DEBAJO" starts at that height and at
// 110 mm, within its width, so it has to move; "LADO" starts at the same height but at 170 mm,
// past its right edge, and must stay.
TEST(ReportText, AGrowingTextPushesDownTheObjectsBelowThatItOverlaps) {
  TReport report;
  TBand& header = report.Layout().PageHeader;
  header.Height = 25;
  TTextObject name;
  name.Left = 40, name.Top = 3, name.Width = 120, name.Height = 5, name.SizePx = 13;
  name.Bold = true, name.CanGrow = true;
  name.Text = std::string(3, ' ') + "Nombre muy largo de una empresa que no cabe en una sola linea "
              "del encabezado y sigue y sigue hasta ocupar tres lineas del recuadro de nombre";
  TTextObject below = name;
  below.Left = 110, below.Top = 8, below.Width = 50, below.Height = 4, below.SizePx = 11;
  below.CanGrow = false, below.Text = "DEBAJO";
  TTextObject beside = below;
  beside.Left = 170, beside.Width = 26, beside.Text = "LADO";
  // The box to be pushed is listed before the one that grows, so the result must not depend on the
  // objects being in order from top to bottom.
  header.Objects = {below, name, beside};
  report.PrepareReport();
  const TPreparedPage& page = report.Prepared().Pages.at(0);
  double nameBottom = 0, belowTop = 0, besideTop = 0;
  for (const TTextLine& line : page.Lines) {
    if (line.PlainText() == "DEBAJO") belowTop = line.Top;
    else if (line.PlainText() == "LADO") besideTop = line.Top;
    else nameBottom = std::max(nameBottom, line.Top + line.Height);
  }
  // The growth is the distance from the designed bottom of the name box, 10 + 3 + 5 = 18 mm on the
  // page, to its real one, which is the bottom of the last line plus the one-pixel gap. "DEBAJO"
  // must move by exactly this much.
  const double grown = nameBottom + 25.4 / 96 - (10 + 3 + 5);
  ASSERT_GT(grown, 3.0);  // at least two more lines
  EXPECT_NEAR(belowTop, 10 + 8 + 25.4 / 96 + grown, 1e-6);
  EXPECT_NEAR(besideTop, 10 + 8 + 25.4 / 96, 1e-6);
}

TEST(ReportPicture, ImagesAreCentredAndABrokenOneLeavesTheBoxEmpty) {
  // The images differ in shape: 120 by 75 has the box's own ratio of 1.6, while 60 by 40 is 1.5.
  // The third case begins like a bitmap but cannot be decoded, so the first letters alone must not
  // get it drawn.
  struct {
    std::string Bytes;
    bool Drawn;
  } cases[] = {{TestBmp(120, 75), true},
               {TestPng(60, 40), true},
               {"BM not an image", false},
               {"", false}};
  for (const auto& c : cases) {
    // The dataset is declared before the report and so is destroyed after it, which keeps the bare
    // pointer handed to SetDataSource valid for the report's whole life.
    auto company = OneColumn("LOGO", {c.Bytes}, TFieldType::Blob);
    TReport report;
    report.Layout().PageHeader.Height = 25;
    report.Layout().PageHeader.Objects = {TPictureObject{0, 0, 40, 25, "Empresa.LOGO"}};
    report.SetDataSource("Empresa", company.get());
    report.PrepareReport();
    const auto& pictures = report.Prepared().Pages.at(0).Pictures;
    ASSERT_EQ(pictures.size(), c.Drawn ? 1u : 0u);
    if (!c.Drawn) continue;
    const TPicture& p = pictures[0];
    // The checks fix the centre of the picture, at half of the 40 by 25 mm box plus the margin,
    // and a width that stays inside the box. They leave the exact scale open.
    EXPECT_NEAR(p.X + p.Width / 2, 10 + 20, 1e-6);
    EXPECT_NEAR(p.Y + p.Height / 2, 10 + 12.5, 1e-6);
    EXPECT_LE(p.Width, 40 + 1e-9);
  }
}

TEST(PreparedReport, SavedPagesLoadBackTheSame) {
  const ::velora::testing::TTempFolder folder("velora-report");
  TPreparedReport prepared;
  prepared.Title = "Título";
  TPreparedPage page;
  page.Rects.push_back({10, 20, 30, 5, 0xE9E9E9});
  page.Pictures.push_back({1, 2, 3, 4, std::make_shared<const std::string>(TestBmp(4, 4))});
  page.Lines.push_back({15, 4, 18, "Liberation Sans", 13, {{15, 5, true, "5:"}, {20, 9, false, " año"}}});
  // Both pages are copies that share one image through the shared pointer. After loading, the
  // image is compared by content with the original and by pointer between the two pages, which
  // proves that the sharing survives the file.
  prepared.Pages = {page, page};
  prepared.Outline = {{"Lista", {0, 1}}};
  const auto path = folder.Path() / "r.vpr";
  prepared.SaveToFile(path);
  const TPreparedReport loaded = TPreparedReport::LoadFromFile(path);
  EXPECT_EQ(loaded.Title, "Título");
  ASSERT_EQ(loaded.Pages.size(), 2u);
  EXPECT_EQ(*loaded.Pages[1].Pictures[0].Data, *page.Pictures[0].Data);
  EXPECT_EQ(loaded.Pages[0].Pictures[0].Data, loaded.Pages[1].Pictures[0].Data);  // stored once
  EXPECT_EQ(loaded.Pages[1].Lines[0].PlainText(), "5: año");
  EXPECT_TRUE(loaded.Pages[1].Lines[0].Runs[0].Bold);
  EXPECT_EQ(loaded.Pages[0].Rects[0].Rgb, 0xE9E9E9u);
  EXPECT_EQ(loaded.Outline[0].Pages, (std::vector<int>{0, 1}));

  // Cut short, or not ours: refused with the load's message.
  std::string bytes = *ReadFileContent(path);
  // The first case loses its last three bytes, the second is far too short, and the third keeps a
  // genuine beginning but goes on with wrong bytes. All must end in EInOutError and not in some
  // other exception or a half-filled report.
  for (const std::string& bad : {bytes.substr(0, bytes.size() - 3), std::string("hola"),
                                 bytes.substr(0, 12) + std::string(8, '\xff')}) {
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before it is loaded. Opening it again truncates what the previous case left.
    std::ofstream(folder.Path() / "bad.vpr", std::ios::binary) << bad;
    EXPECT_THROW(TPreparedReport::LoadFromFile(folder.Path() / "bad.vpr"), EInOutError);
  }
}

}  // namespace
}  // namespace velora::report
