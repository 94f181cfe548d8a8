/*
 * Downloads files from a real nginx server that serves a temporary directory, using the curl
 * session, and checks that each file arrives whole with its length reported. It also checks that a
 * missing file raises HttpError. Each parameterised case writes random bytes to patch.bin, starts
 * the server on that directory, opens the URL and drains the answer in 4096-byte reads. The
 * directory object is declared before the server, so the server is destroyed first and the
 * directory is removed after it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/http/HttpError.h"
#include "platform/http/MakeCurlHttpSession.h"
#include "support/NginxServer.h"

namespace plovermist {
namespace {

// A fresh directory that goes with the test.
class TemporaryDirectory {
public:
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is built in a mutable string
    // and copied into path only after it succeeds. An empty TMPDIR is treated the same as an unset
    // one.
    TemporaryDirectory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/plovermist-http-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }
    ~TemporaryDirectory() {
        // The error_code overload of remove_all reports a removal failure through ignored instead
        // of throwing it out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& Path() const { return path; }

private:
    std::filesystem::path path;
};

std::string RandomBytes(std::size_t size) {
    // A fixed seed gives the same bytes on every run, so a failure repeats exactly. Only the low
    // byte of each 32-bit draw is kept.
    std::mt19937 generator(20240601);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

struct ServedFileCase {
    std::string name;
    std::size_t size;
    std::string limitRate;
};

class ServedFile : public testing::TestWithParam<ServedFileCase> {};

TEST_P(ServedFile, ArrivesByteForByteInFullBlocks) {
    TemporaryDirectory root;
    const std::string content = RandomBytes(GetParam().size);
    std::ofstream(root.Path() / "patch.bin", std::ios::binary) << content;
    test::NginxServer nginx(root.Path(), GetParam().limitRate);

    auto session = MakeCurlHttpSession();
    auto answer = session->OpenUrl(nginx.Url("/down/patch.bin"));
    ASSERT_EQ(answer->ContentLength(), content.size());

    std::string received;
    std::vector<char> block(4096);
    std::size_t shortReads = 0;
    // The loop ends at the first 0 from Read. Any nonzero count below the block size is counted as
    // a short read.
    while (const std::size_t count = answer->Read(block.data(), block.size())) {
        shortReads += count < block.size() ? 1 : 0;
        received.append(block.data(), count);
    }
    EXPECT_LE(shortReads, 1u) << "only the last block may be short";
    EXPECT_TRUE(received == content)
        << "received " << received.size() << " of " << content.size() << " bytes, or other bytes";
}

// Both sizes leave a remainder over 4096. (24 << 20) + 123 ends with a 123-byte read and (1 << 20)
// + 7 ends with a 7-byte read, which is the one short read allowed. The second case passes "4m" to
// NginxServer as its limitRate.
INSTANTIATE_TEST_SUITE_P(Sizes, ServedFile,
                         testing::Values(ServedFileCase{"ManyMegabytes", (24u << 20) + 123, ""},
                                         ServedFileCase{"PacedByTheServer", (1u << 20) + 7, "4m"}),
                         [](const auto& info) { return info.param.name; });

TEST(CurlHttpSessionNginx, MissingFileRaisesHttpError) {
    TemporaryDirectory root;
    // The directory is left empty, so there is nothing at /down/missing.bin and OpenUrl must throw
    // instead of returning an answer.
    test::NginxServer nginx(root.Path());
    auto session = MakeCurlHttpSession();
    EXPECT_THROW(session->OpenUrl(nginx.Url("/down/missing.bin")), HttpError);
}

}  // namespace
}  // namespace plovermist
