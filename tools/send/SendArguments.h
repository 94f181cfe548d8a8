#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace plovermist {

// What plovermist-send was asked to send:
//   plovermist-send [--wait SECONDS] NAME...          a file list
//   plovermist-send [--wait SECONDS] --close           WM_CLOSE
//   plovermist-send [--wait SECONDS] --syscommand ID   WM_SYSCOMMAND with the id in wParam
//   plovermist-send [--wait SECONDS] --message N       message N with no data
// Numbers are decimal or 0x-prefixed hexadecimal. "--" ends the options.
class SendArguments {
public:
    static constexpr const char* kUsage =
        "usage: plovermist-send [--wait SECONDS] (NAME... | --close | --syscommand ID | "
        "--message N)";

    // Raises UsageError.
    static SendArguments Parse(const std::vector<std::string>& args);

    // The message number to send and its wParam.
    std::uint32_t message = 0;
    std::uint32_t wParam = 0;
    // The file names when sending a file list: 1 to 10 of them, each 1 to 127 bytes.
    std::vector<std::string> names;
    // How long to keep trying to reach an updater that is not listening yet; zero: one try.
    std::chrono::seconds wait{0};
};

}  // namespace plovermist
