#pragma once
// The layout of a banded report, in millimetres: the page, a page header and a page footer
// printed on every page, and master-data bands printed one after another, each once per row of
// the data source it is bound to. Plain values: a layout is built by code and handed to
// TReport (report.h), which prepares it into pages (prepared_report.h).
//
//   TReportLayout layout;
//   layout.PageHeader.Height = 25;
//   layout.PageHeader.Objects.push_back(TTextObject{.Left = 40, .Top = 3, .Width = 120,
//       .Height = 5, .Text = "[QryGnEmpre.NOM_EMPR]", .SizePx = 13, .Bold = true,
//       .CanGrow = true});

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <velora/platform/api.h>

namespace velora::report {

enum class THorzAlign : uint8_t { Left, Center, Right };
enum class TVertAlign : uint8_t { Top, Center, Bottom };

// A text box. Text is a template: "[Name]" asks the report's value handler for the variable
// Name, "[Source.FIELD]" reads a field of a data source, "[Page#]", "[Date]" and "[Time]" are
// the page number and the date and time of printing. Values are inserted as they are and never
// read as templates again. With HtmlTags the tags <b> and </b> of the result switch bold on and
// off; every other character, "<" and "&" included, is printed as it is.
struct TTextObject {
  double Left = 0, Top = 0, Width = 0, Height = 0;
  std::string Text;
  std::string FontFamily = "Arial";
  double SizePx = 11;  // font height in pixels at 96 dots per inch
  bool Bold = false;
  THorzAlign HAlign = THorzAlign::Left;
  TVertAlign VAlign = TVertAlign::Top;
  bool WordWrap = true;
  bool HtmlTags = false;
  // Grows downward when the text needs more lines than the box holds; the objects below it
  // that it overlaps horizontally move down by as much.
  bool CanGrow = false;
};

// An image read from a blob field ("Source.FIELD"): BMP, PNG or JPEG, drawn at its own size
// (96 dots per inch; smaller to fit when larger than the box) and centred in the box. A missing
// or unreadable image leaves the box empty.
struct TPictureObject {
  double Left = 0, Top = 0, Width = 0, Height = 0;
  std::string DataField;
};

using TReportObject = std::variant<TTextObject, TPictureObject>;

struct TBand {
  std::string Name;
  double Height = 0;  // the least height; text objects that grow make the band taller
  std::vector<TReportObject> Objects;
  // Master-data bands only: the data source whose rows the band prints, the background of
  // its odd rows (first, third, ...) as 0xRRGGBB, and whether a row taller than the space left
  // on the page is split across pages (else it starts the next page).
  std::string DataSource;
  std::optional<uint32_t> OddRowColor;
  bool AllowSplit = true;
  // The caption of the band's entry in the outline; empty for none.
  std::string OutlineText;
};

struct TPageSetup {
  double Width = 215.9, Height = 279.4;  // Letter
  double LeftMargin = 10, TopMargin = 10, RightMargin = 10, BottomMargin = 10;
  std::string PaperName = "Letter";
};

struct TReportLayout {
  std::string Name;
  TPageSetup Page;
  TBand PageHeader;
  TBand PageFooter;
  std::vector<TBand> MasterData;
};

// Paper sizes the page setup offers, in millimetres; nothing for an unknown name.
struct TPaperSize {
  const char* Name;
  double Width, Height;
};
VELORA_API const std::vector<TPaperSize>& PaperSizes();

}  // namespace velora::report
