/*
 * Calls a stored procedure on an ODBC data source away from the window's thread. start() launches
 * one QThread per query; the thread runs call() and stores the reply in a Slot it shares with this
 * object, and poll() takes the reply out under the slot's mutex. Only the newest slot is kept in
 * current_, so a reply from an earlier query that finishes late is never collected. Each call()
 * uses a freshly named Qt SQL connection on its own thread and removes it afterwards. Finished
 * threads are reaped when a query starts and when a reply is collected.
 */
#include "platform/QtOdbcMacDatabase.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QThread>
#include <QVariant>

#include <atomic>

#include <sql.h>
#include <sqlext.h>

namespace flc::platform {

using service::MacDatabase;
using service::MacQuery;
using service::MacReply;

namespace {

// Joins the driver text and the database text with ": " unless the database text is empty or the
// same, collapses whitespace, and falls back to "database error" when both are empty.
std::string errorText(const QSqlError& e) {
    QString text = e.driverText();
    if (!e.databaseText().isEmpty() && e.databaseText() != text) {
        text += (text.isEmpty() ? QString() : QStringLiteral(": ")) + e.databaseText();
    }
    return (text.isEmpty() ? QStringLiteral("database error") : text).simplified().toStdString();
}

/// Qt SQL has no command time-out: set it on the ODBC statement the driver prepared.
void setCommandTimeout(const QSqlQuery& query) {
    const QVariant handle = query.result() != nullptr ? query.result()->handle() : QVariant();
    // QODBC hands out its statement handle as a SQLHANDLE (void*).
    if (!handle.isValid() || handle.metaType() != QMetaType::fromType<SQLHANDLE>()) {
        return;
    }
    SQLHANDLE statement = *static_cast<const SQLHANDLE*>(handle.constData());
    if (statement != nullptr) {
        // ODBC passes an integer attribute inside the pointer argument; the length is ignored for
        // integer attributes.
        SQLSetStmtAttr(
            statement, SQL_ATTR_QUERY_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(MacDatabase::kCommandTimeoutSeconds)),
            0);
    }
}

MacReply failure(std::string why) {
    MacReply r;
    r.error = std::move(why);
    return r;
}

// Uses the ODBC call escape with three positional parameters, bound in order as the work-order
// number in text, the product type and the PCB. Only the first row is read, and the columns are
// found by name, so their order does not matter.
MacReply runProcedure(QSqlDatabase& db, const MacQuery& q) {
    QSqlQuery sql(db);
    sql.setForwardOnly(true);
    if (!sql.prepare(
            QStringLiteral("{call %1(?, ?, ?)}").arg(QLatin1String(MacDatabase::kProcedure)))) {
        return failure(errorText(sql.lastError()));
    }
    // Set after prepare, because only then does the statement handle exist, and before exec, so
    // that the time-out covers the run.
    setCommandTimeout(sql);
    sql.addBindValue(QString::number(q.woNumber));
    sql.addBindValue(QString::fromLatin1(MacDatabase::kProductType));
    sql.addBindValue(QString::fromStdString(q.pcb));
    if (!sql.exec()) {
        return failure(errorText(sql.lastError()));
    }
    // When there is no row, a driver error takes precedence over the generic "returned no row"
    // text.
    if (!sql.next()) {
        return failure(sql.lastError().isValid()
                           ? errorText(sql.lastError())
                           : std::string(MacDatabase::kProcedure) + " returned no row");
    }
    const QSqlRecord record = sql.record();
    const int macColumn = record.indexOf(QStringLiteral("MAC_number"));
    const int statusColumn = record.indexOf(QStringLiteral("Error_Status"));
    const int partColumn = record.indexOf(QStringLiteral("partno"));
    if (macColumn < 0 || statusColumn < 0 || partColumn < 0) {
        return failure("the procedure's row lacks MAC_number, Error_Status or partno");
    }
    MacReply r;
    bool ok = false;
    const QVariant status = sql.value(statusColumn);
    r.errorStatus = status.toInt(&ok);
    if (status.isNull() || !ok) {
        return failure("Error_Status is not a number: " + status.toString().toStdString());
    }
    const QVariant mac = sql.value(macColumn);
    r.macNumber = mac.toInt(&ok);
    // A refusal may come without an address; an issued address must be a number.
    if ((r.errorStatus == 0 || r.errorStatus == 1) && (mac.isNull() || !ok)) {
        return failure("MAC_number is not a number: " + mac.toString().toStdString());
    }
    if (!ok) {
        r.macNumber = 0;
    }
    // Cuts the part number at its first space, so "ABC123 rev" gives "ABC123"; without a space,
    // indexOf returns -1 and left(-1) keeps the whole string.
    const QString part = sql.value(partColumn).toString();
    r.partNo = part.left(part.indexOf(QLatin1Char(' '))).toStdString();
    r.ok = true;
    sql.finish();
    return r;
}

} // namespace

QtOdbcMacDatabase::QtOdbcMacDatabase(QString dataSource) : dataSource_(std::move(dataSource)) {}

// With, say, a 5 s connect time-out and a 10 s command time-out, each thread gets (5 + 10 + 2) *
// 1000 = 17000 ms. Threads are waited on one after another, so the total wait can reach that bound
// once per thread.
QtOdbcMacDatabase::~QtOdbcMacDatabase() {
    const int bound =
        (MacDatabase::kConnectTimeoutSeconds + MacDatabase::kCommandTimeoutSeconds + 2) * 1000;
    for (auto& thread : threads_) {
        if (!thread->wait(QDeadlineTimer(bound))) {
            // A driver that ignores its time-outs: leave the thread to the process's end
            // rather than destroy it while it runs.
            (void)thread.release();
        }
    }
}

MacReply QtOdbcMacDatabase::call(const QString& dataSource, const MacQuery& query) {
    // Qt SQL needs a distinct connection name per thread; the atomic counter keeps names unique
    // across concurrent workers.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("flc-mac-%1").arg(serial++);
    MacReply reply;
    {
        // The inner scope destroys db before removeDatabase, which expects no live handle to the
        // connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        if (!db.isValid()) {
            reply = failure("the Qt SQL ODBC driver (QODBC) is not installed");
        } else {
            db.setDatabaseName(dataSource);
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1")
                                     .arg(MacDatabase::kConnectTimeoutSeconds));
            if (!db.open()) {
                reply = failure(errorText(db.lastError()));
            } else {
                reply = runProcedure(db, query);
                db.close();
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return reply;
}

void QtOdbcMacDatabase::reap() {
    // Destroying the unique_ptr deletes each finished QThread.
    std::erase_if(threads_, [](const std::unique_ptr<QThread>& t) { return t->isFinished(); });
}

void QtOdbcMacDatabase::start(const MacQuery& query) {
    reap();
    // The new slot replaces current_; an older thread keeps its own slot through its lambda's
    // copy, so its reply lands where no one polls.
    auto slot = std::make_shared<Slot>();
    current_ = slot;
    // The lambda captures only copies, so the worker never touches this object.
    std::unique_ptr<QThread> thread(QThread::create([slot, source = dataSource_, query] {
        MacReply reply = call(source, query);
        const std::lock_guard lock(slot->mutex);
        slot->reply = std::move(reply);
    }));
    thread->start();
    threads_.push_back(std::move(thread));
}

// The swap empties the slot, so each reply is returned once; after that, current_ is reset and
// poll returns nullopt until the next start.
std::optional<MacReply> QtOdbcMacDatabase::poll() {
    if (current_ == nullptr) {
        return std::nullopt;
    }
    std::optional<MacReply> reply;
    {
        const std::lock_guard lock(current_->mutex);
        reply.swap(current_->reply);
    }
    if (reply) {
        current_.reset();
        reap();
    }
    return reply;
}

} // namespace flc::platform
