/*
 * Tests the login and passcode flow. AccessLevelWindow takes a typed passcode and sends it as a
 * Login frame, LoginSession decodes the laser's Login answer into the shared level, and
 * AccessLevels turns that level into enabled buttons, closing windows the level falls below.
 * MasterPasscodes requests the three level passcodes, shows them and sends them as logins.
 * AccessFixture wires all of them to one ServiceFixture, whose nextSent() gives the next frame
 * sent and whose respond() feeds an answer to the registered decoders. The poll cycle sends its
 * own Login in its Login slot, which the window holds back while open.
 */
#include "service/AccessLevels.h"
#include "ServiceFixture.h"
#include "service/AccessLevelWindow.h"
#include "service/MasterPasscode.h"
#include "state/MessageTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flc::service {
namespace {

using link::Command;
using Bytes = std::vector<std::uint8_t>;

// Members are built in declaration order and later ones take references to earlier ones (level
// into access and login, login into passcodes and the window, keypad into the window), so their
// order must be kept.
struct AccessFixture : test::ServiceFixture {
    laser::LaserStatus status;
    int level = 0;
    AccessLevels access{windows, link, inputs, level};
    LoginSession login{windows, settings, poll, inputs, level};
    MasterPasscodes passcodes{windows, poll, login};
    PasscodeKeypad keypad{windows.alphaNumeric};
    AccessLevelWindow window{windows, settings, status, inputs, login, passcodes, keypad};
    state::WindowState& w = windows.accessLevel;
    state::WindowState& master = windows.masterPasscodeDisplay;

    AccessFixture() {
        // Registering with the engine is what lets respond() reach the login and passcode
        // decoders.
        login.registerDecoder(engine);
        passcodes.registerDecoder(engine);
        // A decoded login runs the rights refresh, which enables the buttons and closes windows in
        // the tests below.
        login.applyAccessRights = [this] { access.refresh(); };
        link.noComms = false;
        link.firstResponseSeen = true;
    }

    /// The user's login goes out and the laser answers it.
    void answerLogin(std::uint8_t levelByte, std::uint8_t outcome) {
        login.requestLogin("1234");
        // Consumes the user's Login frame so a test's own nextSent() calls see only later frames.
        nextSent();
        respond(Command::Login, {levelByte, outcome});
    }
    /// The Login the poll cycle sends when it reaches its Login slot.
    Sent atLoginSlot() {
        link.pollState = 9;
        return nextSent();
    }
};

TEST(AccessLevels, LoginAnswerSetsTheLevelAndTheRights) {
    struct Case {
        std::uint8_t levelByte;
        std::uint8_t outcome;
        int level; // from Service Engineer
        const char* levelText;
        const char* result;
        bool supervisorButton;
        bool engineeringButton;
    };
    // Outcome 0 accepts, 1 is a bad passcode, 2 is disabled and 3 is unknown; the level byte is
    // applied whatever the outcome, except the unknown byte 7, which keeps the earlier level 2.
    const Case cases[] = {
        {0, 0, 0, "Operator", "Passcode Accepted", false, false},
        {1, 0, 1, "Supervisor", "Passcode Accepted", true, false},
        {2, 0, 2, "Service Engineer", "Passcode Accepted", true, true},
        {3, 0, 3, "Manufacturer", "Passcode Accepted", true, true},
        {2, 1, 2, "Service Engineer", "Bad Passcode", true, true},
        {2, 2, 2, "Service Engineer", "Command Disabled - Wait", true, true},
        {1, 3, 1, "Supervisor", "Unknown response from laser!", true, false},
        {7, 0, 2, "Unknown Level", "Passcode Accepted", true, true}, // level kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.levelByte) + "/" + std::to_string(c.outcome));
        AccessFixture f;
        // Every case starts at Service Engineer with all four windows shown, so the expectations
        // reveal which ones the new answer closes.
        f.answerLogin(2, 0);
        for (state::WindowState* win :
             {&f.w, &f.master, &f.windows.supervisor, &f.windows.engineering}) {
            win->show();
        }
        f.answerLogin(c.levelByte, c.outcome);
        EXPECT_EQ(f.level, c.level);
        EXPECT_EQ(f.w["AccessLevelPanel"].text, c.levelText);
        EXPECT_EQ(f.w["AccessResultPanel"].text, c.result);
        EXPECT_EQ(f.w.visible, c.outcome != 0) << "accepted: the window closes";
        EXPECT_EQ(f.master.visible, c.outcome != 0);
        EXPECT_EQ(f.windows.q7Main["SupervisorButton"].enabled, c.supervisorButton);
        EXPECT_EQ(f.windows.q7Main["EngineeringButton"].enabled, c.engineeringButton);
        // A fall below a window's level closes it.
        EXPECT_EQ(f.windows.supervisor.visible, c.supervisorButton);
        EXPECT_EQ(f.windows.engineering.visible, c.engineeringButton);
    }
}

// The poll's own Login, on the wire when the user opens the window or asks for the passcodes,
// brings the level and nothing else: the window stays open and its result stays the user's.
TEST(AccessLevels, ThePollsOwnLoginAnswerOnlyRefreshesTheLevel) {
    AccessFixture f;
    f.answerLogin(1, 0);
    // Once the user's login is answered, the slot sends the poll's own "****" login.
    ASSERT_EQ(f.atLoginSlot().payload, (Bytes{'*', '*', '*', '*'}));
    f.window.showClicked();
    f.master.show();
    f.w["AccessResultPanel"].text = "Passcodes Displayed";
    // This answer belongs to the poll's Login already on the wire: it raises the level to 2 but
    // leaves both windows open and the result text as the user left it.
    f.respond(Command::Login, {2, 0});
    EXPECT_EQ(f.level, 2);
    EXPECT_EQ(f.w["AccessLevelPanel"].text, "Service Engineer");
    EXPECT_TRUE(f.w.visible);
    EXPECT_TRUE(f.master.visible);
    EXPECT_EQ(f.w["AccessResultPanel"].text, "Passcodes Displayed");
    EXPECT_EQ(f.atLoginSlot().code, 11) << "the window still holds the poll's Login";
}

TEST(AccessLevels, LevelNamesFollowTheLanguage) {
    AccessFixture f;
    // With the language set to Chinese, both the level name and the result text come in that
    // language.
    f.settings.setI32(state::SettingsBlock::CurrentLanguage, state::kChinese);
    f.answerLogin(1, 1);
    EXPECT_EQ(f.w["AccessLevelPanel"].text, "主管");
    EXPECT_EQ(f.w["AccessResultPanel"].text,
              state::lookupMessage(state::msg::BadPasscode, state::kChinese));
}

TEST(AccessLevels, TypedPasscodeIsSentPaddedOrCut) {
    struct Case {
        const char* typed;
        Bytes sent;
    };
    // The payload is always four bytes, zero-padded or cut; "é1", typed as UTF-8 C3 A9 31, goes
    // out as E9 31 00 00.
    const Case cases[] =
        {
            {"ab", {'a', 'b', 0, 0}},         {"1357", {'1', '3', '5', '7'}},
            {"135799", {'1', '3', '5', '7'}}, {"", {0, 0, 0, 0}},
            {"\u00E91", {0xE9, '1', 0, 0}}, // single-byte characters, as the laser compares them
        };
    for (const Case& c : cases) {
        AccessFixture f;
        f.window.showClicked();
        f.window.passcodeEdited(c.typed);
        f.window.submitClicked();
        EXPECT_EQ(f.w["AccessResultPanel"].text, "Tx");
        EXPECT_EQ(f.w["SetAccessEdit"].text, "") << "emptied";
        const auto sent = f.nextSent();
        EXPECT_EQ(sent.code, 9) << "sent at once, as a one-shot";
        EXPECT_EQ(sent.payload, c.sent) << c.typed;
        EXPECT_EQ(f.atLoginSlot().code, 11) << "then the window holds the poll's Login back";
    }
}

TEST(AccessLevels, MasterPasscodeAsksForThePasscodesOnlyWithTheKeyOpen) {
    // Only the whole master passcode counts; with "x" appended it is an ordinary login.
    const std::string code(masterPasscode());
    const Bytes codeBytes(code.begin(), code.end());
    for (const bool keyClosed : {true, false}) {
        AccessFixture f;
        // The key switch state comes from the LaserStatus the window was built with.
        f.status.keySwitchClosed = keyClosed;
        f.window.showClicked();
        f.window.passcodeEdited(code);
        f.window.submitClicked();
        const auto sent = f.nextSent();
        if (keyClosed) {
            // With the key closed the request is refused locally: a message, and neither a
            // passcode request (8) nor a login (9) is sent.
            EXPECT_EQ(f.w["AccessResultPanel"].text, "Keyswitch is Closed");
            EXPECT_FALSE(f.master.visible);
            EXPECT_NE(sent.code, 8);
            EXPECT_NE(sent.code, 9) << "nothing is sent";
        } else {
            EXPECT_EQ(f.w["AccessResultPanel"].text, "Tx");
            EXPECT_TRUE(f.master.visible);
            // Code 8 carries the master passcode bytes unchanged, and the passcode display opens.
            EXPECT_EQ(sent.code, 8);
            EXPECT_EQ(sent.payload, codeBytes);
        }
    }
    AccessFixture f;
    // The window was never shown here, yet the submit still sends a login made of the first four
    // characters.
    f.window.passcodeEdited(code + "x");
    f.window.submitClicked();
    EXPECT_EQ(f.nextSent().code, 9) << "not the master passcode: a login with its first four";
}

TEST(AccessLevels, PollHoldsItsLoginWhileTheWindowIsOpen) {
    AccessFixture f;
    const Bytes poll{'*', '*', '*', '*'};
    EXPECT_EQ(f.atLoginSlot().payload, poll);

    f.window.showClicked();
    // While the window is open, code 11 goes out in the Login slot instead of the Login.
    EXPECT_EQ(f.atLoginSlot().code, 11) << "GetPower in the Login slot";
    f.window.closeClicked();
    EXPECT_EQ(f.atLoginSlot().payload, poll);

    // Whoever shows or hides the window, the next tick tells the poll.
    f.w.show();
    f.window.tick();
    EXPECT_EQ(f.atLoginSlot().code, 11);
    f.w.hide(); // the comms refresh does this when the link is lost
    f.window.tick();
    EXPECT_EQ(f.atLoginSlot().payload, poll);
}

TEST(AccessLevels, OperatorLevelRevertsAndTheDisplayFollowsTheLaser) {
    AccessFixture f;
    f.answerLogin(2, 0);
    f.window.showClicked();
    f.window.operatorLevelClicked();
    EXPECT_EQ(f.w["AccessResultPanel"].text, "Tx");
    const auto sent = f.nextSent();
    EXPECT_EQ(sent.code, 9);
    // The operator-level button logs in with "####".
    EXPECT_EQ(sent.payload, (Bytes{'#', '#', '#', '#'}));
    f.respond(Command::Login, {0, 0});
    EXPECT_EQ(f.level, 0);
    EXPECT_FALSE(f.w.visible);
    EXPECT_EQ(f.atLoginSlot().payload, (Bytes{'*', '*', '*', '*'})) << "a login is sent once";
}

TEST(AccessLevels, PasscodesAnswer) {
    struct Case {
        std::uint8_t result;
        const char* text;
    };
    // Each result byte maps to a text; 4, outside 0 to 3, gives "Unknown Response".
    const Case cases[] = {
        {0, "Passcodes Displayed"}, {1, "Key Switch On"},
        {2, "Bad Master Passcode"}, {3, "Too many attempts - Apply Reset"},
        {4, "Unknown Response"},
    };
    // Three 4-byte codes follow the result byte, in the order supervisor, service, manufacturer,
    // as the panels below confirm.
    const Bytes codes{'1', '3', '5', '7', '2', '4', '6', '8', '9', '7', '5', '3'};
    for (const Case& c : cases) {
        AccessFixture f;
        // View is pressed on row 1 before the answer arrives.
        f.passcodes.viewClicked(1, true);
        Bytes payload{c.result};
        payload.insert(payload.end(), codes.begin(), codes.end());
        f.respond(Command::GetPasscodes, payload);
        EXPECT_EQ(f.w["AccessResultPanel"].text, c.text);
        EXPECT_EQ(f.passcodes.levelPasscodes()[2], (MasterPasscodes::Passcode{'9', '7', '5', '3'}))
            << "copied whatever the result";
        for (const char* panel :
             {"PasscodeSupervisorPanel", "PasscodeServicePanel", "PasscodeVrkManufacturePanel"}) {
            // An answer masks every panel, even the one whose View was down.
            EXPECT_EQ(f.master[panel].text, "XXXX") << panel;
        }
        EXPECT_FALSE(f.master["PassCodeDisplaySpeedButton2"].down) << "View released";
    }

    AccessFixture f;
    // The rows hold "1357", "24" followed by two zero bytes, and 0xE9 'b' 'c' 'd'.
    Bytes payload{0, '1', '3', '5', '7', '2', '4', 0, 0, 0xE9, 'b', 'c', 'd'};
    f.respond(Command::GetPasscodes, payload);
    // Here the answer comes first, so each View shows its row's code at once.
    f.passcodes.viewClicked(0, true);
    EXPECT_EQ(f.master["PasscodeSupervisorPanel"].text, "1357");
    EXPECT_EQ(f.master["PasscodeServicePanel"].text, "XXXX");
    f.passcodes.viewClicked(1, true);
    EXPECT_EQ(f.master["PasscodeServicePanel"].text, "24") << "a zero byte ends the text";
    f.passcodes.viewClicked(2, true);
    // The single byte 0xE9 is shown as the character é.
    EXPECT_EQ(f.master["PasscodeVrkManufacturePanel"].text, "\u00E9bcd");
    // Releasing View masks the row again.
    f.passcodes.viewClicked(0, false);
    EXPECT_EQ(f.master["PasscodeSupervisorPanel"].text, "XXXX");
}

TEST(AccessLevels, LoginRowsSendTheLaserBytes) {
    AccessFixture f;
    f.passcodes.loginClicked(0);
    EXPECT_EQ(f.w["AccessResultPanel"].text, "Tx");
    // Before any GetPasscodes answer, every row's code is four zero bytes.
    EXPECT_EQ(f.nextSent().payload, (Bytes{0, 0, 0, 0})) << "before any answer";

    f.respond(Command::GetPasscodes, {0, '1', '3', '5', '7', '2', '4', 0, 0, '9', '7', '5', '3'});
    f.passcodes.loginClicked(2);
    EXPECT_EQ(f.nextSent().payload, (Bytes{'9', '7', '5', '3'})) << "hidden, still sent";
    f.passcodes.loginClicked(1);
    // The row's four bytes are sent as stored, zeros included, unlike the display, which stops at
    // the first zero.
    EXPECT_EQ(f.nextSent().payload, (Bytes{'2', '4', 0, 0}));
    f.master.show();
    f.passcodes.closeClicked();
    EXPECT_FALSE(f.master.visible);
}

TEST(AccessLevels, TouchScreenOpensThePasscodeKeypadAtTheEditsCorner) {
    AccessFixture f;
    f.w.left = 300;
    f.w.top = 200;
    // The arguments are the edit's left, top, width and height within the window; with touch mode
    // off nothing opens and false is returned.
    EXPECT_FALSE(f.window.passcodeEditClicked(18, 64, 150, 22)) << "touch-screen mode off";
    EXPECT_FALSE(f.windows.alphaNumeric.visible);

    f.settings.setU8(state::SettingsBlock::TouchScreenMode, 1);
    EXPECT_TRUE(f.window.passcodeEditClicked(18, 64, 150, 22));
    EXPECT_TRUE(f.windows.alphaNumeric.visible);
    // The keypad goes to the window's corner plus the edit's bottom-right: 300+18+150 = 468 across
    // and 200+64+22 = 286 down.
    EXPECT_EQ(f.windows.alphaNumeric.left, 300 + 18 + 150);
    EXPECT_EQ(f.windows.alphaNumeric.top, 200 + 64 + 22);
    f.keypad.key('a');
    f.keypad.key('7');
    // Enter copies the keypad's text into the passcode edit.
    f.keypad.enterClicked();
    EXPECT_EQ(f.w["SetAccessEdit"].text, "a7");
    EXPECT_EQ(f.keypad.text(), "") << "the keypad's text is cleared";
    f.window.submitClicked();
    // Text entered on the keypad is sent zero-padded, like typed text.
    EXPECT_EQ(f.nextSent().payload, (Bytes{'a', '7', 0, 0}));
}

} // namespace
} // namespace flc::service
