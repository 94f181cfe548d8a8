#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "platform/http/CurlEasy.h"
#include "platform/http/HttpSessionOptions.h"
#include "platform/http/IHttpAnswer.h"

namespace plovermist {

// One GET on its session's multi handle. Body bytes go from libcurl's receive buffer straight
// into the caller's buffer; only the part of a chunk that does not fit is kept in `spare` until
// the next Read.
class CurlHttpAnswer : public IHttpAnswer {
public:
    // Adds a GET of `url` to `multi`. `multi` and `interrupted` belong to the session, which
    // outlives the answer.
    CurlHttpAnswer(CURLM* multi, const std::atomic<bool>& interrupted,
                   const HttpSessionOptions& options, const std::string& url);
    // Takes the transfer off the multi handle, which closes its connection.
    ~CurlHttpAnswer() override;
    CurlHttpAnswer(const CurlHttpAnswer&) = delete;
    CurlHttpAnswer& operator=(const CurlHttpAnswer&) = delete;

    // Drives the transfer until the final answer's status and headers are in. Raises HttpError
    // when no answer can be had or its status is not 2xx.
    void WaitForHeaders();

    std::size_t Read(char* buffer, std::size_t capacity) override;
    std::optional<std::uint32_t> ContentLength() const override;

private:
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
    void TakeHeaderLine(const char* line, std::size_t length);
    std::size_t TakeBody(const char* data, std::size_t length);
    std::size_t TakeSpare(char* buffer, std::size_t capacity);
    template <typename Done>
    void Drive(Done done);
    void CollectResult();
    void ThrowIfInterrupted() const;
    void ThrowIfFailed() const;

    // The session's loop; the transfer is on it from construction to destruction.
    CURLM* multi;
    const std::atomic<bool>& interrupted;
    // Longest wait for any byte before a read fails.
    std::chrono::milliseconds stallTimeout;
    std::string url;
    CurlEasy easy;
    // libcurl's description of the last failure; empty until one happens.
    char errorText[CURL_ERROR_SIZE] = {};

    // The caller's buffer during a Read: `targetFilled` of `targetCapacity` bytes are in.
    // Null outside a Read, so that bytes arriving while the headers are awaited go to `spare`.
    char* target = nullptr;
    std::size_t targetCapacity = 0;
    std::size_t targetFilled = 0;

    // Body bytes that arrived when the caller's buffer was full; [spareBegin, spareEnd) are not
    // yet read. Allocated once, with the answer. While it holds bytes, new bytes go behind them,
    // never to the caller's buffer, so the order is kept; a chunk that finds no room is refused
    // with a pause, and libcurl hands it over again when a Read that has emptied the spare
    // resumes the transfer.
    std::vector<char> spare;
    std::size_t spareBegin = 0;
    std::size_t spareEnd = 0;
    // The last chunk was refused with CURL_WRITEFUNC_PAUSE; libcurl holds it until resumed.
    bool paused = false;

    // A byte (of any header or of the body) arrived since the drive loop last looked.
    bool bytesArrived = false;
    // The response whose headers are being received has a Location header; reset at every
    // status line. A 3xx with one is a redirect that libcurl follows.
    bool sawLocation = false;
    // The final answer's headers are complete; `status` and `contentLength` are set with it.
    bool headersDone = false;
    long status = 0;
    std::optional<std::uint32_t> contentLength;

    // libcurl reported the transfer done; `result` says how it ended.
    bool finished = false;
    CURLcode result = CURLE_OK;
};

}  // namespace plovermist
