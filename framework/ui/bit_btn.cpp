/*
 * Provides a push button with a click handler and paints the glyph images for it. TwoStateGlyph
 * draws the same shape twice in one pixmap, in colour and in grey, and SetGlyph cuts such a strip
 * into the icon's normal and disabled pictures. From there Qt picks the picture by the button's
 * enabled state.
 */
#include <velora/framework/ui/bit_btn.h>

#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <velora/framework/ui/ui_text.h>

namespace velora {

TBitBtn::TBitBtn(QWidget* pParent, const std::string& pStCaption)
    : QPushButton(ToQString(pStCaption), pParent) {
  setFont(SuiteFont());
  // The handler is looked up at each click, so it may be set or replaced after construction;
  // without one a click does nothing.
  connect(this, &QPushButton::clicked, this, [this] {
    if (FOnClick) FOnClick();
  });
}

void TBitBtn::SetGlyph(const QPixmap& pGlyph, int pNumGlyphs) {
  // At least one frame, which also keeps the division below from dividing by zero. A strip 32 wide
  // with 2 frames gives frames of 16; frames after the second are not used.
  FInNumGlyphs = pNumGlyphs < 1 ? 1 : pNumGlyphs;
  const int width = pGlyph.width() / FInNumGlyphs;
  QIcon icon;
  icon.addPixmap(pGlyph.copy(0, 0, width, pGlyph.height()), QIcon::Normal);
  if (FInNumGlyphs > 1) {
    icon.addPixmap(pGlyph.copy(width, 0, width, pGlyph.height()), QIcon::Disabled);
  }
  setIcon(icon);
  setIconSize(QSize(width, pGlyph.height()));
}

namespace {

void DrawGlyph(QPainter& pPainter, TGlyphKind pKind, const QColor& pColor) {
  pPainter.setRenderHint(QPainter::Antialiasing);
  QPen pen(pColor, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  pPainter.setPen(pen);
  switch (pKind) {
    case TGlyphKind::Accept:
      pPainter.drawPolyline(QPolygonF({{2, 8.5}, {6, 12.5}, {14, 3.5}}));
      break;
    case TGlyphKind::Query:
      pPainter.drawEllipse(QRectF(2, 2, 8, 8));
      pPainter.drawLine(QPointF(9, 9), QPointF(14, 14));
      break;
    case TGlyphKind::Help:
      // Qt measures arcs in sixteenths of a degree, positive counter-clockwise. This one starts at
      // the left and runs 270 degrees clockwise to the bottom, (8, 8.5), where the stem begins.
      pPainter.drawArc(QRectF(4, 1.5, 8, 7), 180 * 16, -270 * 16);
      pPainter.drawLine(QPointF(8, 8.5), QPointF(8, 10.5));
      pPainter.drawPoint(QPointF(8, 14));
      break;
    case TGlyphKind::Cancel:
    case TGlyphKind::Stop:
      pPainter.drawLine(QPointF(3, 3), QPointF(13, 13));
      pPainter.drawLine(QPointF(13, 3), QPointF(3, 13));
      break;
    case TGlyphKind::Report:
      pPainter.drawRect(QRectF(3, 1.5, 10, 13));
      pPainter.drawLine(QPointF(5.5, 5), QPointF(10.5, 5));
      pPainter.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
      pPainter.drawLine(QPointF(5.5, 11), QPointF(8.5, 11));
      break;
    case TGlyphKind::Refresh: {
      pPainter.drawArc(QRectF(2.5, 2.5, 11, 11), 30 * 16, 300 * 16);
      QPainterPath head;
      head.moveTo(13.5, 1.5);
      head.lineTo(13.5, 6.5);
      head.lineTo(8.5, 6.5);
      pPainter.drawPath(head);
      break;
    }
  }
}

QColor GlyphColor(TGlyphKind pKind) {
  switch (pKind) {
    case TGlyphKind::Accept: return QColor(0, 128, 0);
    case TGlyphKind::Cancel:
    case TGlyphKind::Stop: return QColor(192, 0, 0);
    case TGlyphKind::Report: return QColor(128, 0, 0);
    default: return QColor(0, 0, 128);
  }
}

}  // namespace

QPixmap TwoStateGlyph(TGlyphKind pKind) {
  QPixmap glyph(32, 16);
  glyph.fill(Qt::transparent);
  QPainter painter(&glyph);
  DrawGlyph(painter, pKind, GlyphColor(pKind));
  // Moves the origin one frame to the right, so the same 0 to 16 coordinates fill the second
  // frame.
  painter.translate(16, 0);
  DrawGlyph(painter, pKind, QColor(128, 128, 128));
  return glyph;
}

}  // namespace velora
