#pragma once

#include "mainwindow/Application.h"

#include <QApplication>
#include <QTest>

// A test program's entry, set up as the program's own: its properties, and every pointer move
// delivered unmerged.
#define KORVEL_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char* argv[]) {                                                             \
        QApplication application(argc, argv);                                                      \
        korvel::setApplicationProperties();                                                        \
        korvel::deliverEveryPointerMove();                                                         \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
