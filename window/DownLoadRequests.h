#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/CDownLoadService.h"
#include "window/CDownLoadListView.h"
#include "window/IUpdaterWindow.h"

namespace plovermist {

// The updater window's download logic: turns each file list into missions and list rows, keeps
// the rows up to date on every refresh tick, ends the dialog once every file has arrived (after
// removing the marker "UpDate.dll" and a one-second pause), and asks before the Cancel command
// ends it while missions exist. It owns the download service from the window's creation until the
// window is closed. User-interface thread only.
class DownLoadRequests {
public:
    static constexpr const char* kSubDirectory = "DownLoad";
    static constexpr const char* kMarker = "DownLoad/UpDate.dll";
    static constexpr std::chrono::milliseconds kPauseBeforeEnd{1000};
    static constexpr const char* kQuestion = "中断下载会造成游戏不正常,确定关闭吗?";
    static constexpr const char* kQuestionCaption = "关闭提示";

    // `exeDir` ends with '/'; `downLoadHost` is "host" or "host:port".
    DownLoadRequests(IUpdaterWindow& window, CDownLoadListView& list, std::string exeDir,
                     std::string downLoadHost);

    void SetService(std::unique_ptr<CDownLoadService> service);
    // Stops every transfer and deletes the service; afterwards it counts as holding no mission.
    void DestroyService();
    CDownLoadService* Service() const { return service.get(); }
    bool ListReceived() const { return listReceived; }

    // A file list arrived as raw message bytes; answers the message's result, 0.
    std::int32_t OnCopyData(const void* data, std::size_t size);
    void AddDownLoad(const std::string& name);
    // False when the name gets no row: the service already holds its URL, or the request cannot
    // hold the name, its directory or its URL without cutting them.
    bool QueueRequest(const std::string& name, std::uint8_t flag, const std::string& subDir);
    void OnTimer(int timerId);
    void OnBnClickedCancel();

private:
    std::int32_t MissionCount() const;

    IUpdaterWindow& window;
    CDownLoadListView& list;
    const std::string exeDir;                   // the executable's directory, ending with '/'
    const std::string downLoadHost;             // put between "http://" and "/down/"
    std::unique_ptr<CDownLoadService> service;  // null before creation and after close
    bool listReceived = false;                  // a file list has been taken in; completion may end
};

}  // namespace plovermist
