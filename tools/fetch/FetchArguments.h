#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plovermist {

// The command line of plovermist-fetch: [--dir DIR] [--no-open] URL...
struct FetchArguments {
    std::string dir = "./DownLoad";  // receives every file
    bool open = true;                // verify and open finished files
    std::vector<std::string> urls;   // one mission each, in order
    std::vector<std::string> names;  // the file name of each URL

    // Nothing and a one-line reason in `error` for a usage error.
    static std::optional<FetchArguments> Parse(const std::vector<std::string>& args,
                                               std::string& error);

    // The last segment of the URL's path (query and fragment left out); nothing when it is
    // empty, "." or "..", which would name a directory.
    static std::optional<std::string> FileNameOf(std::string_view url);
};

}  // namespace plovermist
