#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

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

// Runs action once, the first time condition holds, checked from a timer:
// a flow started by input runs in the event loop of whoever waits, so only
// timers see the window while it runs.
class OnceWhen
{
public:
    OnceWhen(std::function<bool()> condition, std::function<void()> action)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, condition, action] {
            if (!m_done && condition()) {
                m_done = true;
                action();
            }
        });
        m_timer.start(5);
    }
    bool done() const { return m_done; }

private:
    QTimer m_timer;
    bool m_done = false;
};
