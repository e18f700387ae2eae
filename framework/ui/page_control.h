#pragma once
// TPageControl and TTabSheet: pages with tabs that can be hidden and shown again in their place.
//   auto* pge = new TPageControl(parent);
//   auto* tbs = new TTabSheet(*pge, "Estadísticas del Proceso");
//   tbs->SetTabVisible(false);   // the tab goes, the page keeps its place
//   pge->SetActivePage(*other);

#include <QTabWidget>

#include <string>

#include <velora/platform/api.h>

namespace velora {

class TPageControl;

class VELORA_API TTabSheet : public QWidget {
 public:
  // Appends the page to pPageControl.
  TTabSheet(TPageControl& pPageControl, std::string pStCaption);

  const std::string& Caption() const noexcept { return FStCaption; }
  void SetCaption(std::string pStCaption);
  bool TabVisible() const;
  void SetTabVisible(bool pBoValue);
  int PageIndex() const;
  // The image of the tab, from the page control's images (none: -1).
  void SetImageIndex(int pInIndex);

 private:
  TPageControl& FPageControl;
  std::string FStCaption;
};

class VELORA_API TPageControl : public QTabWidget {
 public:
  explicit TPageControl(QWidget* pParent);

  TTabSheet* ActivePage() const;
  void SetActivePage(TTabSheet& pPage);
  // Images for the tabs, by index.
  void SetImages(QList<QIcon> pImages) { FImages = std::move(pImages); }
  const QList<QIcon>& Images() const noexcept { return FImages; }

 private:
  QList<QIcon> FImages;
};

}  // namespace velora
