#pragma once

#include "service/MacDatabase.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QThread;

namespace flc::platform {

/// The factory database through Qt SQL's ODBC driver. Each call opens its own connection on a
/// worker thread (an ODBC driver blocks while it connects and runs), with the connection and
/// command time-outs, and closes it again; the window's thread only collects the reply.
class QtOdbcMacDatabase final : public service::MacDatabase {
public:
    explicit QtOdbcMacDatabase(QString dataSource = QString::fromLatin1(kDataSource));
    QtOdbcMacDatabase(const QtOdbcMacDatabase&) = delete;
    QtOdbcMacDatabase& operator=(const QtOdbcMacDatabase&) = delete;
    /// Waits for calls still running; the driver's time-outs bound the wait.
    ~QtOdbcMacDatabase() override;

    void start(const service::MacQuery& query) override;
    [[nodiscard]] std::optional<service::MacReply> poll() override;

    /// One whole call on the calling thread: connect, run the procedure, read its row,
    /// disconnect.
    [[nodiscard]] static service::MacReply call(const QString& dataSource,
                                                const service::MacQuery& query);

private:
    struct Slot {
        std::mutex mutex;
        std::optional<service::MacReply> reply;
    };
    void reap();

    QString dataSource_;
    std::shared_ptr<Slot> current_;
    std::vector<std::unique_ptr<QThread>> threads_;
};

} // namespace flc::platform
