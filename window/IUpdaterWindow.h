#pragma once

#include <chrono>
#include <string>

namespace plovermist {

// What the download requests and completion logic needs of its window. The product implements it
// with the Qt dialog; tests script it.
class IUpdaterWindow {
public:
    static constexpr int kRefreshTimerId = 10002;
    static constexpr std::chrono::milliseconds kRefreshPeriod{50};

    virtual ~IUpdaterWindow() = default;

    // Ticks with kRefreshTimerId every period; starting it again restarts the period.
    virtual void StartRefreshTimer() = 0;
    virtual void StopRefreshTimer() = 0;
    // Shown, placed above every window that is not topmost, where it is and as large as it is.
    virtual void Raise() = 0;
    virtual void Centre() = 0;
    // A modal Yes/No question owned by the window, Yes the default; true for Yes.
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    // Ends the dialog (as the Cancel command does).
    virtual void EndDialog() = 0;
    // The list's pending repaint is done before this returns.
    virtual void RepaintList() = 0;
    // Blocks the user-interface thread.
    virtual void Pause(std::chrono::milliseconds duration) = 0;
    // Whether anything exists at the path.
    virtual bool MarkerExists(const std::string& path) = 0;
    // Deletes the file or raises FileError with the reason.
    virtual void RemoveMarker(const std::string& path) = 0;
    // The standard error box for a failure inside a message handler.
    virtual void ShowError(const std::string& text) = 0;
};

}  // namespace plovermist
