// An exception escaping an event handler is swallowed by the application object: the event
// loop and the timers keep running.
#include "ui/GuardedApplication.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <stdexcept>

class ExceptionHookTest : public QObject {
    Q_OBJECT

private slots:
    void throwingHandlersLeaveTheProgramRunning() {
        QPushButton button("Go");
        int clicks = 0;
        connect(&button, &QPushButton::clicked, this, [&clicks] {
            ++clicks;
            throw std::runtime_error("handler failed");
        });
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&ticks] {
            if (++ticks == 1) {
                throw 42; // not even a standard exception
            }
        });
        timer.start(1);

        // The button's signal, delivered through the event loop. (A synthetic mouse press or
        // QPushButton::click() would run Qt Widgets code, which is built without unwinding and
        // so leaks its own guards when a handler throws: nothing of ours.)
        for (int i = 0; i < 2; ++i) {
            QMetaObject::invokeMethod(
                &button, [&button] { Q_EMIT button.clicked(false); }, Qt::QueuedConnection);
        }
        QVERIFY(QTest::qWaitFor([&clicks] { return clicks == 2; }, 5000));
        QCOMPARE(clicks, 2);
        QVERIFY(QTest::qWaitFor([&ticks] { return ticks >= 5; }, 5000));
    }
};

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    flc::ui::GuardedApplication app(argc, argv);
    ExceptionHookTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ExceptionHookTest.moc"
