#pragma once

#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

#include "window/CDownLoadListView.h"
#include "window/IUpdaterWindow.h"

class QDialog;

namespace plovermist {

// The updater window's operations carried out with Qt on the dialog and its list. The refresh
// timer hands each tick to `onTimer`. User-interface thread only.
class QtUpdaterWindow final : public IUpdaterWindow {
public:
    QtUpdaterWindow(QDialog& dialog, CDownLoadListView& list, std::function<void(int)> onTimer);
    QtUpdaterWindow(const QtUpdaterWindow&) = delete;
    QtUpdaterWindow& operator=(const QtUpdaterWindow&) = delete;

    void StartRefreshTimer() override;
    void StopRefreshTimer() override;
    void Raise() override;
    void Centre() override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void EndDialog() override;
    void RepaintList() override;
    void Pause(std::chrono::milliseconds duration) override;
    bool MarkerExists(const std::string& path) override;
    void RemoveMarker(const std::string& path) override;
    void ShowError(const std::string& text) override;

    bool RefreshTimerActive() const { return refreshTimer.isActive(); }

private:
    QDialog& dialog;                   // the window these operations act on
    CDownLoadListView& list;           // its download list
    std::function<void(int)> onTimer;  // called with kRefreshTimerId on every tick
    QTimer refreshTimer;               // runs between StartRefreshTimer and StopRefreshTimer
};

}  // namespace plovermist
