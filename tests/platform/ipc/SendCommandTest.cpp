// plovermist-send run as a real process against a server in the test process.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "PolledServer.h"
#include "TempDirectory.h"
#include "platform/ipc/Message.h"

namespace plovermist {
namespace {

using test::PolledServer;
using test::TempDirectory;

// exitCode is -1 when the process could not be started or did not exit normally; out holds only
// what the sender wrote to stdout.
struct Result {
    int exitCode;
    std::string out;
};

// Builds one shell command line with XDG_RUNTIME_DIR set to the test's directory, so the sender
// and a PolledServer given the same directory meet there.
Result RunSend(const std::filesystem::path& runtimeDirectory,
               const std::vector<std::string>& args) {
    std::string command = "XDG_RUNTIME_DIR='" + runtimeDirectory.string() + "' " + PLOVERMIST_SEND;
    for (const auto& arg : args) {
        // Each argument is wrapped in single quotes so the shell passes names with spaces or UTF-8
        // bytes, such as "数据 2.pak", as one word.
        command += " '" + arg + "'";
    }
    // stderr is dropped so result.out holds stdout alone and usage text never shows up in the
    // comparisons.
    command += " 2>/dev/null";
    Result result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[256];
    // Reads in 256-byte chunks until fread returns 0, which happens at end of output or on a read
    // error.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        result.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    // pclose returns a wait status; WEXITSTATUS is only meaningful after a normal exit, so a
    // sender killed by a signal yields -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The 1281-byte record as the window expects it: ten 128-byte zero-padded slots, then the count.
std::vector<std::uint8_t> Record(const std::vector<std::string>& names) {
    // Example: Record({"a"}) puts 'a' at byte 0, zeros everywhere else, and 1 at byte 1280; a
    // 127-byte name leaves the last byte of its slot zero.
    std::vector<std::uint8_t> record(1281, 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::copy(names[i].begin(), names[i].end(), record.begin() + i * 128);
    }
    // The count is a single byte, and the usage rows below refuse more than ten names.
    record[1280] = static_cast<std::uint8_t>(names.size());
    return record;
}

class SendCommand : public testing::Test {
protected:
    TempDirectory directory;
};

TEST_F(SendCommand, AFileListArrivesAsTheExactRecordAndTheAnswerIsPrinted) {
    // The handler answers 0, and the sender is expected to print that answer as "0\n".
    PolledServer server(directory.Path(), [](const Message&) { return 0; });
    server.Start();
    // 127 bytes is the longest name that still leaves its slot's final byte zero; the
    // NameOf128Bytes usage row shows 128 is refused.
    const std::string longest(127, 'n');
    const Result result = RunSend(directory.Path(), {"patch1.exe", "数据 2.pak", longest});

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "0\n");
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, kWmCopyData);
    EXPECT_EQ(received[0].data, Record({"patch1.exe", "数据 2.pak", longest}));
}

struct CommandRow {
    const char* name;
    std::vector<std::string> args;
    std::uint32_t message;
    std::uint32_t wParam;
};

void PrintTo(const CommandRow& row, std::ostream* out) {
    *out << row.name;
}

class SendCommandRows : public SendCommand, public testing::WithParamInterface<CommandRow> {};

TEST_P(SendCommandRows, SendsTheMessageWithoutDataAndPrintsTheAnswer) {
    // The answer is minus the message number, so the printed text ties the reply to this exact
    // message. For BareMessage, 10001 arrives and "-10001\n" must be printed, which also checks
    // that negative answers print signed.
    PolledServer server(directory.Path(), [](const Message& message) {
        return -static_cast<std::int32_t>(message.message);
    });
    server.Start();
    const Result result = RunSend(directory.Path(), GetParam().args);

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::to_string(-static_cast<std::int32_t>(GetParam().message)) + "\n");
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, GetParam().message);
    EXPECT_EQ(received[0].wParam, GetParam().wParam);
    // Commands carry no payload, unlike the file-list record.
    EXPECT_TRUE(received[0].data.empty());
}

// Each row gives the sender's arguments and the message and wParam the server must see.
// --syscommand accepts hex ("0x10" gives 16) and decimal ("61536" gives 0xF060).
INSTANTIATE_TEST_SUITE_P(
    Rows, SendCommandRows,
    testing::Values(CommandRow{"Close", {"--close"}, kWmClose, 0},
                    CommandRow{"SystemCommandInHex", {"--syscommand", "0x10"}, kWmSysCommand, 16},
                    CommandRow{
                        "SystemCommandInDecimal", {"--syscommand", "61536"}, kWmSysCommand, 0xF060},
                    CommandRow{"BareMessage", {"--message", "10001"}, 10001, 0}),
    [](const testing::TestParamInfo<CommandRow>& info) { return info.param.name; });

// No server is started, so nothing listens in the directory: exit code 1 and nothing printed.
TEST_F(SendCommand, FailsWithOneWhenNoUpdaterListens) {
    const Result result = RunSend(directory.Path(), {"patch1.exe"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
}

TEST_F(SendCommand, WaitsForAnUpdaterThatStartsLater) {
    std::optional<Result> result;
    // The sender is started first, on its own thread because RunSend blocks until the process
    // exits; --wait 60 lets it keep trying while the server comes up afterwards.
    std::thread sender([&] { result = RunSend(directory.Path(), {"--wait", "60", "--close"}); });
    PolledServer server(directory.Path());
    server.Start();
    // result is written by the thread and only read after join.
    sender.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exitCode, 0);
    EXPECT_EQ(server.Received().size(), 1u);
}

struct UsageRow {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const UsageRow& row, std::ostream* out) {
    *out << row.name;
}

class SendUsage : public SendCommand, public testing::WithParamInterface<UsageRow> {};

TEST_P(SendUsage, IsRefusedWithTwoAndNothingIsSent) {
    PolledServer server(directory.Path());
    server.Start();
    const Result result = RunSend(directory.Path(), GetParam().args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    // Stopping the server before reading Received makes the check see its final list, so a message
    // that arrived late would still be counted.
    server.Stop();
    EXPECT_TRUE(server.Received().empty());
}

// Each row must be refused: eleven names exceed the ten slots, 128 bytes exceed a slot, there is
// nothing to send, names are mixed with --close, --syscommand has no id, the message is not a
// number, or the option is unknown.
INSTANTIATE_TEST_SUITE_P(
    Rows, SendUsage,
    testing::Values(UsageRow{"ElevenNames",
                             {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
                    UsageRow{"NameOf128Bytes", {std::string(128, 'n')}},
                    UsageRow{"NothingToSend", {}}, UsageRow{"NamesAndClose", {"a.exe", "--close"}},
                    UsageRow{"SystemCommandWithoutId", {"--syscommand"}},
                    UsageRow{"MessageNotANumber", {"--message", "ten"}},
                    UsageRow{"UnknownOption", {"--loud", "a.exe"}}),
    [](const testing::TestParamInfo<UsageRow>& info) { return info.param.name; });

}  // namespace
}  // namespace plovermist
