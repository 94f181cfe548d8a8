/*
 * Shows download rows in a Qt tree view used as a flat list, keeping each cell's text as raw bytes
 * in a QStandardItemModel. Create builds the view, header, model and row delegate. InitColumns
 * must come after it, because columns are inserted only once the model exists. AddRow and
 * UpdateRowByName format each cell of a DownLoadRow in FormatCell's shared static buffer and store
 * a copy with SetCellText. Painting comes back through ListWindow, which calls EraseBackground for
 * the viewport and DrawItem for each row; DrawItem reads the stored texts again and draws the
 * fourth column as a bar.
 */
#include "window/CDownLoadListView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "window/CSkinHeaderCtrl.h"
#include "window/ColumnItem.h"
#include "window/Resources.h"

namespace plovermist {

namespace {

constexpr gdi::ColorRef kBackground = 0xFFF9E6;
constexpr gdi::ColorRef kTextColor = 0x0A0A0A;
constexpr gdi::ColorRef kFocusFill = 0xFFF9C8;
constexpr gdi::ColorRef kCellText = 0x000000;
constexpr gdi::ColorRef kBarFrame = 0x000000;

constexpr int kProgressBitmapId = 130;
constexpr int kProgressHeight = 12;

// Extended styles of the list, as far as they mean anything here.
constexpr unsigned kHeaderDragDrop = 0x0010;
constexpr unsigned kFullRowSelect = 0x0020;
constexpr unsigned kOneClickActivate = 0x0040;
constexpr unsigned kUnderlineHot = 0x0800;

// Cell texts are kept as the bytes the caller gave, so that names compare byte for byte.
constexpr int kCellBytesRole = Qt::UserRole;

// Room for 32 descriptors; the list uses the first four.
constexpr std::array<ColumnItem, CDownLoadListView::kMaxColumns> kColumnItems = {{
    {"文件名", 160, ColumnName},
    {"大小(KB)", 80, ColumnSize},
    {"当前状态", 80, ColumnStatus},
    {"进度", 160, ColumnProgress},
}};
constexpr int kUsedColumnItems = 4;

// Rows get the height the list's font needs, and never less than the bar's 13 pixels.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // Example: a font 13 pixels high gives rows of 17 pixels, while a 10-pixel font still gets
        // 16.
        return QSize(0, std::max(option.fontMetrics.height() + 4, 16));
    }
};

// The window of the list: a tree view without branches that hands every visible row to the
// owner's DrawItem with the row's focus and selection state.
class ListWindow : public QTreeView {
public:
    ListWindow(const CDownLoadListView& owner, QWidget* parent) : QTreeView(parent), owner(owner) {}

protected:
    // The painter is closed in its own scope before the base class paints, because only one
    // QPainter may be active on the viewport at a time.
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(viewport());
            owner.EraseBackground(painter);
        }
        QTreeView::paintEvent(event);
    }

    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override {
        unsigned state = 0;
        // Rows are top level, so the root index serves as the parent in the selection check.
        if (selectionModel() != nullptr && selectionModel()->isRowSelected(index.row(), {})) {
            state |= gdi::ODS_SELECTED;
        }
        // The focus flag needs both keyboard focus on the view and the current row. DrawItem fills
        // such a row with kFocusFill, while selection alone changes nothing it draws.
        if (hasFocus() && currentIndex().row() == index.row()) {
            state |= gdi::ODS_FOCUS;
        }
        owner.DrawItem(index.row(), state, *painter, option.rect);
    }

    // Left empty so that no expand markers or branch lines are drawn beside rows.
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}

private:
    const CDownLoadListView& owner;
};

}  // namespace

char CDownLoadListView::cellTextBuffer[kCellTextSize];

CDownLoadListView::CDownLoadListView() = default;

CDownLoadListView::~CDownLoadListView() {
    // QPointer becomes null once the parent has destroyed the window, and deleting null does
    // nothing, so the window is deleted here only while it still exists.
    delete window.data();
}

bool CDownLoadListView::Create(QWidget* parent) {
    if (window) {
        return false;
    }
    auto* view = new ListWindow(*this, parent);
    auto* header = new CSkinHeaderCtrl(view);
    view->setHeader(header);
    // The model and delegate take the view as their parent and are deleted with it.
    view->setModel(new QStandardItemModel(view));
    view->setItemDelegate(new RowDelegate(view));
    view->setFont(gdi::DialogFont());
    view->setFrameShape(QFrame::NoFrame);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setIndentation(0);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The viewport does not fill itself; EraseBackground paints it in paintEvent, and the opaque
    // flag tells Qt that no earlier fill is needed.
    view->viewport()->setAutoFillBackground(false);
    view->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    header->setStretchLastSection(false);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Both pointers are set before SetExtendedStyle, which does nothing without a window.
    window = view;
    headerCtrl = header;
    SetExtendedStyle(kHeaderDragDrop | kFullRowSelect | kOneClickActivate | kUnderlineHot);
    return true;
}

QTreeView* CDownLoadListView::Window() const {
    return window.data();
}

CSkinHeaderCtrl* CDownLoadListView::HeaderCtrl() const {
    return headerCtrl.data();
}

QStandardItemModel* CDownLoadListView::Cells() const {
    // The cast relies on the QStandardItemModel that Create installs.
    return window ? static_cast<QStandardItemModel*>(window->model()) : nullptr;
}

void CDownLoadListView::SetExtendedStyle(unsigned style) {
    if (!window) {
        return;
    }
    // One-click activation and hot underlining have no visible effect on rows drawn here.
    window->setSelectionBehavior((style & kFullRowSelect) ? QAbstractItemView::SelectRows
                                                          : QAbstractItemView::SelectItems);
    // Example: style 0x0030 gives row selection and movable header sections; 0x0020 alone, as
    // InitColumns passes, makes the sections fixed again.
    if (headerCtrl) {
        headerCtrl->setSectionsMovable((style & kHeaderDragDrop) != 0);
    }
}

bool CDownLoadListView::InitColumns() {
    progressBitmap = LoadBitmapResource(kProgressBitmapId);
    SetExtendedStyle(kFullRowSelect);
    backgroundColor = kBackground;
    if (window) {
        QPalette palette = window->palette();
        palette.setColor(QPalette::Base, gdi::ColorFromRef(kBackground));
        palette.setColor(QPalette::Text, gdi::ColorFromRef(kTextColor));
        window->setPalette(palette);
    }
    columnCount = 0;
    for (int i = 0; i < kUsedColumnItems; ++i) {
        const ColumnItem& item = kColumnItems[i];
        // The kind and the count advance even without a model, so a list with no window still
        // reports four columns.
        columnKinds[columnCount] = item.kind;
        if (QStandardItemModel* cells = Cells()) {
            cells->insertColumn(columnCount);
            cells->setHeaderData(columnCount, Qt::Horizontal, QString::fromUtf8(item.title));
            cells->setHeaderData(columnCount, Qt::Horizontal, int(Qt::AlignLeft | Qt::AlignVCenter),
                                 Qt::TextAlignmentRole);
            // The widths come from the descriptors, for example 160 pixels for the name column.
            headerCtrl->resizeSection(columnCount, item.width);
        }
        ++columnCount;
    }
    return true;
}

bool CDownLoadListView::AddRow(const DownLoadRow& row) {
    QStandardItemModel* cells = Cells();
    if (cells == nullptr) {
        return false;
    }
    if (columnCount == 0) {
        return true;
    }
    const int item = cells->rowCount();
    if (!cells->insertRow(item)) {
        return true;  // not reported, as with any failed insertion
    }
    // Each FormatCell result is stored before the next call, since every call rewrites the same
    // buffer.
    for (std::uint16_t i = 0; i < columnCount; ++i) {
        SetCellText(item, i, FormatCell(row, i));
    }
    return true;
}

bool CDownLoadListView::UpdateRowByName(const DownLoadRow& row) {
    if (!window) {
        return false;
    }
    // strnlen stops at the array's end, so a name that fills the whole field without a zero still
    // gets a length.
    const std::string_view name(row.name, strnlen(row.name, sizeof row.name));
    if (name.empty()) {
        return false;
    }
    for (int i = 0; i < RowCount(); ++i) {
        // Only the first match is rewritten; later rows with the same name keep their cells.
        if (CellText(i, 0) == name) {
            SetRowCells(i, row);
            return true;
        }
    }
    return false;
}

void CDownLoadListView::SetRowCells(int item, const DownLoadRow& row) {
    for (std::uint16_t i = 0; i < columnCount; ++i) {
        SetCellText(item, i, FormatCell(row, i));
    }
}

const char* CDownLoadListView::FormatCell(const DownLoadRow& row, std::uint16_t column) const {
    // Columns at or past kMaxColumns take a kind that no case matches, so their text is empty.
    const ColumnKind kind = column < kMaxColumns ? columnKinds[column] : ColumnKind(0xFFFF);
    switch (kind) {
        case ColumnName:
            std::snprintf(cellTextBuffer, sizeof cellTextBuffer, "%.*s",
                          static_cast<int>(strnlen(row.name, sizeof row.name)), row.name);
            break;
        case ColumnSize:
            std::snprintf(cellTextBuffer, sizeof cellTextBuffer, "%" PRIu32, row.sizeKB);
            break;
        // The checks run in order: doneKB of 0 wins even when sizeKB is 0, and a row counts as
        // finished only when doneKB equals sizeKB exactly.
        case ColumnStatus: {
            const char* state = "下载中..";
            if (row.doneKB == 0) {
                state = "正在连接";
            } else if (row.doneKB == row.sizeKB) {
                state = "下载完成";
            }
            std::snprintf(cellTextBuffer, sizeof cellTextBuffer, "%s", state);
            break;
        }
        case ColumnProgress: {
            // The product wraps in 32 bits, as the bar width always has.
            const std::uint32_t width =
                row.sizeKB == 0 ? 0u : static_cast<std::uint32_t>(row.doneKB * 150u) / row.sizeKB;
            std::snprintf(cellTextBuffer, sizeof cellTextBuffer, "%" PRIu32, width);
            break;
        }
        default:
            cellTextBuffer[0] = '\0';
            break;
    }
    return cellTextBuffer;
}

int CDownLoadListView::RowCount() const {
    const QStandardItemModel* cells = Cells();
    return cells ? cells->rowCount() : 0;
}

std::string CDownLoadListView::CellText(int item, int column) const {
    const QStandardItemModel* cells = Cells();
    if (cells == nullptr) {
        return {};
    }
    // A cell outside the model yields an invalid index whose data is empty, and that becomes an
    // empty string.
    const QByteArray bytes = cells->index(item, column).data(kCellBytesRole).toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void CDownLoadListView::SetCellText(int item, int column, const char* text) {
    if (QStandardItemModel* cells = Cells()) {
        // The bytes up to the first zero are copied and stored unconverted, so CellText returns
        // exactly what was given.
        cells->setData(cells->index(item, column), QByteArray(text), kCellBytesRole);
    }
}

void CDownLoadListView::DrawItem(int item, unsigned state, QPainter& dc,
                                 const QRect& rcItem) const {
    if (!window || !headerCtrl) {
        return;
    }
    const gdi::ColorRef fill = (state & gdi::ODS_FOCUS) ? kFocusFill : backgroundColor;
    // Saving and restoring keeps this row's font and pen from carrying over to whatever the
    // painter draws next.
    dc.save();
    dc.setFont(window->font());
    dc.setPen(gdi::ColorFromRef(kCellText));
    // Cells follow the header's sections, not columnCount; sections past the fourth are only
    // filled with the row colour.
    const int columns = headerCtrl->count();
    for (int i = 0; i < columns; ++i) {
        const QRect cell(headerCtrl->sectionViewportPosition(i), rcItem.top(),
                         headerCtrl->sectionSize(i), rcItem.height());
        gdi::FillSolidRect(dc, cell, fill);
        if (i > 3) {
            continue;
        }
        const std::string text = CellText(item, i);
        if (i == 3) {
            DrawProgress(dc, cell, text);
            continue;
        }
        // The name is left-aligned, while size and state are centred; all of them end in an
        // ellipsis when too wide.
        const unsigned format =
            i == 0 ? gdi::DT_END_ELLIPSIS : gdi::DT_END_ELLIPSIS | gdi::DT_CENTER;
        gdi::DrawText(dc, cell, gdi::DecodeCut(text, kDrawnTextBytes), format);
    }
    dc.restore();
}

void CDownLoadListView::DrawProgress(QPainter& dc, const QRect& cell,
                                     const std::string& text) const {
    // The number is parsed in 64 bits and its low 32 bits are the width. What lies past the
    // picture's 150 columns would spill over the frame into the next column, so the bar stops at
    // the frame's right line: an overfull bar looks full.
    const std::uint32_t value = static_cast<std::uint32_t>(std::strtoll(text.c_str(), nullptr, 10));
    // Example: "37" draws 37 picture columns, and "200" stops at 150.
    const int width = static_cast<int>(std::min<std::uint32_t>(value, kProgressWidth));
    const int left = cell.left();
    const int top = cell.top();
    // The frame is two pixels wider than the picture's 150 columns and the bar starts one pixel
    // inside it, so a full bar ends just before the frame's right line.
    gdi::Draw3dRect(dc, QRect(left + 1, top + 1, 152, kProgressHeight), kBarFrame, kBarFrame);
    gdi::CopyPixels(dc, QPoint(left + 2, top + 1), progressBitmap,
                    QRect(0, 0, width, kProgressHeight));
}

void CDownLoadListView::EraseBackground(QPainter& dc) const {
    if (!window || !headerCtrl) {
        return;
    }
    // The header sits above the viewport, so the whole viewport is the area below the header.
    gdi::FillSolidRect(dc, window->viewport()->rect(), backgroundColor);
}

}  // namespace plovermist
