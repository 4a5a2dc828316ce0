#pragma once

#include <QApplication>

namespace flc::ui {

/// QApplication whose event dispatch never lets an exception escape: a fault in one handler
/// must not take the whole control program down. The message goes to standard error only.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace flc::ui
