// The blocking client against a server pumped on a thread of its own.

#include "platform/ipc/MessageClient.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "PolledServer.h"
#include "TempDirectory.h"
#include "platform/ipc/IpcError.h"
#include "platform/ipc/Message.h"

namespace plovermist {
namespace {

using namespace std::chrono_literals;
using test::PolledServer;
using test::TempDirectory;

// Drives the blocking MessageClient against a PolledServer whose pump runs on its own thread,
// started in SetUp, so each Send can block the test thread while the server answers. The handler's
// answer mixes message and wParam, so one number shows that both reached the server and that the
// answer came back. Received gives the server's own record of each request, which the tests
// compare field by field with what was sent. Tests without a running server cover a missing
// updater and a server that goes away before answering.
class MessageClientTest : public testing::Test {
protected:
    void SetUp() override { server.Start(); }

    TempDirectory directory;
    PolledServer server{directory.Path(), [](const Message& message) {
                            // Message times ten plus wParam: message 10001 with wParam 3 answers
                            // 100013, so a swapped or lost field shows up as a different number.
                            return static_cast<std::int32_t>(message.message * 10 + message.wParam);
                        }};
    // Members are built in declaration order, so the server's socket is already listening when the
    // client is constructed; the tests then call Send without calling Connect first.
    MessageClient client{directory.Path()};
};

TEST_F(MessageClientTest, AFileListArrivesWholeAndTheHandlersAnswerComesBack) {
    std::vector<std::uint8_t> list(1281);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Multiplying by 7 and truncating to a byte makes neighbouring bytes differ, so a
        // reordered or dropped chunk changes the list the server records.
        list[i] = static_cast<std::uint8_t>(i * 7);
    }
    // With wParam 0 the expected answer is kWmCopyData * 10, and dwData must arrive unchanged
    // beside the data.
    EXPECT_EQ(client.Send(kWmCopyData, 0, 0xC0FFEE, list, 10s), kWmCopyData * 10);

    const auto received = server.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, kWmCopyData);
    EXPECT_EQ(received[0].dwData, 0xC0FFEEu);
    EXPECT_EQ(received[0].data, list);
}

struct RequestRow {
    const char* name;
    std::uint32_t message;
    std::uint32_t wParam;
};

// Lets gtest show a row by its name instead of dumping its raw bytes.
void PrintTo(const RequestRow& row, std::ostream* out) {
    *out << row.name;
}

class MessageClientRequests : public MessageClientTest,
                              public testing::WithParamInterface<RequestRow> {};

TEST_P(MessageClientRequests, TheHandlerSeesTheRecordAndItsAnswerReturns) {
    const RequestRow& row = GetParam();
    EXPECT_EQ(client.Send(row.message, row.wParam, 0, {}, 10s),
              static_cast<std::int32_t>(row.message * 10 + row.wParam));
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, row.message);
    EXPECT_EQ(received[0].wParam, row.wParam);
    EXPECT_TRUE(received[0].data.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, MessageClientRequests,
                         testing::Values(RequestRow{"Close", kWmClose, 0},
                                         RequestRow{"SystemCommandAbout", kWmSysCommand, 0x10},
                                         RequestRow{"SystemCommandClose", kWmSysCommand, 0xF060},
                                         RequestRow{"UnknownMessage", 10001, 0}),
                         [](const testing::TestParamInfo<RequestRow>& info) {
                             // The row name becomes the test name's suffix, so it has to stay a
                             // valid identifier.
                             return info.param.name;
                         });

TEST_F(MessageClientTest, SeveralRequestsShareOneConnectionAndAreAnsweredInOrder) {
    for (std::uint32_t i = 1; i <= 5; ++i) {
        // 100010 + i is message 10001 times ten plus wParam i.
        EXPECT_EQ(client.Send(10001, i, 0, {}, 10s), static_cast<std::int32_t>(100010 + i));
        // The client must stay connected between requests rather than reconnect for each one.
        EXPECT_TRUE(client.IsConnected());
    }
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(received[i].wParam, i + 1);
    }
}

TEST_F(MessageClientTest, DataOverTheLimitIsRefusedBeforeSending) {
    const std::vector<std::uint8_t> tooMuch(kMaxMessageData + 1);
    // The size check throws before anything is written, so the server records nothing.
    EXPECT_THROW(client.Send(kWmCopyData, 0, 0, tooMuch, 10s), IpcError);
    EXPECT_TRUE(server.Received().empty());
}

TEST(MessageClientWithoutServer, FindsNoUpdater) {
    TempDirectory directory;
    MessageClient client(directory.Path());
    EXPECT_FALSE(client.Connect(100ms));
    // With nothing listening, Send reports no answer instead of throwing.
    EXPECT_EQ(client.Send(kWmClose, 0, 0, {}, 100ms), std::nullopt);
}

TEST(MessageClientWithoutServer, GetsNothingWhenTheServerGoesWithoutAnswering) {
    TempDirectory directory;
    // The handler never answers in time: the server is stopped while the request waits.
    auto server = std::make_unique<PolledServer>(directory.Path());
    MessageClient client(directory.Path());
    // The server is never started, so nothing pumps it; Connect can still succeed because the
    // kernel queues the connection on the listening socket.
    ASSERT_TRUE(client.Connect(1s));
    server.reset();
    // Destroying the server before any pump leaves the request without a handler, so Send gives
    // nullopt and the client marks itself disconnected.
    EXPECT_EQ(client.Send(kWmClose, 0, 0, {}, 10s), std::nullopt);
    EXPECT_FALSE(client.IsConnected());
}

}  // namespace
}  // namespace plovermist
