#include "platform/launch/DesktopLauncher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/FileSystem.h"
#include "support/WaitUntil.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

void WriteFile(const std::string& path, const std::string& content, fs::perms mode) {
    // The temporary ofstream is flushed and closed at the end of this statement, before the
    // permissions are set.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    fs::permissions(path, mode);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A shell script that reports, in the probe's form, how it was started; `tag` tells which script
// ran. It names its report by absolute path: run through a descriptor it sees itself only as
// /dev/fd/N. It also logs every run, to show it ran once.
std::string ReporterScript(const std::string& report, const std::string& tag) {
    // PATH is reset inside the script so readlink, cut and mv come from the system directories
    // even while the test's PATH holds only its own bin. Field 6 of /proc/$$/stat is the session
    // id. The report is written to .tmp and then moved, so WaitForReport never reads half of it.
    return "#!/bin/sh\n"
           "PATH=/usr/bin:/bin\n"
           "echo " +
           tag + " >> '" + report +
           ".runs'\n"
           "s0=$(readlink /proc/$$/fd/0); s1=$(readlink /proc/$$/fd/1); "
           "s2=$(readlink /proc/$$/fd/2)\n"
           "{ echo " +
           tag +
           "; echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done;\n"
           "  cut -d' ' -f6 /proc/$$/stat; echo \"$s0\"; echo \"$s1\"; echo \"$s2\"; } > '" +
           report +
           ".tmp'\n"
           "mv '" +
           report + ".tmp' '" + report +
           "'\n"
           "exit 0\n";
}

struct Report {
    std::string tag;
    std::vector<std::string> arguments;
    pid_t session = 0;
    std::vector<std::string> streams;
};

// Reads lines in the report's order: tag, argument count, that many arguments, session id, then
// every remaining line as a stream target. Example:
// "opener\n1\n/d/notes.txt\n4242\n/dev/null\n/dev/null\n/dev/null\n" gives one argument, session
// 4242 and three streams. std::stoi throws if the count line is not a number.
Report ParseReport(const std::string& text) {
    std::istringstream in(text);
    Report report;
    std::string line;
    std::getline(in, report.tag);
    std::getline(in, line);
    const int count = std::stoi(line);
    for (int i = 0; i < count && std::getline(in, line); ++i) {
        report.arguments.push_back(line);
    }
    std::getline(in, line);
    report.session = static_cast<pid_t>(std::stol(line));
    while (std::getline(in, line)) {
        report.streams.push_back(line);
    }
    return report;
}

bool HasNoChild() {
    // waitpid(-1, WNOHANG) fails with ECHILD only when this process has no children at all,
    // running or zombie, so true means the launch left nothing for the test process to reap.
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Restores PATH, which some tests point at a directory of their own.
class PathGuard {
public:
    // getenv can return null, so an unset PATH is saved as "" and comes back as an empty PATH.
    PathGuard() : saved(std::getenv("PATH") ? std::getenv("PATH") : "") {}
    ~PathGuard() { ::setenv("PATH", saved.c_str(), 1); }
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;

private:
    std::string saved;
};

class DesktopLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plovermist-launch-XXXXXX").string();
        // mkdtemp edits pattern in place; ASSERT in SetUp stops the test if it fails.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        report = dir + "/report";
        bin = dir + "/bin";
        fs::create_directory(bin);
        // Only this test's own opener can be found.
        ::setenv("PATH", bin.c_str(), 1);
        ::setenv("PLOVERMIST_LAUNCH_PROBE_OUT", report.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir); }

    void InstallOpener() {
        // The only executable named xdg-open is in bin, the sole PATH entry; it reports with the
        // tag "opener".
        WriteFile(bin + "/xdg-open", ReporterScript(report, "opener"), fs::perms(0755));
    }

    // Opens the file through a read-only descriptor, as the transfer does after verifying it.
    void Launch(const std::string& path) {
        const FileDescriptor fd = FileSystem::OpenReadOnly(path);
        ASSERT_TRUE(fd.IsValid());
        DesktopLauncher().Open(fd.Get(), path, "/SILENT");
    }

    bool WaitForReport() {
        // Returns whatever WaitUntil returns for the report's existence; callers ASSERT on it
        // before reading the report.
        return WaitUntil([this] { return fs::exists(report); });
    }

    PathGuard pathGuard;
    std::string dir;
    std::string report;
    std::string bin;
};

struct LaunchCase {
    const char* name;
    // Builds the file under test inside dir and returns its path; the report path is passed in for
    // rows whose file is a reporter script.
    std::function<std::string(const std::string& dir, const std::string& report)> makeFile;
    const char* expectedTag;  // who reports: the file itself, or the opener
    bool expectedExecutable;  // whether the file ends up executable by its owner
    bool argumentIsThePath;   // the opener gets the path; a program gets "/SILENT"
};

void PrintTo(const LaunchCase& row, std::ostream* out) {
    *out << row.name;
}

class DesktopLauncherCaseTest : public DesktopLauncherTest,
                                public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(DesktopLauncherCaseTest, StartsTheRightProcessDetachedWithOneArgument) {
    InstallOpener();
    const std::string file = GetParam().makeFile(dir, report);
    Launch(file);
    // Checked straight after Open returns and before the report exists, so Open itself must have
    // left no child behind.
    EXPECT_TRUE(HasNoChild()) << "the launch left a child to reap";

    ASSERT_TRUE(WaitForReport());
    const Report got = ParseReport(ReadFile(report));
    EXPECT_EQ(got.tag, GetParam().expectedTag);
    EXPECT_EQ(got.arguments,
              std::vector<std::string>{GetParam().argumentIsThePath ? file : "/SILENT"});
    // getsid(0) is the test's own session; a different value means the started process runs in a
    // new session.
    EXPECT_NE(got.session, ::getsid(0)) << "not started in a session of its own";
    EXPECT_EQ(got.streams, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_EQ((fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none,
              GetParam().expectedExecutable);
    // Only reporter scripts write .runs, and the ELF probe does not; when it exists it must hold
    // exactly one line, so the file ran once.
    if (fs::exists(report + ".runs")) {
        EXPECT_EQ(ReadFile(report + ".runs"), std::string(GetParam().expectedTag) + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Launches, DesktopLauncherCaseTest,
    ::testing::Values(LaunchCase{"ShellScriptRunsItself",
                                 [](const std::string& dir, const std::string& report) {
                                     const std::string path = dir + "/patch1.exe";
                                     WriteFile(path, ReporterScript(report, "script"),
                                               fs::perms(0644));
                                     return path;
                                 },
                                 "script", true, false},
                      LaunchCase{"ElfProgramRunsItself",
                                 [](const std::string& dir, const std::string&) {
                                     const std::string path = dir + "/patch2.exe";
                                     // PLOVERMIST_LAUNCH_PROBE is a path supplied to the build;
                                     // the copy is set to 0644 so the launcher has to make it
                                     // executable itself.
                                     fs::copy_file(PLOVERMIST_LAUNCH_PROBE, path);
                                     fs::permissions(path, fs::perms(0644));
                                     return path;
                                 },
                                 "elf", true, false},
                      LaunchCase{"OtherFileGoesToTheOpener",
                                 [](const std::string& dir, const std::string&) {
                                     const std::string path = dir + "/notes.txt";
                                     // Its contents begin like a Windows program, yet the row
                                     // expects it to go to the opener with its path and stay
                                     // non-executable.
                                     WriteFile(path, "MZ not a program here\n", fs::perms(0644));
                                     return path;
                                 },
                                 "opener", false, true}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

// The path is swapped for another script after the descriptor is opened, so the "original" tag
// shows the launcher ran the opened bytes and not whatever the path names now.
TEST_F(DesktopLauncherTest, RunsTheBytesOfTheDescriptorEvenAfterThePathWasReplaced) {
    const std::string path = dir + "/patch1.exe";
    WriteFile(path, ReporterScript(report, "original"), fs::perms(0644));
    const FileDescriptor fd = FileSystem::OpenReadOnly(path);
    ASSERT_TRUE(fd.IsValid());
    WriteFile(path + ".new", ReporterScript(report, "replacement"), fs::perms(0755));
    fs::rename(path + ".new", path);

    DesktopLauncher().Open(fd.Get(), path, "/SILENT");
    ASSERT_TRUE(WaitForReport());
    EXPECT_EQ(ParseReport(ReadFile(report)).tag, "original");
}

TEST_F(DesktopLauncherTest, RunsAProgramOnceNoProcessHoldsItOpenForWritingAnyMore) {
    // Another transfer's worker may fork while this file is still open for writing in its
    // child, so the first exec of the file can meet ETXTBSY.
    const std::string path = dir + "/patch1.sh";
    WriteFile(path, ReporterScript(report, "busy"), fs::perms(0755));
    // While this write descriptor stays open, exec of the file can fail with ETXTBSY; it is closed
    // only after Launch has been called.
    FileDescriptor writer(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    ASSERT_TRUE(writer.IsValid());

    Launch(path);
    writer.Close();

    ASSERT_TRUE(WaitForReport());
    // Exactly one "busy" line shows the script ran once, after the writer closed.
    EXPECT_EQ(ReadFile(report + ".runs"), "busy\n");
}

// No opener is installed and PATH holds only the empty bin, so nothing may start and the file
// keeps mode 0644.
TEST_F(DesktopLauncherTest, AnotherFileWithoutAnOpenerDoesNothing) {
    const std::string path = dir + "/notes.txt";
    WriteFile(path, "plain text\n", fs::perms(0644));
    Launch(path);
    EXPECT_TRUE(HasNoChild());
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
}

TEST_F(DesktopLauncherTest, ARelativeOrEmptyPathEntryIsNotSearchedForTheOpener) {
    InstallOpener();
    // With bin as the working directory, the empty entry, "." and "bin" in PATH could all resolve
    // xdg-open if they were searched.
    fs::current_path(bin);
    ::setenv("PATH", ":.:bin", 1);
    const std::string path = dir + "/notes.txt";
    WriteFile(path, "plain text\n", fs::perms(0644));
    Launch(path);
    EXPECT_TRUE(HasNoChild());
    // Nothing announces a start that did not happen; a script launched afterwards gives a point
    // by which a wrongly started opener would most likely have logged its run before it.
    const std::string script = dir + "/patch1.exe";
    WriteFile(script, ReporterScript(report, "script"), fs::perms(0644));
    Launch(script);
    ASSERT_TRUE(WaitForReport());
    // Only the script's line may be in .runs; an opener line would mean a relative entry was
    // searched.
    EXPECT_EQ(ReadFile(report + ".runs"), "script\n");
}

TEST_F(DesktopLauncherTest, AnInvalidDescriptorStartsNothingEvenWithAnOpener) {
    InstallOpener();
    const std::string path = dir + "/notes.txt";
    WriteFile(path, "plain text\n", fs::perms(0644));
    // A descriptor of -1 must neither throw nor start the opener.
    EXPECT_NO_THROW(DesktopLauncher().Open(-1, path, "/SILENT"));
    EXPECT_TRUE(HasNoChild());
}

}  // namespace
}  // namespace plovermist
