// What one 4096-byte block of a transfer costs, piece by piece and as a whole: the copy out of an
// answer, the write to the temporary file, the publication of the counters under the lock, and
// the whole engine loop fed from memory. Files go to a fresh directory under TMPDIR (or /tmp).
//
//   plovermist-block-bench [--benchmark_filter=REGEX]

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/CDownLoadThread.h"
#include "engine/CThreadLock.h"
#include "engine/DownLoadRequest.h"
#include "engine/FixedText.h"
#include "engine/MissionStatus.h"
#include "platform/files/WritableFile.h"
#include "platform/http/IHttpAnswer.h"
#include "platform/http/IHttpSession.h"

namespace plovermist {
namespace {

constexpr std::size_t kBlock = CDownLoadThread::kBlockSize;
// A written file is truncated once it reaches this size, so that long runs need little disk.
constexpr std::size_t kFileCycle = 256u << 20;

// A fresh directory, removed with everything in it when the object goes.
class ScratchDirectory {
public:
    ScratchDirectory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/plovermist-block-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::filesystem::path path;
};

// Bytes that do not start like an HTML page, so the transfer's first-block check passes.
std::vector<char> Payload(std::size_t size) {
    std::vector<char> bytes(size);
    std::uint32_t x = 2463534242u;
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
    }
    bytes[0] = 'P';
    return bytes;
}

// An answer served from memory, as a libcurl answer serves a block out of its spare buffer.
class MemoryAnswer final : public IHttpAnswer {
public:
    explicit MemoryAnswer(const std::vector<char>& body) : body(body) {}

    std::size_t Read(char* buffer, std::size_t capacity) override {
        const std::size_t count = std::min(capacity, body.size() - offset);
        std::memcpy(buffer, body.data() + offset, count);
        offset += count;
        return count;
    }
    std::optional<std::uint32_t> ContentLength() const override {
        return static_cast<std::uint32_t>(body.size());
    }

private:
    const std::vector<char>& body;
    std::size_t offset = 0;
};

class MemorySession final : public IHttpSession {
public:
    explicit MemorySession(const std::vector<char>& body) : body(body) {}

    std::unique_ptr<IHttpAnswer> OpenUrl(const std::string&) override {
        return std::make_unique<MemoryAnswer>(body);
    }
    void Interrupt() override {}
    void Rearm() override {}

private:
    const std::vector<char>& body;
};

// The copy of one block out of a receive buffer into the caller's buffer.
void BM_CopyBlock(benchmark::State& state) {
    const std::vector<char> source = Payload(1u << 20);
    char block[kBlock];
    std::size_t offset = 0;
    for (auto _ : state) {
        std::memcpy(block, source.data() + offset, kBlock);
        benchmark::DoNotOptimize(block);
        offset = (offset + kBlock) % source.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_CopyBlock);

// The counters' publication after each block: the lock, the atomic add and the status.
void BM_PublishBlock(benchmark::State& state) {
    CThreadLock lock;
    std::atomic<std::uint32_t> received{0};
    MissionStatus status = StatusIdle;
    for (auto _ : state) {
        std::lock_guard guard(lock);
        received.fetch_add(static_cast<std::uint32_t>(kBlock), std::memory_order_release);
        status = StatusTransferring;
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_PublishBlock);

// One write() of Arg bytes to a file on the temporary directory's disk; 4096 is the engine's
// block, the larger sizes what curl and a buffered writer would hand the kernel.
void BM_WriteToFile(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const std::vector<char> data = Payload(size);
    ScratchDirectory scratch;
    const std::string path = (scratch.path / "file").string();
    WritableFile file;
    file.Open(path);
    std::size_t written = 0;
    for (auto _ : state) {
        file.Write(data.data(), size);
        written += size;
        if (written >= kFileCycle) {
            state.PauseTiming();
            file.Open(path);
            written = 0;
            state.ResumeTiming();
        }
    }
    file.Close();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteToFile)->Arg(4096)->Arg(16384)->Arg(102400);

// The whole engine loop on a 64 MiB body from memory: per block a step, a copy, a write and the
// publication; plus, once per transfer, the connect, the rename and the thread. Reported per
// block.
void BM_EngineTransfer(benchmark::State& state) {
    const std::vector<char> body = Payload(64u << 20);
    ScratchDirectory scratch;
    TransferPlatform platform;
    platform.newHttpSession = [&body] { return std::make_unique<MemorySession>(body); };
    DownLoadRequest request = DownLoadRequest::Zeroed();
    CopyText(request.fileName, "body.bin");
    CopyText(request.localDir, scratch.path.string());
    CopyText(request.url, "http://memory/body.bin");

    for (auto _ : state) {
        CDownLoadThread thread(platform);
        thread.SetRequest(&request);
        if (!thread.Start()) {
            state.SkipWithError("the transfer thread did not start");
            break;
        }
        // The worker announces its end to no one but IsActive; a short poll costs well under a
        // per-mille of a transfer this size.
        while (thread.IsActive()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (thread.Status() != StatusFinished) {
            state.SkipWithError("the transfer did not finish");
            break;
        }
        state.PauseTiming();
        std::filesystem::remove(scratch.path / "body.bin");
        state.ResumeTiming();
    }
    const auto blocks = static_cast<double>(body.size() / kBlock);
    state.counters["per_block"] = benchmark::Counter(
        blocks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_EngineTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace plovermist

BENCHMARK_MAIN();
