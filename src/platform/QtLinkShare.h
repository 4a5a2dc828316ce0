#pragma once

#include "core/Clock.h"
#include "link/LinkShare.h"
#include "platform/posix/LocalShareSocket.h"

#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace flc::platform {

/// The program's shared link on a local socket in the user's runtime folder, for the windows'
/// event loop: accepts the user's tools, passes their bytes to the LinkShare and writes its
/// answers back. The socket exists while the share offers the link, under the name the share
/// gives, and goes with the link or with this object.
class QtLinkShare final : public QObject {
    Q_OBJECT
public:
    /// Hooks itself into `share`; `folder` holds the sockets (empty: the link is not offered).
    QtLinkShare(link::LinkShare& share, std::filesystem::path folder,
                std::function<core::Millis()> clock, QObject* parent = nullptr);
    ~QtLinkShare() override;
    QtLinkShare(const QtLinkShare&) = delete;
    QtLinkShare& operator=(const QtLinkShare&) = delete;

    /// The socket's path while the link is offered, else empty.
    [[nodiscard]] std::filesystem::path socketPath() const { return server_.path(); }

private:
    struct Client {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> reader;
        std::unique_ptr<QSocketNotifier> writer;
        std::vector<std::uint8_t> out;
    };

    void offer(const std::string& name);
    void acceptClients();
    void readClient(int id);
    void write(int id, std::span<const std::uint8_t> bytes);
    void flush(int id);
    void drop(int id);
    void note(const std::string& text);

    link::LinkShare& share_;
    std::filesystem::path folder_;
    std::function<core::Millis()> clock_;
    LocalShareServer server_;
    std::unique_ptr<QSocketNotifier> listener_;
    std::map<int, Client> clients_;
    int nextId_ = 1;
    bool pumpQueued_ = false;
};

} // namespace flc::platform
