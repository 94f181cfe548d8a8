#include "engine/CServiceThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "support/Gate.h"
#include "support/WaitUntil.h"

namespace plovermist {
namespace {

using test::Gate;
using test::WaitUntil;

// A worker whose hooks do what the test scripts and count how often they ran. A step can be
// held at a gate that the test opens; a stop request opens it too, as a woken network read would.
class ScriptedWorker : public CServiceThread {
public:
    struct Script {
        bool beginResult = true;
        bool beginThrows = false;
        bool endThrows = false;
        int throwingSteps = 0;   // the first steps raise instead of answering
        int stepsUntilDone = 1;  // the step with this number (from 1) answers false; 0: never
        bool stepsBlock = false;
        bool stopWakesStep = true;
    };

    explicit ScriptedWorker(Script s) : script(s) {}
    ~ScriptedWorker() override {
        gate.Open();
        Stop(INFINITE);
    }

    Script script;
    std::atomic<int> begins{0};
    std::atomic<int> steps{0};
    std::atomic<int> ends{0};
    Gate stepEntered;
    Gate gate;

protected:
    bool OnThreadBegin() override {
        ++begins;
        if (script.beginThrows) {
            throw std::runtime_error("begin");
        }
        return script.beginResult;
    }

    bool RunOnce() override {
        const int n = ++steps;
        stepEntered.Open();
        if (script.stepsBlock) {
            gate.Wait();
        }
        if (n <= script.throwingSteps) {
            throw std::runtime_error("step");
        }
        return script.stepsUntilDone == 0 || n < script.stepsUntilDone;
    }

    bool OnThreadEnd() override {
        ++ends;
        if (script.endThrows) {
            throw 42;
        }
        return true;
    }

    void OnStopRequested() override {
        if (script.stopWakesStep) {
            gate.Open();
        }
    }
};

struct LifecycleRow {
    std::string what;
    ScriptedWorker::Script script;
    bool startResult;
    int begins, steps, ends;
};

void PrintTo(const LifecycleRow& row, std::ostream* os) {
    *os << row.what;
}

class ServiceThreadLifecycle : public testing::TestWithParam<LifecycleRow> {};

TEST_P(ServiceThreadLifecycle, RunsHooksAsScriptedAndEndsByItself) {
    const LifecycleRow& row = GetParam();
    ScriptedWorker worker(row.script);

    EXPECT_EQ(worker.Start(), row.startResult);
    // Start returns only after the begin hook has run.
    EXPECT_EQ(worker.begins.load(), 1);
    if (!row.startResult) {
        // A refused start waits for the end hook and leaves the object idle.
        EXPECT_EQ(worker.ends.load(), 1);
        EXPECT_FALSE(worker.HoldsThread());
        EXPECT_EQ(worker.ThreadId(), 0u);
    }

    ASSERT_TRUE(WaitUntil([&] { return !worker.IsActive(); }));
    EXPECT_EQ(worker.steps.load(), row.steps);
    EXPECT_EQ(worker.ends.load(), row.ends);
    EXPECT_EQ(worker.HoldsThread(), row.startResult) << "an ended thread keeps its handle";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceThreadLifecycle,
    testing::Values(LifecycleRow{"StepDoneAtOnce", {}, true, 1, 1, 1},
                    LifecycleRow{"BeginRefuses", {.beginResult = false}, false, 1, 0, 1},
                    LifecycleRow{"BeginThrows", {.beginThrows = true}, false, 1, 0, 1},
                    LifecycleRow{"EndThrowsIsSwallowed", {.endThrows = true}, true, 1, 1, 1},
                    LifecycleRow{"ThrowingStepsAreSwallowedAndCalledAgain",
                                 {.throwingSteps = 3, .stepsUntilDone = 5},
                                 true,
                                 1,
                                 5,
                                 1}),
    [](const auto& info) { return info.param.what; });

TEST(ServiceThread, StartOnActiveObjectIsRefusedAndLeavesTheThreadAlone) {
    ScriptedWorker worker({.stepsUntilDone = 0, .stepsBlock = true});
    ASSERT_TRUE(worker.Start());
    worker.stepEntered.Wait();
    const auto id = worker.ThreadId();

    EXPECT_FALSE(worker.Start());
    EXPECT_TRUE(worker.IsActive());
    EXPECT_EQ(worker.ThreadId(), id);
    EXPECT_EQ(worker.begins.load(), 1);

    EXPECT_TRUE(worker.Stop(INFINITE));
    EXPECT_EQ(worker.ends.load(), 1);
}

TEST(ServiceThread, StartAfterTheThreadEndedRunsTheWholeCycleAgain) {
    ScriptedWorker worker({});
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return !worker.IsActive(); }));
    ASSERT_TRUE(worker.HoldsThread());

    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return !worker.IsActive(); }));
    EXPECT_EQ(worker.begins.load(), 2);
    EXPECT_EQ(worker.steps.load(), 2);
    EXPECT_EQ(worker.ends.load(), 2);
}

TEST(ServiceThread, StopOnNeverStartedObjectAnswersTrue) {
    ScriptedWorker worker({});
    EXPECT_TRUE(worker.Stop(0));
    EXPECT_TRUE(worker.Stop(INFINITE));
    EXPECT_EQ(worker.begins.load(), 0);
    EXPECT_FALSE(worker.HoldsThread());
}

TEST(ServiceThread, StopThatTimesOutKeepsTheThreadForALaterStop) {
    ScriptedWorker worker({.stepsUntilDone = 0, .stepsBlock = true, .stopWakesStep = false});
    ASSERT_TRUE(worker.Start());
    worker.stepEntered.Wait();

    EXPECT_FALSE(worker.Stop(0));
    EXPECT_TRUE(worker.HoldsThread());
    EXPECT_NE(worker.ThreadId(), 0u);

    // The step finishes, the loop sees the stop and runs the end hook.
    worker.gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return !worker.IsActive(); }));
    EXPECT_EQ(worker.steps.load(), 1);
    EXPECT_EQ(worker.ends.load(), 1);

    EXPECT_TRUE(worker.Stop(0));
    EXPECT_FALSE(worker.HoldsThread());
    EXPECT_EQ(worker.ThreadId(), 0u);
}

TEST(ServiceThread, StopWakesABlockedStepAndWaitsForTheEndHook) {
    ScriptedWorker worker({.stepsUntilDone = 0, .stepsBlock = true});
    ASSERT_TRUE(worker.Start());
    worker.stepEntered.Wait();

    EXPECT_TRUE(worker.Stop(INFINITE));
    EXPECT_FALSE(worker.IsActive());
    EXPECT_FALSE(worker.HoldsThread());
    EXPECT_EQ(worker.ends.load(), 1);
}

TEST(ServiceThread, KillForgetsTheThreadAndSkipsTheEndHook) {
    auto worker = std::make_unique<ScriptedWorker>(
        ScriptedWorker::Script{.stepsUntilDone = 0, .stepsBlock = true, .stopWakesStep = false});
    ASSERT_TRUE(worker->Start());
    worker->stepEntered.Wait();

    EXPECT_TRUE(worker->Kill(7));
    EXPECT_FALSE(worker->IsActive());
    EXPECT_FALSE(worker->HoldsThread());
    EXPECT_EQ(worker->ThreadId(), 0u);

    // The abandoned thread leaves after its step; an unlimited stop waits for it.
    worker->gate.Open();
    EXPECT_TRUE(worker->Stop(INFINITE));
    EXPECT_EQ(worker->steps.load(), 1);
    EXPECT_EQ(worker->ends.load(), 0);
}

TEST(ServiceThread, KilledThreadNeverRunsItsEndHookEvenWhenStartedAgain) {
    // Step 1 blocks until the kill wakes it; step 2, in the second run, finds the gate open.
    ScriptedWorker worker({.stepsUntilDone = 2, .stepsBlock = true});
    ASSERT_TRUE(worker.Start());
    worker.stepEntered.Wait();
    ASSERT_TRUE(worker.Kill(0));

    ASSERT_TRUE(worker.Start());  // waits for the abandoned thread first
    ASSERT_TRUE(WaitUntil([&] { return !worker.IsActive(); }));
    EXPECT_EQ(worker.begins.load(), 2);
    EXPECT_EQ(worker.ends.load(), 1) << "only the second run ends through its hook";
}

TEST(ServiceThread, DestroyingAnActiveWorkerStopsIt) {
    auto worker = std::make_unique<ScriptedWorker>(
        ScriptedWorker::Script{.stepsUntilDone = 0, .stepsBlock = true});
    ASSERT_TRUE(worker->Start());
    worker->stepEntered.Wait();
    worker.reset();  // would hang if the destructor did not stop and wake the step
    SUCCEED();
}

}  // namespace
}  // namespace plovermist
