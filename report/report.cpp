/*
 * Turns a report layout and its data sets into finished pages, measured in millimetres, and hands
 * the report to the registered viewer. A preparation opens a page with its header and footer, then
 * walks the rows of each master band. A row is laid out in band coordinates, with its texts
 * expanded and its pictures decoded, and then goes onto the page whole, cut at a line end, or held
 * over to a new page. Field values come from the current record of a data set, so a row must be
 * laid out while the cursor stands on it.
 */
#include "report.h"

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <optional>

#include <velora/data/client_dataset.h>
#include <velora/platform/clock.h>
#include <velora/platform/date_format.h>
#include <velora/platform/exceptions.h>

#include "qt_support.h"
#include "text_layout.h"

namespace velora::report {

namespace {

// The inner gap of a text box, as 2 and 1 pixels at 96 dpi across and down.
constexpr double kGapX = 2 * kMmPerInch / 96;
constexpr double kGapY = 1 * kMmPerInch / 96;
// Tolerance in millimetres for sums of doubles, so that a row that exactly fills the page is not
// pushed to the next one by rounding.
constexpr double kEpsilon = 1e-6;

// A function-local static is built on first use, so a viewer can be registered even while other
// static objects are still being initialised.
TReportViewer& Viewer() {
  static TReportViewer viewer;
  return viewer;
}

// A band laid out for one row (or one page, for the header and footer), from its own top left.
struct TLaidBand {
  double Height = 0;
  std::vector<TTextLine> Lines;
  std::vector<TPicture> Pictures;
};

// A line has no X of its own; its horizontal place lives in its runs, so each run is moved.
void Translate(TTextLine& pLine, double pDbX, double pDbY) {
  pLine.Top += pDbY;
  pLine.Baseline += pDbY;
  for (TTextRun& run : pLine.Runs) run.X += pDbX;
}

// Boxes that only touch do not overlap: spans 0 to 50 and 50 to 80 give false.
bool Overlaps(double pDbLeftA, double pDbWidthA, double pDbLeftB, double pDbWidthB) {
  return pDbLeftA < pDbLeftB + pDbWidthB - kEpsilon && pDbLeftB < pDbLeftA + pDbWidthA - kEpsilon;
}

// The background of a band's row.
struct TShade {
  bool On = false;
  uint32_t Rgb = 0;
};

struct TBox {
  double Left, Top, Width, Height;
};

// The generic lambda needs Left, Top, Width and Height in every alternative of the variant; a new
// object type without them does not compile.
TBox BoxOf(const TReportObject& pObject) {
  return std::visit([](const auto& o) { return TBox{o.Left, o.Top, o.Width, o.Height}; }, pObject);
}

}  // namespace

void SetReportViewer(TReportViewer pViewer) { Viewer() = std::move(pViewer); }
bool HasReportViewer() noexcept { return static_cast<bool>(Viewer()); }

// Null removes the name. The data set is kept by pointer and must stay alive while the report can
// still be prepared.
void TReport::SetDataSource(const std::string& pStName, TClientDataSet* pDataSet) {
  if (pDataSet == nullptr)
    FDataSources.erase(pStName);
  else
    FDataSources[pStName] = pDataSet;
}

TClientDataSet* TReport::DataSource(const std::string& pStName) const {
  const auto it = FDataSources.find(pStName);
  return it == FDataSources.end() ? nullptr : it->second;
}

// Shows what was prepared last; it does not prepare anything itself, and raises when no viewer is
// registered.
void TReport::ShowReport() {
  if (!Viewer()) throw Exception("Error al mostrar el reporte: el programa no tiene una ventana de vista previa");
  Viewer()(*this);
}

// One preparation: the pages so far, the page being filled and the texts of printing time.
class TReportPreparer {
 public:
  explicit TReportPreparer(TReport& pReport) : FReport(pReport), FLayout(pReport.FLayout) {
    // The clock is read once, so all pages carry the same date and time even if preparation runs
    // past midnight.
    const TDateTime now = Now();
    FStDate = FormatDateTime(FormatSettings().ShortDateFormat, now);
    FStTime = FormatDateTime(FormatSettings().LongTimeFormat, now);
  }

  TPreparedReport Run() {
    FOut.Title = FReport.Title.empty() ? FLayout.Name : FReport.Title;
    FOut.PageWidth = FLayout.Page.Width;
    FOut.PageHeight = FLayout.Page.Height;
    StartPage();
    for (const TBand& band : FLayout.MasterData) PrintMasterBand(band);
    // The pages are moved out, which leaves this object spent: one preparer serves one run.
    return std::move(FOut);
  }

 private:
  double Left() const { return FLayout.Page.LeftMargin; }
  double PrintableWidth() const {
    return FLayout.Page.Width - FLayout.Page.LeftMargin - FLayout.Page.RightMargin;
  }

  // The page is added first because Emit writes to the last page and [Page#] is the number of
  // pages so far. The footer is laid out before its place is known, since its height may grow:
  // with a page 297 high, a bottom margin of 10 and a footer of 8, the body ends at 279.
  void StartPage() {
    FOut.Pages.emplace_back();
    TLaidBand header = LayOutBand(FLayout.PageHeader);
    Emit(header, FLayout.Page.TopMargin, {});
    TLaidBand footer = LayOutBand(FLayout.PageFooter);
    FDbBodyBottom = FLayout.Page.Height - FLayout.Page.BottomMargin - footer.Height;
    Emit(footer, FDbBodyBottom, {});
    FDbY = FDbBodyTop = FLayout.Page.TopMargin + header.Height;
  }

  void PrintMasterBand(const TBand& pBand) {
    TClientDataSet* source = FReport.DataSource(pBand.DataSource);
    // A band whose source is missing or closed prints nothing and gets no outline entry; an open
    // source without rows still gets an entry, with no pages.
    if (source == nullptr || !source->Active()) return;
    TOutlineEntry* outline = nullptr;
    if (!pBand.OutlineText.empty()) {
      FOut.Outline.push_back({pBand.OutlineText, {}});
      // The pointer stays valid because no other entry is added to the outline until this band is
      // finished.
      outline = &FOut.Outline.back();
    }
    const auto notePage = [&] {
      const int page = static_cast<int>(FOut.Pages.size()) - 1;
      // Page numbers only rise, so comparing with the last one is enough to list each page once.
      if (outline != nullptr && (outline->Pages.empty() || outline->Pages.back() != page))
        outline->Pages.push_back(page);
    };
    int row = 0;
    for (source->First(); !source->Eof(); source->Next()) {
      ++row;
      // Each row is laid out once, even if it is held over or split, so a value handler is not
      // called again for the same row.
      TLaidBand laid = LayOutBand(pBand);
      // Rows count from 1 within the band, so rows 1, 3 and 5 are shaded. The shade is fixed
      // before any split, and both parts of a split row get the same one.
      const TShade background{row % 2 == 1 && pBand.OddRowColor.has_value(),
                              pBand.OddRowColor.value_or(0)};
      while (true) {
        const double room = FDbBodyBottom - FDbY;
        if (laid.Height <= room + kEpsilon) {
          notePage();
          Emit(laid, FDbY, background);
          FDbY += laid.Height;
          break;
        }
        const double cut = pBand.AllowSplit ? CutAt(laid, room) : 0;
        // On a fresh page FDbY equals FDbBodyTop. This test ends the loop: a band that cannot be
        // cut moves to a new page at most once and is then printed there whatever its height.
        const bool pageEmpty = FDbY <= FDbBodyTop + kEpsilon;
        if (cut <= kEpsilon) {
          if (pageEmpty) {  // taller than a whole page and not splittable: print it anyway
            notePage();
            Emit(laid, FDbY, background);
            FDbY += laid.Height;
            break;
          }
          StartPage();
          continue;
        }
        notePage();
        // With 25 of room and line ends at 10, 20 and 30, a row 40 high is cut at 20; the other 20
        // go round the loop again on the new page and may be cut once more.
        TLaidBand rest = SplitOff(laid, cut);
        Emit(laid, FDbY, background);
        StartPage();
        laid = std::move(rest);
      }
    }
  }

  // The lowest line end at or above pDbRoom that no item straddles; 0 when there is none.
  static double CutAt(const TLaidBand& pBand, double pDbRoom) {
    double best = 0;
    for (const TTextLine& line : pBand.Lines) {
      const double cut = line.Top + line.Height;
      // Ends beyond the room, or no lower than the best so far, are dropped before the costlier
      // check against every line and picture.
      if (cut > pDbRoom + kEpsilon || cut <= best) continue;
      const bool straddled =
          std::any_of(pBand.Lines.begin(), pBand.Lines.end(),
                      [&](const TTextLine& o) {
                        return o.Top < cut - kEpsilon && o.Top + o.Height > cut + kEpsilon;
                      }) ||
          std::any_of(pBand.Pictures.begin(), pBand.Pictures.end(), [&](const TPicture& p) {
            return p.Y < cut - kEpsilon && p.Y + p.Height > cut + kEpsilon;
          });
      if (!straddled) best = cut;
    }
    return best;
  }

  // Keeps what lies above pDbCut in pBand and returns the rest, moved up to start at 0.
  static TLaidBand SplitOff(TLaidBand& pBand, double pDbCut) {
    // Relies on a cut from CutAt, which no item straddles, so testing the top alone puts each item
    // wholly on one side.
    TLaidBand rest;
    rest.Height = pBand.Height - pDbCut;
    std::vector<TTextLine> keep;
    for (TTextLine& line : pBand.Lines) {
      if (line.Top >= pDbCut - kEpsilon) {
        Translate(line, 0, -pDbCut);
        rest.Lines.push_back(std::move(line));
      } else {
        keep.push_back(std::move(line));
      }
    }
    std::vector<TPicture> keepPictures;
    for (TPicture& picture : pBand.Pictures) {
      if (picture.Y >= pDbCut - kEpsilon) {
        picture.Y -= pDbCut;
        rest.Pictures.push_back(std::move(picture));
      } else {
        keepPictures.push_back(std::move(picture));
      }
    }
    pBand.Lines = std::move(keep);
    pBand.Pictures = std::move(keepPictures);
    pBand.Height = pDbCut;
    return rest;
  }

  // Turns band coordinates into page coordinates and moves the contents out, so a laid band can be
  // emitted once. Its Height is left intact, and callers still read it afterwards to advance.
  void Emit(TLaidBand& pBand, double pDbTop, TShade pBackground) {
    TPreparedPage& page = FOut.Pages.back();
    if (pBackground.On && pBand.Height > kEpsilon)
      page.Rects.push_back({Left(), pDbTop, PrintableWidth(), pBand.Height, pBackground.Rgb});
    for (TPicture& picture : pBand.Pictures) {
      picture.X += Left();
      picture.Y += pDbTop;
      page.Pictures.push_back(std::move(picture));
    }
    for (TTextLine& line : pBand.Lines) {
      Translate(line, Left(), pDbTop);
      page.Lines.push_back(std::move(line));
    }
  }

  // Objects in order of their tops; each moves down by the growth of the growing objects
  // above it that it overlaps across.
  TLaidBand LayOutBand(const TBand& pBand) {
    TLaidBand out;
    out.Height = pBand.Height;
    std::vector<std::size_t> order(pBand.Objects.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The sort is stable, so objects with equal tops keep their layout order. Anything that can
    // push an object down is placed before it.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return BoxOf(pBand.Objects[a]).Top < BoxOf(pBand.Objects[b]).Top;
    });
    struct TPlaced {
      TBox Box;
      double Shift, Growth;
    };
    std::vector<TPlaced> placed;
    for (std::size_t index : order) {
      const TReportObject& object = pBand.Objects[index];
      const TBox box = BoxOf(object);
      double shift = 0;
      // Shift and growth are passed on together, so a push travels down a chain. A box designed
      // from 0 to 5 that grows to 9 moves an overlapping box at 6 to 10, and that one hands the
      // same 4 to boxes below it.
      for (const TPlaced& above : placed)
        if (above.Growth + above.Shift > kEpsilon &&
            above.Box.Top + above.Box.Height <= box.Top + kEpsilon &&
            Overlaps(above.Box.Left, above.Box.Width, box.Left, box.Width))
          shift = std::max(shift, above.Shift + above.Growth);
      const double top = box.Top + shift;
      double height = box.Height;
      if (const auto* text = std::get_if<TTextObject>(&object))
        height = LayOutText(*text, top, out.Lines);
      else
        LayOutPicture(std::get<TPictureObject>(object), top, out.Pictures);
      placed.push_back({box, shift, height - box.Height});
      // The band starts at its designed height and only gets taller, never shorter.
      out.Height = std::max(out.Height, top + height);
    }
    return out;
  }

  // Adds the lines of a text box whose top is pDbTop; returns the box's height.
  double LayOutText(const TTextObject& pText, double pDbTop, std::vector<TTextLine>& pLines) {
    // Values are filled in before the tags are split, so with HtmlTags on, bold tags inside a
    // field's value take effect too.
    const std::string value = Expand(pText.Text);
    const std::vector<TTextSpan> spans =
        pText.HtmlTags ? SplitBoldTags(value, pText.Bold)
                       : std::vector<TTextSpan>{{value, pText.Bold}};
    const double innerWidth = std::max(0.0, pText.Width - 2 * kGapX);
    const std::vector<TMeasuredLine> measured =
        report::LayOutText(spans, pText.FontFamily, pText.SizePx, innerWidth, pText.WordWrap);
    // The qualified call above is needed because this method hides the free function of the same
    // name.
    const TTextMetrics metrics = Metrics(pText.FontFamily, pText.SizePx);
    const double textHeight = static_cast<double>(measured.size()) * metrics.LineHeight;
    double height = pText.Height;
    if (pText.CanGrow) height = std::max(height, textHeight + 2 * kGapY);
    double y = pDbTop + kGapY;
    if (pText.VAlign == TVertAlign::Center)
      y = pDbTop + (height - textHeight) / 2;
    else if (pText.VAlign == TVertAlign::Bottom)
      y = pDbTop + height - kGapY - textHeight;
    const std::string family = ResolveFontFamily(pText.FontFamily);
    for (std::size_t i = 0; i < measured.size(); ++i, y += metrics.LineHeight) {
      // A box that does not grow shows the lines that fit, and always its first.
      if (i > 0 && y + metrics.LineHeight > pDbTop + height + kEpsilon) break;
      // A blank line adds nothing to draw, but the loop still advances y, so its space is kept.
      if (measured[i].Runs.empty()) continue;
      double x = pText.Left + kGapX;
      if (pText.HAlign == THorzAlign::Center)
        x += (innerWidth - measured[i].Width) / 2;
      else if (pText.HAlign == THorzAlign::Right)
        x += innerWidth - measured[i].Width;
      TTextLine line;
      line.Top = y;
      line.Height = metrics.LineHeight;
      line.Baseline = y + metrics.Ascent;
      line.FontFamily = family;
      line.SizePx = pText.SizePx;
      line.Runs = measured[i].Runs;
      for (TTextRun& run : line.Runs) run.X += x;
      pLines.push_back(std::move(line));
    }
    return height;
  }

  void LayOutPicture(const TPictureObject& pPicture, double pDbTop,
                     std::vector<TPicture>& pPictures) {
    const std::string bytes = FieldText(pPicture.DataField);
    if (bytes.empty()) return;
    // Images are keyed by their bytes, so a logo repeated on many rows is decoded once and shared
    // by the pages.
    std::shared_ptr<const std::string>& shared = FImages[bytes];
    if (!shared) {
      EnsureGuiApplication();
      const QImage image = QImage::fromData(
          QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
      if (image.isNull()) {
        // The lookup above has already inserted an empty entry; it is removed, and the reference
        // to it must not be used after this.
        FImages.erase(bytes);
        return;  // a broken image leaves the box empty
      }
      shared = std::make_shared<const std::string>(bytes);
      FImageSizes[shared.get()] = {image.width() * kMmPerInch / 96, image.height() * kMmPerInch / 96};
    }
    auto [width, height] = FImageSizes[shared.get()];
    // Pictures are shrunk to fit but never enlarged. An image of 192 by 96 pixels is 50.8 by 25.4
    // mm; in a box 25.4 mm square the scale is 0.5, giving 25.4 by 12.7, centred with 6.35 above
    // and below.
    const double scale = std::min({1.0, pPicture.Width / width, pPicture.Height / height});
    width *= scale;
    height *= scale;
    pPictures.push_back({pPicture.Left + (pPicture.Width - width) / 2,
                         pDbTop + (pPicture.Height - height) / 2, width, height, shared});
  }

  // The returned reference survives later insertions, since map nodes do not move.
  const TTextMetrics& Metrics(const std::string& pStFamily, double pDbSizePx) {
    const auto key = std::make_pair(pStFamily, pDbSizePx);
    auto it = FMetrics.find(key);
    if (it == FMetrics.end()) it = FMetrics.emplace(key, FontMetrics(pStFamily, pDbSizePx)).first;
    return it->second;
  }

  // The first dot ends the source name and quotes around the field are dropped: Orders."Ship.City"
  // reads field Ship.City of Orders. Whatever cannot be found gives an empty text rather than an
  // error.
  std::string FieldText(const std::string& pStName) const {
    const std::size_t dot = pStName.find('.');
    if (dot == std::string::npos) return {};
    const TClientDataSet* source = FReport.DataSource(pStName.substr(0, dot));
    if (source == nullptr || !source->Active() || source->IsEmpty()) return {};
    std::string field = pStName.substr(dot + 1);
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
      field = field.substr(1, field.size() - 2);
    const TField* f = source->FindField(field);
    return f == nullptr ? std::string() : f->AsString();
  }

  // The template's bracketed names replaced by their values; an unclosed "[" stays as it is.
  std::string Expand(const std::string& pStTemplate) {
    std::string out;
    for (std::size_t i = 0; i < pStTemplate.size();) {
      const std::size_t open = pStTemplate.find('[', i);
      const std::size_t close =
          open == std::string::npos ? std::string::npos : pStTemplate.find(']', open);
      if (close == std::string::npos) {
        out.append(pStTemplate, i, std::string::npos);
        break;
      }
      out.append(pStTemplate, i, open - i);
      // The value is appended without being scanned again, so brackets inside data are printed as
      // they are.
      out += Value(pStTemplate.substr(open + 1, close - open - 1));
      i = close + 1;
    }
    return out;
  }

  // Built-in names come first and dotted names go to the data sets, so the handler sees only the
  // remaining names.
  std::string Value(const std::string& pStName) {
    if (pStName == "Page#") return std::to_string(FOut.Pages.size());
    if (pStName == "Date") return FStDate;
    if (pStName == "Time") return FStTime;
    if (pStName.find('.') != std::string::npos) return FieldText(pStName);
    Variant value;
    if (FReport.FOnGetValue) FReport.FOnGetValue(pStName, value);
    return value.AsString();
  }

  TReport& FReport;
  const TReportLayout& FLayout;
  TPreparedReport FOut;
  std::string FStDate, FStTime;
  // Measured from the top edge of the page: the next free position, then the limits of the body
  // between header and footer.
  double FDbY = 0, FDbBodyTop = 0, FDbBodyBottom = 0;
  std::map<std::pair<std::string, double>, TTextMetrics> FMetrics;
  std::map<std::string, std::shared_ptr<const std::string>> FImages;
  // Sizes in millimetres, keyed by the address of the shared bytes, which FImages keeps alive.
  std::map<const std::string*, std::pair<double, double>> FImageSizes;
};

void TReport::PrepareReport() {
  // Cleared first, so if preparation raises, the report is left empty instead of showing old
  // pages.
  FPrepared = TPreparedReport{};
  FPrepared = TReportPreparer(*this).Run();
}

}  // namespace velora::report
