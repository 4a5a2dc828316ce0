#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace flc::platform {

/// The user's runtime folder ($XDG_RUNTIME_DIR, private to the user), or empty without one.
[[nodiscard]] std::filesystem::path runtimeFolder();

/// Starts a connect to the local socket at `path` (non-blocking descriptor); -1 with `error`
/// set when it failed at once (no such socket, nobody listening, path too long).
[[nodiscard]] int connectLocal(const std::filesystem::path& path, int& error);

/// The listening end of a program's shared link: a stream socket in the user's runtime
/// folder, mode 0600, accepting only processes of the same user. The file goes with stop().
class LocalShareServer {
public:
    struct Accepted {
        int fd = -1;
        /// The tool for the program's user: "flc (pid 4242)".
        std::string who;
    };

    LocalShareServer() = default;
    LocalShareServer(const LocalShareServer&) = delete;
    LocalShareServer& operator=(const LocalShareServer&) = delete;
    ~LocalShareServer() { stop(); }

    /// Listens at `path`. A socket file left by a program that died is replaced; one another
    /// running program listens on is not (false, and why).
    [[nodiscard]] bool listen(const std::filesystem::path& path, std::string& why);
    /// Stops listening and removes the socket file.
    void stop();
    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    /// The next waiting tool (non-blocking descriptor); nothing when none waits. A process of
    /// another user is turned away (`refused` says so).
    [[nodiscard]] std::optional<Accepted> accept(std::string& refused);

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

} // namespace flc::platform
