// COM numbering and USB product strings on a fake /dev and /sys/class/tty.
#include "platform/SerialPortDirectory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using flc::platform::SerialPortDirectory;
namespace fs = std::filesystem;

TEST(SerialPortDirectory, ComNumberTable) {
    // Each family maps its digit straight onto a block of ten COM numbers: ttyS0 to ttyS9 give 1
    // to 10, ttyUSB gives 11 to 20 and ttyACM gives 21 to 30, so ttyUSB9 is 11 + 9 = 20.
    const std::pair<const char*, int> known[] = {{"ttyS0", 1},    {"ttyS3", 4},    {"ttyS9", 10},
                                                 {"ttyUSB0", 11}, {"ttyUSB9", 20}, {"ttyACM0", 21},
                                                 {"ttyACM9", 30}};
    for (const auto& [name, com] : known) {
        EXPECT_EQ(SerialPortDirectory::comNumber(name), com) << name;
    }
    // A two-digit index, a missing or zero-padded digit, a sign, trailing characters and any other
    // prefix all give no COM number.
    for (const char* name :
         {"ttyS10", "ttyUSB", "ttyUSB01", "ttyACM-1", "tty0", "ttyAMA0", "ttyUSB0x", "pts"}) {
        EXPECT_FALSE(SerialPortDirectory::comNumber(name)) << name;
    }
}

TEST(SerialPortDirectory, ScansSymlinksToPseudoTerminalsWithProducts) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const fs::path root = tmp.path().toStdString();
    const fs::path dev = root / "dev";
    const fs::path sys = root / "sys" / "class" / "tty";
    fs::create_directories(dev);
    fs::create_directories(sys);

    // A real pseudo terminal gives every link in the fake /dev a live device to point at.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string pts = ptsname(master);
    for (const char* name : {"ttyS0", "ttyS1", "ttyUSB1", "ttyACM0", "ttyACM3", "console"}) {
        fs::create_symlink(pts, dev / name);
    }
    // A dangling link must not appear in the scan.
    fs::create_symlink(root / "gone", dev / "ttyUSB0"); // unplugged: dangling link

    // ttyS1 has no UART behind it.
    fs::create_directories(sys / "ttyS1");
    // Type 0 in sysfs drops ttyS1 from the results, while type 4 keeps ttyS0.
    std::ofstream(sys / "ttyS1" / "type") << "0\n";
    fs::create_directories(sys / "ttyS0");
    std::ofstream(sys / "ttyS0" / "type") << "4\n";
    // ttyACM0 sits two levels below the USB device folder holding idVendor and product.
    const fs::path usb = root / "sys" / "devices" / "pci0" / "usb1" / "1-4";
    fs::create_directories(usb / "1-4:1.0" / "tty");
    std::ofstream(usb / "idVendor") << "2047\n";
    std::ofstream(usb / "product") << "IAR Virtual COM port\n";
    fs::create_directories(sys / "ttyACM0");
    // The product string is read from the USB device folder above the folder that the device link
    // resolves to.
    fs::create_directory_symlink(usb / "1-4:1.0" / "tty", sys / "ttyACM0" / "device");

    // The scan runs before the master is closed, so the terminal that the links name still exists.
    const auto ports = SerialPortDirectory(dev, sys).scan();
    ::close(master);
    // Results come back ordered by COM number: console has no number, ttyS1 has no UART and
    // ttyUSB0 dangles, so ttyUSB1 gives 11 + 1 = 12 and ttyACM3 gives 21 + 3 = 24.
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0], (flc::link::PortInfo{1, (dev / "ttyS0").string(), ""}));
    EXPECT_EQ(ports[1], (flc::link::PortInfo{12, (dev / "ttyUSB1").string(), ""}));
    EXPECT_EQ(ports[2],
              (flc::link::PortInfo{21, (dev / "ttyACM0").string(), "IAR Virtual COM port"}));
    EXPECT_EQ(ports[3], (flc::link::PortInfo{24, (dev / "ttyACM3").string(), ""}));
}

TEST(SerialPortDirectory, MissingFolderIsNoPorts) {
    // Absent folders yield an empty list rather than an error.
    EXPECT_TRUE(SerialPortDirectory("/nonexistent/dev", "/nonexistent/sys").scan().empty());
}

} // namespace
