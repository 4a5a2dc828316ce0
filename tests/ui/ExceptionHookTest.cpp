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

        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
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
