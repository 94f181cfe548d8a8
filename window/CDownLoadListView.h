#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRect>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "window/ColumnKind.h"
#include "window/DownLoadRow.h"
#include "window/Gdi.h"

class QPainter;
class QStandardItemModel;
class QTreeView;
class QWidget;

namespace plovermist {

class CSkinHeaderCtrl;

// The list of downloads: one row per requested file, with the columns file name, size in KB,
// state and progress. The list holds only the texts of its cells (UTF-8 bytes); the progress bar
// is drawn from the number stored as the text of the fourth cell. Every row is drawn by DrawItem.
//
// The object and its window are separate, as a control object and the control it is bound to:
// the object exists from construction, the window from Create until the object or the window's
// parent is destroyed. "No window" means the object has no live window: AddRow and
// UpdateRowByName then answer false and change nothing.
//
// User-interface thread only; FormatCell's buffer is shared by every list.
class CDownLoadListView {
public:
    static constexpr std::size_t kMaxColumns = 32;
    static constexpr std::size_t kCellTextSize = 512;
    static constexpr std::size_t kDrawnTextBytes = 127;  // a cell is drawn from this much text
    static constexpr int kProgressWidth = 150;           // columns of the progress picture

    CDownLoadListView();
    ~CDownLoadListView();
    CDownLoadListView(const CDownLoadListView&) = delete;
    CDownLoadListView& operator=(const CDownLoadListView&) = delete;

    // Makes the list's window as a child of `parent` and binds the skinned header to it. False,
    // changing nothing, when the list already has a window.
    bool Create(QWidget* parent);

    // The list's window; null while there is none. The caller places it.
    QTreeView* Window() const;
    // The header bound to the window; null while there is none.
    CSkinHeaderCtrl* HeaderCtrl() const;

    // Loads the progress picture, sets the colours and makes the four columns. Always true.
    bool InitColumns();
    // Appends a row with the record's cells. False without a window; true otherwise, also when
    // no column exists (then no row is added).
    bool AddRow(const DownLoadRow& row);
    // Rewrites the first row whose name cell equals the record's name byte for byte (an empty
    // name never matches). True when a row was rewritten.
    bool UpdateRowByName(const DownLoadRow& row);
    // Rewrites every cell of row `item` from the record.
    void SetRowCells(int item, const DownLoadRow& row);
    // The text of column `column` for the record, in the one shared buffer: valid until the next
    // call on any list.
    const char* FormatCell(const DownLoadRow& row, std::uint16_t column) const;

    std::uint16_t ColumnCount() const { return columnCount; }
    int RowCount() const;
    // The stored text of a cell; empty when there is no such cell.
    std::string CellText(int item, int column) const;
    // The colour the list fills its background and unfocused rows with.
    gdi::ColorRef BackgroundColor() const { return backgroundColor; }

    // Draws row `item` in `rcItem` (only its top and height are used; the cells follow the
    // header's columns) on `dc`. `state` carries gdi::ODS_FOCUS and gdi::ODS_SELECTED.
    void DrawItem(int item, unsigned state, QPainter& dc, const QRect& rcItem) const;
    // Fills the area below the header with the background colour.
    void EraseBackground(QPainter& dc) const;

private:
    QStandardItemModel* Cells() const;
    void SetCellText(int item, int column, const char* text);
    void SetExtendedStyle(unsigned style);
    void DrawProgress(QPainter& dc, const QRect& cell, const std::string& text) const;

    static char cellTextBuffer[kCellTextSize];  // FormatCell's result; overwritten by each call

    QPointer<QTreeView> window;                // the list's window; null when there is none
    QPointer<CSkinHeaderCtrl> headerCtrl;      // the window's header; null when there is none
    QPixmap progressBitmap;                    // picture 130, 150 x 12; null until InitColumns
    gdi::ColorRef backgroundColor = 0xFFFFFF;  // set by InitColumns
    std::uint16_t columnCount = 0;             // columns set up, at most kMaxColumns
    std::array<ColumnKind, kMaxColumns> columnKinds{};  // entry i: the kind of column i
};

}  // namespace plovermist
