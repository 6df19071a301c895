#include "Harness.h"
#include "mainwindow/Application.h"

#include <QApplication>
#include <QString>
#include <benchmark/benchmark.h>

namespace {

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform warns each time a main window is shown that it cannot pass size hints
// on; nothing here needs them, and the noise would bury the results.
void dropSizeHintWarnings(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
    if (type == QtWarningMsg && message.contains(QLatin1String("propagateSizeHints()"))) {
        return;
    }
    if (defaultHandler != nullptr) {
        defaultHandler(type, context, message);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    benchmark::Initialize(&argc, argv);
    // Windows that need no display, so runs on any machine compare.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    defaultHandler = qInstallMessageHandler(dropSizeHintWarnings);
    const QApplication application(argc, argv);
    korvel::setUpApplication();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    korvel::bench::registerPenBenchmarks();
    korvel::bench::registerShapeBenchmarks();
    korvel::bench::registerFirstPaintBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
