#include "window/CPlovermistApp.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/SystemTransferPlatform.h"
#include "platform/instance/InstanceError.h"
#include "platform/instance/InstanceLock.h"
#include "platform/instance/WindowFinder.h"
#include "platform/ipc/IpcError.h"
#include "platform/ipc/RuntimeDirectory.h"
#include "window/CPlovermistDlg.h"
#include "window/MessageEndpoint.h"

namespace plovermist {

int CPlovermistApp::InitInstance(int argc, char** argv) {
    // The program has no options: the command line is not looked at.
    std::filesystem::path runtimeDirectory;
    std::optional<InstanceLock> lock;
    try {
        runtimeDirectory = RuntimeDirectory::Locate();
        lock = InstanceLock::TryTake(runtimeDirectory);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plovermist: %s\n", e.what());
        return 1;
    }

    // A window of that class belongs to some other program; it wins over the lock.
    if (WindowFinder(std::getenv("DISPLAY")).FindAndActivate(kSearchedWindowClass)) {
        return 0;
    }
    if (!lock) {
        return 0;  // another updater runs; it is neither told nor activated
    }

    // No window class to register, no registry key and no control container exist here.
    // The application's name gives the window its WM_CLASS; it must not be the searched class.
    QApplication::setApplicationName("plovermist");
    QApplication application(argc, argv);
    SystemTransferPlatform platform;
    CPlovermistDlg dialog(platform.Get());
    std::unique_ptr<MessageEndpoint> endpoint;
    try {
        endpoint = std::make_unique<MessageEndpoint>(runtimeDirectory, dialog);
    } catch (const IpcError& e) {
        // Without its socket the window still works; nobody can send it a list, though.
        std::fprintf(stderr, "plovermist: no message socket: %s\n", e.what());
    }
    dialog.exec();
    endpoint.reset();
    return 0;
}

}  // namespace plovermist
