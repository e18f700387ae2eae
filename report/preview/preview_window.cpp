/*
 * Shows a report's pages in a scrolling window with an outline, zoom, search, export, saving and
 * printing. The pages come from a live report or, after a file is opened, from the window's own
 * copy, and TImpl::Pages chooses between them. The page view draws from a reference to those pages
 * and a pointer to the search hits, so both must stay alive while it shows them. The scroll bar
 * holds the current page, and the page box follows it. When the pages change, ResetPages has to
 * run, so that hits, counts, outline and zoom match them again.
 */
#include "preview_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPointer>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <functional>

#include <velora/platform/exceptions.h>
#include <velora/report/exports.h>

#include "../page_painter.h"
#include "../qt_support.h"

namespace velora::report {

namespace {

constexpr int kGap = 12;  // pixels between pages and around them
constexpr double kScreenDpi = 96;

// The pages one under the other, each drawn only while it is in view.
class TPageView : public QWidget {
 public:
  // The reference is bound for the life of the view, so showing another report object takes a new
  // view, as LoadFrom does.
  explicit TPageView(const TPreparedReport& pPages) : FPages(pPages) {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(palette);
  }

  void SetZoom(double pDbZoom) {
    FDbZoom = pDbZoom;
    Relayout();
  }
  double Zoom() const { return FDbZoom; }
  void Relayout() {
    const QSize page = PageSize();
    const int count = static_cast<int>(FPages.Pages.size());
    // At zoom 1 a page of 215.9 x 279.4 mm is 816 x 1056 pixels, so three pages need 840 x 3216:
    // 12 + 3 * (1056 + 12) in height.
    resize(page.width() + 2 * kGap, kGap + count * (page.height() + kGap));
    update();
  }
  QSize PageSize() const {
    const double k = FDbZoom * kScreenDpi / 25.4;
    return {static_cast<int>(FPages.PageWidth * k + 0.5),
            static_cast<int>(FPages.PageHeight * k + 0.5)};
  }
  int PageTop(int pInPage) const { return kGap + pInPage * (PageSize().height() + kGap); }
  int PageAt(int pInY) const {
    const int step = PageSize().height() + kGap;
    const int count = static_cast<int>(FPages.Pages.size());
    // Taking off half a gap splits the space between two pages in the middle. With pages 1056
    // high, y = 1073 still belongs to page 0 and y = 1074 to page 1. Positions outside the pages
    // go to the nearest one, and without pages the result is 0.
    return std::clamp((pInY - kGap / 2) / std::max(1, step), 0, std::max(0, count - 1));
  }
  // Keeps the pointer, not a copy of the hits. Null removes the marks, and a current index of -1
  // highlights none as the current one.
  void SetHits(const std::vector<TSearchHit>* pHits, int pInCurrent) {
    FHits = pHits;
    FInCurrent = pInCurrent;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* pEvent) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QSize size = PageSize();
    const double dpi = FDbZoom * kScreenDpi;
    const double k = dpi / 25.4;
    const int count = static_cast<int>(FPages.Pages.size());
    // Starts at the page under the top of the area to repaint and stops at the first page below
    // it, so a long report costs no more than what is in view.
    const int first = PageAt(pEvent->rect().top());
    for (int p = first; p < count; ++p) {
      const int top = PageTop(p);
      if (top > pEvent->rect().bottom()) break;
      const QRect rect(kGap, top, size.width(), size.height());
      painter.fillRect(rect.translated(3, 3), QColor(60, 60, 60));
      painter.fillRect(rect, Qt::white);
      painter.save();
      painter.translate(rect.topLeft());
      // Cuts off whatever reaches over the page's edge, so that it can't be drawn on the grey or
      // on a neighbouring page.
      painter.setClipRect(QRect(QPoint(0, 0), size));
      FPainter.Paint(painter, FPages.Pages[static_cast<std::size_t>(p)]);
      if (FHits != nullptr)
        for (std::size_t h = 0; h < FHits->size(); ++h) {
          const TSearchHit& hit = (*FHits)[h];
          if (hit.Page != p) continue;
          const QColor color = static_cast<int>(h) == FInCurrent ? QColor(255, 140, 0, 120)
                                                                  : QColor(255, 230, 0, 110);
          // The marks are translucent and are painted after the page, so the text stays readable
          // under them.
          painter.fillRect(QRectF(hit.X * k, hit.Y * k, hit.Width * k, hit.Height * k), color);
        }
      painter.restore();
    }
    FPainter = TPagePainter(dpi);  // images are decoded again at the next zoom
  }

 private:
  const TPreparedReport& FPages;
  double FDbZoom = 1;
  TPagePainter FPainter{kScreenDpi};
  const std::vector<TSearchHit>* FHits = nullptr;
  int FInCurrent = -1;
};

// Millimetres from a run's left edge to the character at pInChars (UTF-16 units).
double AdvanceMm(const TTextLine& pLine, const TTextRun& pRun, const QString& pText,
                 int pInChars) {
  // Measures at 16 times the screen's resolution, which makes rounding to whole pixels weigh
  // little, and then converts back: 1536 dots are 25.4 mm.
  constexpr double kDpi = 96.0 * 16;
  const QFontMetricsF fm(MakeFont(pLine.FontFamily, pLine.SizePx, pRun.Bold, kDpi));
  return fm.horizontalAdvance(pText.left(pInChars)) * 25.4 / kDpi;
}

// The x of a position in the line's text, measured inside its run.
double XAt(const TTextLine& pLine, int pInPos) {
  int start = 0;
  for (const TTextRun& run : pLine.Runs) {
    const QString text = ToQString(run.Text);
    if (pInPos <= start + text.size())
      return run.X + AdvanceMm(pLine, run, text, pInPos - start);
    start += static_cast<int>(text.size());
  }
  return pLine.Runs.empty() ? 0 : pLine.Runs.back().X + pLine.Runs.back().Width;
}

}  // namespace

// The widgets belong to their Qt parents, so these pointers are not deleted here.
struct TPreviewWindow::TImpl {
  TReport* Report = nullptr;
  TPreparedReport Loaded;  // the pages shown when there is no report
  TPageView* View = nullptr;
  QScrollArea* Scroll = nullptr;
  QTreeWidget* Outline = nullptr;
  QSpinBox* PageBox = nullptr;
  QLabel* PageCountLabel = nullptr;
  QComboBox* ZoomBox = nullptr;
  QLineEdit* SearchBox = nullptr;
  QAction* PageSetupAction = nullptr;
  TZoomMode Mode = TZoomMode::Percent;
  std::vector<TSearchHit> Hits;
  // Index into Hits, or -1 while there is no hit.
  int Current = -1;
  std::function<void()> Refresh;

  // A report, when present, wins over Loaded; LoadFrom therefore has to clear Report to make the
  // loaded pages visible.
  const TPreparedReport& Pages() const { return Report != nullptr ? Report->Prepared() : Loaded; }
};

// Without a report the window starts on the empty Loaded pages and can still open a saved file.
TPreviewWindow::TPreviewWindow(TReport* pReport, QWidget* pParent)
    : QMainWindow(pParent), FImpl(std::make_unique<TImpl>()) {
  TImpl& d = *FImpl;
  d.Report = pReport;
  setWindowTitle(ToQString(Pages().Title.empty() ? std::string("Vista previa")
                                                 : "Vista previa - " + Pages().Title));
  resize(900, 700);

  d.View = new TPageView(Pages());
  d.Scroll = new QScrollArea;
  d.Scroll->setWidget(d.View);
  d.Scroll->setAlignment(Qt::AlignHCenter);
  d.Scroll->setBackgroundRole(QPalette::Dark);
  setCentralWidget(d.Scroll);

  QToolBar* bar = addToolBar(QStringLiteral("Vista previa"));
  bar->setMovable(false);
  bar->addAction(QStringLiteral("Imprimir"), this, [this] { Print(); });
  bar->addAction(QStringLiteral("Exportar"), this, [this] {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Exportar"), QString(),
        QStringLiteral("Documento PDF (*.pdf);;Texto (*.txt)"));
    // An empty path means that the dialog was cancelled.
    if (path.isEmpty()) return;
    // Errors are caught inside the handler because Qt doesn't support exceptions that leave a slot
    // through its event loop.
    try {
      ExportTo(path.toStdString());
    } catch (const std::exception& e) {
      QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
    }
  });
  bar->addAction(QStringLiteral("Guardar"), this, [this] {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Guardar"), QString(), QStringLiteral("Reporte preparado (*.vpr)"));
    if (path.isEmpty()) return;
    try {
      SaveTo(path.toStdString());
    } catch (const std::exception& e) {
      QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
    }
  });
  bar->addAction(QStringLiteral("Abrir"), this, [this] {
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Abrir"), QString(), QStringLiteral("Reporte preparado (*.vpr)"));
    if (path.isEmpty()) return;
    try {
      LoadFrom(path.toStdString());
    } catch (const std::exception& e) {
      QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
    }
  });
  d.PageSetupAction = bar->addAction(QStringLiteral("Página"), this, [this] {
    TImpl& d = *FImpl;
    if (d.Report == nullptr) return;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Configurar página"));
    auto* form = new QFormLayout(&dialog);
    auto* paper = new QComboBox;
    const TPageSetup& now = d.Report->Layout().Page;
    for (const TPaperSize& size : PaperSizes()) paper->addItem(QString::fromLatin1(size.Name));
    paper->setCurrentText(ToQString(now.PaperName));
    form->addRow(QStringLiteral("Papel"), paper);
    QDoubleSpinBox* margins[4];
    // Left, top, right, bottom: the labels and the margins read back after the dialog follow this
    // same order.
    const double values[4] = {now.LeftMargin, now.TopMargin, now.RightMargin, now.BottomMargin};
    const char* labels[4] = {"Izquierdo (mm)", "Superior (mm)", "Derecho (mm)", "Inferior (mm)"};
    for (int i = 0; i < 4; ++i) {
      margins[i] = new QDoubleSpinBox;
      margins[i]->setRange(0, 50);
      margins[i]->setValue(values[i]);
      form->addRow(QString::fromUtf8(labels[i]), margins[i]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return;
    // Starts from a copy, so settings that the dialog doesn't show keep their values, and the
    // report's layout stays unchanged until ApplyPageSetup.
    TPageSetup setup = now;
    for (const TPaperSize& size : PaperSizes())
      if (paper->currentText() == QString::fromLatin1(size.Name)) {
        setup.PaperName = size.Name;
        setup.Width = size.Width;
        setup.Height = size.Height;
      }
    setup.LeftMargin = margins[0]->value();
    setup.TopMargin = margins[1]->value();
    setup.RightMargin = margins[2]->value();
    setup.BottomMargin = margins[3]->value();
    ApplyPageSetup(setup);
  });
  // Page setup lays the report out again, which finished pages from a file can't do.
  d.PageSetupAction->setEnabled(pReport != nullptr);
  bar->addSeparator();
  bar->addAction(QStringLiteral("|<"), this, [this] { FirstPage(); });
  // Needs no check at the first page, because GoToPage limits the number to the existing pages.
  bar->addAction(QStringLiteral("<"), this, [this] { GoToPage(CurrentPage() - 1); });
  d.PageBox = new QSpinBox;
  // The value changes only when typing is finished; otherwise entering 12 would jump to page 1 on
  // the way.
  d.PageBox->setKeyboardTracking(false);
  bar->addWidget(d.PageBox);
  d.PageCountLabel = new QLabel;
  bar->addWidget(d.PageCountLabel);
  bar->addAction(QStringLiteral(">"), this, [this] { GoToPage(CurrentPage() + 1); });
  bar->addAction(QStringLiteral(">|"), this, [this] { LastPage(); });
  connect(d.PageBox, &QSpinBox::valueChanged, this, [this](int pValue) {
    // Leaves the scroll position alone when the page is already the current one.
    if (pValue - 1 != CurrentPage()) GoToPage(pValue - 1);
  });
  bar->addSeparator();
  d.ZoomBox = new QComboBox;
  d.ZoomBox->addItems({QStringLiteral("Ancho de página"), QStringLiteral("Página completa"),
                       QStringLiteral("50%"), QStringLiteral("75%"), QStringLiteral("100%"),
                       QStringLiteral("150%"), QStringLiteral("200%"), QStringLiteral("400%")});
  d.ZoomBox->setCurrentText(QStringLiteral("100%"));
  bar->addWidget(d.ZoomBox);
  // textActivated comes only from a choice by the user, so the text set by ApplyZoom doesn't start
  // another zoom. For the percentages the sign is removed and "150%" becomes 150.
  connect(d.ZoomBox, &QComboBox::textActivated, this, [this](const QString& pText) {
    if (pText == QStringLiteral("Ancho de página"))
      SetZoomMode(TZoomMode::PageWidth);
    else if (pText == QStringLiteral("Página completa"))
      SetZoomMode(TZoomMode::WholePage);
    else
      SetZoomPercent(QString(pText).remove(QLatin1Char('%')).toInt());
  });
  bar->addSeparator();
  d.SearchBox = new QLineEdit;
  d.SearchBox->setPlaceholderText(QStringLiteral("Buscar"));
  d.SearchBox->setMaximumWidth(180);
  bar->addWidget(d.SearchBox);
  connect(d.SearchBox, &QLineEdit::returnPressed, this, [this] {
    // The first Enter searches; while there are hits, each further Enter moves to the next.
    if (FImpl->Hits.empty()) Find(FImpl->SearchBox->text()); else FindNext();
  });
  // Hits of the old text are dropped as soon as the user types, so the next Enter searches anew.
  // textEdited is not sent for setText, so Find can fill the box without losing its own hits.
  connect(d.SearchBox, &QLineEdit::textEdited, this, [this] {
    FImpl->Hits.clear();
    FImpl->Current = -1;
    FImpl->View->SetHits(nullptr, -1);
  });
  bar->addAction(QStringLiteral("Anterior"), this, [this] { FindPrevious(); });
  bar->addAction(QStringLiteral("Siguiente"), this, [this] {
    if (FImpl->Hits.empty()) Find(FImpl->SearchBox->text()); else FindNext();
  });

  auto* dock = new QDockWidget(QStringLiteral("Esquema"), this);
  dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  d.Outline = new QTreeWidget;
  d.Outline->setHeaderHidden(true);
  dock->setWidget(d.Outline);
  addDockWidget(Qt::LeftDockWidgetArea, dock);
  connect(d.Outline, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* pItem, int) {
    const QVariant page = pItem->data(0, Qt::UserRole);
    // An outline entry without pages carries no page number, so a click on it does nothing.
    if (page.isValid()) GoToPage(page.toInt());
  });
  connect(d.Scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    // Without the block, the box would answer a scroll by calling GoToPage, which could snap the
    // view to the top of a page while the user is scrolling.
    const QSignalBlocker block(FImpl->PageBox);
    FImpl->PageBox->setValue(CurrentPage() + 1);
  });

  // Rebuilds what depends on the pages: counts, outline, zoom.
  const auto refresh = [this] {
    TImpl& d = *FImpl;
    d.View->Relayout();
    const int count = PageCount();
    // Page numbers in the box start at 1; a report without pages gets the range 0 to 0.
    d.PageBox->setRange(count > 0 ? 1 : 0, count);
    d.PageCountLabel->setText(QStringLiteral(" de %1 ").arg(count));
    d.Outline->clear();
    for (const TOutlineEntry& entry : Pages().Outline) {
      auto* item = new QTreeWidgetItem(d.Outline, {ToQString(entry.Text)});
      // The entry itself leads to its first page, and its children lead to each of its pages.
      if (!entry.Pages.empty()) item->setData(0, Qt::UserRole, entry.Pages.front());
      for (int page : entry.Pages) {
        auto* child = new QTreeWidgetItem(item, {QStringLiteral("Página %1").arg(page + 1)});
        child->setData(0, Qt::UserRole, page);
      }
    }
    d.Outline->expandAll();
  };
  // Kept so that ResetPages can run it again. It looks up the view through FImpl at each call, so
  // it also works after LoadFrom has put in a new one.
  d.Refresh = refresh;
  d.Refresh();
}

TPreviewWindow::~TPreviewWindow() = default;

const TPreparedReport& TPreviewWindow::Pages() const noexcept { return FImpl->Pages(); }
int TPreviewWindow::PageCount() const noexcept { return static_cast<int>(Pages().Pages.size()); }

int TPreviewWindow::CurrentPage() const {
  // Looks a gap below the top edge of the visible area, so the position that GoToPage sets counts
  // as the page it was asked for: page 1 at zoom 1 scrolls to 1074, and 1074 + 12 falls within
  // page 1.
  return FImpl->View->PageAt(FImpl->Scroll->verticalScrollBar()->value() + kGap);
}

void TPreviewWindow::GoToPage(int pInPage) {
  if (PageCount() == 0) return;
  const int page = std::clamp(pInPage, 0, PageCount() - 1);
  FImpl->Scroll->verticalScrollBar()->setValue(FImpl->View->PageTop(page) - kGap / 2);
  const QSignalBlocker block(FImpl->PageBox);
  // The scroll bar can't always bring a last, short stretch of pages to the top, so the box is set
  // to the page asked for instead of relying on the scroll position.
  FImpl->PageBox->setValue(page + 1);
}

void TPreviewWindow::SetZoomPercent(int pInPercent) {
  // The mode has to be set first, because ApplyZoom shows a percentage only in Percent mode.
  // Values are held between 10 and 800, so 5 becomes 10.
  FImpl->Mode = TZoomMode::Percent;
  ApplyZoom(std::clamp(pInPercent, 10, 800) / 100.0);
}

void TPreviewWindow::SetZoomMode(TZoomMode pMode) {
  // Going back to a fixed percentage keeps the present size, cut to a whole percent.
  if (pMode == TZoomMode::Percent) return SetZoomPercent(static_cast<int>(ZoomFactor() * 100));
  FImpl->Mode = pMode;
  FitZoom();
}

TZoomMode TPreviewWindow::ZoomMode() const noexcept { return FImpl->Mode; }
double TPreviewWindow::ZoomFactor() const noexcept { return FImpl->View->Zoom(); }

void TPreviewWindow::FitZoom() {
  const TImpl& d = *FImpl;
  if (d.Mode == TZoomMode::Percent) return;
  const QSize viewport = d.Scroll->viewport()->size();
  const double k = kScreenDpi / 25.4;
  // A visible width of 844 gives (844 - 24 - 4) / 816 = 1 for a page 215.9 mm wide. A height of
  // 552 gives (552 - 24) / 1056 = 0.5 for one 279.4 mm high, so a whole page is shown at 0.5. The
  // lower limit of 0.1 keeps the factor positive in a tiny window.
  const double byWidth = (viewport.width() - 2.0 * kGap - 4) / (Pages().PageWidth * k);
  const double byHeight = (viewport.height() - 2.0 * kGap) / (Pages().PageHeight * k);
  ApplyZoom(std::max(0.1, d.Mode == TZoomMode::PageWidth ? byWidth : std::min(byWidth, byHeight)));
}

void TPreviewWindow::ApplyZoom(double pDbZoom) {
  // Read before the zoom changes, because the same scroll position may mean another page
  // afterwards.
  const int page = CurrentPage();
  FImpl->View->SetZoom(pDbZoom);
  const QSignalBlocker block(FImpl->ZoomBox);
  if (FImpl->Mode == TZoomMode::Percent)
    FImpl->ZoomBox->setCurrentText(QStringLiteral("%1%").arg(static_cast<int>(pDbZoom * 100 + 0.5)));
  GoToPage(page);
}

void TPreviewWindow::resizeEvent(QResizeEvent* pEvent) {
  QMainWindow::resizeEvent(pEvent);
  // Has an effect only in the two fitted modes; a fixed percentage stays as it is.
  FitZoom();
}

// Searches each line on its own, without regard to case. A text that crosses from a normal to a
// bold run is found, since the runs are joined first; one broken over two lines is not. An empty
// text only clears the hits. Returns the number of hits and goes to the first.
int TPreviewWindow::Find(const QString& pStText) {
  TImpl& d = *FImpl;
  d.Hits.clear();
  d.Current = -1;
  if (!pStText.isEmpty()) {
    const TPreparedReport& pages = Pages();
    for (std::size_t p = 0; p < pages.Pages.size(); ++p)
      for (const TTextLine& line : pages.Pages[p].Lines) {
        const QString text = ToQString(line.PlainText());
        // Each search goes on after the last match, so hits don't overlap: "aa" is found twice in
        // "aaaa", at 0 and 2. The check for an empty text above matters here, as it would never
        // move forward.
        for (qsizetype at = text.indexOf(pStText, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(pStText, at + pStText.size(), Qt::CaseInsensitive)) {
          const double x0 = XAt(line, static_cast<int>(at));
          const double x1 = XAt(line, static_cast<int>(at + pStText.size()));
          d.Hits.push_back({static_cast<int>(p), x0, line.Top, x1 - x0, line.Height});
        }
      }
  }
  if (d.SearchBox->text() != pStText) d.SearchBox->setText(pStText);
  if (!d.Hits.empty()) {
    d.Current = 0;
    GoToPage(d.Hits.front().Page);
  }
  d.View->SetHits(&d.Hits, d.Current);
  return static_cast<int>(d.Hits.size());
}

bool TPreviewWindow::FindNext() {
  TImpl& d = *FImpl;
  if (d.Hits.empty()) return false;
  // Wraps from the last hit to the first: with 3 hits, 2 is followed by 0.
  d.Current = (d.Current + 1) % static_cast<int>(d.Hits.size());
  GoToPage(d.Hits[static_cast<std::size_t>(d.Current)].Page);
  d.View->SetHits(&d.Hits, d.Current);
  return true;
}

bool TPreviewWindow::FindPrevious() {
  TImpl& d = *FImpl;
  if (d.Hits.empty()) return false;
  const int count = static_cast<int>(d.Hits.size());
  // Adding the count keeps the value from going negative: with 3 hits, 0 goes back to 2.
  d.Current = (d.Current + count - 1) % count;
  GoToPage(d.Hits[static_cast<std::size_t>(d.Current)].Page);
  d.View->SetHits(&d.Hits, d.Current);
  return true;
}

const std::vector<TSearchHit>& TPreviewWindow::Hits() const noexcept { return FImpl->Hits; }
int TPreviewWindow::CurrentHit() const noexcept { return FImpl->Current; }

// The hits go first, because their page numbers and positions belong to the old pages. The view is
// then laid out for the new ones, fitted to the window and scrolled to the start.
void TPreviewWindow::ResetPages() {
  TImpl& d = *FImpl;
  d.Hits.clear();
  d.Current = -1;
  d.View->SetHits(nullptr, -1);
  d.Refresh();
  FitZoom();
  GoToPage(0);
}

void TPreviewWindow::ApplyPageSetup(const TPageSetup& pSetup) {
  TImpl& d = *FImpl;
  if (d.Report == nullptr) return;
  // The new setup is stored before the report is prepared, and ResetPages comes last so that it
  // sees the new pages.
  d.Report->Layout().Page = pSetup;
  d.Report->PrepareReport();
  ResetPages();
}

void TPreviewWindow::ExportTo(const std::filesystem::path& pPath) {
  // The empty text for the cancel button means that there is none, so an export runs to its end.
  // The dialog appears only if the work takes longer than about half a second.
  QProgressDialog progress(QStringLiteral("Exportando..."), QString(), 0, PageCount(), this);
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(500);
  ExportByExtension(Pages(), pPath, [&](int pDone, int) { progress.setValue(pDone); });
}

void TPreviewWindow::SaveTo(const std::filesystem::path& pPath) const { Pages().SaveToFile(pPath); }

void TPreviewWindow::LoadFrom(const std::filesystem::path& pPath) {
  TImpl& d = *FImpl;
  // Loads into a local first: if the file is bad, the exception leaves the window with the pages
  // it was showing.
  TPreparedReport loaded = TPreparedReport::LoadFromFile(pPath);
  d.Loaded = std::move(loaded);
  d.Report = nullptr;
  d.PageSetupAction->setEnabled(false);
  d.View->deleteLater();
  // Made after Loaded has been filled and bound to it, since the old view may still refer to the
  // report's pages.
  d.View = new TPageView(d.Loaded);
  d.Scroll->setWidget(d.View);
  ResetPages();
}

void TPreviewWindow::PrintTo(QPrinter& pPrinter) const {
  const TPreparedReport& pages = Pages();
  // Puts the origin at the corner of the paper instead of the printable area, so positions match
  // those of the PDF. The layout is set before painting begins, so that it holds from the first
  // page.
  pPrinter.setFullPage(true);
  pPrinter.setPageLayout(QPageLayout(
      QPageSize(QSizeF(pages.PageWidth, pages.PageHeight), QPageSize::Millimeter),
      QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
  pPrinter.setDocName(ToQString(pages.Title));
  QPainter painter;
  if (!painter.begin(&pPrinter))
    throw EInOutError("Error al imprimir el reporte: la impresora no está disponible");
  // The scale comes from the printer's own resolution: at 600 dots per inch a millimetre is about
  // 23.6 dots.
  TPagePainter painterOfPages(pPrinter.resolution());
  for (std::size_t p = 0; p < pages.Pages.size(); ++p) {
    // The first page is already there once painting has begun.
    if (p > 0) pPrinter.newPage();
    painterOfPages.Paint(painter, pages.Pages[p]);
  }
  painter.end();
}

void TPreviewWindow::Print() {
  if (QPrinterInfo::defaultPrinter().isNull()) {
    QMessageBox::warning(this, windowTitle(), QStringLiteral("No hay una impresora predeterminada."));
    return;
  }
  QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
  try {
    PrintTo(printer);
  } catch (const std::exception& e) {
    QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
  }
}

namespace {

// Ends the modal loop of ShowPreview when the window is hidden (closed).
class THideWatcher : public QObject {
 public:
  explicit THideWatcher(QEventLoop& pLoop) : FLoop(pLoop) {}
  bool eventFilter(QObject*, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::Hide) FLoop.quit();
    // False lets the window handle the event as usual; the watcher only listens.
    return false;
  }

 private:
  QEventLoop& FLoop;
};

}  // namespace

// Returns only after the window has been hidden, so pReport needs to live just as long as this
// call. The watcher and the loop are declared after the window and so are destroyed before it,
// which means that the window's own destruction no longer reaches them.
void ShowPreview(TReport& pReport, QWidget* pParent) {
  TPreviewWindow window(&pReport, pParent);
  window.setWindowFlag(Qt::Window);
  window.setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  THideWatcher watcher(loop);
  window.installEventFilter(&watcher);
  window.show();
  loop.exec();
}

void InstallPreviewViewer(QWidget* pParent) {
  // The installed viewer may outlive the parent. QPointer turns null when the widget is destroyed,
  // so the preview then opens without a parent.
  QPointer<QWidget> parent(pParent);
  SetReportViewer([parent](TReport& pReport) { ShowPreview(pReport, parent.data()); });
}

}  // namespace velora::report
