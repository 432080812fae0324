/*
 * Moves calls onto the thread that owns this object: Invoke blocks its caller until the queued
 * call has run there, Post queues without waiting, and ProcessPending drains only this object's
 * queued calls.
 */
#include "ui/QtDispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>

#include <exception>

namespace velmora {

TQtDispatcher::TQtDispatcher(QObject* parent) : QObject(parent) {}

bool TQtDispatcher::IsMainThread() const { return QThread::currentThread() == thread(); }

void TQtDispatcher::Invoke(std::function<void()> fn)
{
    if (IsMainThread()) {
        fn();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                fn();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    // An exception thrown by fn on the main thread is captured there and rethrown here, on the
    // calling worker.
    if (failure) std::rethrow_exception(failure);
}

void TQtDispatcher::Post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void TQtDispatcher::ProcessPending() { QCoreApplication::sendPostedEvents(this, QEvent::MetaCall); }

} // namespace velmora
