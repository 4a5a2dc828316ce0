// The listening end of the program's shared link: a socket only its user can open, a dead
// program's socket replaced, a live program's left alone, the file gone with the share.
#include "platform/posix/LocalShareSocket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace flc::platform {
namespace {

namespace fs = std::filesystem;

class LocalShareSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("flc-share-socket-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(LocalShareSocketTest, TheSocketIsTheUsersAloneAndGoesWithTheShare) {
    const fs::path path = dir / "flc-link-tcp-127.0.0.1-58176";
    LocalShareServer server;
    std::string why;
    ASSERT_TRUE(server.listen(path, why)) << why;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "no one but the user may connect";

    int error = 0;
    const int tool = connectLocal(path, error);
    ASSERT_GE(tool, 0) << std::strerror(error);
    std::string refused;
    const auto accepted = server.accept(refused);
    ASSERT_TRUE(accepted.has_value()) << refused;
    EXPECT_NE(accepted->who.find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos)
        << accepted->who;
    ::close(accepted->fd);
    ::close(tool);

    // A second program for the same laser does not take the socket over.
    LocalShareServer second;
    EXPECT_FALSE(second.listen(path, why));
    EXPECT_NE(why.find("another program"), std::string::npos) << why;
    EXPECT_TRUE(fs::exists(path));

    server.stop();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_LT(connectLocal(path, error), 0);
}

TEST_F(LocalShareSocketTest, ADeadProgramsSocketIsReplaced) {
    const fs::path path = dir / "flc-link-serial-dev-ttyUSB0";
    {
        // Bound and closed without removing the file, as a killed program leaves it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    int error = 0;
    EXPECT_LT(connectLocal(path, error), 0) << "nobody listens: flc connects directly";
    LocalShareServer server;
    std::string why;
    ASSERT_TRUE(server.listen(path, why)) << why;
    const int tool = connectLocal(path, error);
    EXPECT_GE(tool, 0);
    ::close(tool);
}

/// In a child running as `nobody`: whether a connect to `path` succeeded (errno otherwise).
int connectAsAnotherUser(const fs::path& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(100);
        }
        int error = 0;
        const int fd = connectLocal(path, error);
        ::_exit(fd >= 0 ? 0 : error);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LocalShareSocketTest, AnotherUserIsKeptOutByTheModeAndTurnedAwayByThePeerCheck) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a child as another user";
    }
    // A folder others may pass through: the socket's own mode must keep them out.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::replace);
    const fs::path path = dir / "flc-link-tcp-127.0.0.1-58176";
    LocalShareServer server;
    std::string why;
    ASSERT_TRUE(server.listen(path, why)) << why;
    EXPECT_EQ(connectAsAnotherUser(path), EACCES);

    // Even with the mode opened by hand, the program serves only its own user.
    fs::permissions(path, fs::perms::all, fs::perm_options::replace);
    ASSERT_EQ(connectAsAnotherUser(path), 0);
    std::string refused;
    EXPECT_FALSE(server.accept(refused).has_value());
    EXPECT_NE(refused.find("another user (uid 65534)"), std::string::npos) << refused;
}

TEST_F(LocalShareSocketTest, APathTooLongForASocketIsRefusedInWords) {
    LocalShareServer server;
    std::string why;
    EXPECT_FALSE(server.listen(dir / std::string(120, 'x'), why));
    EXPECT_NE(why.find("too long"), std::string::npos) << why;
}

} // namespace
} // namespace flc::platform
