/*
 * Paints the list's column header through an off-screen surface. paintEvent opens a painter on a
 * pixmap the size of the viewport, fills and frames the whole band, then runs QHeaderView's own
 * painting, which calls paintSection for each visible section. paintSection turns the pressed
 * state into a flag for DrawItem, which draws into that shared painter while it exists, so every
 * item lands in the pixmap before it is copied to the viewport in one piece.
 */
#include "window/CSkinHeaderCtrl.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionHeader>

#include "window/CSkinListAttribute.h"
#include "window/Gdi.h"

#include <algorithm>

namespace plovermist {

namespace {

constexpr gdi::ColorRef kFill = 0xD2C3BA;              // band and items
constexpr gdi::ColorRef kFrameTopLeft = 0x7D7D7D;      // grey
constexpr gdi::ColorRef kFrameBottomRight = 0x000000;  // black

// Vertical centring needs DT_SINGLELINE and DT_VCENTER together, and DT_END_ELLIPSIS makes
// gdi::DrawText elide text wider than the item.
constexpr unsigned kCommonFormat = gdi::DT_VCENTER | gdi::DT_WORDBREAK | gdi::DT_SINGLELINE |
                                   gdi::DT_EDITCONTROL | gdi::DT_END_ELLIPSIS;

// An item's text is read into a 64-byte buffer, terminator included.
constexpr std::size_t kItemTextBytes = 63;

unsigned TextFormatFor(Qt::Alignment alignment) {
    // Centre is tested before right, so an alignment holding both centres; left, justified or no
    // horizontal flag all draw left.
    if (alignment & Qt::AlignHCenter) {
        return gdi::DT_CENTER | kCommonFormat;
    }
    if (alignment & Qt::AlignRight) {
        return gdi::DT_RIGHT | kCommonFormat;
    }
    return gdi::DT_LEFT | kCommonFormat;
}

}  // namespace

CSkinHeaderCtrl::CSkinHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setFont(gdi::ItemFont());
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

CSkinHeaderCtrl::~CSkinHeaderCtrl() = default;

QSize CSkinHeaderCtrl::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(std::max(size.height(), QFontMetrics(gdi::ItemFont()).height() + 8));
    return size;
}

void CSkinHeaderCtrl::paintEvent(QPaintEvent* event) {
    QWidget* client = viewport();
    const QRect r = client->rect();
    const qreal ratio = client->devicePixelRatioF();
    // Sized in device pixels so it stays sharp on dense screens: a 496 x 20 viewport at ratio 2
    // gives a 992 x 40 pixmap.
    QPixmap surface(r.size() * ratio);
    surface.setDevicePixelRatio(ratio);

    // Set before the base painting runs, since DrawItem targets the surface only while this is
    // non-null.
    memoryDC = std::make_unique<QPainter>(&surface);
    memoryDC->setPen(gdi::ColorFromRef(CSkinListAttribute::Instance().headerTextColor));
    gdi::FillSolidRect(*memoryDC, r, kFill);
    gdi::Draw3dRect(*memoryDC, r, kFrameTopLeft, kFrameBottomRight);

    // The header's own painting walks the visible items and lands them in the surface.
    QHeaderView::paintEvent(event);

    // Ended before the copy so its drawing is in the pixmap, and reset so a later DrawItem outside
    // a paint falls back to the painter it is given.
    memoryDC->end();
    memoryDC.reset();
    QPainter screen(client);
    gdi::CopyPixels(screen, QPoint(0, 0), surface, surface.rect());
}

void CSkinHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    const unsigned state = (option.state & QStyle::State_Sunken) ? gdi::ODS_SELECTED : 0u;
    DrawItem(logicalIndex, state, *painter, rect);
}

void CSkinHeaderCtrl::DrawItem(int item, unsigned state, QPainter& dc, const QRect& rcItem) const {
    QPainter* target = memoryDC.get();
    if (target == nullptr) {
        target = &dc;
        target->setPen(gdi::ColorFromRef(CSkinListAttribute::Instance().headerTextColor));
    }

    QString text;
    Qt::Alignment alignment = defaultAlignment();
    if (const QAbstractItemModel* items = model()) {
        const QByteArray bytes =
            items->headerData(item, orientation(), Qt::DisplayRole).toString().toUtf8();
        text = gdi::DecodeCut(std::string_view(bytes.constData(), bytes.size()), kItemTextBytes);
        const QVariant itemAlignment =
            items->headerData(item, orientation(), Qt::TextAlignmentRole);
        if (itemAlignment.isValid()) {
            alignment = Qt::Alignment(itemAlignment.toInt());
        }
    }
    const bool pressed = state == gdi::ODS_SELECTED;

    QRect rc = rcItem;
    gdi::FillSolidRect(*target, rc, kFill);
    gdi::Draw3dRect(*target, rc, kFrameTopLeft, kFrameBottomRight);
    // Five-pixel margins keep the text off the frame; a pressed item's text moves one pixel right
    // and down while its frame stays put.
    rc.adjust(5, 0, -5, 0);
    const unsigned format = TextFormatFor(alignment);
    if (pressed) {
        rc.translate(1, 1);
    }

    target->save();
    target->setFont(gdi::ItemFont());
    gdi::DrawText(*target, rc, text, format);
    target->restore();
}

}  // namespace plovermist
