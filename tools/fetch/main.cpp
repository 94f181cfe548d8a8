// plovermist-fetch: the download engine without a window. One mission per URL through the
// download service, a progress display on a terminal, then one line per mission:
//   <id> <status> <errorCode> <receivedBytes> <contentLength> <fileName>
// Exit 0 when every mission finished, 1 otherwise, 2 for a usage error.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "engine/CDownLoadService.h"
#include "engine/FixedText.h"
#include "engine/SystemTransferPlatform.h"
#include "tools/fetch/FetchArguments.h"
#include "tools/fetch/ProgressDisplay.h"

namespace plovermist {
namespace {

// Printed after the reason for any usage error, which exits with 2.
constexpr const char* kUsage = "usage: plovermist-fetch [--dir DIR] [--no-open] URL...";

// Any value outside the listed statuses prints as "unknown".
const char* StatusName(MissionStatus status) {
    switch (status) {
        case StatusIdle:
            return "idle";
        case StatusConnecting:
            return "connecting";
        case StatusTransferring:
            return "transferring";
        case StatusFinished:
            return "finished";
        case StatusFailed:
            return "failed";
    }
    return "unknown";
}

// True while any mission's thread is still active; the wait loop in Run ends once none is.
bool AnyActive(CDownLoadService& service) {
    for (std::int32_t i = 0; i < service.GetMissionCount(); ++i) {
        if (service.GetMissionAt(i)->Thread().IsActive()) {
            return true;
        }
    }
    return false;
}

// Waits up to `ms` for SIGINT or SIGTERM, which the caller has blocked; true when one came.
bool WaitForSignal(const sigset_t& signals, long ms) {
    // Splits milliseconds into seconds and nanoseconds: 100 gives {0, 100000000} and 1500 gives
    // {1, 500000000}. sigtimedwait returns the signal number, which is above 0, or -1 on timeout.
    const timespec timeout{ms / 1000, (ms % 1000) * 1000000L};
    return sigtimedwait(&signals, nullptr, &timeout) > 0;
}

int Run(const FetchArguments& args, const sigset_t& signals) {
    SystemTransferPlatform platform(args.open);
    auto service = std::make_unique<CDownLoadService>(platform.Get());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < args.urls.size(); ++i) {
        // Starts from a zeroed request and fills the four text fields from the parsed arguments.
        DownLoadRequest request = DownLoadRequest::Zeroed();
        CopyText(request.displayName, args.names[i]);
        CopyText(request.fileName, args.names[i]);
        CopyText(request.localDir, args.dir);
        CopyText(request.url, args.urls[i]);
        // A duplicate id or 0 means no mission was added. `names` therefore holds only the added
        // missions, in order, and is indexed below by the service's mission index.
        const std::uint32_t id = service->AddMission(1, &request);
        if (id == IDownLoadService::kDuplicate) {
            std::fprintf(stderr, "plovermist-fetch: %s is already being fetched\n",
                         args.urls[i].c_str());
        } else if (id == 0) {
            std::fprintf(stderr, "plovermist-fetch: no mission for %s\n", args.urls[i].c_str());
        } else {
            names.push_back(args.names[i]);
        }
    }

    // Cursor-moving escape sequences are written only when stdout is a terminal; otherwise the
    // loop just polls every 20 ms.
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    ProgressDisplay display(stdout);
    bool interrupted = false;
    while (AnyActive(*service)) {
        if (terminal) {
            std::vector<ProgressDisplay::Line> lines;
            for (std::int32_t i = 0; i < service->GetMissionCount(); ++i) {
                CDownLoadThread& thread = service->GetMissionAt(i)->Thread();
                lines.push_back({names[i], thread.ReceivedBytes(), thread.ContentLength()});
            }
            display.Draw(lines);
        }
        // The signal wait also serves as the polling interval between redraws.
        if (WaitForSignal(signals, terminal ? 100 : 20)) {
            interrupted = true;
            break;
        }
    }
    // Stops what still runs: each transfer deletes its temporary file.
    for (std::int32_t i = 0; i < service->GetMissionCount(); ++i) {
        // INFINITE waits until each thread has stopped; this runs after both a normal end and an
        // interrupt.
        service->GetMissionAt(i)->Thread().Stop(INFINITE);
    }

    // Starts false if any URL got no mission, so a duplicate or refused URL makes the exit status
    // 1.
    bool allFinished = service->GetMissionCount() == static_cast<std::int32_t>(args.urls.size());
    for (std::int32_t i = 0; i < service->GetMissionCount(); ++i) {
        CDownLoadMission* mission = service->GetMissionAt(i);
        CDownLoadThread& thread = mission->Thread();
        const MissionStatus status = thread.Status();
        allFinished = allFinished && status == StatusFinished;
        std::printf("%d %s %d %u %u %s\n", mission->MissionId(), StatusName(status),
                    static_cast<int>(thread.ErrorCode()), thread.ReceivedBytes(),
                    thread.ContentLength(), names[i].c_str());
    }
    std::fflush(stdout);
    // An interrupt gives 1 even when every mission had finished.
    return allFinished && !interrupted ? 0 : 1;
}

}  // namespace
}  // namespace plovermist

int main(int argc, char** argv) {
    using namespace plovermist;
    std::string error;
    // argv[0], the program name, is left out of the parsed arguments.
    const auto args = FetchArguments::Parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!args) {
        std::fprintf(stderr, "plovermist-fetch: %s (%s)\n", error.c_str(), kUsage);
        return 2;
    }
    // Blocked before any thread starts, so that only the wait below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads started later inherit this mask, so a signal stays pending until sigtimedwait
    // collects it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return Run(*args, signals);
}
