/*
 * Converts between 96-dpi pixels and screen pixels by one factor from the primary screen, and
 * makes anchored widgets follow their parent's size. SetAnchors puts an event filter on the
 * parent, and each resize recomputes the widget's geometry from the edge distances captured at
 * that call. The widget therefore needs its parent and its final bounds before it is anchored.
 */
#include <velora/framework/ui/ui_geometry.h>

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace velora {
namespace {

double Scale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen == nullptr ? 1.0 : screen->logicalDotsPerInch() / 96.0;
}

// Watches the parent of one anchored widget and moves or stretches the widget when the parent
// changes size. Owned by the widget, so it goes with it.
class TAnchorKeeper : public QObject {
 public:
  TAnchorKeeper(QWidget& pWidget, unsigned pAnchors)
      : QObject(&pWidget), FWidget(pWidget), FAnchors(pAnchors) {
    QWidget* parent = pWidget.parentWidget();
    // Parent 200 wide, widget at x 10 and 100 wide: right() is 109, so FRight is 91. When the
    // parent grows to 250, the right edge goes to 159, giving a width of 150 if stretched or x 60
    // if moved.
    FRight = parent->width() - pWidget.geometry().right();
    FBottom = parent->height() - pWidget.geometry().bottom();
    parent->installEventFilter(this);
  }

  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::Resize && pWatched == FWidget.parentWidget()) Follow();
    // False lets the parent handle its own resize as usual.
    return false;
  }

 private:
  void Follow() {
    const QWidget* parent = FWidget.parentWidget();
    QRect bounds = FWidget.geometry();
    if (FAnchors & kAkRight) {
      const int right = parent->width() - FRight;
      if (FAnchors & kAkLeft) {
        bounds.setRight(right);
      } else {
        bounds.moveRight(right);
      }
    }
    if (FAnchors & kAkBottom) {
      const int bottom = parent->height() - FBottom;
      if (FAnchors & kAkTop) {
        bounds.setBottom(bottom);
      } else {
        bounds.moveBottom(bottom);
      }
    }
    FWidget.setGeometry(bounds);
  }

  QWidget& FWidget;
  unsigned FAnchors;
  int FRight;
  int FBottom;
};

}  // namespace

// At 120 dpi the factor is 1.25: 11 becomes 13.75, rounded to 14, and UnscalePx(14) gives 11
// again.
int ScalePx(int pInPixels96) { return static_cast<int>(std::lround(pInPixels96 * Scale())); }

int UnscalePx(int pInPixels) { return static_cast<int>(std::lround(pInPixels / Scale())); }

void SetBounds(QWidget& pWidget, int pInLeft, int pInTop, int pInWidth, int pInHeight) {
  pWidget.setGeometry(ScalePx(pInLeft), ScalePx(pInTop), ScalePx(pInWidth), ScalePx(pInHeight));
}

QRect Bounds96(const QWidget& pWidget) {
  const QRect bounds = pWidget.geometry();
  return QRect(UnscalePx(bounds.x()), UnscalePx(bounds.y()), UnscalePx(bounds.width()),
               UnscalePx(bounds.height()));
}

void SetAnchors(QWidget& pWidget, unsigned pAnchors) {
  // The keeper's constructor dereferences the parent.
  if (pWidget.parentWidget() == nullptr) return;
  new TAnchorKeeper(pWidget, pAnchors);
}

}  // namespace velora
