// The single-instance lock across real processes: a child made with fork() plays the other
// instance.

#include "platform/instance/InstanceLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/instance/InstanceError.h"

namespace plovermist {
namespace {

namespace fs = std::filesystem;

// What a child reports through its exit code.
constexpr int kChildTookIt = 10;
constexpr int kChildRefused = 11;
// A child also reports kChildFailed when TryTake throws, because the code starts at this value and
// the catch leaves it unchanged.
constexpr int kChildFailed = 12;

class InstanceLockTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = "/tmp/plovermist-lock-XXXXXX";
        // Each test gets its own fresh directory, so a lock file left by another test cannot
        // affect it.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }
    void TearDown() override { fs::remove_all(directory); }

    // Forks a child that tries the lock and, when it holds it and `hold` is set, tells the
    // parent through `ready` and waits to be killed. Answers the child's pid.
    pid_t StartChild(bool hold, int ready) {
        // Only the child goes past this return. It leaves through _exit, so the forked copy of the
        // test runner runs no exit-time cleanup of its own.
        const pid_t pid = ::fork();
        if (pid != 0) {
            return pid;
        }
        int code = kChildFailed;
        try {
            auto lock = InstanceLock::TryTake(directory);
            code = lock ? kChildTookIt : kChildRefused;
            if (lock && hold) {
                const char byte = 1;
                // If the byte cannot be written, the child exits with kChildTookIt instead of
                // holding the lock.
                if (::write(ready, &byte, 1) == 1) {
                    // pause returns on every caught signal, so the loop keeps the child holding
                    // the lock until SIGKILL ends it.
                    for (;;) {
                        ::pause();
                    }
                }
            }
        } catch (...) {
        }
        ::_exit(code);
    }

    static int ExitCodeOf(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) {
            return -1;
        }
        // -1 covers a failed wait and a child that did not exit normally, such as one killed by a
        // signal, so it never equals one of the child codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path directory;
};

TEST_F(InstanceLockTest, AnotherProcessIsRefusedWhileTheLockIsHeld) {
    auto held = InstanceLock::TryTake(directory);
    ASSERT_TRUE(held.has_value());
    // ready is -1 here because a child that does not hold the lock never writes to it.
    EXPECT_EQ(ExitCodeOf(StartChild(false, -1)), kChildRefused);

    // Resetting the optional releases the held lock, so the next child must be able to take it.
    held.reset();
    EXPECT_EQ(ExitCodeOf(StartChild(false, -1)), kChildTookIt);
}

TEST_F(InstanceLockTest, ASecondLockInTheSameProcessIsRefusedToo) {
    auto first = InstanceLock::TryTake(directory);
    ASSERT_TRUE(first.has_value());
    // While the lock is held, even its own process is refused a second one.
    EXPECT_FALSE(InstanceLock::TryTake(directory).has_value());
}

TEST_F(InstanceLockTest, ALockLeftByAKilledHolderIsTaken) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t holder = StartChild(true, fds[1]);
    ::close(fds[1]);
    char byte = 0;
    ASSERT_EQ(::read(fds[0], &byte, 1), 1) << "the child did not take the lock";
    ::close(fds[0]);
    EXPECT_FALSE(InstanceLock::TryTake(directory).has_value());

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    int status = 0;
    // The child is reaped before the retry, so the holder is gone when TryTake runs again. The
    // holder ran none of its own cleanup under SIGKILL.
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(InstanceLock::TryTake(directory).has_value());
}

TEST_F(InstanceLockTest, ALinkPlantedUnderTheLockNameIsNotFollowed) {
    const fs::path target = directory / "elsewhere";
    // The link points at a path that does not exist. TryTake must throw, and the target must not
    // be created through the link.
    fs::create_symlink(target, directory / InstanceLock::kFileName);
    EXPECT_THROW(InstanceLock::TryTake(directory), InstanceError);
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace plovermist
