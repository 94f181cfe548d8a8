// The publisher's tool: makes a key pair, signs a file in place, checks a file.
//   plovermist-sign keygen SECRET PUBLIC
//   plovermist-sign sign SECRET FILE [--name NAME]
//   plovermist-sign verify FILE [--keys DIR] [--name NAME]
// Exit 0 done or valid, 1 failed or invalid, 2 usage.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/FileSystem.h"
#include "platform/signature/Ed25519Verifier.h"
#include "platform/signature/FileSigner.h"
#include "platform/signature/SignatureError.h"
#include "platform/signature/SigningKey.h"
#include "platform/signature/TrustStore.h"

namespace plovermist {
namespace {

// Exit statuses shared by all three commands.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Usage() {
    std::cerr << "usage: plovermist-sign keygen SECRET PUBLIC | sign SECRET FILE [--name NAME] | "
                 "verify FILE [--keys DIR] [--name NAME]\n";
    return kUsage;
}

// "dir/file.bin" gives "file.bin", a path with no slash is returned whole, and a trailing slash
// gives an empty name.
std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The positional arguments and the values of the options a command allows; nothing when an
// option is unknown, repeated, lacks its value, or the positional count is wrong.
struct Arguments {
    std::vector<std::string> positional;
    std::optional<std::string> name;
    std::optional<std::string> keys;
};

// Options may appear anywhere among the positional arguments. Without allowKeys, "--keys" falls
// through to the unknown-option branch. An option's value is the next argument even if it starts
// with "--".
std::optional<Arguments> Parse(const std::vector<std::string>& args, std::size_t positional,
                               bool allowKeys) {
    Arguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string>* option = nullptr;
        if (arg == "--name") {
            option = &parsed.name;
        } else if (arg == "--keys" && allowKeys) {
            option = &parsed.keys;
        } else if (arg.starts_with("--")) {
            return std::nullopt;
        }
        if (option == nullptr) {
            parsed.positional.push_back(arg);
            continue;
        }
        if (option->has_value() || i + 1 == args.size()) {
            return std::nullopt;
        }
        *option = args[++i];
    }
    if (parsed.positional.size() != positional) {
        return std::nullopt;
    }
    return parsed;
}

int Keygen(const std::vector<std::string>& args) {
    const auto parsed = Parse(args, 2, false);
    // keygen has no use for --name, so giving one is a usage error.
    if (!parsed || parsed->name) {
        return Usage();
    }
    // The first positional argument is the secret key path and the second is the public key path.
    SigningKey::Generate().Save(parsed->positional[0], parsed->positional[1]);
    return kOk;
}

int Sign(const std::vector<std::string>& args) {
    const auto parsed = Parse(args, 2, false);
    if (!parsed) {
        return Usage();
    }
    const std::string& file = parsed->positional[1];
    // The name defaults to the file's base name, the same default verify uses, so a file signed
    // without --name also verifies without it.
    FileSigner::Sign(SigningKey::Load(parsed->positional[0]), file,
                     parsed->name.value_or(BaseName(file)));
    return kOk;
}

int Verify(const std::vector<std::string>& args) {
    const auto parsed = Parse(args, 1, true);
    if (!parsed) {
        return Usage();
    }
    const std::string& file = parsed->positional[0];
    const std::string name = parsed->name.value_or(BaseName(file));
    const FileDescriptor fd = FileSystem::OpenReadOnly(file);
    Ed25519Verifier verifier(parsed->keys.value_or(TrustStore::DefaultDirectory()));
    // A file that fails to open is reported as having no valid signature, and Verify is never
    // called for it.
    if (fd.IsValid() && verifier.Verify(fd.Get(), name)) {
        std::cout << file << ": valid signature for " << name << "\n";
        return kOk;
    }
    std::cout << file << ": no valid signature for " << name << " from a publisher in "
              << verifier.TrustDirectory() << "\n";
    return kFailed;
}

int Run(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    // Only SignatureError is turned into exit status 1; any other exception propagates out of
    // main.
    try {
        if (command == "keygen") {
            return Keygen(args);
        }
        if (command == "sign") {
            return Sign(args);
        }
        if (command == "verify") {
            return Verify(args);
        }
    } catch (const SignatureError& error) {
        std::cerr << "plovermist-sign: " << error.what() << "\n";
        return kFailed;
    }
    // Reached only for a command that matched none of the three.
    return Usage();
}

}  // namespace
}  // namespace plovermist

int main(int argc, char** argv) {
    return plovermist::Run(argc, argv);
}
