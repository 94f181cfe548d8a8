// The updater window behind its message socket: a client writes the wire format by hand and the
// window, driven by the Qt event loop, answers.

#include "window/MessageEndpoint.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "RawPeer.h"
#include "TempDirectory.h"
#include "platform/http/MakeCurlHttpSession.h"
#include "platform/ipc/Message.h"
#include "support/FakeHttpServer.h"
#include "window/CAboutDlg.h"
#include "window/CPlovermistDlg.h"
#include "window/UpdateFileList.h"

namespace plovermist {
namespace {

using test::FakeHttpServer;
using test::Frame;
using test::RawPeer;
using test::TempDirectory;

// How long each wait runs the event loop before giving up: 10 seconds.
constexpr int kLimitMs = 10000;

// Builds the raw bytes of an UpdateFileList. Zeroing first leaves unused slots and padding at
// zero. Copying at most kSlotSize - 1 bytes keeps a terminating zero in every slot, and fileCount
// is narrowed to one byte.
std::vector<std::uint8_t> FileList(const std::vector<std::string>& names) {
    UpdateFileList list;
    std::memset(&list, 0, sizeof list);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::strncpy(list.fileNames[i], names[i].c_str(), UpdateFileList::kSlotSize - 1);
    }
    list.fileCount = static_cast<std::uint8_t>(names.size());
    // The struct's in-memory layout is sent as the message data, as is.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&list);
    return std::vector<std::uint8_t>(bytes, bytes + sizeof list);
}

std::vector<std::uint8_t> Request(std::uint32_t message, std::uint32_t wParam,
                                  const std::vector<std::uint8_t>& data = {}) {
    // Builds a frame with the given message and wParam, 0 as its third field, and the data's
    // length as the announced size.
    return Frame(message, wParam, 0, static_cast<std::uint32_t>(data.size()), data);
}

// Reads the first four bytes least significant first: {1,0,0,0} gives 1 and {0xFF,0xFF,0xFF,0xFF}
// gives -1. Bytes past the fourth are ignored.
std::int32_t AnswerIn(const std::vector<std::uint8_t>& bytes) {
    std::int32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = static_cast<std::int32_t>((static_cast<std::uint32_t>(value) << 8) | bytes[i]);
    }
    return value;
}

// A client's end: what it has received so far, collected while the event loop runs.
class Client {
public:
    explicit Client(const std::filesystem::path& socket) : peer(socket) {}

    void Send(const std::vector<std::uint8_t>& bytes) {
        // An ASSERT inside a void helper returns only from this helper, not from the calling test.
        ASSERT_EQ(peer.Write(bytes), bytes.size());
    }
    // Collects what has arrived, without waiting.
    const std::vector<std::uint8_t>& Received() {
        const auto more = peer.ReadAvailable();
        // Keeps everything received so far, so callers compare against the running total.
        received.insert(received.end(), more.begin(), more.end());
        return received;
    }
    // Runs the event loop until an answer arrives; nothing if none came in time.
    std::optional<std::int32_t> Answer() {
        // qWaitFor processes events while it polls, which is what lets the window read the request
        // and write its answer.
        if (!QTest::qWaitFor([this] { return Received().size() >= kAnswerSize; }, kLimitMs)) {
            return std::nullopt;
        }
        // Decodes the first answer only; later answers stay in `received`.
        return AnswerIn(received);
    }
    // Runs the event loop until the window has closed this connection.
    bool WaitClosed() {
        return QTest::qWaitFor([this] { return peer.SeesClosed(); }, kLimitMs);
    }
    RawPeer& Peer() { return peer; }

private:
    RawPeer peer;
    std::vector<std::uint8_t> received;
};

class MessageEndpointTest : public testing::Test {
protected:
    void SetUp() override {
        // The runtime directory is made private to its owner before the endpoint is given it.
        ASSERT_EQ(::chmod(runtime.Path().c_str(), 0700), 0);
        // Transfers get a 404 at once: missions exist, nothing arrives.
        platform.newHttpSession = [] { return MakeCurlHttpSession(); };
        CPlovermistDlg::Overrides overrides;
        overrides.exeDir = exeDir.Path().string() + "/";
        overrides.downLoadHost = "127.0.0.1:" + std::to_string(server.Port());
        dialog = std::make_unique<CPlovermistDlg>(platform, overrides);
        // Records every result the dialog ends with, so tests can check that it ended exactly once
        // and how.
        QObject::connect(dialog.get(), &QDialog::finished,
                         [this](int result) { endings.push_back(result); });
        dialog->show();
        // Created after the dialog, which it is given by reference.
        endpoint = std::make_unique<MessageEndpoint>(runtime.Path(), *dialog);
    }

    void TearDown() override {
        // Destroyed in reverse order of creation, so the endpoint goes before the dialog it was
        // given.
        endpoint.reset();
        dialog.reset();
    }

    // The window as it was made: no rows, service held, still open.
    void ExpectUnchanged() {
        EXPECT_EQ(dialog->DownLoadList().RowCount(), 0);
        EXPECT_NE(dialog->Service(), nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(endings.empty());
    }

    TempDirectory runtime;
    TempDirectory exeDir;
    FakeHttpServer server;
    TransferPlatform platform;
    std::unique_ptr<CPlovermistDlg> dialog;
    std::unique_ptr<MessageEndpoint> endpoint;
    std::vector<int> endings;  // the result of every end of the dialog, in order
};

TEST_F(MessageEndpointTest, FileListIsAnsweredZeroAndItsNamesBecomeRows) {
    Client client(endpoint->SocketPath());
    // The non-ASCII name checks that UTF-8 names reach the rows unchanged.
    client.Send(Request(kWmCopyData, 0, FileList({"patch1.exe", "数据.pak"})));
    EXPECT_EQ(client.Answer(), 0);
    ASSERT_EQ(dialog->DownLoadList().RowCount(), 2);
    EXPECT_EQ(dialog->DownLoadList().CellText(0, 0), "patch1.exe");
    EXPECT_EQ(dialog->DownLoadList().CellText(1, 0), "数据.pak");
    EXPECT_EQ(dialog->Service()->GetMissionCount(), 2);
}

TEST_F(MessageEndpointTest, CloseEndsTheDialogAndDestroysTheService) {
    Client client(endpoint->SocketPath());
    client.Send(Request(kWmCopyData, 0, FileList({"a.exe"})));
    ASSERT_EQ(client.Answer(), 0);
    client.Send(Request(kWmClose, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.Received().size() == 2 * kAnswerSize; }));
    // The close request's answer follows the file list's answer in the same stream.
    EXPECT_EQ(AnswerIn({client.Received().begin() + kAnswerSize, client.Received().end()}), 0);
    EXPECT_EQ(endings, std::vector<int>{QDialog::Rejected});
    EXPECT_EQ(dialog->Service(), nullptr);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(MessageEndpointTest, AboutCommandIsAnsweredOnlyOnceTheAboutBoxHasClosed) {
    Client client(endpoint->SocketPath());
    bool aboutSeen = false;
    std::size_t receivedWhileOpen = 0;
    // Polls every 10 ms for the modal about box, because the box stays open inside the handling of
    // the request. The callback records how much had been received before it rejects the box.
    QTimer closer;
    closer.setInterval(10);
    closer.callOnTimeout([&] {
        auto* about = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (about == nullptr) {
            return;
        }
        closer.stop();
        aboutSeen = true;
        receivedWhileOpen = client.Received().size();
        about->reject();
    });
    closer.start();
    client.Send(Request(kWmSysCommand, 0x10));
    EXPECT_EQ(client.Answer(), 0);
    EXPECT_TRUE(aboutSeen);
    // No answer bytes had arrived while the box was open, so the reply was sent only after the box
    // closed.
    EXPECT_EQ(receivedWhileOpen, 0u);
    ExpectUnchanged();
}

TEST_F(MessageEndpointTest, Message10001IsAnsweredZeroAndChangesNothing) {
    Client client(endpoint->SocketPath());
    client.Send(Request(10001, 0));
    EXPECT_EQ(client.Answer(), 0);
    ExpectUnchanged();
}

TEST_F(MessageEndpointTest, OneConnectionCarriesSeveralRequestsAnsweredInOrder) {
    Client client(endpoint->SocketPath());
    // Both frames go out in a single write, so the endpoint must split one byte stream into
    // consecutive requests.
    auto both = Request(10001, 0);
    const auto list = Request(kWmCopyData, 0, FileList({"a.exe"}));
    both.insert(both.end(), list.begin(), list.end());
    client.Send(both);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.Received().size() == 2 * kAnswerSize; }));
    // Both answers are zero, which gives 2 * kAnswerSize zero bytes in total.
    EXPECT_EQ(client.Received(), std::vector<std::uint8_t>(2 * kAnswerSize, 0));
    EXPECT_EQ(dialog->DownLoadList().RowCount(), 1);
}

// A frame the window must not act on; the connection is closed unanswered.
struct MalformedRow {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool senderStops;  // the sender shuts its end after writing
};

void PrintTo(const MalformedRow& row, std::ostream* os) {
    *os << row.name;
}

// Each row runs against a fresh fixture, with its own dialog and endpoint.
class MessageEndpointMalformed : public MessageEndpointTest,
                                 public testing::WithParamInterface<MalformedRow> {};

TEST_P(MessageEndpointMalformed, ClosesUnansweredChangesNothingAndServesTheNextClient) {
    {
        Client bad(endpoint->SocketPath());
        bad.Send(GetParam().bytes);
        if (GetParam().senderStops) {
            // Shutting the write half lets the window see end of stream instead of waiting for the
            // rest of the frame.
            ASSERT_EQ(::shutdown(bad.Peer().Fd(), SHUT_WR), 0);
        }
        EXPECT_TRUE(bad.WaitClosed());
        EXPECT_TRUE(bad.Received().empty());
    }
    ExpectUnchanged();

    // A new connection after the bad one shows the endpoint still accepts and serves clients.
    Client next(endpoint->SocketPath());
    next.Send(Request(kWmCopyData, 0, FileList({"a.exe"})));
    EXPECT_EQ(next.Answer(), 0);
    EXPECT_EQ(dialog->DownLoadList().RowCount(), 1);
}

std::vector<std::uint8_t> TruncatedList() {
    auto bytes = Request(kWmCopyData, 0, FileList({"a.exe"}));
    // Keeps the header and only the first 100 bytes of the data, while the header still announces
    // the full list size.
    bytes.resize(kRequestHeaderSize + 100);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, MessageEndpointMalformed,
    testing::Values(
        // The size alone decides: the sender need not even send the data.
        MalformedRow{"OverTheSizeLimit",
                     Frame(kWmCopyData, 0, 0, kMaxMessageData + 1, std::vector<std::uint8_t>(64)),
                     false},
        MalformedRow{"FileListCutShort", TruncatedList(), true},
        MalformedRow{"HeaderCutShort", std::vector<std::uint8_t>(10, 0), true}),
    [](const testing::TestParamInfo<MalformedRow>& info) { return std::string(info.param.name); });

TEST_F(MessageEndpointTest, AClientStalledMidFrameHoldsUpNoOtherClient) {
    Client stalled(endpoint->SocketPath());
    const auto list = Request(kWmCopyData, 0, FileList({"late.exe"}));
    // Eight bytes stop the frame short, so this connection has a partial request pending.
    stalled.Send({list.begin(), list.begin() + 8});

    Client other(endpoint->SocketPath());
    other.Send(Request(kWmCopyData, 0, FileList({"early.exe"})));
    // The other client is served while the first frame is still incomplete.
    EXPECT_EQ(other.Answer(), 0);
    ASSERT_EQ(dialog->DownLoadList().RowCount(), 1);
    EXPECT_EQ(dialog->DownLoadList().CellText(0, 0), "early.exe");
    EXPECT_TRUE(stalled.Received().empty());

    // The stalled client finishes its frame and is served in its turn.
    stalled.Send({list.begin() + 8, list.end()});
    EXPECT_EQ(stalled.Answer(), 0);
    ASSERT_EQ(dialog->DownLoadList().RowCount(), 2);
    EXPECT_EQ(dialog->DownLoadList().CellText(1, 0), "late.exe");
}

}  // namespace
}  // namespace plovermist
