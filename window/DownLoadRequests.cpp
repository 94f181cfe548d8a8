/*
 * Turns file lists into download missions and list rows, then watches them until all have arrived.
 * OnCopyData queues each accepted name through AddDownLoad and QueueRequest, which builds the
 * request and adds a row only when the service takes it, then starts the refresh timer. Each tick,
 * OnTimer copies every mission's name and sizes into its row and, once every mission's bytes are
 * complete and a list has been received, stops the timer, removes the marker file and ends the
 * dialog after a pause.
 */
#include "window/DownLoadRequests.h"

#include <cstdio>

#include "engine/FixedText.h"
#include "platform/files/FileError.h"
#include "window/UpdateFileList.h"

namespace plovermist {
namespace {

// Bytes a URL path segment may hold as they stand; every other byte is percent-encoded, so a
// name with '#', '?', '%' or a space fetches exactly that file.
bool AllowedInPath(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // The unreserved and sub-delimiter characters of RFC 3986 plus ':' and '@'; '/' is absent, so
    // a name always stays one path segment.
    static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@";
    return kAllowed.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string PercentEncoded(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : name) {
        if (AllowedInPath(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            // Upper-case hex of each half-byte: a space (0x20) becomes "%20", byte 0xE4 becomes
            // "%E4".
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0F];
        }
    }
    return encoded;
}

}  // namespace

DownLoadRequests::DownLoadRequests(IUpdaterWindow& w, CDownLoadListView& l, std::string dir,
                                   std::string host)
    : window(w), list(l), exeDir(std::move(dir)), downLoadHost(std::move(host)) {}

void DownLoadRequests::SetService(std::unique_ptr<CDownLoadService> s) {
    service = std::move(s);
}

void DownLoadRequests::DestroyService() {
    service.reset();
}

std::int32_t DownLoadRequests::MissionCount() const {
    return service ? service->GetMissionCount() : 0;
}

std::int32_t DownLoadRequests::OnCopyData(const void* data, std::size_t size) {
    for (const std::string& name : UpdateFileList::AcceptedNames(data, size)) {
        AddDownLoad(name);
    }
    // Started even when no name was accepted, so an empty list still reaches the completion check
    // on the next tick.
    window.StartRefreshTimer();
    listReceived = true;
    window.Raise();
    window.Centre();
    return 0;
}

void DownLoadRequests::AddDownLoad(const std::string& name) {
    listReceived = true;
    DownLoadRow row{};
    CopyText(row.name, name);
    if (QueueRequest(name, 0, kSubDirectory)) {
        list.AddRow(row);
    }
}

bool DownLoadRequests::QueueRequest(const std::string& name, std::uint8_t flag,
                                    const std::string& subDir) {
    if (!service) {
        return false;
    }
    DownLoadRequest request = DownLoadRequest::Zeroed();
    request.flag = flag;
    CopyText(request.displayName, name);
    // A cut file name, directory or URL would name another file; such a name is not queued.
    const std::string localDir = exeDir + "/" + subDir;
    const std::string url = "http://" + downLoadHost + "/down/" + PercentEncoded(name);
    // Short-circuits: the first field that does not fit leaves the request unqueued.
    const bool fits = CopyText(request.fileName, name) && CopyText(request.localDir, localDir) &&
                      CopyText(request.url, url);
    if (!fits) {
        return false;
    }
    const std::uint32_t id = service->AddMission(1, &request);
    // 0 (no mission could be made) still gets a row, one that never changes.
    return id != IDownLoadService::kDuplicate;
}

void DownLoadRequests::OnTimer(int timerId) {
    if (timerId != IUpdaterWindow::kRefreshTimerId) {
        return;
    }
    bool unfinished = false;
    const std::int32_t count = MissionCount();
    for (std::int32_t i = 0; i < count; ++i) {
        CDownLoadMission* mission = service->GetMissionAt(i);
        if (mission == nullptr) {
            unfinished = true;
            continue;
        }
        CDownLoadThread& transfer = mission->Thread();
        DownLoadRow row{};
        CopyText(row.name, transfer.GetCurrentName());
        // Whole KB only: 1536 bytes shows as 1.
        row.sizeKB = transfer.ContentLength() >> 10;
        row.doneKB = transfer.ReceivedBytes() >> 10;
        list.UpdateRowByName(row);
        window.RepaintList();
        // Read afresh: the bytes decide, not the whole KB shown.
        const std::uint32_t length = transfer.ContentLength();
        // A length of 0 counts as unfinished, so a transfer whose size is not yet known never
        // completes the list.
        if (transfer.ReceivedBytes() != length || length == 0) {
            unfinished = true;
        }
    }
    if (unfinished) {
        return;
    }
    // Also reached with no missions at all; the timer stops, but without a received list the
    // dialog stays open.
    window.StopRefreshTimer();
    if (!listReceived) {
        return;
    }
    const std::string marker = exeDir + kMarker;
    try {
        if (window.MarkerExists(marker)) {
            window.RemoveMarker(marker);
        }
    } catch (const FileError& e) {
        // The timer is stopped: the window stays open until the user closes it.
        window.ShowError(e.what());
        return;
    }
    window.Pause(kPauseBeforeEnd);
    window.EndDialog();
}

void DownLoadRequests::OnBnClickedCancel() {
    // Without a service the count is 0, so the close path, which destroys the service first, ends
    // the dialog without asking.
    if (MissionCount() > 0 && !window.AskYesNo(kQuestion, kQuestionCaption)) {
        return;
    }
    window.EndDialog();
}

}  // namespace plovermist
