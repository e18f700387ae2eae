#pragma once
// Geometry of the suite's forms: positions and sizes are written in pixels at 96 dpi and scaled
// to the screen's logical dpi (1:1 on a 96-dpi screen and offscreen). Anchors keep a control's
// distance to its parent's right or bottom edge when the parent is resized, as the suite's
// forms do.
//   SetBounds(*GgePorProc, 16, 72, 537, 14);
//   SetAnchors(*GgePorProc, kAkLeft | kAkTop | kAkRight);

#include <QRect>

#include <velora/platform/api.h>

class QWidget;

namespace velora {

// Pixels at 96 dpi on this screen, rounded to the nearest pixel.
VELORA_API int ScalePx(int pInPixels96);
// The reverse of ScalePx, for reading a geometry back in the form's own units.
VELORA_API int UnscalePx(int pInPixels);
VELORA_API void SetBounds(QWidget& pWidget, int pInLeft, int pInTop, int pInWidth, int pInHeight);
// The widget's geometry in its parent, in pixels at 96 dpi.
VELORA_API QRect Bounds96(const QWidget& pWidget);

enum TAnchor : unsigned { kAkLeft = 1, kAkTop = 2, kAkRight = 4, kAkBottom = 8 };
// Keeps the widget's distances to the parent's edges that the anchors name, from its geometry
// now: left and right stretch it, right alone moves it. Left and top alone is the default
// and needs no call.
VELORA_API void SetAnchors(QWidget& pWidget, unsigned pAnchors);

}  // namespace velora
