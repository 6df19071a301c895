/*
 * Steps queued under m_mutex are taken from the front by a worker thread and run there one by one;
 * send's step relies on the result that prepare's step left in m_prepared, and posts the outcome
 * to m_receiver's thread.
 */
#include "PrintQueue.h"

#include <utility>

namespace korvel {

// m_thread is declared last, so the members that run uses exist before it starts.
PrintQueue::PrintQueue(Finished finished)
    : m_finished(std::move(finished)), m_receiver(std::make_unique<QObject>()),
      m_thread([this](const std::stop_token& stop) { run(stop); }) {}

PrintQueue::~PrintQueue() {
    m_thread.request_stop();
    m_printer.abort();
    m_thread.join();
}

void PrintQueue::prepare() {
    add([this] { m_prepared = m_printer.printEmptyLine(); });
}

void PrintQueue::send() {
    add([this] {
        // A print whose printer could not be had sends nothing.
        Status status = m_prepared.ok() ? m_printer.endDocument() : m_prepared;
        // Reset, so that an old failure does not stop a later send.
        m_prepared = Status::success();
        QMetaObject::invokeMethod(
            m_receiver.get(), [this, status = std::move(status)] { m_finished(status); },
            Qt::QueuedConnection);
    });
}

void PrintQueue::add(std::function<void()> step) {
    {
        const std::lock_guard lock{m_mutex};
        m_steps.push_back(std::move(step));
    }
    m_added.notify_one();
}

void PrintQueue::run(const std::stop_token& stop) {
    for (;;) {
        std::function<void()> step;
        {
            std::unique_lock lock{m_mutex};
            if (!m_added.wait(lock, stop, [this] { return !m_steps.empty(); })) {
                return;
            }
            step = std::move(m_steps.front());
            m_steps.pop_front();
        }
        // Run without the lock, so add does not wait for a slow print.
        step();
    }
}

} // namespace korvel
