#pragma once
// A prepared report: pages of drawing primitives in millimetres from the page's top left
// corner. Every output (preview, PDF, printer, text, page image) draws from these pages, so
// they all show the same thing. Saved to and loaded from a file of our own format.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <velora/platform/api.h>

namespace velora::report {

// A piece of one line of text in one font.
struct TTextRun {
  double X = 0;      // left edge
  double Width = 0;  // advance as measured when the line was broken
  bool Bold = false;
  std::string Text;  // UTF-8
};

// One line of text: its box (top and height of the line) and baseline, its font and runs.
struct VELORA_API TTextLine {
  double Top = 0, Height = 0, Baseline = 0;
  std::string FontFamily;  // the family actually used ("Liberation Sans" for "Arial")
  double SizePx = 11;      // at 96 dots per inch
  std::vector<TTextRun> Runs;
  std::string PlainText() const;
};

struct TFillRect {
  double X = 0, Y = 0, Width = 0, Height = 0;
  uint32_t Rgb = 0;  // 0xRRGGBB
};

// An image, drawn into its rectangle; Data holds the encoded file (BMP, PNG or JPEG), shared by
// every page that shows it.
struct TPicture {
  double X = 0, Y = 0, Width = 0, Height = 0;
  std::shared_ptr<const std::string> Data;
};

struct TPreparedPage {
  // Drawn in this order: rectangles, pictures, text.
  std::vector<TFillRect> Rects;
  std::vector<TPicture> Pictures;
  std::vector<TTextLine> Lines;
};

// An outline entry: a band and the first page (0-based) of each of its stretches.
struct TOutlineEntry {
  std::string Text;
  std::vector<int> Pages;
};

struct VELORA_API TPreparedReport {
  std::string Title;
  double PageWidth = 215.9, PageHeight = 279.4;
  std::vector<TPreparedPage> Pages;
  std::vector<TOutlineEntry> Outline;

  // Our own format ("VELORAPR" and a version, then the pages); replaced through a temporary
  // file. Loading raises EInOutError for a file that cannot be read or is not one of ours.
  void SaveToFile(const std::filesystem::path& pPath) const;
  static TPreparedReport LoadFromFile(const std::filesystem::path& pPath);
};

}  // namespace velora::report
