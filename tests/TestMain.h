#pragma once

#include "mainwindow/Application.h"

#include <QApplication>
#include <QTest>

// A test program's entry, set up as the program's own: its properties, every pointer move
// delivered unmerged, and a prompt end.
#define KORVEL_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char* argv[]) {                                                             \
        QApplication application(argc, argv);                                                      \
        korvel::setApplicationProperties();                                                        \
        korvel::deliverEveryPointerMove();                                                         \
        korvel::endPromptlyAtExit();                                                               \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
