/*
 * Opens a serial port as a raw, non-blocking 8N1 or 8E1/8O1 line that no other process holding an
 * exclusive flock can share. open() validates the baud rate before touching the device, then locks
 * and configures the port. Only a pseudo-terminal gets a second try without parity. After that,
 * the owner's loop calls service() on readiness: it reads one buffer per call and reports bytes or
 * loss through the onBytes and onLost callbacks. close() is idempotent and also runs from the
 * destructor.
 */
#include "platform/posix/PosixSerialDevice.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <array>

namespace flc::platform {

namespace {
// Device numbers of Unix98 pseudo-terminal slaves (/dev/pts/N).
constexpr unsigned kPtySlaveMajorFirst = 136;
// The range is inclusive, so majors 136 through 143 count as pseudo-terminal slaves.
constexpr unsigned kPtySlaveMajorLast = 143;

// Any rate not listed maps to B0, which open() treats as unsupported. For example, 1200 baud
// returns BadSettings before the device is opened.
speed_t speedOf(std::int32_t baud) {
    switch (baud) {
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}
} // namespace

PosixSerialDevice::~PosixSerialDevice() {
    close();
}

link::SerialOpenResult PosixSerialDevice::open(const std::string& path,
                                               const link::SerialSettings& settings) {
    close();
    const speed_t speed = speedOf(settings.baud);
    if (speed == B0) {
        return link::SerialOpenResult::BadSettings;
    }
    // O_NONBLOCK stops open from waiting on modem lines, and O_NOCTTY keeps the port from becoming
    // the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Any errno other than ENOENT, EACCES or EPERM is reported as Busy.
        return errno == ENOENT                     ? link::SerialOpenResult::NotFound
               : errno == EACCES || errno == EPERM ? link::SerialOpenResult::NoAccess
                                                   : link::SerialOpenResult::Busy;
    }
    // Another program holding the port keeps it: the same rule as the desktop program's.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return link::SerialOpenResult::Busy;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return link::SerialOpenResult::BadSettings;
    }
    ::cfmakeraw(&tio);
    // CLOCAL ignores modem control lines and CREAD enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    // Stop-bit, parity and size bits are cleared before CS8 is set, which leaves one stop bit and
    // no parity until the settings add one.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | PARODD | CSIZE);
    tio.c_cflag |= CS8;
    // Any parity character other than 'E' or 'O' leaves parity off.
    if (settings.parity == 'E' || settings.parity == 'O') {
        tio.c_cflag |= PARENB;
        if (settings.parity == 'O') {
            tio.c_cflag |= PARODD;
        }
    }
    // With VMIN and VTIME both 0, read returns at once with whatever has arrived, possibly
    // nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) {
        ::close(fd);
        return link::SerialOpenResult::BadSettings;
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        // A pseudo-terminal carries no parity bit and may refuse to be given one.
        struct stat st {};
        const bool pty = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
                         major(st.st_rdev) >= kPtySlaveMajorFirst &&
                         major(st.st_rdev) <= kPtySlaveMajorLast;
        // Only a pseudo-terminal is retried, and only with parity dropped. A real port that
        // refuses the settings fails.
        tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
        if (!pty || ::tcsetattr(fd, TCSANOW, &tio) != 0) {
            ::close(fd);
            return link::SerialOpenResult::BadSettings;
        }
    }
    fd_ = fd;
    return link::SerialOpenResult::Opened;
}

// Loops until every byte is out. On EAGAIN it waits up to 100 ms for room and then tries again,
// whatever poll returned.
bool PosixSerialDevice::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            (void)::poll(&p, 1, 100);
            continue;
        }
        // A zero-byte write or any other error gives false, and bytes written before it stay sent.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void PosixSerialDevice::close() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
}

void PosixSerialDevice::service(short revents, core::Millis now) {
    if (fd_ < 0 || revents == 0) {
        return;
    }
    // One read of at most 4096 bytes per call; more data waiting shows up as readiness on the next
    // poll.
    std::array<std::uint8_t, 4096> buffer{};
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n > 0) {
        if (onBytes) {
            onBytes({buffer.data(), static_cast<std::size_t>(n)}, now);
        }
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    // A raw tty reads 0 bytes when nothing is there; only with a hang-up does that mean gone.
    if (n == 0 && (revents & (POLLHUP | POLLERR)) == 0) {
        return;
    }
    // End of file or an I/O error on a tty: the device went away.
    close();
    if (onLost) {
        // n == 0 reaches this point only together with POLLHUP or POLLERR.
        onLost(n == 0 ? "device closed" : "read error", now);
    }
}

} // namespace flc::platform
