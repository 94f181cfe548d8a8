// A client for tests that must come from another user: sends one message to the updater in
// the directory given and reports the outcome. Exit 0 answered (the answer is printed), 1 no
// answer, 3 not connected, 2 usage.

#include <chrono>
#include <cstdlib>
#include <iostream>

#include "platform/ipc/MessageClient.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: ipc-probe DIRECTORY MESSAGE\n";
        return 2;
    }
    plovermist::MessageClient client(argv[1]);
    if (!client.Connect(std::chrono::seconds(5))) {
        return 3;
    }
    const auto message = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0));
    const auto answer = client.Send(message, 0, 0, {}, std::chrono::seconds(30));
    if (!answer) {
        return 1;
    }
    std::cout << *answer << '\n';
    return 0;
}
