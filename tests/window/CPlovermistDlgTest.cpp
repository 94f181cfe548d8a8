/*
 * Drives CPlovermistDlg, the updater window, through its layout, mask, painting, message handling,
 * mouse drag and each way it can end. Make builds the dialog with a temporary exe directory, a
 * curl-backed session factory and a download host on a loopback port that refuses connections.
 * File lists sent to the dialog therefore create missions that fail without any server.
 * ModalWatcher notes and closes the next modal window. The endings vector collects each finished
 * signal, so tests can check that the dialog ended once and with which result.
 */
#include "window/CPlovermistDlg.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/MakeCurlHttpSession.h"
#include "window/CAboutDlg.h"
#include "window/Resources.h"
#include "window/UpdateFileList.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;

// A loopback port that refuses every connection: bound, never listening. Transfers to it fail at
// once, so missions exist without a server.
class RefusingPort {
public:
    // The zeroed address has port 0, so bind lets the kernel choose a free port, and getsockname
    // reads back the number it chose. The socket never listens, so connections to that port are
    // refused.
    RefusingPort() : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("cannot bind a loopback port");
        }
        port = ntohs(address.sin_port);
    }
    ~RefusingPort() { close(fd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int Port() const { return port; }

private:
    int fd;
    int port = 0;
};

// Builds the raw bytes of a zeroed UpdateFileList, the payload that kCopyData carries. Each name
// is copied into its slot cut to kSlotSize - 1 bytes, so it stays terminated, and the count is
// stored as one byte.
std::string FileList(const std::vector<std::string>& names) {
    UpdateFileList list;
    std::memset(&list, 0, sizeof list);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::strncpy(list.fileNames[i], names[i].c_str(), UpdateFileList::kSlotSize - 1);
    }
    list.fileCount = static_cast<std::uint8_t>(names.size());
    return std::string(reinterpret_cast<const char*>(&list), sizeof list);
}

// Closes whatever modal window opens next, after noting its title and text; answers a question
// box with `answer`.
class ModalWatcher {
public:
    // A zero-interval timer fires on every event loop pass, including the nested loop a modal
    // window runs, so it sees the modal once it is open. It stops after the first one.
    explicit ModalWatcher(QMessageBox::StandardButton answer = QMessageBox::No) {
        timer.setInterval(0);
        timer.callOnTimeout([this, answer] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr) {
                return;
            }
            timer.stop();
            seen = true;
            title = modal->windowTitle();
            isAbout = dynamic_cast<CAboutDlg*>(modal) != nullptr;
            // A message box is answered by clicking the requested button; any other dialog is
            // rejected.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                text = box->text();
                box->button(answer)->click();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->reject();
            }
        });
        timer.start();
    }

    bool seen = false;
    bool isAbout = false;
    QString title;
    QString text;

private:
    QTimer timer;
};

class CPlovermistDlgTest : public testing::Test {
protected:
    // exeDir ends in a slash, as the dialog's ExeDir() is expected to return it.
    void SetUp() override {
        char pattern[] = "/tmp/plovermist-dialog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        exeDir = std::string(pattern) + "/";
        platform.newHttpSession = [] { return MakeCurlHttpSession(); };
    }

    // The dialog goes before its directory is removed, so nothing it holds still points into the
    // directory.
    void TearDown() override {
        dialog.reset();
        fs::remove_all(exeDir);
    }

    // Builds a fresh dialog for each call. An empty loadBitmap leaves the dialog's own picture
    // loading in place. The finished connection records every ending of the dialog.
    CPlovermistDlg& Make(std::function<QPixmap(int)> loadBitmap = {}) {
        CPlovermistDlg::Overrides overrides;
        overrides.exeDir = exeDir;
        overrides.downLoadHost = "127.0.0.1:" + std::to_string(refusing.Port());
        overrides.loadBitmap = std::move(loadBitmap);
        dialog = std::make_unique<CPlovermistDlg>(platform, overrides);
        QObject::connect(dialog.get(), &QDialog::finished,
                         [this](int result) { endings.push_back(result); });
        return *dialog;
    }

    // Sends a two-name file list to a shown dialog, and expects the message to return 0 and the
    // service to report two missions.
    CPlovermistDlg& MakeWithMissions() {
        CPlovermistDlg& dlg = Make();
        dlg.show();
        EXPECT_EQ(dlg.HandleMessage(CPlovermistDlg::kCopyData, 0, FileList({"a.exe", "b.exe"})), 0);
        EXPECT_EQ(dlg.Service()->GetMissionCount(), 2);
        return dlg;
    }

    std::string exeDir;
    TransferPlatform platform;
    RefusingPort refusing;
    // Members are destroyed in reverse order, so the dialog goes before the refusing port and the
    // platform it was built with.
    std::unique_ptr<CPlovermistDlg> dialog;
    std::vector<int> endings;  // the result of every end of the dialog, in order
};

// Expects a fixed 499 by 177 frameless window, centred on the available screen area within one
// pixel. The list and the Cancel picture are expected at fixed positions, and focus is on Cancel
// while OK stays hidden.
TEST_F(CPlovermistDlgTest, LaysOutAFramelessFixedWindowWithTheListAndTheCancelPicture) {
    CPlovermistDlg& dlg = Make();
    EXPECT_TRUE(dlg.OkButton()->isDefault());
    dlg.show();
    EXPECT_EQ(dlg.size(), QSize(499, 177));
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("自动更新程序"));
    EXPECT_FALSE(dlg.windowIcon().isNull());
    EXPECT_EQ(dlg.DownLoadList().Window()->geometry(), QRect(1, 29, 496, 110));
    EXPECT_EQ(dlg.DownLoadList().ColumnCount(), 4);
    EXPECT_EQ(dlg.CancelButton()->geometry(), QRect(400, 150, 60, 24));
    EXPECT_FALSE(dlg.CancelButton()->icon().isNull());
    EXPECT_TRUE(dlg.CancelButton()->text().isEmpty());
    EXPECT_EQ(dlg.focusWidget(), dlg.CancelButton());
    EXPECT_FALSE(dlg.OkButton()->isVisible());
    EXPECT_EQ(dlg.OkButton()->text(), QString::fromUtf8("确定"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((dlg.frameGeometry().center() - screen.center()).manhattanLength(), 1);
    EXPECT_EQ(dlg.ExeDir(), exeDir);
    EXPECT_NE(dlg.Service(), nullptr);
}

struct MaskRow {
    const char* what;
    QPoint point;
    bool inside;
};

void PrintTo(const MaskRow& row, std::ostream* os) {
    *os << row.what;
}

class CPlovermistDlgMask : public CPlovermistDlgTest,
                           public testing::WithParamInterface<MaskRow> {};

// The rows show three pixels cut at each corner: the corner pixel and its two neighbours along the
// edges. (2,0) and (1,1) are already inside, and 498 and 176 are the last column and row.
TEST_P(CPlovermistDlgMask, CutsOnlyTheCornersAlongA5By5Ellipse) {
    const QRegion mask = Make().mask();
    EXPECT_EQ(mask.contains(GetParam().point), GetParam().inside);
}

INSTANTIATE_TEST_SUITE_P(Points, CPlovermistDlgMask,
                         testing::Values(MaskRow{"top left corner", {0, 0}, false},
                                         MaskRow{"top right corner", {498, 0}, false},
                                         MaskRow{"bottom left corner", {0, 176}, false},
                                         MaskRow{"bottom right corner", {498, 176}, false},
                                         MaskRow{"second pixel of the top row", {1, 0}, false},
                                         MaskRow{"first pixel of the second row", {0, 1}, false},
                                         MaskRow{"rounding of the top row", {2, 0}, true},
                                         MaskRow{"rounding of the second row", {1, 1}, true},
                                         MaskRow{"rounding of the top right", {496, 0}, true},
                                         MaskRow{"rounding of the bottom right", {497, 175}, true},
                                         MaskRow{"just inside the corner", {2, 2}, true},
                                         MaskRow{"middle of the top edge", {249, 0}, true},
                                         MaskRow{"middle of the left edge", {0, 88}, true},
                                         MaskRow{"right of the window", {499, 88}, false},
                                         MaskRow{"below the window", {249, 177}, false}),
                         [](const testing::TestParamInfo<MaskRow>& info) {
                             // Characters other than letters and digits become underscores so the
                             // row texts can serve as test names.
                             std::string name = info.param.what;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// Points of the background that no control covers: the outline, the title band and its closing
// line, the bands left of the list and around the Cancel button.
const std::vector<QPoint> kBackgroundPoints = {
    {5, 0}, {0, 60}, {100, 1}, {100, 14}, {300, 27}, {100, 28}, {200, 150}, {350, 170}, {480, 160}};

// Compares pixels that no control covers with the background bitmap, then compares four pixels of
// the Cancel button with the cancel bitmap shifted by the button's position (400,150). The grabbed
// image is saved to the output directory.
TEST_F(CPlovermistDlgTest, PaintsTheBackgroundPictureAndTheCancelPicture) {
    CPlovermistDlg& dlg = Make();
    dlg.show();
    const QImage grabbed = dlg.grab().toImage();
    grabbed.save(QString(PLOVERMIST_TEST_OUTPUT_DIR) + "/updater-dialog.png");
    const QImage background = LoadBitmapResource(129).toImage();
    for (const QPoint& p : kBackgroundPoints) {
        EXPECT_EQ(grabbed.pixelColor(p).rgb(), background.pixelColor(p).rgb())
            << p.x() << "," << p.y();
    }
    const QImage cancel = LoadBitmapResource(132).toImage();
    for (const QPoint& p : {QPoint(0, 0), QPoint(30, 0), QPoint(5, 12), QPoint(59, 23)}) {
        EXPECT_EQ(grabbed.pixelColor(p + QPoint(400, 150)).rgb(), cancel.pixelColor(p).rgb())
            << p.x() << "," << p.y();
    }
}

// When every picture load gives a null pixmap, the background is white and the Cancel button shows
// its text instead of an icon.
TEST_F(CPlovermistDlgTest, PaintsWhiteAndNamesTheButtonWhenThePicturesAreMissing) {
    CPlovermistDlg& dlg = Make([](int) { return QPixmap(); });
    dlg.show();
    const QImage grabbed = dlg.grab().toImage();
    for (const QPoint& p : kBackgroundPoints) {
        EXPECT_EQ(grabbed.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
    }
    EXPECT_EQ(dlg.CancelButton()->text(), QString::fromUtf8("取消下载"));
    EXPECT_TRUE(dlg.CancelButton()->icon().isNull());
}

// Unknown message ids return 0 without adding rows, starting the timer, dropping the service,
// hiding or ending the dialog.
TEST_F(CPlovermistDlgTest, AnswersOtherMessagesWithZeroAndChangesNothing) {
    CPlovermistDlg& dlg = Make();
    dlg.show();
    for (const std::uint32_t message : {10001u, 0x0111u, 0u}) {
        EXPECT_EQ(dlg.HandleMessage(message, 0x10, "x"), 0);
    }
    EXPECT_EQ(dlg.DownLoadList().RowCount(), 0);
    EXPECT_FALSE(dlg.RefreshTimerActive());
    EXPECT_NE(dlg.Service(), nullptr);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(endings.empty());
}

// Besides the two rows, the file list starts the refresh timer and makes the window stay on top
// without changing its size.
TEST_F(CPlovermistDlgTest, FileListAddsOneRowPerNameAndStartsTheRefresh) {
    CPlovermistDlg& dlg = MakeWithMissions();
    ASSERT_EQ(dlg.DownLoadList().RowCount(), 2);
    EXPECT_EQ(dlg.DownLoadList().CellText(0, 0), "a.exe");
    EXPECT_EQ(dlg.DownLoadList().CellText(1, 0), "b.exe");
    EXPECT_TRUE(dlg.RefreshTimerActive());
    EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(dlg.size(), QSize(499, 177));
    EXPECT_TRUE(endings.empty());
    dlg.grab().save(QString(PLOVERMIST_TEST_OUTPUT_DIR) + "/updater-dialog-rows.png");
}

// exec runs a nested event loop. The first timer sends the file list inside it. The second checks
// that the dialog is still shown and has not ended, then sends kClose, which makes exec return
// Rejected with one recorded ending.
TEST_F(CPlovermistDlgTest, FileListDuringTheModalRunKeepsTheDialogRunning) {
    CPlovermistDlg& dlg = Make();
    bool visibleAfterList = false;
    QTimer::singleShot(0, &dlg, [&] {
        dlg.HandleMessage(CPlovermistDlg::kCopyData, 0, FileList({"a.exe"}));
        QTimer::singleShot(0, &dlg, [&] {
            visibleAfterList = dlg.isVisible() && endings.empty();
            dlg.HandleMessage(CPlovermistDlg::kClose, 0, {});
        });
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    EXPECT_TRUE(visibleAfterList);
    EXPECT_EQ(endings, std::vector<int>{QDialog::Rejected});
}

// The press at (100,10) and release at (130,30) move the window by (30,20).
TEST_F(CPlovermistDlgTest, DraggingTheSurfaceMovesTheWindow) {
    CPlovermistDlg& dlg = Make();
    dlg.show();
    const QPoint start = dlg.pos();
    QTest::mousePress(&dlg, Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    QTest::mouseMove(&dlg, QPoint(130, 30));
    QTest::mouseRelease(&dlg, Qt::LeftButton, Qt::NoModifier, QPoint(130, 30));
    EXPECT_EQ(dlg.pos(), start + QPoint(30, 20));
}

class CPlovermistDlgAbout : public CPlovermistDlgTest,
                            public testing::WithParamInterface<std::uint32_t> {};

// Both ends of the about range open the about box, whose title is checked. The watcher's fields
// are already set when HandleMessage returns, so the box runs modally inside that call, and the
// dialog stays open.
TEST_P(CPlovermistDlgAbout, SystemCommandInTheAboutRangeOpensTheAboutBox) {
    CPlovermistDlg& dlg = Make();
    dlg.show();
    ModalWatcher watcher;
    EXPECT_EQ(dlg.HandleMessage(CPlovermistDlg::kSysCommand, GetParam(), {}), 0);
    EXPECT_TRUE(watcher.isAbout);
    EXPECT_EQ(watcher.title, QString::fromUtf8("关于 Plovermist"));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(endings.empty());
}

INSTANTIATE_TEST_SUITE_P(Ids, CPlovermistDlgAbout, testing::Values(0x10u, 0x1Fu));

// 0x20 is just past the about range. processEvents gives the watcher's timer a pass, so a box
// opened later would still be noticed.
TEST_F(CPlovermistDlgTest, OtherSystemCommandsAreIgnored) {
    CPlovermistDlg& dlg = Make();
    dlg.show();
    ModalWatcher watcher;
    for (const std::uint32_t id : {0x20u, 0xF020u, 0xF120u}) {
        EXPECT_EQ(dlg.HandleMessage(CPlovermistDlg::kSysCommand, id, {}), 0);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(watcher.seen);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.Service(), nullptr);
}

// With no missions, Escape ends the dialog as Rejected without asking, and the service survives.
TEST_F(CPlovermistDlgTest, EscapeWithoutMissionsEndsAtOnceAndKeepsTheService) {
    CPlovermistDlg& dlg = Make();
    dlg.show();
    ModalWatcher watcher;
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_FALSE(watcher.seen);
    EXPECT_EQ(endings, std::vector<int>{QDialog::Rejected});
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_NE(dlg.Service(), nullptr);
}

// With missions, Escape asks the closing question; answering No leaves the dialog open and the
// timer running.
TEST_F(CPlovermistDlgTest, EscapeWithMissionsAsksAndNoKeepsEverything) {
    CPlovermistDlg& dlg = MakeWithMissions();
    ModalWatcher watcher(QMessageBox::No);
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(watcher.seen);
    EXPECT_EQ(watcher.title, QString::fromUtf8("关闭提示"));
    EXPECT_EQ(watcher.text, QString::fromUtf8("中断下载会造成游戏不正常,确定关闭吗?"));
    EXPECT_TRUE(endings.empty());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.RefreshTimerActive());
}

// Answering Yes ends the dialog as Rejected and stops the refresh timer, but keeps the service.
TEST_F(CPlovermistDlgTest, CancelButtonWithMissionsEndsOnYesAndKeepsTheService) {
    CPlovermistDlg& dlg = MakeWithMissions();
    ModalWatcher watcher(QMessageBox::Yes);
    dlg.CancelButton()->click();
    EXPECT_TRUE(watcher.seen);
    EXPECT_EQ(endings, std::vector<int>{QDialog::Rejected});
    EXPECT_NE(dlg.Service(), nullptr);
    EXPECT_FALSE(dlg.RefreshTimerActive());
}

// Return on the focused Cancel button asks the same question as clicking it.
TEST_F(CPlovermistDlgTest, EnterOnTheCancelButtonIsTheCancelCommand) {
    CPlovermistDlg& dlg = MakeWithMissions();
    ModalWatcher watcher(QMessageBox::No);
    QTest::keyClick(dlg.CancelButton(), Qt::Key_Return);
    EXPECT_TRUE(watcher.seen);
    EXPECT_TRUE(endings.empty());
}

// Return with focus on the list ends the dialog as Accepted, with no question even though missions
// exist.
TEST_F(CPlovermistDlgTest, EnterOnTheListEndsAtOnceWithoutAsking) {
    CPlovermistDlg& dlg = MakeWithMissions();
    dlg.DownLoadList().Window()->setFocus();
    ModalWatcher watcher;
    QTest::keyClick(dlg.DownLoadList().Window(), Qt::Key_Return);
    EXPECT_FALSE(watcher.seen);
    EXPECT_EQ(endings, std::vector<int>{QDialog::Accepted});
    EXPECT_NE(dlg.Service(), nullptr);
}

struct CloseRow {
    const char* what;
    std::function<void(CPlovermistDlg&)> close;
};

void PrintTo(const CloseRow& row, std::ostream* os) {
    *os << row.what;
}

class CPlovermistDlgClose : public CPlovermistDlgTest,
                            public testing::WithParamInterface<CloseRow> {};

// Each close path runs with missions present. It must end the dialog once as Rejected without a
// question, stop the timer and drop the service, which Service() then reports as nullptr.
TEST_P(CPlovermistDlgClose, StopsEveryTransferThenEndsOnceWithoutAsking) {
    CPlovermistDlg& dlg = MakeWithMissions();
    ModalWatcher watcher;
    GetParam().close(dlg);
    EXPECT_FALSE(watcher.seen);
    EXPECT_EQ(dlg.Service(), nullptr);
    EXPECT_EQ(endings, std::vector<int>{QDialog::Rejected});
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.RefreshTimerActive());
}

// The three paths are the close message, the system close command and a close() call as a window
// manager would make.
INSTANTIATE_TEST_SUITE_P(
    Paths, CPlovermistDlgClose,
    testing::Values(CloseRow{"CloseMessage",
                             [](CPlovermistDlg& d) {
                                 d.HandleMessage(CPlovermistDlg::kClose, 0, {});
                             }},
                    CloseRow{"SystemCloseCommand",
                             [](CPlovermistDlg& d) {
                                 d.HandleMessage(CPlovermistDlg::kSysCommand,
                                                 CPlovermistDlg::kScClose, {});
                             }},
                    CloseRow{"WindowManagerClose", [](CPlovermistDlg& d) { d.close(); }}),
    [](const testing::TestParamInfo<CloseRow>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace plovermist
