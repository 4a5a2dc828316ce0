#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace flc::platform {

/// Turns SIGTERM and SIGINT into a Qt signal on the main thread, so the program can close in
/// the same orderly way as when its window is closed.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace flc::platform
