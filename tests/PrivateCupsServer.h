#pragma once

#include "drawing/Status.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace korvel::test {

// A CUPS scheduler of the test run's own: Debian's cupsd with its configuration, spool, logs and
// state in a temporary directory, listening only on a local socket in that directory. Creating
// it points this process's libcups at that socket, and away from the lpoptions defaults of the
// person running the tests, for the rest of the process. The machine's own scheduler and its
// configuration are never touched.
//
// Its one printer takes PDF, has A5 as its default media and writes each job's document to a
// file the test can read.
class PrivateCupsServer {
public:
    static constexpr const char* PrinterName = "korvel-test";

    struct JobCounts {
        int completed = 0;
        // Jobs in any other state: pending, held, processing, stopped, cancelled or aborted.
        int other = 0;
        // Of those, the cancelled.
        int cancelled = 0;

        [[nodiscard]] int total() const { return completed + other; }
        friend bool operator==(const JobCounts&, const JobCounts&) = default;
    };

    PrivateCupsServer();
    ~PrivateCupsServer();
    PrivateCupsServer(const PrivateCupsServer&) = delete;
    PrivateCupsServer& operator=(const PrivateCupsServer&) = delete;

    // Starts the scheduler, if it is not running, and waits until it answers requests.
    [[nodiscard]] Status start();
    [[nodiscard]] Status stop();

    // Adds the printer, or resets it, enabled and accepting jobs; makeDefault also makes it the
    // scheduler's default.
    [[nodiscard]] Status addPrinter(bool makeDefault);
    [[nodiscard]] Status removePrinter();
    [[nodiscard]] Status setAccepting(bool accepting);
    // A stopped printer still takes jobs; they wait in the queue until it is started again.
    [[nodiscard]] Status setStarted(bool started);
    // Restarts the scheduler so that making a job needs a user name and password, or not. With
    // a user required it also listens on loopbackAddress(), where it asks clients for one.
    [[nodiscard]] Status setRequireUser(bool require);
    // The local socket it listens on, as CUPS_SERVER takes it.
    [[nodiscard]] QByteArray socketPath() const;
    [[nodiscard]] QByteArray loopbackAddress() const {
        return "127.0.0.1:" + QByteArray::number(m_loopbackPort);
    }

    // Every job the scheduler knows, completed or not.
    [[nodiscard]] Status jobCounts(JobCounts& counts) const;

    // The document of the last job the printer printed; clearOutput empties the file, which
    // stays, since newer schedulers only write into a device file that exists.
    [[nodiscard]] QString outputPath() const;
    [[nodiscard]] Status clearOutput() const;

private:
    [[nodiscard]] QString path(const QString& name) const;
    [[nodiscard]] Status prepareDirectory();
    [[nodiscard]] Status runClient(const QString& program, const QStringList& arguments) const;
    [[nodiscard]] Status failure(const QString& operation, const QString& reason) const;
    [[nodiscard]] bool answers() const;
    [[nodiscard]] QByteArray schedulerConfiguration() const;
    [[nodiscard]] QByteArray filesConfiguration() const;

    QTemporaryDir m_dir;
    bool m_prepared = false;
    bool m_requireUser = false;
    int m_loopbackPort = 0;
    std::unique_ptr<QProcess> m_cupsd;
};

} // namespace korvel::test
