#pragma once
// Worker threads and the way they reach the main thread.
//
// The main thread owns every window control. A worker reaches it only through a
// TMainThreadDispatcher: Synchronize runs a function there while the worker
// waits. The wizard implements the dispatcher on its event loop; the command line
// and the tests use TQueueDispatcher and pump it from their main loop.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <thread>
#include <vector>

namespace velmora {

class TMainThreadDispatcher {
public:
    virtual ~TMainThreadDispatcher() = default;

    // True on the thread that owns the window.
    virtual bool IsMainThread() const = 0;
    // Runs fn on the main thread and returns once it has run; called on the main
    // thread itself it runs fn at once. An exception thrown by fn is rethrown here.
    virtual void Invoke(std::function<void()> fn) = 0;
    // Queues fn to run on the main thread later and returns at once.
    virtual void Post(std::function<void()> fn) = 0;
    // Main thread only: runs whatever is pending now, without waiting.
    virtual void ProcessPending() = 0;
};

// A dispatcher whose main thread is the thread that built it, which must pump it
// (ProcessPending or WaitAndProcess). Calls run in the order they were queued.
// Destroy it only after every worker that uses it has ended: calls still queued
// then are dropped without running.
class TQueueDispatcher final : public TMainThreadDispatcher {
public:
    TQueueDispatcher();
    ~TQueueDispatcher() override;
    TQueueDispatcher(const TQueueDispatcher&) = delete;
    TQueueDispatcher& operator=(const TQueueDispatcher&) = delete;

    bool IsMainThread() const override;
    void Invoke(std::function<void()> fn) override;
    void Post(std::function<void()> fn) override;
    void ProcessPending() override;

    // Waits up to timeout for a call to arrive, then runs every call queued.
    // Returns how many ran. Main thread only.
    std::size_t WaitAndProcess(std::chrono::milliseconds timeout);

private:
    std::size_t RunQueued();

    std::thread::id main_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::function<void()>> queue_;
};

// A worker thread in the manner of the desktop toolkits: built suspended, started
// with Start, its work in Execute. When Execute has returned, the end handler
// OnTerminate runs on the main thread and then, with FreeOnTerminate set, the
// object deletes itself (so such an object must be created with new and must not
// be touched by its creator after Start).
//
// An object without FreeOnTerminate is destroyed by its owner on the main thread
// once Execute has returned (wait with WaitFor, or poll a flag that Execute sets as
// its last act): a derived object's members are gone before this base destructor
// could wait. The destructor still processes the main thread's pending calls until
// Execute has returned, then joins; an end handler still pending then does not run.
class TThread {
public:
    explicit TThread(TMainThreadDispatcher& dispatcher);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts Execute on a new thread. Once only; later calls do nothing.
    void Start();

    // Asks Execute to end; Execute tests Terminated() at its own checkpoints.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    // Main thread only: processes pending main-thread calls until Execute has
    // returned. Not for FreeOnTerminate objects.
    void WaitFor();

    // Runs on the main thread after Execute, before a FreeOnTerminate delete.
    std::function<void(TThread&)> OnTerminate;
    bool FreeOnTerminate = false;

    TMainThreadDispatcher& Dispatcher() const { return dispatcher_; }

protected:
    // The thread's work. An exception that leaves it is swallowed: nothing leaves
    // a worker thread as an error.
    virtual void Execute() = 0;

    // Runs fn on the main thread while this thread waits (at once when already
    // there). Exceptions of fn are rethrown here. Calls queued with Defer run
    // first, in the same round trip.
    void Synchronize(const std::function<void()>& fn);

    // Queues fn to run on the main thread in order with every other call of this
    // thread, without waiting for it: queued calls go over together, at the next
    // Synchronize or FlushDeferred, or once many have gathered or the oldest has
    // waited a while, so that a run's stream of window updates costs a handful
    // of round trips instead of one each. Called off this thread (on the main
    // thread, say) fn runs as Synchronize would run it.
    void Defer(std::function<void()> fn);
    // Runs the queued calls on the main thread and returns when they have run.
    void FlushDeferred();
    // Whether this is the thread that runs Execute.
    bool OnOwnThread() const;

    // A queue flushed on its own at this many calls or this age.
    static constexpr std::size_t MaxDeferredCalls = 512;
    static constexpr std::chrono::milliseconds MaxDeferredAge{100};

private:
    // Shared with the queued end-of-thread call so that it can tell whether its
    // object still exists.
    struct Link {
        TThread* owner = nullptr;
    };

    void ThreadProc();
    void RunEnd();

    TMainThreadDispatcher& dispatcher_;
    // Calls queued by Defer; only this thread touches them.
    std::vector<std::function<void()>> deferred_;
    std::chrono::steady_clock::time_point oldestDeferred_;
    std::atomic<std::thread::id> ownId_{};
    std::shared_ptr<Link> link_;
    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> executeDone_{false};
    std::atomic<bool> terminated_{false};
};

} // namespace velmora
