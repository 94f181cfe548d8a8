/*
 * Turns plovermist-fetch's arguments into a FetchArguments and derives each URL's file name. Parse
 * walks the arguments once: --dir and --no-open set options, and every other argument is a URL
 * that must fit the length limit and yield a file name. The first problem ends parsing with a
 * one-line message in `error`. A URL is pushed to `urls` and its name to `names` together, so
 * index i of each refers to the same mission.
 */
#include "tools/fetch/FetchArguments.h"

namespace plovermist {
namespace {

// The request's text fields hold 259 bytes; a longer text would be cut to another one.
constexpr std::size_t kMaxText = 259;

}  // namespace

std::optional<std::string> FetchArguments::FileNameOf(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(scheme + 3);
    // Query and fragment are cut before looking for slashes, so a slash inside them is never taken
    // as part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto pathStart = rest.find('/');
    if (pathStart == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view name = rest.substr(rest.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return std::string(name);
}

std::optional<FetchArguments> FetchArguments::Parse(const std::vector<std::string>& args,
                                                    std::string& error) {
    FetchArguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--dir") {
            if (i + 1 >= args.size()) {
                error = "--dir needs a directory";
                return std::nullopt;
            }
            // The next argument is taken as the directory even if it starts with "--", and a
            // repeated --dir replaces the earlier one.
            parsed.dir = args[++i];
            if (parsed.dir.size() > kMaxText) {
                error = "--dir is longer than 259 bytes";
                return std::nullopt;
            }
        } else if (arg == "--no-open") {
            parsed.open = false;
        } else if (arg.starts_with("--")) {
            error = "unknown option " + arg;
            return std::nullopt;
        } else {
            // The length is checked first, so an over-long URL reports its length rather than a
            // missing name.
            if (arg.size() > kMaxText) {
                error = "URL longer than 259 bytes: " + arg;
                return std::nullopt;
            }
            const auto name = FileNameOf(arg);
            if (!name) {
                error = "no file name in URL " + arg;
                return std::nullopt;
            }
            parsed.urls.push_back(arg);
            parsed.names.push_back(*name);
        }
    }
    // Options alone are a usage error.
    if (parsed.urls.empty()) {
        error = "no URL given";
        return std::nullopt;
    }
    return parsed;
}

}  // namespace plovermist
