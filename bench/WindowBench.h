#pragma once
// What the window benchmarks share: the clock from input queued with the
// window system to the painted result, and what the process spent.

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

inline long peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

inline double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}


// Seconds from input queued with the window system until `widget` has been
// painted with done() true, and the display has drawn what was painted.
class PaintClock : public QObject
{
public:
    explicit PaintClock(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    double measure(const std::function<void()> &input, const std::function<bool()> &done)
    {
        m_done = done;
        m_painted = false;
        QElapsedTimer clock;
        clock.start();
        input();
        while (!m_painted) {
            if (clock.elapsed() > 600000)
                return -1;  // never painted: the figure says so
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QGuiApplication::sync();
        return clock.nsecsElapsed() / 1e9;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint && m_done && m_done()) {
            // Painted after this event returns; the flush follows at once.
            QTimer::singleShot(0, this, [this] { m_painted = true; });
            m_done = nullptr;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_widget;
    std::function<bool()> m_done;
    bool m_painted = false;
};

// Any message box or dialog would wait for a user: counts each one, says
// what it said, and closes it.
class BoxCloser : public QObject
{
public:
    int closed = 0;
    BoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QDialog *>(w); box && box->isVisible()) {
                    ++closed;
                    const auto *message = qobject_cast<QMessageBox *>(box);
                    std::fprintf(stderr, "box: %s\n", qPrintable(message ? message->text() : box->windowTitle()));
                    box->reject();
                }
        });
        m_timer.start(50);
    }

private:
    QTimer m_timer;
};
