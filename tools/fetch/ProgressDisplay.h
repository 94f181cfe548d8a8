#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plovermist {

// One progress line per file on a terminal, redrawn in place: name, KB done of KB, percent and
// the rate since the previous drawing.
class ProgressDisplay {
public:
    struct Line {
        std::string name;
        std::uint32_t receivedBytes = 0;
        std::uint32_t contentLength = 0;
    };

    explicit ProgressDisplay(std::FILE* out) : out(out) {}

    void Draw(const std::vector<Line>& lines);
    // Formats one line; `bytesPerSecond` below 0 leaves the rate out.
    static std::string Format(const Line& line, double bytesPerSecond);

private:
    std::FILE* out;
    std::size_t drawnLines = 0;                       // lines to move up over next time
    std::vector<std::uint32_t> lastBytes;             // per line, at the previous drawing
    std::chrono::steady_clock::time_point lastDrawn;  // when the previous drawing was made
};

}  // namespace plovermist
