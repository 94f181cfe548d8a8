#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace plovermist {

// One open answer to an HTTP GET, read as a stream. Destroying it closes the connection.
class IHttpAnswer {
public:
    virtual ~IHttpAnswer() = default;

    // Blocks until `capacity` bytes are in `buffer` or the body has ended; answers the count,
    // which is below `capacity` only at the end and 0 only when nothing is left. A body that ends
    // before its Content-Length has arrived, a network failure, a stall and an interruption raise
    // HttpError.
    virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;

    // The Content-Length header as a number; nothing when the answer has none (a chunked answer)
    // or its value does not fit 32 bits.
    virtual std::optional<std::uint32_t> ContentLength() const = 0;
};

}  // namespace plovermist
