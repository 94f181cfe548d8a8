#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/IServiceThread.h"
#include "engine/ThreadHandle.h"

namespace plovermist {

struct ThreadStartBlock;

// Runs one object's work on a worker thread of its own: OnThreadBegin, then RunOnce until it
// answers false or the owner stops the thread, then OnThreadEnd. Start returns only after the
// begin hook has run, so the owner learns whether the thread got going.
//
// One owner thread calls Start, Stop, Kill, IsActive and the destructor; they are not safe
// against each other from several threads. A derived worker whose hooks use its own members must
// stop the thread in its own destructor: the stop in this destructor comes too late for them.
//
// Kill: POSIX has no safe way to end another thread at once, so Kill abandons the run instead.
// The thread finishes the step it is in (woken like a stop, through OnStopRequested), then leaves
// without running OnThreadEnd. The object forgets the thread at once (threadHandle cleared,
// IsActive false), but keeps it aside: since the step works on this object, a later Start,
// Stop(INFINITE) and the destructor wait for the abandoned thread before they go on.
class CServiceThread : public IServiceThread {
public:
    CServiceThread() = default;
    ~CServiceThread() override;
    CServiceThread(const CServiceThread&) = delete;
    CServiceThread& operator=(const CServiceThread&) = delete;

    bool IsActive() override;
    bool Start() override;
    bool Stop(std::uint32_t timeoutMs) override;
    bool Kill(std::uint32_t exitCode) override;

    // The id of the current or last thread; 0 when no thread is held.
    std::uint32_t ThreadId() const { return threadId; }
    bool HoldsThread() const { return threadHandle != nullptr; }

protected:
    virtual bool OnThreadBegin() { return true; }
    virtual bool OnThreadEnd() { return true; }
    // One step of the work: true to be called again, false when the work is done.
    virtual bool RunOnce() = 0;
    // Called on the owner's thread when a stop or kill is asked for while the thread is active,
    // so that a step blocked in the network can return early. Must not block.
    virtual void OnStopRequested() {}

    // Read by the run loop before every step.
    bool KeepRunning() const { return keepRunning.load(std::memory_order_acquire); }

private:
    friend unsigned ServiceThreadProc(ThreadStartBlock* block);

    bool StopThread(std::uint32_t timeoutMs);
    void CloseHandle();
    void JoinKilledThreads();

    std::atomic<bool> keepRunning{false};        // set by Start, cleared by Stop; read per step
    std::uint32_t threadId = 0;                  // cleared together with threadHandle
    std::unique_ptr<ThreadHandle> threadHandle;  // current or last thread; null when none
    std::vector<std::unique_ptr<ThreadHandle>> killedThreads;  // abandoned by Kill, not joined yet
};

// The procedure every worker thread runs; answers the thread's exit code.
unsigned ServiceThreadProc(ThreadStartBlock* block);

}  // namespace plovermist
