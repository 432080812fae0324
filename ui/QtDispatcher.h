#pragma once
// Reaches the wizard's main thread through Qt's event loop: a worker's call is
// queued to this object's thread and the worker blocks until it has run.
#include "core/Thread.h"

#include <QObject>

namespace velmora {

class TQtDispatcher final : public QObject, public TMainThreadDispatcher {
    Q_OBJECT
public:
    // Lives on the thread that creates it, which must be the one running the event loop.
    explicit TQtDispatcher(QObject* parent = nullptr);

    bool IsMainThread() const override;
    // On the main thread fn runs at once: a blocking queued call to one's own
    // thread would wait for itself.
    void Invoke(std::function<void()> fn) override;
    void Post(std::function<void()> fn) override;
    // Runs the calls queued to this object, nothing else of the event queue.
    void ProcessPending() override;
};

} // namespace velmora
