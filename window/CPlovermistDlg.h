#pragma once

#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/CDownLoadService.h"
#include "engine/TransferPlatform.h"
#include "window/CDownLoadListView.h"
#include "window/DownLoadRequests.h"
#include "window/QtUpdaterWindow.h"

namespace plovermist {

// The updater window: a frameless, fixed 499 x 177 dialog with rounded corners, painted with the
// background picture, holding the download list and a Cancel button. It takes file lists and the
// other local messages through HandleMessage, refreshes the list on a timer and ends by itself
// once every file has arrived (DownLoadRequests does that part).
//
// How it ends: the Cancel command (button, Escape, Enter on the button) asks first while missions
// exist; Enter anywhere else accepts at once; the close path (window manager, WM_CLOSE message,
// SC_CLOSE) stops every transfer, then ends without a question. Only the close path destroys the
// service. User-interface thread only.
class CPlovermistDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kTitle = "自动更新程序";
    static constexpr int kWidth = 499;
    static constexpr int kHeight = 177;
    static constexpr int kCornerEllipse = 5;  // width and height of the corners' ellipse

    // Local messages, numbered as the game client sends them.
    static constexpr std::uint32_t kCopyData = 0x004A;
    static constexpr std::uint32_t kClose = 0x0010;
    static constexpr std::uint32_t kSysCommand = 0x0112;
    static constexpr std::uint32_t kScClose = 0xF060;
    static constexpr std::uint32_t kAboutCommand = 0x10;  // 0x10 to 0x1F open the About box

    // What tests put in place of the process's own surroundings; unset fields take the default.
    struct Overrides {
        std::optional<std::string> exeDir;        // ends with '/'; default: the executable's
        std::optional<std::string> downLoadHost;  // default: environment, then build setting
        std::function<QPixmap(int)> loadBitmap;   // default: the compiled-in pictures
    };

    // `platform` must outlive the dialog: the service and its workers use it.
    explicit CPlovermistDlg(const TransferPlatform& platform, Overrides overrides = {},
                            QWidget* parent = nullptr);
    ~CPlovermistDlg() override;

    // One local message: 0x004A (the bytes are a file list), 0x0010 (the close path), 0x0112
    // (system command `wParam`); every other number is answered 0 and changes nothing.
    std::int32_t HandleMessage(std::uint32_t message, std::uint32_t wParam,
                               const std::string& data);
    // 0x10 to 0x1F: the About box, modal; SC_CLOSE: the close path; anything else: nothing.
    void OnSysCommand(std::uint32_t id);
    // Stops every transfer and deletes the service, then ends the dialog without a question.
    void OnClose();

    // The Cancel command: asks while missions exist, ends the dialog on Yes or without missions.
    void reject() override;
    // Every end of the dialog comes here; it also stops the refresh timer.
    void done(int result) override;

    const std::string& ExeDir() const { return exeDir; }
    const std::string& DownLoadHost() const { return downLoadHost; }
    CDownLoadService* Service() const { return requests.Service(); }
    CDownLoadListView& DownLoadList() { return downLoadList; }
    QPushButton* CancelButton() const { return cancelButton; }
    QPushButton* OkButton() const { return okButton; }
    bool RefreshTimerActive() const { return updaterWindow.RefreshTimerActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog();

    const std::string exeDir;                // the executable's directory, ending with '/'
    const std::string downLoadHost;          // "host" or "host:port" of the download server
    std::function<QPixmap(int)> loadBitmap;  // where pictures come from
    QPixmap backgroundBitmap;                // picture 129; null when it did not load
    QPixmap cancelBitmap;                    // picture 132; null when it did not load
    CDownLoadListView downLoadList;          // its window is a child of this dialog
    QIcon icon;                              // icon 128, the window's icon
    QtUpdaterWindow updaterWindow;           // the operations the download logic calls
    DownLoadRequests requests;               // owns the service until the close path
    QPointer<QPushButton> cancelButton;      // child; the Cancel command
    QPointer<QPushButton> okButton;          // child, hidden; the default button
    std::optional<QPoint> dragOffset;        // cursor minus window corner while moving by hand
    bool closing = false;                    // inside OnClose: a nested close adds nothing
};

}  // namespace plovermist
