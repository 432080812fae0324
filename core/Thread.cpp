#include "core/Thread.h"

#include <future>

namespace velmora {

TQueueDispatcher::TQueueDispatcher() : main_(std::this_thread::get_id()) {}

TQueueDispatcher::~TQueueDispatcher() = default;

bool TQueueDispatcher::IsMainThread() const { return std::this_thread::get_id() == main_; }

void TQueueDispatcher::Invoke(std::function<void()> fn) {
    if (IsMainThread()) {
        fn();
        return;
    }
    // packaged_task carries fn's exception back to the waiting worker.
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(fn));
    std::future<void> done = task->get_future();
    Post([task] { (*task)(); });
    done.get();
}

void TQueueDispatcher::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    arrived_.notify_all();
}

std::size_t TQueueDispatcher::RunQueued() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return ran;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        fn();
        ++ran;
    }
}

void TQueueDispatcher::ProcessPending() { RunQueued(); }

std::size_t TQueueDispatcher::WaitAndProcess(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
    }
    return RunQueued();
}

TThread::TThread(TMainThreadDispatcher& dispatcher)
    : dispatcher_(dispatcher), link_(std::make_shared<Link>()) {
    link_->owner = this;
}

TThread::~TThread() {
    link_->owner = nullptr;
    if (thread_.joinable()) {
        // Reached from the queued end-of-thread call (FreeOnTerminate) the worker
        // has already left Execute; reached from an owner it may still be waiting
        // in Synchronize, so keep serving the main thread until it is done.
        if (dispatcher_.IsMainThread())
            WaitFor();
        thread_.join();
    }
}

void TThread::Start() {
    bool expected = false;
    if (!started_.compare_exchange_strong(expected, true))
        return;
    thread_ = std::thread([this] { ThreadProc(); });
}

void TThread::WaitFor() {
    if (!started_)
        return;
    while (!executeDone_) {
        dispatcher_.ProcessPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool TThread::OnOwnThread() const { return std::this_thread::get_id() == ownId_.load(); }

void TThread::Synchronize(const std::function<void()>& fn) {
    if (deferred_.empty() || !OnOwnThread()) {
        dispatcher_.Invoke(fn);
        return;
    }
    // The queue goes over with fn; a call that throws keeps the rest of the queue
    // from running, as a throwing Synchronize kept its caller from going on.
    std::vector<std::function<void()>> queued;
    queued.swap(deferred_);
    dispatcher_.Invoke([&] {
        for (const std::function<void()>& call : queued)
            call();
        fn();
    });
}

void TThread::Defer(std::function<void()> fn) {
    if (!OnOwnThread()) {
        Synchronize(fn);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (deferred_.empty())
        oldestDeferred_ = now;
    deferred_.push_back(std::move(fn));
    if (deferred_.size() >= MaxDeferredCalls || now - oldestDeferred_ >= MaxDeferredAge)
        FlushDeferred();
}

void TThread::FlushDeferred() {
    if (deferred_.empty() || !OnOwnThread())
        return;
    Synchronize([] {});
}

void TThread::ThreadProc() {
    ownId_ = std::this_thread::get_id();
    try {
        Execute();
    } catch (...) {
        // Nothing leaves a worker as an error; the work has reported what it could.
    }
    // What Execute queued reaches the window before the end handler.
    try {
        FlushDeferred();
    } catch (...) {
    }
    // Capture before signalling: once executeDone_ is set an owner may destroy us.
    std::shared_ptr<Link> link = link_;
    TMainThreadDispatcher& dispatcher = dispatcher_;
    executeDone_ = true;
    dispatcher.Post([link] {
        if (link->owner)
            link->owner->RunEnd();
    });
}

void TThread::RunEnd() {
    if (OnTerminate) {
        try {
            OnTerminate(*this);
        } catch (...) {
        }
    }
    if (FreeOnTerminate)
        delete this;
}

} // namespace velmora
