#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace plovermist::test {

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Flips the bits of the byte `fromEnd` bytes before the end of the file (1 is the last).
inline void FlipByteFromEnd(const std::string& path, std::size_t fromEnd) {
    std::string content = ReadFile(path);
    content[content.size() - fromEnd] ^= 0xFF;
    WriteFile(path, content);
}

// A fresh directory per test.
class SignatureFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "plovermist-signature-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string dir;
};

}  // namespace plovermist::test
