#pragma once

// Running the tools and programs a test starts, while the event loop goes on.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace korvel {

// Waits, at most timeoutMs, until the process has ended, while the event loop goes on. A process
// whose end the event loop has already seen counts as ended (QProcess::waitForFinished returns
// false for it at once).
[[nodiscard]] inline bool waitForEnd(QProcess& process, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QTest::qWait(2);
    }
    return process.state() == QProcess::NotRunning;
}

// The outcome of a tool run to its end: whether it ended with status 0 in time, what it wrote
// to its standard output (with its errors too, when merged), and why it failed.
struct ToolRun {
    bool ok = false;
    QByteArray output;
    QString failure;
};

// Runs a program to its end, at most timeoutMs, while the event loop goes on; one that runs longer
// is killed.
[[nodiscard]] inline ToolRun
runProgram(const QString& program, const QStringList& arguments, int timeoutMs = 10000,
           QProcess::ProcessChannelMode channels = QProcess::SeparateChannels) {
    ToolRun run;
    const QString command = (QStringList{program} + arguments).join(QLatin1Char(' '));
    QProcess process;
    process.setProcessChannelMode(channels);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        run.failure = command + QStringLiteral(" did not start: ") + process.errorString();
        return run;
    }
    if (!waitForEnd(process, timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.failure = command + QStringLiteral(" did not finish within %1 ms").arg(timeoutMs);
        return run;
    }
    run.output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        run.failure =
            command + QStringLiteral(" failed with status %1: %2")
                          .arg(process.exitCode())
                          .arg(QString::fromLocal8Bit(channels == QProcess::MergedChannels
                                                          ? run.output
                                                          : process.readAllStandardError()));
        return run;
    }
    run.ok = true;
    return run;
}

} // namespace korvel
