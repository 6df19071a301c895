#pragma once

#include "drawing/Status.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QObject;

namespace korvel {

// The program's prints, one after another while the window goes on, each in a print job's own
// process (PrintJob.h) that the queue can end at any moment: the queue renders the page, the job
// talks to the print server. Outcomes come back on the thread that made the queue, through its
// event loop. From a print's start to its end the application shows the busy cursor; it is put
// back before the outcome is delivered, and when the queue goes.
//
// A print that fails for a cause that would fail the prints waiting behind it too (the server
// cannot be reached, or does not finish in time) fails them with it, in one outcome, without
// trying each again.
class PrintQueue {
public:
    // Called on the owner's thread as prints end, with the outcome. A failure that also failed
    // the prints waiting behind the one that failed comes once, for all of them, and says how
    // many prints were not made.
    using Finished = std::function<void(const Status&)>;

    explicit PrintQueue(Finished finished);
    // At once: the prints not yet started are dropped, and the one under way ends within half a
    // second, a job the server made for it cancelled.
    ~PrintQueue();
    PrintQueue(const PrintQueue&) = delete;
    PrintQueue& operator=(const PrintQueue&) = delete;

    // Queues one print more and returns at once; its outcome comes later, through Finished.
    void add();
    // What the destructor does, early: also run for every queue alive when the program ends
    // through exit(). Only on the owner's thread.
    void stop();

    // The program the print jobs run: by default the running program itself. A test program
    // that shows the window itself names the program's.
    static void setJobProgram(std::string program);

private:
    struct Outcome;
    void run();
    [[nodiscard]] Outcome printOne();

    // On the owner's thread: the prints added and not yet finished, under the busy cursor.
    void finish(const Status& status, int prints);
    int m_underWay = 0;

    Finished m_finished;
    // Outcomes are delivered to it; once it has gone, no outcome is delivered any more.
    std::unique_ptr<QObject> m_receiver;
    // Written once to end the print under way.
    int m_stop = -1;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace korvel
