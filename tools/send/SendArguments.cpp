/*
 * Turns the words after the program name into a SendArguments record, or throws UsageError with a
 * one-line reason. Parse walks the words once, sorting them into names and options and counting
 * the commands given; ParseNumber reads each numeric option value. The checks after the walk pick
 * the message for a file list, require exactly one command, and require names that the file list
 * record can hold.
 */
#include "tools/send/SendArguments.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "platform/ipc/Message.h"
#include "tools/send/UsageError.h"
#include "window/UpdateFileList.h"

namespace plovermist {
namespace {

// Longest --wait accepted: a day.
constexpr std::uint32_t kMaxWaitSeconds = 86400;

// Accepts the text only when all of it is one unsigned 32-bit number: "0x1F" gives 31, while
// "12a", "-1", "0x" and "4294967296" all throw.
std::uint32_t ParseNumber(std::string_view option, std::string_view text) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw UsageError(std::string(option) + " needs a number from 0 to " +
                         std::to_string(std::numeric_limits<std::uint32_t>::max()));
    }
    return value;
}

}  // namespace

SendArguments SendArguments::Parse(const std::vector<std::string>& args) {
    SendArguments parsed;
    int commands = 0;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next word as this option's value by advancing i, so the loop does not see it
        // again as a name. An option at the end with no value throws.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) {
                throw UsageError(arg + " needs a value");
            }
            return args[++i];
        };
        // After "--", every word is a name, even "-x". A lone "-" is an unknown option.
        if (optionsEnded || arg.empty() || arg.front() != '-') {
            parsed.names.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--wait") {
            const std::uint32_t seconds = ParseNumber(arg, value());
            if (seconds > kMaxWaitSeconds) {
                throw UsageError("--wait takes at most " + std::to_string(kMaxWaitSeconds) +
                                 " seconds");
            }
            parsed.wait = std::chrono::seconds(seconds);
        } else if (arg == "--close") {
            parsed.message = kWmClose;
            ++commands;
        } else if (arg == "--syscommand") {
            parsed.message = kWmSysCommand;
            parsed.wParam = ParseNumber(arg, value());
            ++commands;
        } else if (arg == "--message") {
            parsed.message = ParseNumber(arg, value());
            ++commands;
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    // Names make up one command of their own, so "a.txt --close" counts as two commands and is
    // refused below.
    if (!parsed.names.empty()) {
        parsed.message = kWmCopyData;
        ++commands;
    }
    if (commands == 0) {
        throw UsageError("nothing to send");
    }
    if (commands > 1) {
        throw UsageError("give file names or one of --close, --syscommand, --message");
    }
    if (parsed.names.size() > UpdateFileList::kSlots) {
        throw UsageError("at most " + std::to_string(UpdateFileList::kSlots) + " file names");
    }
    for (const std::string& name : parsed.names) {
        if (name.empty() || name.size() > UpdateFileList::kSlotSize - 1) {
            throw UsageError("a file name has 1 to " +
                             std::to_string(UpdateFileList::kSlotSize - 1) + " bytes: " + name);
        }
    }
    return parsed;
}

}  // namespace plovermist
