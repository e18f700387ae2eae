/*
 * Keeps the caption as the suite's text and hands Qt a converted copy. Changing the caption or the
 * alignment refits the label.
 */
#include <velora/framework/ui/label.h>

#include <velora/framework/ui/ui_text.h>

namespace velora {

TLabel::TLabel(QWidget* pParent, const std::string& pStCaption, bool pBoBold) : QLabel(pParent) {
  setFont(SuiteFont(11, pBoBold));
  setTextFormat(Qt::PlainText);
  SetCaption(pStCaption);
}

void TLabel::SetCaption(std::string pStCaption) {
  FStCaption = std::move(pStCaption);
  setText(LinesToQt(FStCaption));
  Fit();
}

void TLabel::SetAlignRight(bool pBoValue) {
  FBoRight = pBoValue;
  setAlignment(pBoValue ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter));
  Fit();
}

// Labels size themselves to their text, as the suite's auto-sized labels do.
void TLabel::Fit() {
  const QSize hint = sizeHint();
  QRect bounds = geometry();
  // The edge is read before the width changes: a label at 100, 50 wide, that needs 80 moves to 70.
  if (FBoRight) {
    const int right = bounds.right();
    bounds.setWidth(hint.width());
    bounds.moveRight(right);
  } else {
    bounds.setWidth(hint.width());
  }
  bounds.setHeight(hint.height());
  setGeometry(bounds);
}

}  // namespace velora
