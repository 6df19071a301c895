#pragma once

#include "drawing/Status.h"
#include "printing/CupsPrinter.h"

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace korvel {

// The prints' work with the print server, on a thread of its own: each step runs after the one
// before, in the order given, while the window goes on. The outcome of each print comes back on
// the thread that made the queue, through its event loop. The printer is used on the queue's
// thread alone, and nothing there touches a widget.
class PrintQueue {
public:
    // Called on the queue's owner's thread as each print ends, with its outcome.
    using Finished = std::function<void(const Status&)>;

    explicit PrintQueue(Finished finished);
    // Drops the prints not yet started and ends the one under way at once.
    ~PrintQueue();
    PrintQueue(const PrintQueue&) = delete;
    PrintQueue& operator=(const PrintQueue&) = delete;

    // The two steps of one print: the printer and the document, then the job.
    void prepare();
    void send();

private:
    void add(std::function<void()> step);
    void run(const std::stop_token& stop);

    Finished m_finished;
    // Outcomes are delivered to it; once it has gone, no outcome is delivered any more.
    std::unique_ptr<QObject> m_receiver;
    CupsPrinter m_printer;
    // Only on the queue's thread: how the prepared print's first step went.
    Status m_prepared = Status::success();

    std::mutex m_mutex;
    std::condition_variable_any m_added;
    std::deque<std::function<void()>> m_steps;
    std::jthread m_thread;
};

} // namespace korvel
