/*
 * Checks the control declarations that seal every window. Each window must be declared once and
 * name a real window. Numbered runs must declare exactly their range, and a sealed window must
 * hand back its declared controls without growing. An undeclared name is refused: a debug build
 * dies with a message naming the window and control, while a release build returns a scratch
 * control and counts the use.
 */
#include "state/Controls.h"
#include "state/Windows.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace flc::state {
namespace {

TEST(Controls, EveryWindowIsDeclaredOnceWithoutRepeatedNames) {
    Windows windows;
    std::set<std::string_view> declared;
    for (const WindowControls& w : windowControls()) {
        EXPECT_TRUE(declared.insert(w.window).second) << w.window << " is declared twice";
        EXPECT_NE(windows.byName(w.window), nullptr) << w.window << " is not a window";
        const auto names = controlNames(w.window);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size())
            << w.window << " declares a control twice";
    }
    // The reverse check: any window without a declaration fails here.
    for (const WindowState& w : windows.all()) {
        EXPECT_TRUE(declared.contains(w.name)) << w.name << " has no declaration";
    }
}

// Runs end exactly at their bounds: PowerStoreButton1 to 4, LangButton up to 2, and Button0 to 9
// and A to Z; ':' and '[' are the ASCII characters just after 9 and Z.
TEST(Controls, NumberedRunsDeclareExactlyTheirNames) {
    const struct {
        std::string_view window;
        std::string_view control;
        bool declared;
    } cases[] = {
        {"Q7MainForm", "PowerStoreButton1", true},  {"Q7MainForm", "PowerStoreButton4", true},
        {"Q7MainForm", "PowerStoreButton0", false}, {"Q7MainForm", "PowerStoreButton5", false},
        {"Q7MainForm", "PowerStoreButton", false},  {"Q7MainForm", "LangButton2", true},
        {"Q7MainForm", "LangButton3", false},       {"Q7CommsForm", "CommsIpAddressEdit4", true},
        {"AlphaNumericForm", "Button0", true},      {"AlphaNumericForm", "Button9", true},
        {"AlphaNumericForm", "Button:", false},     {"AlphaNumericForm", "ButtonA", true},
        {"AlphaNumericForm", "ButtonZ", true},      {"AlphaNumericForm", "Button[", false},
    };
    Windows windows;
    for (const auto& c : cases) {
        EXPECT_EQ(windows.byName(c.window)->find(c.control) != nullptr, c.declared)
            << c.window << "." << c.control;
    }
}

TEST(SealedWindow, HoldsAndAcceptsEachDeclaredControl) {
    Windows windows;
    for (WindowState& w : windows.all()) {
        EXPECT_TRUE(w.sealed()) << w.name;
        const auto names = controlNames(w.name);
        EXPECT_EQ(w.controls.size(), names.size()) << w.name;
        for (const std::string& name : names) {
            // operator[] on a declared name must return the same object find gives and must add no
            // control, which the size check after the loop confirms.
            ControlState& control = w[name];
            EXPECT_EQ(&control, w.find(name)) << w.name << "." << name;
        }
        EXPECT_EQ(w.controls.size(), names.size()) << w.name;
        EXPECT_EQ(w.undeclaredUses(), 0U) << w.name;
    }
}

// A debug build stops at the first undeclared name; a release build carries on without the
// control and counts the fault.
void expectRejected(WindowState& w, std::string_view control) {
#ifndef NDEBUG
    EXPECT_DEATH(w[control],
                 "window " + w.name + " has no control \"" + std::string(control) + "\"")
        << w.name << "." << control;
#else
    // The write goes to a scratch control that is reset before each use, so the second read sees
    // empty text and neither use touches the window's controls; the two uses add two to the
    // counter.
    const auto before = w.controls;
    const unsigned uses = w.undeclaredUses();
    w[control].text = "stray";
    EXPECT_EQ(w[control].text, "") << "a second use must not see the first one's writes";
    EXPECT_EQ(w.controls, before) << w.name << "." << control;
    EXPECT_EQ(w.find(control), nullptr);
    EXPECT_EQ(w.undeclaredUses(), uses + 2);
#endif
}

TEST(SealedWindowDeathTest, RejectsAnUndeclaredName) {
    const struct {
        std::string_view window;
        std::string_view control;
    } cases[] = {
        {"Q7MainForm", "GetStatusPanell"},    // misspelt
        {"Q7MainForm", "getStatusPanel"},     // names are case-sensitive
        {"Q7CommsForm", "GetStatusPanel"},    // another window's control
        {"UsbIoForm", "ValidStatusShape"},    // the corrected spelling of a kept name
        {"MacAddressForm", "CloseButton"},    // a control this window does not have
        {"Q7SystemInfoForm", "Status5Status"} // past the end of a numbered set
    };
    for (const auto& c : cases) {
        Windows windows;
        expectRejected(*windows.byName(c.window), c.control);
    }
}

TEST(SealedWindowDeathTest, NamingDeclaresOnlyUntilTheWindowIsSealed) {
    // An unsealed window declares each name it is asked for; after seal only those names are
    // accepted.
    WindowState w("TestForm", "TTestForm");
    w["OkButton"].text = "OK";
    w.seal();
    EXPECT_EQ(w["OkButton"].text, "OK");
    expectRejected(w, "CancelButton");
}

} // namespace
} // namespace flc::state
