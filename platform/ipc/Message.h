#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plovermist {

// Message numbers that the updater window answers specially; any other number gets the
// window's default processing.
inline constexpr std::uint32_t kWmClose = 0x0010;
inline constexpr std::uint32_t kWmCopyData = 0x004A;
inline constexpr std::uint32_t kWmSysCommand = 0x0112;

// Largest `data` a request may carry; a larger one ends its connection unanswered.
inline constexpr std::size_t kMaxMessageData = 65536;

// On the wire a request is four little-endian u32 (message, wParam, dwData, cbData) followed
// by cbData bytes; the answer is one little-endian i32.
inline constexpr std::size_t kRequestHeaderSize = 16;
inline constexpr std::size_t kAnswerSize = 4;

// One request from another program, as the window's handler sees it.
struct Message {
    // The message number: kWmCopyData, kWmClose, kWmSysCommand or any other.
    std::uint32_t message = 0;
    // The first parameter; for kWmSysCommand the command id.
    std::uint32_t wParam = 0;
    // For kWmCopyData the sender's 32-bit tag, not examined by the window.
    std::uint32_t dwData = 0;
    // The carried bytes (cbData of them); for kWmCopyData the UpdateFileList. At most
    // kMaxMessageData.
    std::vector<std::uint8_t> data;
};

}  // namespace plovermist
