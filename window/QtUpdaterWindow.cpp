/*
 * Carries out the IUpdaterWindow operations on a Qt dialog and its download list. A QTimer, set to
 * kRefreshPeriod at construction, forwards every tick to the callback as kRefreshTimerId. The
 * other methods map onto single Qt or FileSystem calls: message boxes parented to the dialog,
 * window flags, screen geometry and marker files.
 */
#include "window/QtUpdaterWindow.h"

#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QTreeView>
#include <QWindow>

#include <utility>

#include "platform/files/FileSystem.h"

namespace plovermist {

QtUpdaterWindow::QtUpdaterWindow(QDialog& d, CDownLoadListView& l, std::function<void(int)> tick)
    : dialog(d), list(l), onTimer(std::move(tick)) {
    refreshTimer.setInterval(kRefreshPeriod);
    refreshTimer.callOnTimeout([this] { onTimer(kRefreshTimerId); });
}

void QtUpdaterWindow::StartRefreshTimer() {
    refreshTimer.start();
}

void QtUpdaterWindow::StopRefreshTimer() {
    refreshTimer.stop();
}

void QtUpdaterWindow::Raise() {
    // QWidget::setWindowFlags would hide the window, and hiding a modal dialog ends its run: the
    // hint goes straight to the platform window instead, which keeps position and size.
    if (!dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        dialog.overrideWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
        if (QWindow* handle = dialog.windowHandle()) {
            handle->setFlags(handle->flags() | Qt::WindowStaysOnTopHint);
        }
    }
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

void QtUpdaterWindow::Centre() {
    // Falls back to the primary screen when the dialog has none; with no screen at all the window
    // stays where it is.
    const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    QRect frame = dialog.frameGeometry();
    // Centres the whole frame, title bar included, on the area the screen leaves free; e.g. a
    // 400×300 frame on a 1920×1040 available area gets its top-left at (760, 370).
    frame.moveCenter(screen->availableGeometry().center());
    dialog.move(frame.topLeft());
}

bool QtUpdaterWindow::AskYesNo(const std::string& text, const std::string& caption) {
    const auto answer = QMessageBox::question(&dialog, QString::fromStdString(caption),
                                              QString::fromStdString(text),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    return answer == QMessageBox::Yes;
}

void QtUpdaterWindow::EndDialog() {
    // Rejected is the result the Cancel command gives, so both ways of ending look alike to the
    // caller.
    dialog.done(QDialog::Rejected);
}

void QtUpdaterWindow::RepaintList() {
    if (QTreeView* view = list.Window()) {
        // repaint rather than update paints the viewport at once, and a list with no view is
        // skipped.
        view->viewport()->repaint();
    }
}

void QtUpdaterWindow::Pause(std::chrono::milliseconds duration) {
    // Sleeps the thread outright: no events, timer ticks or repaints are handled until it returns.
    QThread::msleep(static_cast<unsigned long>(duration.count()));
}

bool QtUpdaterWindow::MarkerExists(const std::string& path) {
    return FileSystem::Exists(path);
}

void QtUpdaterWindow::RemoveMarker(const std::string& path) {
    FileSystem::RemoveFile(path);
}

void QtUpdaterWindow::ShowError(const std::string& text) {
    // The error box takes the dialog's own title as its caption.
    QMessageBox::critical(&dialog, dialog.windowTitle(), QString::fromStdString(text));
}

}  // namespace plovermist
