#pragma once

#include <cstdint>

#include "window/ColumnKind.h"

namespace plovermist {

// Describes one column for CDownLoadListView::InitColumns.
struct ColumnItem {
    const char* title;   // zero-terminated UTF-8 header text; null in unused entries
    std::int32_t width;  // in pixels
    ColumnKind kind;
};

}  // namespace plovermist
