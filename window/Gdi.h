#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

class QPainter;

// The few drawing operations the window's controls are written against, on top of QPainter.
// Rectangles are QRect values read as left, top, width and height; every pixel drawn lies inside.
namespace plovermist::gdi {

// A colour as 0x00BBGGRR: red in the lowest byte.
using ColorRef = std::uint32_t;

// Text format flags. Text is always laid out on one line.
inline constexpr unsigned DT_LEFT = 0x0000;
inline constexpr unsigned DT_CENTER = 0x0001;
inline constexpr unsigned DT_RIGHT = 0x0002;
inline constexpr unsigned DT_VCENTER = 0x0004;  // only with DT_SINGLELINE; top otherwise
inline constexpr unsigned DT_WORDBREAK = 0x0010;
inline constexpr unsigned DT_SINGLELINE = 0x0020;
inline constexpr unsigned DT_EDITCONTROL = 0x2000;
inline constexpr unsigned DT_END_ELLIPSIS = 0x8000;  // cut with an ellipsis when too wide

// Owner-draw state flags handed to the controls' DrawItem.
inline constexpr unsigned ODS_SELECTED = 0x0001;
inline constexpr unsigned ODS_FOCUS = 0x0010;

QColor ColorFromRef(ColorRef color);

// Fills the rectangle with one colour, replacing what was there.
void FillSolidRect(QPainter& painter, const QRect& rect, ColorRef color);

// One-pixel lines along the inside of the rectangle: top and left in `topLeft`, right and bottom
// in `bottomRight`. The top-right and bottom-left corner pixels belong to `bottomRight`.
void Draw3dRect(QPainter& painter, const QRect& rect, ColorRef topLeft, ColorRef bottomRight);

// Copies `sourceRect` of `source` to `destination`, replacing the pixels there (no blending).
void CopyPixels(QPainter& painter, QPoint destination, const QPixmap& source,
                const QRect& sourceRect);

// Draws `text` in the painter's pen colour and font, clipped to `rect`, as `format` says.
void DrawText(QPainter& painter, const QRect& rect, const QString& text, unsigned format);

// Decodes at most `maxBytes` bytes of UTF-8 text, never ending inside a multi-byte character.
QString DecodeCut(std::string_view text, std::size_t maxBytes);

// The skinned header's item font: "宋体", 12 pixels, normal weight, with CJK substitutes.
QFont ItemFont();

// The window's own text font (the dialog font): 12 pixels, with CJK substitutes.
QFont DialogFont();

}  // namespace plovermist::gdi
