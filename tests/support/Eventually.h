#pragma once

#include <QElapsedTimer>
#include <QTest>

#include <functional>

// Lets the program run until done() holds; false when limitMs passed first.
// (QTest's QTRY_ macros report to QTest, not to GoogleTest: a failure in one
// would end the test early without failing it.)
inline bool eventually(const std::function<bool()> &done, int limitMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}
