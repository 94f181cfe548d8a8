/*
 * Win32 GDI-style drawing helpers on top of QPainter for the window code. Colours arrive as a
 * ColorRef with red in the lowest byte; fills, frames and pixel copies switch to Source
 * composition so they replace pixels rather than blend, then restore the painter's mode. Text
 * drawing maps the DT_ format flags to Qt alignment, and DecodeCut trims UTF-8 to a byte limit
 * without splitting a character.
 */
#include "window/Gdi.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

namespace plovermist::gdi {

namespace {

// Fallbacks present on our Debian machines (fonts-wqy-zenhei); the "Sharp" face carries
// hand-tuned bitmaps for small sizes, which keeps 12-pixel Chinese text crisp.
QStringList WithCjkSubstitutes(QStringList families) {
    families << "WenQuanYi Zen Hei Sharp"
             << "WenQuanYi Zen Hei"
             << "Noto Sans CJK SC";
    return families;
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

QColor ColorFromRef(ColorRef color) {
    // Red is the low byte: 0xD2C3BA gives red 0xBA, green 0xC3, blue 0xD2.
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

void FillSolidRect(QPainter& painter, const QRect& rect, ColorRef color) {
    if (rect.width() <= 0 || rect.height() <= 0) {
        return;
    }
    const auto mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, ColorFromRef(color));
    painter.setCompositionMode(mode);
}

void Draw3dRect(QPainter& painter, const QRect& rect, ColorRef topLeft, ColorRef bottomRight) {
    const int x = rect.x();
    const int y = rect.y();
    const int w = rect.width();
    const int h = rect.height();
    // Top and left edges stop one pixel short, so the top-right and bottom-left corners take the
    // bottomRight colour; edges of zero length are skipped by FillSolidRect.
    FillSolidRect(painter, QRect(x, y, w - 1, 1), topLeft);
    FillSolidRect(painter, QRect(x, y, 1, h - 1), topLeft);
    FillSolidRect(painter, QRect(x + w - 1, y, 1, h), bottomRight);
    FillSolidRect(painter, QRect(x, y + h - 1, w, 1), bottomRight);
}

void CopyPixels(QPainter& painter, QPoint destination, const QPixmap& source,
                const QRect& sourceRect) {
    const QRect part = sourceRect & source.rect();
    if (part.isEmpty()) {
        return;
    }
    const auto mode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Shifts the destination by as much as clipping moved the corner: a source rectangle at x = -2
    // clips to x = 0 and draws two pixels right of destination.
    painter.drawPixmap(destination + (part.topLeft() - sourceRect.topLeft()), source, part);
    painter.setCompositionMode(mode);
}

void DrawText(QPainter& painter, const QRect& rect, const QString& text, unsigned format) {
    int flags = Qt::TextSingleLine;
    if (format & DT_CENTER) {
        flags |= Qt::AlignHCenter;
    } else if (format & DT_RIGHT) {
        flags |= Qt::AlignRight;
    } else {
        flags |= Qt::AlignLeft;
    }
    flags |= ((format & DT_SINGLELINE) && (format & DT_VCENTER)) ? Qt::AlignVCenter : Qt::AlignTop;

    // Elided with the painter's current font, so callers set the font before calling.
    const QString shown = (format & DT_END_ELLIPSIS)
                              ? painter.fontMetrics().elidedText(text, Qt::ElideRight, rect.width())
                              : text;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawText(rect, flags, shown);
    painter.restore();
}

QString DecodeCut(std::string_view text, std::size_t maxBytes) {
    std::size_t length = text.size();
    if (length > maxBytes) {
        // Cut before the character that does not fit whole.
        length = maxBytes;
        // Steps back while the cut would fall inside a character: with a three-byte character at
        // bytes 62 to 64 and a limit of 63, length drops to 62, leaving the whole character out.
        while (length > 0 && IsContinuationByte(text[length])) {
            --length;
        }
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(length));
}

QFont ItemFont() {
    QFont font;
    font.setFamilies(WithCjkSubstitutes({QString::fromUtf8("宋体"), "SimSun", "NSimSun"}));
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

QFont DialogFont() {
    QFont font;
    font.setFamilies(WithCjkSubstitutes({"MS Shell Dlg 2", "Tahoma"}));
    font.setPixelSize(12);
    return font;
}

}  // namespace plovermist::gdi
