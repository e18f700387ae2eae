#pragma once
// TBitBtn: a push button with a glyph. A two-state glyph is one image holding two frames side
// by side, the first shown while the button is enabled and the second while it is disabled.
//   auto* btn = new TBitBtn(parent, "&Errores");
//   btn->SetGlyph(TwoStateGlyph(TGlyphKind::Report), 2);
//   btn->SetOnClick([&] { BitBtnErroresClick(); });

#include <QPixmap>
#include <QPushButton>

#include <functional>
#include <string>

#include <velora/platform/api.h>

namespace velora {

class VELORA_API TBitBtn : public QPushButton {
 public:
  TBitBtn(QWidget* pParent, const std::string& pStCaption);

  // pNumGlyphs frames of equal width in pGlyph: enabled, then disabled.
  void SetGlyph(const QPixmap& pGlyph, int pNumGlyphs);
  int NumGlyphs() const noexcept { return FInNumGlyphs; }
  void SetOnClick(std::function<void()> pHandler) { FOnClick = std::move(pHandler); }

 private:
  int FInNumGlyphs = 0;
  std::function<void()> FOnClick;
};

// The glyphs of the suite's buttons, drawn here (two frames of 16 x 16: in colour, in grey).
enum class TGlyphKind { Accept, Query, Help, Cancel, Report, Refresh, Stop };
VELORA_API QPixmap TwoStateGlyph(TGlyphKind pKind);

}  // namespace velora
