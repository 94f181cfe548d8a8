/*
 * Checks FetchArguments in two parts. FileNameOf takes a download's file name from a URL. Parse
 * turns the command's words into a target directory, an open flag, URLs and their file names, or
 * refuses with an error text. Each parameterized suite names its instances after the row's what
 * field.
 */
#include "tools/fetch/FetchArguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace plovermist {
namespace {

struct NameRow {
    const char* what;
    const char* url;
    std::optional<std::string> name;
};

class FetchFileName : public testing::TestWithParam<NameRow> {};

// Rows show that the query and fragment are excluded, and that a path ending in a slash, "." or
// "..", a URL with no path, or a string with no scheme yields no name.
TEST_P(FetchFileName, IsTheLastPathSegmentUnlessItNamesADirectory) {
    EXPECT_EQ(FetchArguments::FileNameOf(GetParam().url), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Rows, FetchFileName,
                         testing::Values(NameRow{"Plain", "http://h/down/patch1.exe", "patch1.exe"},
                                         NameRow{"QueryAndFragmentLeftOut",
                                                 "http://h:8080/a/b.bin?x=1#y", "b.bin"},
                                         NameRow{"TrailingSlash", "http://h/down/", std::nullopt},
                                         NameRow{"NoPath", "http://h", std::nullopt},
                                         NameRow{"Dot", "http://h/down/.", std::nullopt},
                                         NameRow{"DotDot", "http://h/down/..", std::nullopt},
                                         NameRow{"NotAUrl", "patch1.exe", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.what); });

struct UsageRow {
    const char* what;
    std::vector<std::string> args;
};

class FetchUsage : public testing::TestWithParam<UsageRow> {};

// Every refusal must come with a reason that is non-empty and fits on one line.
TEST_P(FetchUsage, IsRefusedWithAReason) {
    std::string error;
    EXPECT_FALSE(FetchArguments::Parse(GetParam().args, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FetchUsage,
    testing::Values(UsageRow{"NoUrl", {}}, UsageRow{"OnlyOptions", {"--no-open"}},
                    UsageRow{"DirWithoutValue", {"http://h/a", "--dir"}},
                    UsageRow{"UnknownOption", {"--fast", "http://h/a"}},
                    UsageRow{"UrlWithoutName", {"http://h/down/"}},
                    UsageRow{"UrlTooLongForTheRequest", {"http://h/" + std::string(260, 'a')}}),
    [](const auto& info) { return std::string(info.param.what); });

// Options may come before and between URLs. --no-open clears open, and names line up with urls by
// index; "b" shows that a name needs no extension.
TEST(FetchArguments, ParsesOptionsAndUrlsInOrder) {
    std::string error;
    const auto parsed = FetchArguments::Parse(
        {"--dir", "/tmp/x", "http://h/a.bin", "--no-open", "http://h/b"}, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->dir, "/tmp/x");
    EXPECT_FALSE(parsed->open);
    EXPECT_EQ(parsed->urls, (std::vector<std::string>{"http://h/a.bin", "http://h/b"}));
    EXPECT_EQ(parsed->names, (std::vector<std::string>{"a.bin", "b"}));
}

}  // namespace
}  // namespace plovermist
