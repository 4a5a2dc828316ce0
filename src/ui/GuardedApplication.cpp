/*
 * Wraps each event delivery in a catch-all, so a throwing handler is reported on standard error
 * and the event loop keeps running.
 */
#include "ui/GuardedApplication.h"

#include <cstdio>
#include <exception>

namespace flc::ui {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exception in event handler ignored: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "exception in event handler ignored\n");
    }
    // Reached only after a caught exception: the event then counts as not handled.
    return false;
}

} // namespace flc::ui
