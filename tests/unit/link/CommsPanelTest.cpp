/*
 * Checks what the comms window shows and what is written to standard error as CommsFixture runs
 * the link against a fake socket. The fixture's run steps the comms tick over a millisecond range.
 * The tests then read the window controls, the socket's counters and the collected note lines. The
 * cases cover an unset laser address, language switches, when Send Single is enabled, a reconnect
 * storm folded into summaries, and the printing of each NO COMMS change.
 */
#include "support/CommsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace flc::link {
namespace {

using test::CommsFixture;

TEST(CommsPanelTest, NoLaserAddressIsNeverDialledAndTheWindowSaysSo) {
    struct Case {
        int language;
        const char* missing;
        const char* idle;
    };
    const Case cases[] = {
        {state::kEnglish, "No laser IP set: use Find", "Idle"},
        {state::kChinese, "未设置 IP：请用“查找”", "空闲"},
    };
    for (const auto& c : cases) {
        CommsFixture f(0); // the first-run default, 0.0.0.0
        f.settings.setI32(state::SettingsBlock::CurrentLanguage, c.language);
        f.run(0, 3000);
        EXPECT_EQ(f.socket.connects, 0) << "0.0.0.0 reaches this machine, never a laser";
        auto& comms = f.windows.comms;
        EXPECT_EQ(comms["CommsStatusPanel"].text, c.missing);
        EXPECT_EQ(comms["EnetStatusShape"].fill, state::kRed);
        // A prefix match is used, so the note may carry further text after this phrase.
        const auto said = std::count_if(f.notes.begin(), f.notes.end(), [](const auto& line) {
            return line.starts_with("tcp: no laser address set");
        });
        EXPECT_EQ(said, 1) << "said once on standard error";

        // The user types the address: the link dials it and the panel shows the link again.
        for (int i = 1; i <= 4; ++i) {
            // Octet 1 gets "127", octet 4 gets "1", and octets 2 and 3 get "0", which gives
            // 127.0.0.1.
            f.comms.addressEdited(i, i == 1 ? "127" : i == 4 ? "1" : "0");
        }
        f.comms.applyAddress();
        // The run continues from where the first run stopped, so the new address is dialled within
        // this window.
        f.run(3001, 4500);
        EXPECT_GE(f.socket.connects, 1);
        EXPECT_EQ(f.socket.address, "127.0.0.1");
        EXPECT_EQ(comms["CommsStatusPanel"].text, c.idle);
    }
}

// English comes back last, so the final check fails if the texts were written once and never
// refreshed.
TEST(CommsPanelTest, TheTextsWrittenOnEveryTickFollowALanguageChange) {
    CommsFixture f; // no laser answers
    f.run(0, 1000);
    const auto& banner = f.windows.q7Main["GetStatusPanel"];
    const auto& status = f.windows.comms["CommsStatusPanel"];
    // t holds the end of the previous run, so each 100 ms run follows straight on from the last.
    core::Millis t = 1000;
    for (const int language : {state::kEnglish, state::kChinese, state::kEnglish}) {
        f.settings.setI32(state::SettingsBlock::CurrentLanguage, language);
        f.run(t + 1, t + 100);
        t += 100;
        EXPECT_EQ(banner.text, state::lookupMessage(state::msg::NoComms, language)) << language;
        EXPECT_EQ(status.text, state::lookupMessage(state::msg::CommsIdle, language)) << language;
    }
}

// Of the four open/paused combinations, only open and paused together enable NextSpeedButton.
// StopSpeedButton follows the open state alone.
TEST(CommsPanelTest, SendSingleIsEnabledOnlyWhilePausedOnAnOpenLink) {
    struct Case {
        bool open;
        bool paused;
        bool enabled;
    };
    const Case cases[] = {
        {false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        CommsFixture f;
        f.comms.pauseClicked(c.paused, 0);
        core::Millis t = 1;
        if (c.open) {
            // connect returns the time at which the link is up, and the later ticks run after it.
            t = f.connect(t);
        }
        f.comms.tick(t + 1);
        EXPECT_EQ(f.comms.linkOpen(), c.open);
        EXPECT_EQ(f.windows.comms["NextSpeedButton"].enabled, c.enabled)
            << "open " << c.open << " paused " << c.paused;
        EXPECT_EQ(f.windows.comms["StopSpeedButton"].enabled, c.open);
        // A "Send Single" left down is set up again, whether or not it sent.
        f.windows.comms["NextSpeedButton"].down = true;
        f.comms.sendSingleClicked(t + 2);
        EXPECT_FALSE(f.windows.comms["NextSpeedButton"].down);
    }
}

// For 25 s the peer accepts each connect and drops it in the same millisecond. Each kind of line
// appears once, and its repeats are folded into "(repeated N" summaries.
TEST(CommsPanelTest, AReconnectStormIsSummarisedOnStandardError) {
    CommsFixture f;
    // A peer that accepts every connection and closes it at once.
    int answered = 0;
    for (core::Millis t = 0; t <= 25000; ++t) {
        f.comms.tick(t);
        // A rise in the connect count means a new dial, which is answered and then dropped at
        // once.
        if (f.socket.connects != answered) {
            answered = f.socket.connects;
            f.ethernet.onConnected(t);
            f.ethernet.onSocketError(t);
        }
    }
    ASSERT_GE(f.socket.connects, 20);
    EXPECT_EQ(f.count("tcp: connecting to 127.0.0.1:58176"), 1);
    EXPECT_EQ(f.count("tcp: connected"), 1);
    EXPECT_EQ(f.count("tcp: connection lost"), 1);
    // Every attempt is accounted for: shown once, then in counts, the last few still held.
    const std::string summary = "tcp: connecting to 127.0.0.1:58176 (repeated ";
    int summaries = 0;
    // The count starts at 1 for the attempt shown in full; each summary then adds its repeat
    // count.
    int accounted = 1;
    for (const auto& line : f.notes) {
        if (line.starts_with(summary)) {
            ++summaries;
            // std::stoi reads the leading digits after the prefix and stops at the text that
            // follows them.
            accounted += std::stoi(line.substr(summary.size()));
        }
    }
    EXPECT_EQ(summaries, 2) << "one per window";
    EXPECT_LE(accounted, f.socket.connects);
    // Attempts made in the current, unfinished window may not be summarised yet. At most kWindowMs
    // / kConnectWaitMs of them can be outstanding.
    EXPECT_GE(accounted,
              f.socket.connects - NoteSummariser::kWindowMs / EthernetLink::kConnectWaitMs);
    const auto tcpLines = std::count_if(f.notes.begin(), f.notes.end(),
                                        [](const auto& line) { return line.starts_with("tcp:"); });
    EXPECT_EQ(tcpLines, 9) << "three events, each shown once and summarised twice";
}

// noComms is flipped every 400 ms and ticked every 16 ms. Several changes fall within one
// summarising window, and each one must still appear as its own line, in order.
TEST(CommsPanelTest, EveryChangeOfTheLinkStateIsPrintedWhenItHappens) {
    CommsFixture f;
    // NO COMMS and recovery several times within one summarising window.
    std::vector<std::string> expected;
    bool before = f.link.noComms;
    for (core::Millis t = 0; t < 4400; t += 16) {
        // For example, t from 400 to 799 gives 1, which is odd, so NO COMMS; t = 800 gives 2,
        // which is even, so the laser is answering.
        f.link.noComms = (t / 400) % 2 == 1;
        f.comms.tick(t);
        if (f.link.noComms != before) {
            before = f.link.noComms;
            expected.emplace_back(before ? "link: NO COMMS" : "link: laser answering");
        }
    }
    // t ends at 4384, so flips happen at 400, 800 and so on up to 4000. The bound allows for the
    // starting value of noComms.
    ASSERT_GE(expected.size(), 9U);
    std::vector<std::string> said;
    std::copy_if(f.notes.begin(), f.notes.end(), std::back_inserter(said),
                 [](const auto& line) { return line.starts_with("link: "); });
    EXPECT_EQ(said, expected);
    ASSERT_FALSE(said.empty());
    // The last span, from 4000 to 4384, has t/400 = 10, which is even, so the final state is
    // "answering".
    EXPECT_EQ(said.back(), "link: laser answering") << "the last line tells the state now";
}

} // namespace
} // namespace flc::link
