// A laser on a serial port through the monitor: the simulator serves the laser on a
// pseudo-terminal, as `q7sim --pty PATH` does, and the monitor polls it at 8E1.
#include "MonitorTestSupport.h"

#include "PtyServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using flc::monitor::test::MonitorRun;
using flc::monitor::test::sample;

// The simulator's startup commands set the laser's state before the monitor connects, so the first
// readings already carry the key, the alarm and the answer delay.
TEST(MonitorSerial, PollsALaserOnAPseudoTerminalAndFollowsItsCable) {
    MonitorRun run("serial");
    // The process id in the device name keeps concurrent runs on one machine from claiming the
    // same pseudo-terminal path.
    const std::filesystem::path device = std::filesystem::temp_directory_path() /
                                         ("flc-monitor-serial-ttyQ7-" + std::to_string(::getpid()));
    q7sim::PtyOptions o;
    o.laserPath = device.string();
    // Alarm 8 is what the metrics report as psu_failure; holding each answer 20 ms makes any
    // second request sent before an answer visible to the overlaps check.
    o.startupCommands = {"key on", "alarm 8 on", "fault delay 20"};
    q7sim::PtyServer sim(o);
    ASSERT_EQ(sim.start(), "");
    const auto control = [&sim](const std::string& line) { return sim.control(line).get(); };

    run.writeConfig("[monitor]\npoll_interval = 0.3\n[[laser]]\nname = \"bench\"\nserial = \"" +
                    device.string() + "\"\nbaud = 38400\n");
    ASSERT_EQ(run.start(), "");
    const flc::monitor::LaserLink& link = *run.monitor->laser("bench");
    ASSERT_TRUE(run.runUntil([&] { return run.ready("bench"); }, 5000))
        << "waited for the laser on " << device << " to answer\n"
        << run.notes;
    // The simulator reports the line speed the monitor set on the terminal, so this shows the
    // configured baud rate reached the device.
    EXPECT_NE(control("pty status").find("38400"), std::string::npos) << control("pty status");
    ASSERT_TRUE(run.runUntil([&] { return link.counters().cycles >= 3; }, 5000)) << run.notes;

    const std::string text = run.monitor->metricsText();
    EXPECT_EQ(sample(text, "flc_laser_up", "bench"), "1");
    EXPECT_EQ(sample(text, "flc_alarm_active", "bench", "alarm=\"psu_failure\""), "1");
    EXPECT_EQ(sample(text, "flc_power_rated_watts", "bench"), "500");
    EXPECT_EQ(sample(text, "flc_warning_active", "bench", "warning=\"cooling_failure\""), "0");
    ASSERT_EQ(control("warning 5 on"), "ok");
    ASSERT_TRUE(run.runUntil(
        [&] {
            return sample(run.monitor->metricsText(), "flc_warning_active", "bench",
                          "warning=\"cooling_failure\"") == "1";
        },
        3000))
        << "waited for the raised warning to show";

    // A pulled cable: the device goes, the link goes down, and comes back with the device.
    ASSERT_EQ(control("pty unplug"), "ok");
    ASSERT_TRUE(run.runUntil([&] { return !link.up(); }, 8000))
        << "waited for the monitor to see the device gone\n"
        << run.notes;
    ASSERT_EQ(control("pty plug"), "ok");
    // Two connects on the same link show that this link reopened the device after the unplug.
    ASSERT_TRUE(
        run.runUntil([&] { return run.ready("bench") && link.counters().connects == 2; }, 40000))
        << "waited for the link to reopen\n"
        << run.notes;
    // Even across the unplug and reopen, the simulator never saw two requests on the line at once.
    EXPECT_EQ(control("overlaps"), "ok overlapping=0");
    sim.stop();
}

} // namespace
