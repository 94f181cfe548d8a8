#pragma once

#include <cstdint>

namespace plovermist {

// What a column of the download list shows. Any other value gives an empty cell.
enum ColumnKind : std::uint16_t {
    ColumnName = 0,      // the file name
    ColumnSize = 1,      // the size in KB
    ColumnStatus = 2,    // "正在连接", "下载中.." or "下载完成"
    ColumnProgress = 3,  // the bar width in pixels, drawn as a bar, never as text
};

}  // namespace plovermist
