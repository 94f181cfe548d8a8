/*
 * Converts requests and answers to their little-endian wire form and back. EncodeRequest checks
 * the data size, then writes the four header words and appends the data. DecodeHeader reads the
 * same four words from a fixed-size span. An answer is one word: the signed result is
 * reinterpreted as unsigned and back.
 */
#include "platform/ipc/MessageCodec.h"

#include <algorithm>
#include <cerrno>

#include "platform/ipc/IpcError.h"

namespace plovermist {
namespace {

// Least significant byte first, so 0x0112 is written as 12 01 00 00.
void PutU32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t GetU32(const std::uint8_t* in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    }
    return value;
}

}  // namespace

std::vector<std::uint8_t> MessageCodec::EncodeRequest(std::uint32_t message, std::uint32_t wParam,
                                                      std::uint32_t dwData,
                                                      std::span<const std::uint8_t> data) {
    // This check runs before anything is allocated, so an oversized request is never built.
    if (data.size() > kMaxMessageData) {
        throw IpcError("message data over the limit", EMSGSIZE);
    }
    std::vector<std::uint8_t> bytes(kRequestHeaderSize + data.size());
    PutU32(&bytes[0], message);
    PutU32(&bytes[4], wParam);
    PutU32(&bytes[8], dwData);
    // The cast keeps every bit, since the check above holds data.size() to at most
    // kMaxMessageData.
    PutU32(&bytes[12], static_cast<std::uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), bytes.begin() + kRequestHeaderSize);
    return bytes;
}

MessageCodec::Header MessageCodec::DecodeHeader(
    std::span<const std::uint8_t, kRequestHeaderSize> bytes) {
    return {GetU32(&bytes[0]), GetU32(&bytes[4]), GetU32(&bytes[8]), GetU32(&bytes[12])};
}

std::array<std::uint8_t, kAnswerSize> MessageCodec::EncodeAnswer(std::int32_t result) {
    std::array<std::uint8_t, kAnswerSize> bytes{};
    // A result of -1 travels as FF FF FF FF, and DecodeAnswer turns it back into -1.
    PutU32(bytes.data(), static_cast<std::uint32_t>(result));
    return bytes;
}

std::int32_t MessageCodec::DecodeAnswer(std::span<const std::uint8_t, kAnswerSize> bytes) {
    return static_cast<std::int32_t>(GetU32(bytes.data()));
}

}  // namespace plovermist
