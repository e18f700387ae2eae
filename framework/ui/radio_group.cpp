/*
 * Lays out radio buttons in a grid and gives each its item index as its id in the button group, so
 * a clicked id is stored directly as the chosen index.
 */
#include <velora/framework/ui/radio_group.h>

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

#include <velora/framework/ui/ui_text.h>

namespace velora {

TRadioGroup::TRadioGroup(QWidget* pParent, const std::string& pStCaption,
                         std::vector<std::string> pItems, int pInColumns)
    : QGroupBox(ToQString(pStCaption), pParent),
      FItems(std::move(pItems)),
      FGroup(new QButtonGroup(this)) {
  setFont(SuiteFont());
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(8, 2, 8, 2);
  const int columns = pInColumns < 1 ? 1 : pInColumns;
  // Rounded up: 5 items in 2 columns give 3 rows, so items 0 to 2 go in column 0 and items 3 and 4
  // in column 1.
  const int rows = (Count() + columns - 1) / columns;
  for (int i = 0; i < Count(); ++i) {
    auto* button = new QRadioButton(ToQString(FItems[i]), this);
    FGroup->addButton(button, i);
    // Items fill the first column first, then the next.
    layout->addWidget(button, i % rows, i / rows);
  }
  // idClicked comes from clicks, not from setChecked, so SetItemIndex does not reach the handler.
  connect(FGroup, &QButtonGroup::idClicked, this, [this](int pInId) {
    FInItemIndex = pInId;
    if (FOnClick) FOnClick();
  });
}

void TRadioGroup::SetItemIndex(int pInIndex) {
  if (pInIndex < 0 || pInIndex >= Count()) {
    FInItemIndex = -1;
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
    // clearing.
    FGroup->setExclusive(false);
    for (QAbstractButton* button : FGroup->buttons()) button->setChecked(false);
    FGroup->setExclusive(true);
    return;
  }
  FInItemIndex = pInIndex;
  FGroup->button(pInIndex)->setChecked(true);
}

QRadioButton* TRadioGroup::Button(int pInIndex) const {
  return static_cast<QRadioButton*>(FGroup->button(pInIndex));
}

}  // namespace velora
