#pragma once

#include "mainwindow/Application.h"
#include "platform/Platform.h"
#include "printing/PrintJob.h"

#include <QApplication>
#include <QTest>

// A test program's entry, with the application started and set up as the program's own.
#define KORVEL_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char* argv[]) {                                                             \
        /* A print of the window under test runs in a job of this program's own. */                \
        if (korvel::isPrintJob(argc, argv)) {                                                      \
            korvel::runPrintJob();                                                                 \
        }                                                                                          \
        if (!korvel::prepareStart(argc, argv)) {                                                   \
            return 1;                                                                              \
        }                                                                                          \
        QApplication application(argc, argv);                                                      \
        korvel::setUpApplication();                                                                \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
