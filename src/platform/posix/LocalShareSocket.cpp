/*
 * Runs the user-private local stream socket through which a running program shares its laser link
 * with other tools of the same user. listen() first probes the path with connectLocal(): a live
 * answer means another program owns the link, and silence means a stale file, which is then
 * replaced. The server holds one listening descriptor and the socket file's path, and stop()
 * releases both. accept() admits only peers whose SO_PEERCRED uid equals this process's effective
 * uid, and names each admitted peer from /proc.
 */
#include "platform/posix/LocalShareSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace flc::platform {

namespace {
// Copies the path with its terminating NUL. A path must therefore be at least one byte shorter
// than sun_path: with Linux's 108-byte sun_path, 107 characters fit and 108 are refused.
bool fill(sockaddr_un& addr, const std::filesystem::path& path) {
    addr.sun_family = AF_UNIX;
    const std::string& p = path.native();
    if (p.size() >= sizeof addr.sun_path) {
        return false;
    }
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return true;
}

// Reads the first line of /proc/<pid>/comm. When that file cannot be read or is empty, for example
// because the process has already exited, the name falls back to "a tool".
std::string processName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? std::string("a tool") : name;
}
} // namespace

// Only an absolute value is taken. An unset or relative XDG_RUNTIME_DIR gives an empty path.
std::filesystem::path runtimeFolder() {
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    return folder != nullptr && folder[0] == '/' ? std::filesystem::path(folder)
                                                 : std::filesystem::path();
}

int connectLocal(const std::filesystem::path& path, int& error) {
    sockaddr_un addr{};
    if (!fill(addr, path)) {
        error = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // On a non-blocking socket, EINPROGRESS and EAGAIN mean the connect has not finished yet
    // rather than failed, so the descriptor is returned to the caller.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
        errno != EINPROGRESS && errno != EAGAIN) {
        error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

bool LocalShareServer::listen(const std::filesystem::path& path, std::string& why) {
    // Stopping first means a second listen() drops the previous socket and its file before
    // anything new is made.
    stop();
    sockaddr_un addr{};
    if (!fill(addr, path)) {
        why = "the socket's path is too long: " + path.string();
        return false;
    }
    int error = 0;
    // Any descriptor at all, including one still connecting, counts as a live listener. Refusal or
    // a missing file falls through to the cleanup below.
    if (const int probe = connectLocal(path, error); probe >= 0) {
        ::close(probe);
        why = "another program offers this laser's link at " + path.string();
        return false;
    }
    // Nobody answers there: what is left is a dead program's socket.
    (void)::unlink(path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The folder is the user's alone; 0600 keeps the socket so if the folder is not.
    if (fd_ < 0 || ::fchmod(fd_, 0600) != 0 ||
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        why = "cannot create " + path.string() + ": " + std::strerror(errno);
        stop();
        return false;
    }
    // The path is recorded as soon as bind has created the file, so a failure below makes stop()
    // unlink that new file.
    path_ = path;
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd_, 4) != 0) {
        why = "cannot listen on " + path.string() + ": " + std::strerror(errno);
        stop();
        return false;
    }
    return true;
}

void LocalShareServer::stop() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) {
        (void)::unlink(path_.c_str());
        path_.clear();
    }
}

std::optional<LocalShareServer::Accepted> LocalShareServer::accept(std::string& refused) {
    if (fd_ < 0) {
        return std::nullopt;
    }
    // A negative result means no connection is waiting, or accept failed; either way nothing is
    // returned and `refused` stays untouched.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    ucred peer{};
    socklen_t len = sizeof peer;
    // SO_PEERCRED gives the uid and pid the peer had when it connected, and the uid is compared
    // with the effective one.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
        refused =
            "a process of another user (uid " + std::to_string(peer.uid) + ") was turned away";
        ::close(fd);
        return std::nullopt;
    }
    // For example, pid 4242 running flc gives "flc (pid 4242)".
    return Accepted{fd, processName(peer.pid) + " (pid " + std::to_string(peer.pid) + ")"};
}

} // namespace flc::platform
