/*
 * Tests the curl-backed HTTP session against a scripted fake server, one behaviour per test. The
 * behaviours are bodies in whole blocks, reads of any buffer size, failures before and after the
 * answer opens, the 32-bit Content-Length limit, closing on destruction, and Interrupt with Rearm.
 * Each test registers a Reply for a path, built from Send, Stall, Reset and Endless steps or the
 * Ok and Redirect helpers, then opens the URL and reads. Most sessions use a 300 ms stall time-out
 * so that stalled cases fail quickly. The interrupt tests keep the default options and run the
 * blocking call on a worker thread that reports back through a Gate.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/HttpError.h"
#include "platform/http/MakeCurlHttpSession.h"
#include "support/FakeHttpServer.h"
#include "support/Gate.h"

namespace plovermist {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::Gate;
using Reply = FakeHttpServer::Reply;

// The block size used by ReadAll and the fixed-buffer reads. A 10000-byte body is read as 4096,
// 4096 and 1808 bytes.
constexpr std::size_t kBlock = 4096;

HttpSessionOptions ShortStall() {
    HttpSessionOptions options;
    // Only the stall time-out changes. A reply that stops sending then raises HttpError after 300
    // ms without data, instead of waiting out the default.
    options.stallTimeout = 300ms;
    return options;
}

// Bytes that differ from block to block, so that a lost, doubled or swapped piece shows.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Example: byte 0 is 0, byte 1 is 7, and byte 251 is (1757 + 1) & 0xFF = 222. Bytes 4096
        // apart differ by 16 or 17, because 4096 * 7 is a multiple of 256 while i / 251 grows by
        // 16 or 17 over that span.
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

std::string LengthHeader(std::size_t length) {
    return "Content-Length: " + std::to_string(length);
}

// Reads to the end in blocks of `capacity`. Answers the body; fails the test when a read other
// than the last non-empty one comes back short, or when a short read is not followed by the end.
std::string ReadAll(IHttpAnswer& answer, std::size_t capacity = kBlock) {
    std::string body;
    std::vector<char> block(capacity);
    bool shortSeen = false;
    for (;;) {
        const std::size_t count = answer.Read(block.data(), capacity);
        if (count == 0) {
            return body;
        }
        EXPECT_FALSE(shortSeen) << "a short read came before the end, at byte " << body.size();
        // With capacity 4096 and a 10000-byte body, reads of 4096, 4096 and 1808 set shortSeen
        // only on the third, and the next read returns 0. Had a fourth read returned data, the
        // EXPECT above would fail.
        shortSeen = count < capacity;
        body.append(block.data(), count);
    }
}

// A loopback port with a socket bound to it that does not listen: connecting is refused.
class RefusingPort {
public:
    // The address is value-initialised, so sin_port is 0 and bind lets the kernel pick a free
    // loopback port, which getsockname reads back. A failure only records a test failure, so
    // construction still completes.
    RefusingPort() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot bind a loopback port";
        }
        // ntohs converts the port from network byte order before it goes into the URL.
        port = ntohs(address.sin_port);
    }
    ~RefusingPort() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/file"; }

private:
    // Holding the bound socket open keeps the port reserved for the test's lifetime, while no
    // listen call is ever made on it.
    int fd;
    std::uint16_t port = 0;
};

// --- Bodies that arrive whole ---

struct BodyCase {
    std::string name;
    Reply reply;
    std::string body;
    // nullopt when the answer has no length to report, as with a chunked body or one ended by
    // closing.
    std::optional<std::uint32_t> contentLength;
};

std::vector<BodyCase> BodyCases() {
    const std::string body = Pattern(10000);
    // All cases share one 10000-byte pattern, so the same expected bytes serve every shape of
    // reply.
    const std::string head = FakeHttpServer::Head(200, {LengthHeader(body.size())});
    const std::string chunked = FakeHttpServer::Head(200, {"Transfer-Encoding: chunked"});
    // The odd pieces end after bytes 0, 4094 and 4097, so the first 4096-byte block must be
    // gathered from three pieces. The chunked case ends with the empty chunk, and the close-ended
    // case sends no length and ends the body by closing.
    return {
        {"LengthAndBodyInOnePiece", FakeHttpServer::Ok(body), body, 10000},
        {"LengthAndBodyInOddPieces",
         {FakeHttpServer::Send(head), FakeHttpServer::Send(body.substr(0, 1)),
          FakeHttpServer::Send(body.substr(1, 4094)), FakeHttpServer::Send(body.substr(4095, 3)),
          FakeHttpServer::Send(body.substr(4098))},
         body,
         10000},
        {"ChunkedHasNoLength",
         {FakeHttpServer::Send(chunked),
          FakeHttpServer::Send(FakeHttpServer::Chunk(body.substr(0, 5000))),
          FakeHttpServer::Send(FakeHttpServer::Chunk(body.substr(5000))),
          FakeHttpServer::Send(FakeHttpServer::Chunk(""))},
         body,
         std::nullopt},
        {"EndedByCloseHasNoLength",
         {FakeHttpServer::Send(FakeHttpServer::Head(200) + body)},
         body,
         std::nullopt},
        {"EmptyBodyEndsAtOnce", FakeHttpServer::Ok(""), "", 0},
        {"BodyShorterThanABlock", FakeHttpServer::Ok("twenty-two bytes long!"),
         "twenty-two bytes long!", 22},
    };
}

class AnswerBody : public testing::TestWithParam<BodyCase> {};

TEST_P(AnswerBody, ArrivesWholeInFullBlocksWithItsLength) {
    FakeHttpServer server;
    server.Answer("/file", GetParam().reply);
    auto session = MakeCurlHttpSession(ShortStall());
    // The answer must report the case's length and deliver the whole body, with only the final
    // nonzero read allowed to be short.
    auto answer = session->OpenUrl(server.Url("/file"));

    EXPECT_EQ(answer->ContentLength(), GetParam().contentLength);
    EXPECT_EQ(ReadAll(*answer), GetParam().body);
    char block[kBlock];
    EXPECT_EQ(answer->Read(block, sizeof block), 0u) << "the end stays the end";
}

INSTANTIATE_TEST_SUITE_P(Shapes, AnswerBody, testing::ValuesIn(BodyCases()),
                         [](const auto& info) { return info.param.name; });

// --- Read sizes: bytes keep their order whatever the caller's buffer ---

struct ReadSizeCase {
    std::string name;
    std::size_t capacity;
    std::size_t total;
};

class ReadSize : public testing::TestWithParam<ReadSizeCase> {};

TEST_P(ReadSize, FillsEveryBufferInOrderFromALongBody) {
    const std::string pattern = Pattern(4999);  // a length that matches no block size
    FakeHttpServer server;
    server.Answer("/endless", {FakeHttpServer::Send(FakeHttpServer::Head(200)),
                               FakeHttpServer::Endless(pattern)});
    auto session = MakeCurlHttpSession(ShortStall());
    auto answer = session->OpenUrl(server.Url("/endless"));

    std::vector<char> block(GetParam().capacity);
    std::size_t offset = 0;
    // Every Read must fill the whole buffer even though the server repeats a 4999-byte pattern and
    // libcurl delivers data in its own pieces. offset runs across reads, so byte n is checked
    // against pattern[n % 4999]; byte 5000, for example, is checked against pattern[1].
    while (offset < GetParam().total) {
        ASSERT_EQ(answer->Read(block.data(), block.size()), block.size());
        for (std::size_t i = 0; i < block.size(); ++i, ++offset) {
            ASSERT_EQ(block[i], pattern[offset % pattern.size()]) << "at byte " << offset;
        }
    }
}

// The one-byte case stops at 300000 bytes because each byte is a separate call. The other two
// cases read 8 MiB.
INSTANTIATE_TEST_SUITE_P(Capacities, ReadSize,
                         testing::Values(ReadSizeCase{"OneByte", 1, 300000},
                                         ReadSizeCase{"OneBlock", kBlock, 8 << 20},
                                         ReadSizeCase{"LargerThanLibcurlChunks", 100000, 8 << 20}),
                         [](const auto& info) { return info.param.name; });

// --- No answer to be had ---

struct OpenFailureCase {
    std::string name;
    Reply reply;
    std::string inMessage;  // a part of the error text
};

std::vector<OpenFailureCase> OpenFailureCases() {
    return {
        {"NotFoundStatus",
         {FakeHttpServer::Send(FakeHttpServer::Head(404, {LengthHeader(9)}) + "not found")},
         "404"},
        {"ServerErrorStatus",
         {FakeHttpServer::Send(FakeHttpServer::Head(500, {LengthHeader(5)}) + "oops!")},
         "500"},
        {"RedirectLoop", FakeHttpServer::Redirect("/file"), "redirect"},
        {"AcceptedButNeverAnswered", {FakeHttpServer::Stall()}, "no data"},
        {"ClosedWithoutAnswer", {}, ""},
        {"ResetWithoutAnswer", {FakeHttpServer::Reset()}, ""},
    };
}

class OpenFailure : public testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailure, RaisesHttpError) {
    FakeHttpServer server;
    server.Answer("/file", GetParam().reply);
    auto session = MakeCurlHttpSession(ShortStall());
    try {
        session->OpenUrl(server.Url("/file"));
        FAIL() << "the answer opened";
    } catch (const HttpError& error) {
        // Every failure here comes from the server, so the error must not be marked as
        // interrupted, and the case's text must appear in what().
        EXPECT_FALSE(error.Interrupted());
        EXPECT_NE(std::string(error.what()).find(GetParam().inMessage), std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, OpenFailure, testing::ValuesIn(OpenFailureCases()),
                         [](const auto& info) { return info.param.name; });

TEST(CurlHttpSession, RefusedConnectionRaisesHttpError) {
    RefusingPort port;
    auto session = MakeCurlHttpSession(ShortStall());
    // Nothing accepts on the port, so the open fails at connect, before any HTTP exchange.
    EXPECT_THROW(session->OpenUrl(port.Url()), HttpError);
}

TEST(CurlHttpSession, RedirectLoopStopsAtTheLimit) {
    FakeHttpServer server;
    server.Answer("/file", FakeHttpServer::Redirect("/file"));
    HttpSessionOptions options = ShortStall();
    // With a limit of 3, the session follows three redirects and gives up on the fourth redirect
    // response. The server therefore sees four requests in all.
    options.maxRedirects = 3;
    auto session = MakeCurlHttpSession(options);
    EXPECT_THROW(session->OpenUrl(server.Url("/file")), HttpError);
    EXPECT_EQ(server.RequestedPaths().size(), 4u) << "the first request and three redirects";
}

TEST(CurlHttpSession, RedirectIsFollowedToTheFinalAnswer) {
    FakeHttpServer server;
    const std::string body = Pattern(6000);
    // A 301 to /new must be followed transparently: the length and body are those of /new, and
    // each path is requested once, in order.
    server.Answer("/old", FakeHttpServer::Redirect("/new", 301));
    server.Answer("/new", FakeHttpServer::Ok(body));
    auto session = MakeCurlHttpSession(ShortStall());
    auto answer = session->OpenUrl(server.Url("/old"));

    EXPECT_EQ(answer->ContentLength(), 6000u);
    EXPECT_EQ(ReadAll(*answer), body);
    EXPECT_EQ(server.RequestedPaths(), (std::vector<std::string>{"/old", "/new"}));
}

// --- The body fails after the answer opened ---

struct BodyFailureCase {
    std::string name;
    Reply reply;
    bool releaseStalls;  // the server's stall ends once the answer is open
};

std::vector<BodyFailureCase> BodyFailureCases() {
    // Every head announces 100000 bytes but at most 5000 follow, so a body that stops there is
    // short and must raise instead of ending. In ResetMidBody the stall keeps the reset from
    // arriving before OpenUrl returns. StalledMidBody is ended by the 300 ms time-out, and the
    // chunked case never sends its terminating empty chunk.
    const std::string part = Pattern(5000);
    const std::string head = FakeHttpServer::Head(200, {LengthHeader(100000)});
    return {
        {"ClosedBeforeContentLength", {FakeHttpServer::Send(head + part)}, false},
        {"ResetMidBody",
         {FakeHttpServer::Send(head + part), FakeHttpServer::Stall(), FakeHttpServer::Reset()},
         true},
        {"StalledMidBody", {FakeHttpServer::Send(head + part), FakeHttpServer::Stall()}, false},
        {"ChunkedClosedBeforeLastChunk",
         {FakeHttpServer::Send(FakeHttpServer::Head(200, {"Transfer-Encoding: chunked"}) +
                               FakeHttpServer::Chunk(part))},
         false},
    };
}

class BodyFailure : public testing::TestWithParam<BodyFailureCase> {};

TEST_P(BodyFailure, RaisesHttpErrorInsteadOfEnding) {
    FakeHttpServer server;
    server.Answer("/file", GetParam().reply);
    auto session = MakeCurlHttpSession(ShortStall());
    auto answer = session->OpenUrl(server.Url("/file"));
    // Releasing only after OpenUrl has returned puts the reset into the body reads rather than the
    // open.
    if (GetParam().releaseStalls) {
        server.ReleaseStalls();
    }
    try {
        ReadAll(*answer);
        FAIL() << "the body ended normally";
    } catch (const HttpError& error) {
        EXPECT_FALSE(error.Interrupted()) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BodyFailure, testing::ValuesIn(BodyFailureCases()),
                         [](const auto& info) { return info.param.name; });

// --- Content-Length as a number ---

struct LengthCase {
    std::string name;
    std::string header;
    std::optional<std::uint32_t> expected;
};

class LengthHeaderValue : public testing::TestWithParam<LengthCase> {};

TEST_P(LengthHeaderValue, IsReportedOnlyWhenItFits32Bits) {
    FakeHttpServer server;
    // The 100 bytes fall short of the stated length, and the stall keeps the connection open.
    // OpenUrl therefore returns on the headers alone, and only the reported length is checked.
    server.Answer("/file", {FakeHttpServer::Send(FakeHttpServer::Head(200, {GetParam().header}) +
                                                 Pattern(100)),
                            FakeHttpServer::Stall()});
    auto session = MakeCurlHttpSession(ShortStall());
    auto answer = session->OpenUrl(server.Url("/file"));
    EXPECT_EQ(answer->ContentLength(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, LengthHeaderValue,
    testing::Values(LengthCase{"Largest32Bit", "Content-Length: 4294967295", 4294967295u},
                    LengthCase{"Beyond32Bits", "Content-Length: 4294967296", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// --- Closing and interrupting ---

TEST(CurlHttpSession, DestroyingAnAnswerClosesItsConnection) {
    FakeHttpServer server;
    server.Answer("/endless",
                  {FakeHttpServer::Send(FakeHttpServer::Head(200)), FakeHttpServer::Endless("x")});
    auto session = MakeCurlHttpSession(ShortStall());
    auto answer = session->OpenUrl(server.Url("/endless"));
    char block[kBlock];
    // One full read shows that the body is flowing before the answer is destroyed.
    ASSERT_EQ(answer->Read(block, sizeof block), sizeof block);

    answer.reset();
    // Endless keeps sending, so the server's connection ending shows that destroying the answer
    // closed it.
    EXPECT_TRUE(server.WaitForConnectionsEnded(1)) << "the server still sends to an open peer";
}

// Runs `work` on another thread, interrupts the session once the server stalls, and answers
// whether the work raised an interrupted HttpError within a generous deadline.
void ExpectInterruptWakes(FakeHttpServer& server, IHttpSession& session,
                          const std::function<void()>& work) {
    Gate returned;
    // raised and interrupted are written by the worker and read only after join, which orders
    // those writes before the reads.
    bool raised = false;
    bool interrupted = false;
    std::thread worker([&] {
        try {
            work();
        } catch (const HttpError& error) {
            raised = true;
            interrupted = error.Interrupted();
        }
        returned.Open();
    });
    // The interrupt is sent only once the server has reached its stall, so the worker's request is
    // already in the stalled exchange.
    ASSERT_TRUE(server.WaitForStall());
    session.Interrupt();
    // The wait is bounded, so a call that never wakes fails the test instead of hanging it.
    const bool woke = returned.WaitFor(30s);
    if (!woke) {
        server.ReleaseStalls();  // lets the worker end so that it can be joined
    }
    worker.join();
    EXPECT_TRUE(woke) << "the blocked call did not return";
    EXPECT_TRUE(raised);
    EXPECT_TRUE(interrupted);
}

TEST(CurlHttpSession, InterruptWakesAReadBlockedInAStall) {
    FakeHttpServer server;
    server.Answer("/file", {FakeHttpServer::Send(FakeHttpServer::Head(200, {LengthHeader(100000)}) +
                                                 Pattern(5000)),
                            FakeHttpServer::Stall()});
    auto session = MakeCurlHttpSession();  // the product's long stall time-out
    auto answer = session->OpenUrl(server.Url("/file"));
    // The worker reads the 5000 bytes and then blocks in the stall. Only an interrupted HttpError
    // may end ReadAll here.
    ExpectInterruptWakes(server, *session, [&] { ReadAll(*answer); });
}

TEST(CurlHttpSession, InterruptWakesAnOpenWaitingForHeaders) {
    FakeHttpServer server;
    server.Answer("/file", {FakeHttpServer::Stall()});
    auto session = MakeCurlHttpSession();
    // Here OpenUrl itself blocks, because the server sends no headers at all.
    ExpectInterruptWakes(server, *session, [&] { session->OpenUrl(server.Url("/file")); });
}

TEST(CurlHttpSession, InterruptWithNothingOpenFailsEveryCallUntilRearm) {
    FakeHttpServer server;
    const std::string body = Pattern(3000);
    server.Answer("/file", FakeHttpServer::Ok(body));
    auto session = MakeCurlHttpSession(ShortStall());
    // This answer opens before the interrupt, so the test can check that reads on an already open
    // answer fail too.
    auto open = session->OpenUrl(server.Url("/file"));

    session->Interrupt();
    // Two attempts show that the interrupt stays in force: a failed open does not clear it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            session->OpenUrl(server.Url("/file"));
            FAIL() << "opened while interrupted";
        } catch (const HttpError& error) {
            EXPECT_TRUE(error.Interrupted());
        }
    }
    char block[kBlock];
    try {
        open->Read(block, sizeof block);
        FAIL() << "read while interrupted";
    } catch (const HttpError& error) {
        EXPECT_TRUE(error.Interrupted());
    }
    EXPECT_EQ(server.RequestedPaths().size(), 1u) << "an interrupted open sent a request";
    open.reset();

    // Rearm lifts the interrupt, after which a fresh open must send its request and deliver the
    // whole body.
    session->Rearm();
    auto answer = session->OpenUrl(server.Url("/file"));
    EXPECT_EQ(ReadAll(*answer), body);
}

}  // namespace
}  // namespace plovermist
