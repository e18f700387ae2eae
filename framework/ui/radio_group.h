#pragma once
// TRadioGroup: a captioned group of radio buttons in columns, one of them chosen (ItemIndex,
// -1 none). OnClick runs when the user picks an item, after ItemIndex has changed.
//   auto* rdg = new TRadioGroup(parent, "Crear", {"Socio de Negocio", "Empleado"}, 2);
//   rdg->SetOnClick([&] { rdgTipCreaClick(); });

#include <QGroupBox>

#include <functional>
#include <string>
#include <vector>

#include <velora/platform/api.h>

class QButtonGroup;
class QRadioButton;

namespace velora {

class VELORA_API TRadioGroup : public QGroupBox {
 public:
  TRadioGroup(QWidget* pParent, const std::string& pStCaption, std::vector<std::string> pItems,
              int pInColumns);

  int ItemIndex() const noexcept { return FInItemIndex; }
  // Setting it in code does not run OnClick.
  void SetItemIndex(int pInIndex);
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  const std::string& Item(int pInIndex) const { return FItems.at(pInIndex); }
  QRadioButton* Button(int pInIndex) const;
  void SetOnClick(std::function<void()> pHandler) { FOnClick = std::move(pHandler); }

 private:
  std::vector<std::string> FItems;
  QButtonGroup* FGroup;
  int FInItemIndex = -1;
  std::function<void()> FOnClick;
};

}  // namespace velora
