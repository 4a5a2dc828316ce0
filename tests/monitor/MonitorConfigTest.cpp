/*
 * Tests parseConfig, which takes TOML text plus a file name used in messages, and loadConfig,
 * which reads files from disk. Accepted configurations are checked field by field, including
 * defaults and derived values such as milliseconds from seconds and a port split off an address.
 * Rejected texts run through a table where each input is paired with the exact whole message,
 * including file, line and reason. Further tests cover accepted boundary addresses, rounding of
 * seconds, which fields sameLink compares, share port 0, messages that leave out values, and a
 * password file read from beside the configuration.
 */
#include "monitor/MonitorConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using flc::monitor::LaserConfig;
using flc::monitor::parseConfig;

TEST(MonitorConfig, ReadsEveryPart) {
    const auto r = parseConfig(R"(
[monitor]
poll_interval = 2.5

[prometheus]
listen = "0.0.0.0:9100"

[mqtt]
host = "broker.plant"
port = 8883
client_id = "cell-7"
topic_prefix = "plant/lasers"
username = "monitor"
password = "s3cret"
ca_file = "/etc/ssl/ca.pem"

[[laser]]
name = "cell7-a"
address = "10.7.0.21"
share_port = 58201

[[laser]]
name = "cell7-b"
address = "10.7.0.22:6000"

[[laser]]
name = "bench.usb"
serial = "/dev/ttyUSB0"
baud = 38400
)",
                               "m.toml");
    ASSERT_TRUE(r.config) << r.error;
    const auto& c = *r.config;
    EXPECT_EQ(c.pollIntervalMs, 2500);
    EXPECT_EQ(c.prometheus.address, "0.0.0.0");
    EXPECT_EQ(c.prometheus.port, 9100);
    EXPECT_TRUE(c.mqtt.enabled);
    EXPECT_EQ(c.mqtt.host, "broker.plant");
    EXPECT_EQ(c.mqtt.port, 8883);
    EXPECT_EQ(c.mqtt.topicPrefix, "plant/lasers");
    EXPECT_EQ(c.mqtt.password, "s3cret");
    EXPECT_TRUE(c.mqtt.tls); // a CA file asks for TLS
    ASSERT_EQ(c.lasers.size(), 3U);
    EXPECT_EQ(c.lasers[0].kind, LaserConfig::Kind::Tcp);
    EXPECT_EQ(c.lasers[0].port, 58176);
    EXPECT_EQ(c.lasers[0].sharePort, 58201);
    EXPECT_EQ(c.lasers[0].line, 17);
    EXPECT_EQ(c.lasers[1].address, "10.7.0.22");
    EXPECT_EQ(c.lasers[1].port, 6000);
    EXPECT_FALSE(c.lasers[1].sharePort);
    EXPECT_EQ(c.lasers[2].kind, LaserConfig::Kind::Serial);
    EXPECT_EQ(c.lasers[2].device, "/dev/ttyUSB0");
    EXPECT_EQ(c.lasers[2].baud, 38400);
}

// Only a laser is given: polling is 1000 ms, Prometheus is on with port 9775, and MQTT and
// discovery are off.
TEST(MonitorConfig, DefaultsWithoutSections) {
    const auto r = parseConfig("[[laser]]\nname = \"a\"\naddress = \"127.0.0.1\"\n", "m.toml");
    ASSERT_TRUE(r.config) << r.error;
    EXPECT_EQ(r.config->pollIntervalMs, 1000);
    EXPECT_TRUE(r.config->prometheus.enabled);
    EXPECT_EQ(r.config->prometheus.port, 9775);
    EXPECT_FALSE(r.config->mqtt.enabled);
    EXPECT_FALSE(r.config->discovery.enabled);
}

// [discovery] without any [[laser]] is accepted with an empty laser list. refresh is in seconds,
// so 30 becomes 30000 ms and a missing refresh gives 60000 ms. The card may be a name or an
// address.
TEST(MonitorConfig, ADiscoverySectionAloneIsAList) {
    const auto r = parseConfig("[discovery]\ncard = \"eth1\"\nrefresh = 30\n", "m.toml");
    ASSERT_TRUE(r.config) << r.error;
    EXPECT_TRUE(r.config->discovery.enabled);
    EXPECT_EQ(r.config->discovery.card, "eth1");
    EXPECT_EQ(r.config->discovery.refreshMs, 30000);
    EXPECT_TRUE(r.config->lasers.empty());
    const auto defaults = parseConfig("[discovery]\ncard = \"10.1.0.5\"\n", "m.toml");
    ASSERT_TRUE(defaults.config) << defaults.error;
    EXPECT_EQ(defaults.config->discovery.refreshMs, 60000);
}

// One row of the fault table; its name becomes the test-name suffix through the lambda at the end
// of the instantiation.
struct BadCase {
    const char* name;
    const char* text;
    const char* error; ///< the whole message: file, line and reason
};

class MonitorConfigFaults : public ::testing::TestWithParam<BadCase> {};

// Both outcomes are checked: no configuration, and an error equal to the whole expected text.
TEST_P(MonitorConfigFaults, NamesTheLineAndTheReason) {
    const auto r = parseConfig(GetParam().text, "m.toml");
    EXPECT_FALSE(r.config);
    EXPECT_EQ(r.error, GetParam().error);
}

// A complete laser table, appended after the [mqtt] section in the password-file test.
constexpr const char* kLaser = "[[laser]]\nname = \"a\"\naddress = \"10.0.0.1\"\n";

INSTANTIATE_TEST_SUITE_P(
    Table, MonitorConfigFaults,
    ::testing::Values(
        BadCase{"syntax", "[monitor\npoll_interval = 1\n",
                "m.toml:1: Error while parsing table "
                "header: expected ']', saw '\\n'"},
        BadCase{"unknown_key", "[monitor]\npoll_intervall = 1\n",
                "m.toml:2: unknown key 'poll_intervall' in [monitor]"},
        BadCase{"interval_range", "[monitor]\npoll_interval = 0.01\n",
                "m.toml:2: 'poll_interval' must be a number of seconds from 0.1 to 3600"},
        BadCase{"interval_text", "[monitor]\n\npoll_interval = \"1s\"\n",
                "m.toml:3: 'poll_interval' must be a number of seconds from 0.1 to 3600"},
        BadCase{"no_name", "[[laser]]\naddress = \"10.0.0.1\"\n",
                "m.toml:1: a [[laser]] needs a 'name'"},
        BadCase{"bad_name", "[[laser]]\nname = \"cell 1/a\"\naddress = \"10.0.0.1\"\n",
                "m.toml:2: 'name' must be 1 to 64 letters, digits, '-', '_' or '.'"},
        BadCase{"bad_address", "[[laser]]\nname = \"a\"\naddress = \"10.0.0.256\"\n",
                "m.toml:3: laser 'a': 'address' must be an IPv4 address with an optional port, "
                "e.g. \"192.168.1.20\" or \"192.168.1.20:58176\""},
        BadCase{"address_leading_zero", "[[laser]]\nname = \"a\"\naddress = \"127.0.0.01\"\n",
                "m.toml:3: laser 'a': 'address' must be an IPv4 address with an optional port, "
                "e.g. \"192.168.1.20\" or \"192.168.1.20:58176\" (a number in it has a leading "
                "zero)"},
        BadCase{"address_four_digit_part",
                "[[laser]]\nname = \"a\"\naddress = \"10.0.0.0001:6000\"\n",
                "m.toml:3: laser 'a': 'address' must be an IPv4 address with an optional port, "
                "e.g. \"192.168.1.20\" or \"192.168.1.20:58176\" (a number in it has a leading "
                "zero)"},
        BadCase{"address_three_parts", "[[laser]]\nname = \"a\"\naddress = \"10.0.1\"\n",
                "m.toml:3: laser 'a': 'address' must be an IPv4 address with an optional port, "
                "e.g. \"192.168.1.20\" or \"192.168.1.20:58176\""},
        BadCase{"address_nul", "[[laser]]\nname = \"a\"\naddress = \"10.0.0.1\\u0000x\"\n",
                "m.toml:3: laser 'a': 'address' must be an IPv4 address with an optional port, "
                "e.g. \"192.168.1.20\" or \"192.168.1.20:58176\""},
        BadCase{"share_address_leading_zero",
                "[[laser]]\nname = \"a\"\naddress = \"10.0.0.1\"\nshare_port = 0\n"
                "share_address = \"127.000.0.1\"\n",
                "m.toml:5: 'share_address' must be an IPv4 address (a number in it has a leading "
                "zero)"},
        BadCase{"listen_leading_zero", "[prometheus]\nlisten = \"010.0.0.1:9100\"\n",
                "m.toml:2: 'listen' must be an IPv4 address and a port, e.g. "
                "\"127.0.0.1:9775\" (a number in it has a leading zero)"},
        BadCase{"bad_port", "[[laser]]\nname = \"a\"\naddress = \"10.0.0.1:0\"\n",
                "m.toml:3: laser 'a': 'address' must be an IPv4 address with an optional port, "
                "e.g. \"192.168.1.20\" or \"192.168.1.20:58176\""},
        BadCase{"both_links",
                "[[laser]]\nname = \"a\"\naddress = \"10.0.0.1\"\nserial = \"/dev/ttyS0\"\n",
                "m.toml:1: laser 'a' needs either 'address' or 'serial'"},
        BadCase{"bad_baud", "[[laser]]\nname = \"a\"\nserial = \"/dev/ttyS0\"\nbaud = 1200\n",
                "m.toml:4: 'baud' must be one of 2400, 4800, 9600, 19200, 38400, 57600, 115200"},
        BadCase{"share_port_range",
                "[[laser]]\nname = \"a\"\naddress = \"10.0.0.1\"\nshare_port = 70000\n",
                "m.toml:4: 'share_port' must be a whole number from 0 to 65535"},
        BadCase{"name_too_long", // 65 letters
                "[[laser]]\nname = "
                "\"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn\"\n"
                "address = \"10.0.0.1\"\n",
                "m.toml:2: 'name' must be 1 to 64 letters, digits, '-', '_' or '.'"},
        BadCase{"baud_on_tcp", "[[laser]]\nname = \"a\"\naddress = \"10.0.0.1\"\nbaud = 9600\n",
                "m.toml:4: 'baud' belongs to a serial laser"},
        BadCase{"serial_not_a_path", "[[laser]]\nname = \"a\"\nserial = \"ttyUSB0\"\n",
                "m.toml:3: 'serial' must be a device path, e.g. \"/dev/ttyUSB0\""},
        BadCase{"duplicate_name",
                "[[laser]]\nname = \"a\"\naddress = \"10.0.0.1\"\n[[laser]]\nname = \"a\"\n"
                "address = \"10.0.0.2\"\n",
                "m.toml:4: a second laser named 'a'"},
        BadCase{"duplicate_share",
                "[[laser]]\nname = \"a\"\naddress = \"10.0.0.1\"\nshare_port = 5000\n[[laser]]\n"
                "name = \"b\"\naddress = \"10.0.0.2\"\nshare_port = 5000\n",
                "m.toml:5: laser 'b': share_port 5000 is already another laser's"},
        BadCase{"listen", "[prometheus]\nlisten = \"localhost:9100\"\n",
                "m.toml:2: 'listen' must be an IPv4 address and a port, e.g. "
                "\"127.0.0.1:9775\""},
        BadCase{"mqtt_host", "[mqtt]\nport = 1883\n",
                "m.toml:1: [mqtt] needs 'host', the broker's name or address"},
        BadCase{"mqtt_wildcard", "[mqtt]\nhost = \"b\"\ntopic_prefix = \"plant/#\"\n",
                "m.toml:3: 'topic_prefix' must be topic levels without '+', '#' or empty "
                "levels"},
        BadCase{"mqtt_empty_level", "[mqtt]\nhost = \"b\"\ntopic_prefix = \"plant//lasers\"\n",
                "m.toml:3: 'topic_prefix' must be topic levels without '+', '#' or empty "
                "levels"},
        BadCase{"mqtt_empty_client_id", "[mqtt]\nhost = \"b\"\nclient_id = \"\"\n",
                "m.toml:3: 'client_id' must be 1 to 92 characters"},
        BadCase{"mqtt_password_twice",
                "[mqtt]\nhost = \"b\"\nusername = \"u\"\npassword = \"x\"\npassword_file = \"f\"\n",
                "m.toml:5: give 'password' or 'password_file', not both"},
        BadCase{"mqtt_cert_without_key",
                "[mqtt]\nhost = \"b\"\nca_file = \"/ca.pem\"\ncert_file = \"/c.pem\"\n",
                "m.toml:1: 'cert_file' and 'key_file' go together"},
        BadCase{"mqtt_password_alone", "[mqtt]\nhost = \"b\"\npassword = \"x\"\n",
                "m.toml:3: a password needs a 'username'"},
        BadCase{"mqtt_tls_without_ca", "[mqtt]\nhost = \"b\"\ntls = true\n",
                "m.toml:3: TLS needs 'ca_file' or 'ca_path'"},
        BadCase{"laser_not_table", "laser = 5\n", "m.toml:1: lasers are [[laser]] tables"},
        BadCase{"discovery_no_card", "[discovery]\nrefresh = 30\n",
                "m.toml:1: [discovery] needs 'card', the network card to search on (its name "
                "or address)"},
        BadCase{"discovery_refresh_range", "[discovery]\ncard = \"lo\"\nrefresh = 1\n",
                "m.toml:3: 'refresh' must be a number of seconds from 5 to 86400"},
        BadCase{"discovery_unknown_key", "[discovery]\ncard = \"lo\"\nport = 58176\n",
                "m.toml:3: unknown key 'port' in [discovery]"}),
    [](const auto& row) { return std::string(row.param.name); });

// Boundary addresses that must be accepted: all zeros, all 255, and ports 1 and 65535. Without a
// port, 58176 is filled in.
TEST(MonitorConfig, AddressesTheSystemReads) {
    struct Row {
        const char* address;
        const char* host;
        std::uint16_t port;
    };
    for (const Row& row : {Row{"0.0.0.0", "0.0.0.0", 58176}, Row{"10.0.0.0", "10.0.0.0", 58176},
                           Row{"255.255.255.255:1", "255.255.255.255", 1},
                           Row{"192.168.100.20:65535", "192.168.100.20", 65535}}) {
        // Each row builds a one-laser file around its address.
        const auto r = parseConfig(
            std::string("[[laser]]\nname = \"a\"\naddress = \"") + row.address + "\"\n", "m.toml");
        ASSERT_TRUE(r.config) << row.address << ": " << r.error;
        EXPECT_EQ(r.config->lasers[0].address, row.host);
        EXPECT_EQ(r.config->lasers[0].port, row.port);
    }
}

TEST(MonitorConfig, SecondsAreRoundedToTheMillisecond) {
    // 1.001 s is 1000.999... ms in binary.
    const auto r = parseConfig("[monitor]\npoll_interval = 1.001\n", "m.toml");
    ASSERT_TRUE(r.config) << r.error;
    // Truncation would give 1000, so the expected 1001 shows the value is rounded.
    EXPECT_EQ(r.config->pollIntervalMs, 1001);
}

// Starting from one TCP link and one serial link, a change to any single field listed must make
// sameLink false, while changing only line leaves it true.
TEST(MonitorConfig, ALinkIsTheSameOnlyWhenEveryPartOfItIs) {
    LaserConfig tcp;
    tcp.name = "a";
    tcp.address = "10.0.0.1";
    tcp.sharePort = 5000;
    LaserConfig serial;
    serial.kind = LaserConfig::Kind::Serial;
    serial.device = "/dev/ttyUSB0";
    // Each pair names its change so that the name is streamed into the failure message after
    // EXPECT_FALSE.
    const std::vector<std::pair<const char*, std::function<void(LaserConfig&)>>> changes{
        {"address", [](LaserConfig& c) { c.address = "10.0.0.2"; }},
        {"port", [](LaserConfig& c) { c.port = 6000; }},
        {"share_port", [](LaserConfig& c) { c.sharePort = 5001; }},
        {"no share_port", [](LaserConfig& c) { c.sharePort.reset(); }},
        {"share_address", [](LaserConfig& c) { c.shareAddress = "10.0.0.9"; }},
        {"kind", [](LaserConfig& c) { c.kind = LaserConfig::Kind::Serial; }},
    };
    for (const auto& [what, change] : changes) {
        LaserConfig other = tcp;
        change(other);
        EXPECT_FALSE(tcp.sameLink(other)) << what;
    }
    LaserConfig moved = tcp;
    moved.line = 40; // where it stands in the file is not part of the link
    EXPECT_TRUE(tcp.sameLink(moved));
    // The serial link is checked separately for device and baud, the fields a TCP link does not
    // use.
    for (const auto& [what, change] :
         std::vector<std::pair<const char*, std::function<void(LaserConfig&)>>>{
             {"device", [](LaserConfig& c) { c.device = "/dev/ttyUSB1"; }},
             {"baud", [](LaserConfig& c) { c.baud = 9600; }}}) {
        LaserConfig other = serial;
        change(other);
        EXPECT_FALSE(serial.sameLink(other)) << what;
    }
}

// Share port 0 on two lasers is not reported as a duplicate, unlike 5000 in duplicate_share; both
// lasers keep 0.
TEST(MonitorConfig, SharingPortZeroPicksOneForEachLaser) {
    const auto r = parseConfig("[[laser]]\nname = \"a\"\naddress = \"10.0.0.1\"\nshare_port = 0\n"
                               "[[laser]]\nname = \"b\"\naddress = \"10.0.0.2\"\nshare_port = 0\n",
                               "m.toml");
    ASSERT_TRUE(r.config) << r.error;
    ASSERT_EQ(r.config->lasers.size(), 2U);
    EXPECT_EQ(r.config->lasers[0].sharePort, 0);
    EXPECT_EQ(r.config->lasers[1].sharePort, 0);
}

TEST(MonitorConfig, APasswordNeverAppearsInAMessage) {
    // A value of the wrong type next to the password: the message names keys, never values.
    const auto r = parseConfig(
        "[mqtt]\nhost = \"b\"\nusername = \"u\"\npassword = \"hunter2\"\nport = \"hunter2\"\n",
        "m.toml");
    ASSERT_FALSE(r.config);
    // The password text must not appear anywhere in the message.
    EXPECT_EQ(r.error.find("hunter2"), std::string::npos) << r.error;
}

TEST(MonitorConfig, PasswordFromAFileBesideTheConfiguration) {
    // The folder name includes the process id, so test processes running at the same time use
    // different folders.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("flc-monitor-config-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The trailing newline written here is not part of the expected password "from-file".
    std::ofstream(dir / "mqtt.secret") << "from-file\n";
    std::ofstream(dir / "m.toml") << "[mqtt]\nhost = \"b\"\nusername = \"u\"\n"
                                     "password_file = \"mqtt.secret\"\n"
                                  << kLaser;
    // password_file is relative, so it is found beside m.toml in the same folder.
    const auto r = flc::monitor::loadConfig(dir / "m.toml");
    ASSERT_TRUE(r.config) << r.error;
    EXPECT_EQ(r.config->mqtt.password, "from-file");

    std::filesystem::remove(dir / "mqtt.secret");
    const auto missing = flc::monitor::loadConfig(dir / "m.toml");
    EXPECT_FALSE(missing.config);
    EXPECT_NE(missing.error.find("m.toml:4: cannot read the password file"), std::string::npos)
        << missing.error;
    std::filesystem::remove_all(dir);
}

// A file that cannot be read is reported with its path and no line number.
TEST(MonitorConfig, AMissingFileIsSaid) {
    const auto r = flc::monitor::loadConfig("/nonexistent/monitor.toml");
    EXPECT_FALSE(r.config);
    EXPECT_EQ(r.error, "/nonexistent/monitor.toml: cannot read the file");
}

} // namespace
