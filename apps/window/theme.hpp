#pragma once
// The window's look: the logo mark, caption type and the error colour. Colours and faces come
// from the system palette and font; the header uses the palette's accent (highlight).
// GUI thread only.
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>

namespace orvel::theme {

inline constexpr const char* wordMark = "ORVEL";
inline constexpr const char* tagline = "This desk, anywhere.";
inline constexpr int taglinePoints = 30;

// The logo mark drawn from its SVG at this size in device-independent pixels.
QPixmap logo(int size, qreal devicePixelRatio = 1.0);
// The logo at the sizes a window frame and a tray ask for.
QIcon logoIcon();
// Secondary text under a row: plain text (never read as markup), smaller, word-wrapped, in the
// palette's placeholder colour.
QLabel* caption(const QString& text, QWidget* parent);
// Red caption type for errors, selectable so it can be copied.
QLabel* errorCaption(QWidget* parent);

}  // namespace orvel::theme
