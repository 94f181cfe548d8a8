#pragma once

#include <QHeaderView>

#include <memory>

class QPainter;
class QPaintEvent;

namespace plovermist {

// The download list's column header in the updater's look: a flat grey-blue band, a
// three-dimensional frame around the band and around every item, 12-pixel item text. Every paint
// is composed on an off-screen surface and copied to the screen in one piece; the background is
// never erased on its own.
class CSkinHeaderCtrl : public QHeaderView {
public:
    explicit CSkinHeaderCtrl(QWidget* parent = nullptr);
    ~CSkinHeaderCtrl() override;

    // Draws one item: `item` is its logical index, `state` its owner-draw flags (pressed is
    // exactly gdi::ODS_SELECTED), `rcItem` its rectangle. During a paint it draws into the
    // off-screen surface; otherwise into `dc`.
    void DrawItem(int item, unsigned state, QPainter& dc, const QRect& rcItem) const;

    // Tall enough for the item font with a few pixels above and below it.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The header's own painting hands every visible item to DrawItem through here.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    // Holds the off-screen painter from the start of a paint until its copy to the screen;
    // null otherwise. Being non-null is what tells DrawItem that a paint is in progress.
    std::unique_ptr<QPainter> memoryDC;
};

}  // namespace plovermist
