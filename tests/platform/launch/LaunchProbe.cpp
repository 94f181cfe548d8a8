// Writes how it was started into the file named by PLOVERMIST_LAUNCH_PROBE_OUT, in the report
// form the launcher tests read: a tag, the argument count, the arguments, the session id and the
// targets of the standard streams, one per line. Written aside and renamed, so a reader never
// sees half a report.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string LinkOf(const char* path) {
    char target[256];
    const ssize_t length = ::readlink(path, target, sizeof target - 1);
    return length < 0 ? std::string("?") : std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

int main(int argc, char** argv) {
    const char* out = std::getenv("PLOVERMIST_LAUNCH_PROBE_OUT");
    if (out == nullptr) {
        return 2;
    }
    const std::string aside = std::string(out) + ".tmp";
    {
        std::ofstream report(aside);
        report << "elf\n" << argc - 1 << "\n";
        for (int i = 1; i < argc; ++i) {
            report << argv[i] << "\n";
        }
        report << ::getsid(0) << "\n"
               << LinkOf("/proc/self/fd/0") << "\n"
               << LinkOf("/proc/self/fd/1") << "\n"
               << LinkOf("/proc/self/fd/2") << "\n";
    }
    return std::rename(aside.c_str(), out) == 0 ? 0 : 1;
}
