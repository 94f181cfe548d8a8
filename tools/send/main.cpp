// plovermist-send: the game client's side of the local message socket, for scripts and tests.
// Exit 0 when the updater answered (the answer is printed), 1 when no updater listens or it
// gave no answer, 2 for a command line it cannot act on.

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/IpcError.h"
#include "platform/ipc/Message.h"
#include "platform/ipc/MessageClient.h"
#include "platform/ipc/RuntimeDirectory.h"
#include "tools/send/SendArguments.h"
#include "tools/send/UsageError.h"
#include "window/UpdateFileList.h"

namespace {

using plovermist::SendArguments;

int Run(const SendArguments& arguments) {
    using Clock = std::chrono::steady_clock;
    const auto directory = plovermist::RuntimeDirectory::Locate();
    plovermist::MessageClient client(directory);
    const auto deadline = Clock::now() + arguments.wait;
    while (!client.Connect(std::chrono::seconds(1))) {
        if (Clock::now() >= deadline) {
            std::cerr << "plovermist-send: no updater is listening\n";
            return 1;
        }
        // The updater is starting; a socket appears once it listens.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::vector<std::uint8_t> data = arguments.message == plovermist::kWmCopyData
                                               ? plovermist::UpdateFileList::Encode(arguments.names)
                                               : std::vector<std::uint8_t>();
    const auto answer = client.Send(arguments.message, arguments.wParam, 0, data);
    if (!answer) {
        std::cerr << "plovermist-send: the updater gave no answer\n";
        return 1;
    }
    std::cout << *answer << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    SendArguments arguments;
    try {
        arguments = SendArguments::Parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const plovermist::UsageError& error) {
        std::cerr << "plovermist-send: " << error.what() << "; " << SendArguments::kUsage << '\n';
        return 2;
    }
    try {
        return Run(arguments);
    } catch (const plovermist::IpcError& error) {
        std::cerr << "plovermist-send: " << error.what() << '\n';
        return 1;
    }
}
