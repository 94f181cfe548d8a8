/*
 * Formats and redraws one progress line per file on a terminal. Draw moves the cursor up over the
 * lines it drew last time, then clears and rewrites each line. Each line's rate is the bytes
 * received since the previous Draw divided by the elapsed time. The rate is shown only when the
 * number of lines has not changed since then.
 */
#include "tools/fetch/ProgressDisplay.h"

#include <cinttypes>

namespace plovermist {

std::string ProgressDisplay::Format(const Line& line, double bytesPerSecond) {
    char text[512];
    // Computed in 64 bits so that receivedBytes * 100 cannot overflow; a zero length shows 0%. For
    // 512000 of 1024000 bytes this gives 50.
    const unsigned percent =
        line.contentLength == 0
            ? 0
            : static_cast<unsigned>(static_cast<std::uint64_t>(line.receivedBytes) * 100 /
                                    line.contentLength);
    // The name is padded or cut to 32 characters, and the sizes are shifted right 10 bits, which
    // rounds down to whole KB.
    int n = std::snprintf(text, sizeof text, "%-32.32s %10" PRIu32 " KB of %10" PRIu32 " KB %3u%%",
                          line.name.c_str(), line.receivedBytes >> 10, line.contentLength >> 10,
                          percent);
    // snprintf returns the length it wanted to write, so the rate is appended only when the first
    // part fit within the buffer.
    if (bytesPerSecond >= 0 && n > 0 && static_cast<std::size_t>(n) < sizeof text) {
        std::snprintf(text + n, sizeof text - n, " %9.1f KB/s", bytesPerSecond / 1024.0);
    }
    return text;
}

void ProgressDisplay::Draw(const std::vector<Line>& lines) {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - lastDrawn).count();
    // On the first drawing drawnLines is 0, so no rate is shown, and the same holds whenever the
    // line count changes.
    const bool haveRate = drawnLines == lines.size() && seconds > 0;
    if (drawnLines > 0) {
        std::fprintf(out, "\x1b[%zuA", drawnLines);  // back to the first line
    }
    lastBytes.resize(lines.size(), 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::uint32_t bytes = lines[i].receivedBytes;
        const double rate =
            haveRate
                ? static_cast<double>(bytes >= lastBytes[i] ? bytes - lastBytes[i] : 0) / seconds
                : -1;
        std::fprintf(out, "\r\x1b[2K%s\n", Format(lines[i], rate).c_str());
        lastBytes[i] = lines[i].receivedBytes;
    }
    std::fflush(out);
    drawnLines = lines.size();
    lastDrawn = now;
}

}  // namespace plovermist
