/*
 * Adds captions, images and visibility to Qt's tabs. Each sheet finds its tab by asking for its
 * index at the time of the call.
 */
#include <velora/framework/ui/page_control.h>

#include <velora/framework/ui/ui_text.h>

namespace velora {

TTabSheet::TTabSheet(TPageControl& pPageControl, std::string pStCaption)
    : QWidget(&pPageControl), FPageControl(pPageControl), FStCaption(std::move(pStCaption)) {
  // addTab moves the sheet into the tab widget's inner stack, so parentWidget() is no longer the
  // page control; FPageControl keeps the way back.
  pPageControl.addTab(this, ToQString(FStCaption));
}

void TTabSheet::SetCaption(std::string pStCaption) {
  FStCaption = std::move(pStCaption);
  FPageControl.setTabText(PageIndex(), ToQString(FStCaption));
}

bool TTabSheet::TabVisible() const { return FPageControl.isTabVisible(PageIndex()); }

void TTabSheet::SetTabVisible(bool pBoValue) { FPageControl.setTabVisible(PageIndex(), pBoValue); }

int TTabSheet::PageIndex() const { return FPageControl.indexOf(this); }

void TTabSheet::SetImageIndex(int pInIndex) {
  const QList<QIcon>& images = FPageControl.Images();
  FPageControl.setTabIcon(PageIndex(),
                          pInIndex >= 0 && pInIndex < images.size() ? images[pInIndex] : QIcon());
}

TPageControl::TPageControl(QWidget* pParent) : QTabWidget(pParent) { setFont(SuiteFont()); }

// The cast requires every page to be a TTabSheet; without pages the result is null.
TTabSheet* TPageControl::ActivePage() const { return static_cast<TTabSheet*>(currentWidget()); }

void TPageControl::SetActivePage(TTabSheet& pPage) { setCurrentWidget(&pPage); }

}  // namespace velora
