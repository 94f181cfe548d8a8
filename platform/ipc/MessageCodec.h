#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/ipc/Message.h"

namespace plovermist {

// The little-endian wire form of requests and answers.
class MessageCodec {
public:
    // The request header fields, as read from kRequestHeaderSize bytes.
    struct Header {
        std::uint32_t message;
        std::uint32_t wParam;
        std::uint32_t dwData;
        // How many data bytes follow; not yet checked against kMaxMessageData.
        std::uint32_t cbData;
    };

    // Header and data of a request. Raises IpcError (EMSGSIZE) when the data is over the limit.
    static std::vector<std::uint8_t> EncodeRequest(std::uint32_t message, std::uint32_t wParam,
                                                   std::uint32_t dwData,
                                                   std::span<const std::uint8_t> data);
    static Header DecodeHeader(std::span<const std::uint8_t, kRequestHeaderSize> bytes);
    static std::array<std::uint8_t, kAnswerSize> EncodeAnswer(std::int32_t result);
    static std::int32_t DecodeAnswer(std::span<const std::uint8_t, kAnswerSize> bytes);
};

}  // namespace plovermist
