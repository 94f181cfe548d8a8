// The message server driven by poll() as the window's loop drives it, with hand-made frames.

#include "platform/ipc/MessageServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

#include "PolledServer.h"
#include "RawPeer.h"
#include "TempDirectory.h"
#include "platform/ipc/IpcError.h"
#include "platform/ipc/Message.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;
using test::Frame;
using test::PolledServer;
using test::RawPeer;
using test::TempDirectory;

// Exercises MessageServer by writing hand-made frames through RawPeer sockets and pumping the
// server on the test thread through PolledServer, so each test decides exactly when bytes arrive
// and when the server runs. Answers come back as little-endian 32-bit integers, which Answers
// decodes; the fixture's handler answers wParam minus 1000, so a request with wParam 1007 answers
// 7. The tests cover pipelining, the data limit, malformed or cut-off input, peers that stall or
// never read, a handler that runs a nested loop, and the lifetime of the socket file.
std::vector<std::int32_t> Answers(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int32_t> answers;
    // Steps four bytes at a time; a trailing partial answer is left out until its remaining bytes
    // arrive.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        // The top byte is widened to unsigned before its shift, because 0xFF shifted by 24
        // overflows int; the bytes 19 FC FF FF decode to 0xFFFFFC19, which is -999.
        answers.push_back(
            static_cast<std::int32_t>(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                                      static_cast<std::uint32_t>(bytes[i + 3]) << 24));
    }
    return answers;
}

class MessageServerTest : public testing::Test {
protected:
    // Reads from `peer` while pumping until `count` answers have come.
    std::vector<std::int32_t> AwaitAnswers(RawPeer& peer, std::size_t count) {
        std::vector<std::uint8_t> bytes;
        // This fixture never calls Start, so the server runs only inside PumpUntil, and each round
        // reads whatever the previous pump wrote back.
        server.PumpUntil([&] {
            const auto more = peer.ReadAvailable();
            bytes.insert(bytes.end(), more.begin(), more.end());
            // If several answers arrive together, more than `count` may be returned; on a timeout
            // the shorter result makes the caller's comparison fail.
            return bytes.size() >= count * 4;
        });
        return Answers(bytes);
    }

    TempDirectory directory;
    PolledServer server{directory.Path(), [](const Message& message) {
                            // Tests pick wParam 1000 + n to expect the answer n; wParam 1 answers
                            // -999.
                            return static_cast<std::int32_t>(message.wParam) - 1000;
                        }};
};

TEST_F(MessageServerTest, ListensOnTheSocketNamedAfterTheWindowTitle) {
    // The socket sits directly in the given directory under a fixed name.
    EXPECT_EQ(server.Server().SocketPath(), directory.Path() / "自动更新程序.sock");
    struct stat info;
    // lstat rather than stat, so a symbolic link that points at a socket would fail S_ISSOCK.
    ASSERT_EQ(::lstat(server.Server().SocketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
}

TEST_F(MessageServerTest, PipelinedRequestsOnOneConnectionAreAnsweredInOrder) {
    RawPeer peer(server.Server().SocketPath());
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t wParam : {1u, 2u, 3u}) {
        const auto frame = Frame(0x1234, wParam, 0, 2, {'h', 'i'});
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    // All three frames go out in one write, so the server must split several requests out of a
    // single read.
    ASSERT_EQ(peer.Write(bytes), bytes.size());

    // wParam 1, 2 and 3 minus 1000.
    EXPECT_EQ(AwaitAnswers(peer, 3), (std::vector<std::int32_t>{-999, -998, -997}));
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(received[i].message, 0x1234u);
        EXPECT_EQ(received[i].wParam, i + 1);
        EXPECT_EQ(received[i].data, (std::vector<std::uint8_t>{'h', 'i'}));
    }
}

TEST_F(MessageServerTest, DataOfExactlyTheLimitIsServed) {
    RawPeer peer(server.Server().SocketPath());
    const std::vector<std::uint8_t> data(kMaxMessageData, 0x5A);
    // cbData equals the data length, so the frame is well formed at exactly the limit.
    const auto frame = Frame(kWmCopyData, 1000, 0, kMaxMessageData, data);
    std::size_t sent = 0;
    // The non-blocking socket takes only what its buffer holds, so writes alternate with pumps:
    // each round sends the rest from `sent` on, and the server drains some of it before the next
    // round.
    ASSERT_TRUE(server.PumpUntil([&] {
        sent += peer.Write(std::vector<std::uint8_t>(frame.begin() + sent, frame.end()));
        return sent == frame.size();
    }));

    // wParam 1000 minus 1000 answers 0.
    EXPECT_EQ(AwaitAnswers(peer, 1), std::vector<std::int32_t>{0});
    ASSERT_EQ(server.Received().size(), 1u);
    EXPECT_EQ(server.Received()[0].data, data);
}

struct BadInputRow {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // Whether the peer closes its end after writing.
    bool peerCloses;
};

void PrintTo(const BadInputRow& row, std::ostream* out) {
    *out << row.name;
}

class MessageServerBadInput : public MessageServerTest,
                              public testing::WithParamInterface<BadInputRow> {};

TEST_P(MessageServerBadInput, ClosesTheConnectionWithoutCallingTheHandler) {
    RawPeer peer(server.Server().SocketPath());
    // Waiting for the accept first means the later drop to zero counts this connection being
    // closed, not one that was never counted.
    ASSERT_TRUE(server.PumpUntil([&] { return server.Server().ConnectionCount() == 1; }));
    ASSERT_EQ(peer.Write(GetParam().bytes), GetParam().bytes.size());
    // Shutting down only the write side keeps the read side open, so SeesClosed can still observe
    // the server's close.
    if (GetParam().peerCloses) {
        ::shutdown(peer.Fd(), SHUT_WR);
    }

    EXPECT_TRUE(server.PumpUntil([&] { return server.Server().ConnectionCount() == 0; }));
    EXPECT_TRUE(peer.SeesClosed());
    EXPECT_TRUE(peer.ReadAvailable().empty());
    EXPECT_TRUE(server.Received().empty());
}

// Both limit rows send only the 16-byte header and keep the connection open, so the server must
// drop them on the announced size alone; the closing rows stop after 3 of 100 data bytes, or after
// 6 of the 16 header bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, MessageServerBadInput,
    testing::Values(
        BadInputRow{"DataOverTheLimit", Frame(kWmCopyData, 0, 0, kMaxMessageData + 1, {}), false},
        BadInputRow{"DataSizeNearFourGigabytes", Frame(kWmCopyData, 0, 0, 0xFFFFFFFF, {}), false},
        BadInputRow{"PeerClosesInTheData", Frame(kWmCopyData, 0, 0, 100, {1, 2, 3}), true},
        BadInputRow{"PeerClosesInTheHeader", {0x4A, 0, 0, 0, 0, 0}, true}),
    [](const testing::TestParamInfo<BadInputRow>& info) { return info.param.name; });

TEST_F(MessageServerTest, AStalledPeerDoesNotHoldUpAnother) {
    RawPeer stalled(server.Server().SocketPath());
    const auto frame = Frame(kWmClose, 1007, 0, 4, {1, 2, 3, 4});
    // The first 10 bytes end inside the 16-byte header, which leaves this connection stuck in the
    // middle of a request.
    const std::vector<std::uint8_t> head(frame.begin(), frame.begin() + 10);
    const std::vector<std::uint8_t> tail(frame.begin() + 10, frame.end());
    ASSERT_EQ(stalled.Write(head), head.size());

    RawPeer other(server.Server().SocketPath());
    const auto otherFrame = Frame(kWmSysCommand, 1002, 0, 0, {});
    ASSERT_EQ(other.Write(otherFrame), otherFrame.size());
    // 1002 - 1000: the second peer is answered while the first still waits for the rest of its
    // header.
    EXPECT_EQ(AwaitAnswers(other, 1), std::vector<std::int32_t>{2});

    ASSERT_EQ(stalled.Write(tail), tail.size());
    // Once the tail completes the frame, the answer is 1007 - 1000.
    EXPECT_EQ(AwaitAnswers(stalled, 1), std::vector<std::int32_t>{7});
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 2u);
    // Requests are recorded in the order they completed, not the order their connections opened.
    EXPECT_EQ(received[0].message, kWmSysCommand);
    EXPECT_EQ(received[1].message, kWmClose);
}

TEST_F(MessageServerTest, APeerThatReadsNoAnswersDoesNotHoldUpAnother) {
    RawPeer deaf(server.Server().SocketPath());
    ASSERT_TRUE(server.PumpUntil([&] { return server.Server().ConnectionCount() == 1; }));
    // The scan stops at 1024 and answers -1 when nothing matches, which the assertion below turns
    // into a failure.
    const int deafFd = [&] {
        // The server's end of the deaf connection is the one it watches besides the listener.
        for (int fd = 0; fd < 1024; ++fd) {
            if (fd != server.Server().ListenFd() &&
                server.InterestOf(fd) != MessageServer::Interest::None) {
                return fd;
            }
        }
        return -1;
    }();
    ASSERT_GE(deafFd, 0);
    // Message 0x10000 with wParam 1000 gives a 16-byte frame with no data that answers 0.
    const auto frame = Frame(0x10000, 1000, 0, 0, {});
    // Requests keep coming until the unread answers fill the socket and the server waits to
    // write.
    ASSERT_TRUE(server.PumpUntil(
        [&] {
            // The result is ignored; when the peer's own buffer is full this round simply sends
            // nothing.
            deaf.Write(frame);
            // The 60-second limit leaves room for the many rounds needed to back up enough 4-byte
            // answers.
            return server.InterestOf(deafFd) == MessageServer::Interest::Write;
        },
        std::chrono::seconds(60)));

    RawPeer other(server.Server().SocketPath());
    const auto otherFrame = Frame(0x10000, 1042, 0, 0, {});
    ASSERT_EQ(other.Write(otherFrame), otherFrame.size());
    // 1042 - 1000: the new peer is answered while the deaf one's answers sit unsent.
    EXPECT_EQ(AwaitAnswers(other, 1), std::vector<std::int32_t>{42});
}

TEST_F(MessageServerTest, ANestedLoopInTheHandlerDoesNotStartAnotherRequest) {
    TempDirectory nestedDirectory;
    // Declared before the handler that uses it; the handler reads `nested` only when it is called,
    // and by then make_unique has assigned it.
    std::unique_ptr<PolledServer> nested;
    std::vector<std::size_t> depthSeen;
    std::size_t depth = 0;
    nested = std::make_unique<PolledServer>(nestedDirectory.Path(), [&](const Message& message) {
        // `depth` counts handler calls in progress, so a second request started inside the first
        // would record 2.
        ++depth;
        depthSeen.push_back(depth);
        if (message.wParam == 1) {
            // A modal dialog: the loop runs on while the first request is being handled.
            for (int i = 0; i < 20; ++i) {
                // Pumps the same server from inside its own handler, as a modal dialog's loop
                // would.
                nested->PumpOnce(std::chrono::milliseconds(5));
            }
        }
        --depth;
        return static_cast<std::int32_t>(message.wParam);
    });
    RawPeer first(nested->Server().SocketPath());
    RawPeer second(nested->Server().SocketPath());
    // Both connections are accepted before either request is written.
    ASSERT_TRUE(nested->PumpUntil([&] { return nested->Server().ConnectionCount() == 2; }));
    const auto firstFrame = Frame(0x10000, 1, 0, 0, {});
    const auto secondFrame = Frame(0x10000, 2, 0, 0, {});
    // Both requests are waiting before the first is handled, so the second becomes ready
    // inside the first one's nested loop.
    ASSERT_EQ(first.Write(firstFrame), firstFrame.size());
    ASSERT_EQ(second.Write(secondFrame), secondFrame.size());
    ASSERT_TRUE(nested->PumpUntil([&] { return depthSeen.size() == 2; }));
    // Both calls ran at depth 1, so the second request started only after the first handler
    // returned.
    EXPECT_EQ(depthSeen, (std::vector<std::size_t>{1, 1}));
    // The request handled first is the one with wParam 1.
    EXPECT_EQ(nested->Received()[0].wParam, 1u);
    std::vector<std::uint8_t> answer;
    // The second request's answer is its wParam, 2.
    ASSERT_TRUE(nested->PumpUntil([&] {
        const auto more = second.ReadAvailable();
        answer.insert(answer.end(), more.begin(), more.end());
        return answer.size() == 4;
    }));
    EXPECT_EQ(Answers(answer), std::vector<std::int32_t>{2});
}

TEST(MessageServerSocketFile, IsRemovedWhenTheServerIsDestroyed) {
    TempDirectory directory;
    fs::path socketPath;
    {
        PolledServer server(directory.Path());
        socketPath = server.Server().SocketPath();
        // symlink_status checks the socket file itself instead of following a link.
        ASSERT_TRUE(fs::exists(fs::symlink_status(socketPath)));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath)));
}

TEST(MessageServerSocketFile, ALeftoverSocketWithNobodyListeningIsReplaced) {
    TempDirectory directory;
    const fs::path socketPath = MessageServer::SocketPathIn(directory.Path());
    {
        // Bound but never listening, then closed: what a killed server leaves.
        FileDescriptor dead(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The zeroed struct keeps the last byte of sun_path zero, so the copied path stays
        // terminated.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        // A socket that is bound but not listening refuses connections, yet its file stays at the
        // path after close.
        ASSERT_EQ(::bind(dead.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  0);
    }
    // This constructor has to take over the path that the leftover socket file occupies, or the
    // server cannot start.
    PolledServer server(directory.Path());
    RawPeer peer(socketPath);
    const auto frame = Frame(7, 0, 0, 0, {});
    ASSERT_EQ(peer.Write(frame), frame.size());
    std::vector<std::uint8_t> answer;
    ASSERT_TRUE(server.PumpUntil([&] {
        const auto more = peer.ReadAvailable();
        answer.insert(answer.end(), more.begin(), more.end());
        return answer.size() == 4;
    }));
    // The default answer is the message number, 7.
    EXPECT_EQ(Answers(answer), std::vector<std::int32_t>{7});
}

TEST(MessageServerSocketFile, ASecondServerIsRefusedWhileTheFirstListens) {
    TempDirectory directory;
    PolledServer first(directory.Path());
    try {
        PolledServer second(directory.Path());
        FAIL() << "a second server started";
    } catch (const IpcError& error) {
        // The name is refused with EADDRINUSE while the first server still listens on it.
        EXPECT_EQ(error.Errno(), EADDRINUSE);
    }
    // The refused server left the first one's socket alone.
    RawPeer peer(first.Server().SocketPath());
    const auto frame = Frame(9, 0, 0, 0, {});
    ASSERT_EQ(peer.Write(frame), frame.size());
    // The first server still receives requests after the second one was refused.
    EXPECT_TRUE(first.PumpUntil([&] { return first.Received().size() == 1; }));
}

TEST(MessageServerSocketFile, SomethingElseUnderTheSocketNameIsNeitherReplacedNorRemoved) {
    TempDirectory directory;
    const fs::path socketPath = MessageServer::SocketPathIn(directory.Path());
    // A regular file now occupies the socket's name.
    std::ofstream(socketPath) << "keep me";
    try {
        PolledServer server(directory.Path());
        FAIL() << "the server took the name of a regular file";
    } catch (const IpcError& error) {
        // The server fails with EEXIST, and the file is left as it was.
        EXPECT_EQ(error.Errno(), EEXIST);
    }
    EXPECT_TRUE(fs::is_regular_file(socketPath));
}

TEST(MessageServerSocketFile, AReplacedSocketFileIsNotRemovedByTheOldServer) {
    TempDirectory directory;
    auto server = std::make_unique<PolledServer>(directory.Path());
    const fs::path socketPath = server->Server().SocketPath();
    // The socket is swapped for a regular file while the server still runs.
    fs::remove(socketPath);
    std::ofstream(socketPath) << "someone else's";
    // Destroying the old server must not delete a file that is no longer its socket.
    server.reset();
    EXPECT_TRUE(fs::is_regular_file(socketPath));
}

}  // namespace
}  // namespace plovermist
