#pragma once
// The one QApplication of the window tests and a wait that handles events.
#include <QApplication>
#include <QTest>

#include "common/DesktopFolders.h"

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "movra_qt_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        UsePrivateDesktopFolders();
        auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance());
        return existing ? existing : new QApplication(argc, argv);
    }();
    return *app;
}

// Waits, handling events, until `done` or the time is up.
template <class F>
bool WaitFor(F done, int ms = 5000) {
    for (int t = 0; t < ms; t += 10) {
        if (done()) return true;
        QTest::qWait(10);
    }
    return done();
}
