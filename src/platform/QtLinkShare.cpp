/*
 * Connects a link::LinkShare to a Unix local socket on the Qt event loop. The constructor installs
 * the share's offer, toClient and wake hooks, so the share decides when a socket exists, which
 * bytes each tool receives and when it wants pumping. Each accepted tool gets an id, a read
 * notifier and a write notifier; the write notifier is enabled only while bytes wait in that
 * tool's out buffer. Incoming bytes go to clientBytes, and a closed or failed tool goes through
 * drop, which reports clientLeft. The pump, and the drops found while writing, are deferred with
 * zero-delay timers so they run after the share's current call returns.
 */
#include "platform/QtLinkShare.h"

#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace flc::platform {

namespace {
/// A tool that reads none of its answers is dropped before it costs memory.
constexpr std::size_t kOutLimit = 64 * 1024;
} // namespace

// Every hook captures this, so the destructor must clear them before this object goes away.
QtLinkShare::QtLinkShare(link::LinkShare& share, std::filesystem::path folder,
                         std::function<core::Millis()> clock, QObject* parent)
    : QObject(parent), share_(share), folder_(std::move(folder)), clock_(std::move(clock)) {
    share_.hooks.offer = [this](const std::string& name) { offer(name); };
    share_.hooks.toClient = [this](int id, std::span<const std::uint8_t> bytes) {
        write(id, bytes);
    };
    // Several wakes before the loop turns queue a single pump, because pumpQueued_ stays true
    // until the timer fires.
    share_.hooks.wake = [this] {
        // The engine is inside its receive: the next request goes out after it returns.
        if (!pumpQueued_) {
            pumpQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                pumpQueued_ = false;
                share_.pump(clock_());
            });
        }
    };
}

// The hooks are cleared first so the share stops reaching this object during destruction; offer
// with an empty name then drops every tool and stops the server without opening a new one.
QtLinkShare::~QtLinkShare() {
    share_.hooks.offer = nullptr;
    share_.hooks.toClient = nullptr;
    share_.hooks.wake = nullptr;
    offer({});
}

// Always tears down first: every tool is dropped, and the listener's notifier is released before
// the server stops so that nothing watches a closed descriptor. Only a non-empty name is then
// served, at folder_ / name.
void QtLinkShare::offer(const std::string& name) {
    // drop erases from clients_, so taking begin() until the map is empty avoids iterating a map
    // that is shrinking.
    while (!clients_.empty()) {
        drop(clients_.begin()->first);
    }
    listener_.reset();
    // The path is non-empty only while serving, so the stop message appears only when something
    // was offered.
    if (!server_.path().empty()) {
        note("share: stopped offering the link at " + server_.path().string());
    }
    server_.stop();
    if (name.empty()) {
        return;
    }
    if (folder_.empty()) {
        note("share: the link is not offered to tools: there is no XDG_RUNTIME_DIR");
        return;
    }
    std::string why;
    if (!server_.listen(folder_ / name, why)) {
        note("share: the link is not offered to tools: " + why);
        return;
    }
    listener_ = std::make_unique<QSocketNotifier>(server_.fd(), QSocketNotifier::Read);
    connect(listener_.get(), &QSocketNotifier::activated, this, &QtLinkShare::acceptClients);
    note("share: offering the link to tools at " + server_.path().string());
}

// Accepts until accept returns nothing, because one activation may cover several pending
// connections; any refusal text accept leaves behind is noted once.
void QtLinkShare::acceptClients() {
    std::string refused;
    while (auto tool = server_.accept(refused)) {
        // Ids start at 1 and only increase, so a deferred drop queued for a departed tool cannot
        // hit a newer one.
        const int id = nextId_++;
        Client& c = clients_[id];
        c.fd = tool->fd;
        c.reader = std::make_unique<QSocketNotifier>(c.fd, QSocketNotifier::Read);
        connect(c.reader.get(), &QSocketNotifier::activated, this, [this, id] { readClient(id); });
        // Starts disabled, since a socket is almost always writable; flush enables it only while
        // unsent bytes remain.
        c.writer = std::make_unique<QSocketNotifier>(c.fd, QSocketNotifier::Write);
        c.writer->setEnabled(false);
        connect(c.writer.get(), &QSocketNotifier::activated, this, [this, id] { flush(id); });
        share_.clientJoined(id, tool->who);
    }
    if (!refused.empty()) {
        note("share: " + refused);
    }
}

// Reads at most 4096 bytes per activation; if more is waiting, the notifier fires again. A return
// of 0 is an orderly close, and EAGAIN, EWOULDBLOCK or EINTR just wait for the next activation.
void QtLinkShare::readClient(int id) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    std::array<std::uint8_t, 4096> buf{};
    const ssize_t n = ::recv(it->second.fd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n > 0) {
        share_.clientBytes(id, {buf.data(), static_cast<std::size_t>(n)}, clock_());
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        drop(id);
    }
}

void QtLinkShare::write(int id, std::span<const std::uint8_t> bytes) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    Client& c = it->second;
    // For example, 62000 queued bytes plus a 4000-byte answer make 66000, which exceeds 65536, so
    // the tool is dropped and its buffer freed at once.
    if (c.out.size() + bytes.size() > kOutLimit) {
        note("share: a tool that does not read its answers was dropped");
        QTimer::singleShot(0, this, [this, id] { drop(id); }); // the share is inside its call
        c.out.clear();
        return;
    }
    c.out.insert(c.out.end(), bytes.begin(), bytes.end());
    flush(id);
}

// Sends as much as the kernel takes, erasing only the n bytes sent; on EAGAIN the loop stops and
// the enabled writer retries once the socket becomes writable.
void QtLinkShare::flush(int id) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    Client& c = it->second;
    while (!c.out.empty()) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                // Dropped from the event loop: the share may be inside its own call now.
                QTimer::singleShot(0, this, [this, id] { drop(id); });
                return;
            }
            break;
        }
        c.out.erase(c.out.begin(), c.out.begin() + n);
    }
    c.writer->setEnabled(!c.out.empty());
}

// The notifiers are released before the descriptor is closed, and clientLeft comes last, so any
// answer the share sends for this id finds no entry and is ignored by write.
void QtLinkShare::drop(int id) {
    const auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    it->second.reader.reset();
    it->second.writer.reset();
    ::close(it->second.fd);
    clients_.erase(it);
    share_.clientLeft(id, clock_());
}

// Messages are discarded when the share has no note hook.
void QtLinkShare::note(const std::string& text) {
    if (share_.hooks.note) {
        share_.hooks.note(text);
    }
}

} // namespace flc::platform
