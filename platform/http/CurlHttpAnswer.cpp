#include "platform/http/CurlHttpAnswer.h"

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/http/HttpError.h"

namespace plovermist {
namespace {

// libcurl's receive buffer: larger than its 16 KiB default for fewer system calls per megabyte.
constexpr long kReceiveBufferSize = 128 * 1024;
// Room for what one turn of the loop receives beyond the caller's buffer. Two receive buffers:
// libcurl reads on while the socket has data, and a chunk that finds the spare full is paused,
// which costs libcurl an extra copy of the rest of its buffer. When the spare has been emptied
// it holds a whole resumed buffer, so a resumed chunk never pauses again. Larger spares cost
// memory per transfer and measured no faster.
constexpr std::size_t kSpareSize = 2 * kReceiveBufferSize;

template <typename T>
void SetOption(CURL* easy, CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) {
        throw HttpError(std::string("libcurl refuses an option: ") + curl_easy_strerror(code));
    }
}

bool StartsWith(const char* line, std::size_t length, const char* prefix) {
    const std::size_t prefixLength = std::strlen(prefix);
    return length >= prefixLength && strncasecmp(line, prefix, prefixLength) == 0;
}

}  // namespace

CurlHttpAnswer::CurlHttpAnswer(CURLM* multi, const std::atomic<bool>& interrupted,
                               const HttpSessionOptions& options, const std::string& url)
    : multi(multi),
      interrupted(interrupted),
      stallTimeout(std::max(options.stallTimeout, std::chrono::milliseconds(1))),
      url(url),
      spare(kSpareSize) {
    CURL* handle = easy.Get();
    SetOption(handle, CURLOPT_URL, url.c_str());
    SetOption(handle, CURLOPT_HTTPGET, 1L);
    SetOption(handle, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    // Only HTTP, also for redirects: a Location must not lead to files or other protocols.
    SetOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    SetOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    SetOption(handle, CURLOPT_FOLLOWLOCATION, 1L);
    SetOption(handle, CURLOPT_MAXREDIRS, options.maxRedirects);
    SetOption(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    // No signals: the session lives on a worker thread of a multi-threaded process.
    SetOption(handle, CURLOPT_NOSIGNAL, 1L);
    // The connection ends with the answer instead of waiting in the session's cache.
    SetOption(handle, CURLOPT_FORBID_REUSE, 1L);
    SetOption(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    SetOption(handle, CURLOPT_ERRORBUFFER, errorText);
    SetOption(handle, CURLOPT_HEADERFUNCTION, &CurlHttpAnswer::OnHeader);
    SetOption(handle, CURLOPT_HEADERDATA, this);
    SetOption(handle, CURLOPT_WRITEFUNCTION, &CurlHttpAnswer::OnBody);
    SetOption(handle, CURLOPT_WRITEDATA, this);

    const CURLMcode code = curl_multi_add_handle(multi, handle);
    if (code != CURLM_OK) {
        throw HttpError(std::string("libcurl cannot start the transfer: ") +
                        curl_multi_strerror(code));
    }
}

CurlHttpAnswer::~CurlHttpAnswer() {
    curl_multi_remove_handle(multi, easy.Get());
}

void CurlHttpAnswer::WaitForHeaders() {
    ThrowIfInterrupted();
    Drive([this] { return headersDone; });
    if (!headersDone) {
        ThrowIfFailed();
        throw HttpError("no answer from " + url);
    }
    if (status < 200 || status > 299) {
        throw HttpError("HTTP status " + std::to_string(status) + " from " + url);
    }
}

std::size_t CurlHttpAnswer::Read(char* buffer, std::size_t capacity) {
    ThrowIfInterrupted();
    std::size_t filled = TakeSpare(buffer, capacity);
    if (filled == capacity) {
        return filled;
    }
    if (finished) {
        ThrowIfFailed();
        return filled;
    }

    target = buffer;
    targetCapacity = capacity;
    targetFilled = filled;
    try {
        if (paused) {
            // Resuming hands the refused chunk to OnBody again, here and now.
            paused = false;
            const CURLcode code = curl_easy_pause(easy.Get(), CURLPAUSE_CONT);
            if (code != CURLE_OK) {
                throw HttpError(std::string("cannot resume the transfer: ") +
                                curl_easy_strerror(code));
            }
        }
        Drive([this] { return targetFilled == targetCapacity; });
    } catch (...) {
        target = nullptr;
        throw;
    }
    filled = targetFilled;
    target = nullptr;

    if (filled < capacity) {
        // The transfer is done; a short count is only right when it ended well.
        ThrowIfFailed();
    }
    return filled;
}

std::optional<std::uint32_t> CurlHttpAnswer::ContentLength() const {
    return contentLength;
}

std::size_t CurlHttpAnswer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<CurlHttpAnswer*>(self)->TakeHeaderLine(data, size * count);
    return size * count;
}

std::size_t CurlHttpAnswer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<CurlHttpAnswer*>(self)->TakeBody(data, size * count);
}

void CurlHttpAnswer::TakeHeaderLine(const char* line, std::size_t length) {
    bytesArrived = true;
    if (StartsWith(line, length, "HTTP/")) {
        sawLocation = false;
        return;
    }
    if (StartsWith(line, length, "Location:")) {
        sawLocation = true;
        return;
    }
    const bool blank =
        (length == 2 && line[0] == '\r' && line[1] == '\n') || (length == 1 && line[0] == '\n');
    if (!blank) {
        return;
    }
    long code = 0;
    curl_easy_getinfo(easy.Get(), CURLINFO_RESPONSE_CODE, &code);
    const bool interim = code < 200;
    const bool followed = code >= 300 && code <= 399 && sawLocation;
    if (interim || followed) {
        return;
    }
    status = code;
    curl_off_t length64 = -1;
    if (curl_easy_getinfo(easy.Get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length64) == CURLE_OK &&
        length64 >= 0 && length64 <= std::numeric_limits<std::uint32_t>::max()) {
        contentLength = static_cast<std::uint32_t>(length64);
    }
    headersDone = true;
}

std::size_t CurlHttpAnswer::TakeBody(const char* data, std::size_t length) {
    bytesArrived = true;
    std::size_t taken = 0;
    if (spareBegin == spareEnd && target != nullptr) {
        taken = std::min(length, targetCapacity - targetFilled);
        std::memcpy(target + targetFilled, data, taken);
        targetFilled += taken;
    }
    const std::size_t rest = length - taken;
    if (rest == 0) {
        return length;
    }
    if (rest > spare.size() - spareEnd) {
        if (taken == 0) {
            paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Part of the chunk is already in the caller's buffer, so it cannot be refused. The
        // spare was empty then, and libcurl hands over at most CURL_MAX_WRITE_SIZE at a time,
        // so this does not happen; should a larger chunk come, the spare grows once.
        spare.resize(spareEnd + rest);
    }
    std::memcpy(spare.data() + spareEnd, data + taken, rest);
    spareEnd += rest;
    return length;
}

std::size_t CurlHttpAnswer::TakeSpare(char* buffer, std::size_t capacity) {
    const std::size_t count = std::min(capacity, spareEnd - spareBegin);
    std::memcpy(buffer, spare.data() + spareBegin, count);
    spareBegin += count;
    if (spareBegin == spareEnd) {
        spareBegin = 0;
        spareEnd = 0;
    }
    return count;
}

template <typename Done>
void CurlHttpAnswer::Drive(Done done) {
    using Clock = std::chrono::steady_clock;
    auto lastByte = Clock::now();
    for (;;) {
        ThrowIfInterrupted();
        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi, &running);
        if (performed != CURLM_OK) {
            throw HttpError(std::string("transfer loop failed: ") + curl_multi_strerror(performed));
        }
        CollectResult();
        if (done() || finished) {
            return;
        }

        const auto now = Clock::now();
        if (bytesArrived) {
            bytesArrived = false;
            lastByte = now;
        }
        const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastByte);
        if (quiet >= stallTimeout) {
            throw HttpError("no data for " + std::to_string(quiet.count()) + " ms from " + url);
        }
        // libcurl shortens the wait to its own next time-out; Interrupt ends it early.
        const auto wait = stallTimeout - quiet;
        const int waitMs = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
            wait.count(), std::numeric_limits<int>::max()));
        const CURLMcode polled = curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
        if (polled != CURLM_OK) {
            throw HttpError(std::string("transfer loop failed: ") + curl_multi_strerror(polled));
        }
    }
}

void CurlHttpAnswer::CollectResult() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.Get()) {
            finished = true;
            result = message->data.result;
        }
    }
}

void CurlHttpAnswer::ThrowIfInterrupted() const {
    if (interrupted.load(std::memory_order_acquire)) {
        throw HttpError("interrupted", true);
    }
}

void CurlHttpAnswer::ThrowIfFailed() const {
    if (finished && result != CURLE_OK) {
        std::string what = curl_easy_strerror(result);
        if (errorText[0] != '\0') {
            what += std::string(": ") + errorText;
        }
        throw HttpError(what + " (" + url + ")");
    }
}

}  // namespace plovermist
