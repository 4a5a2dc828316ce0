/*
 * Sends GetPasscodes with the master passcode, splits the answer into three four-byte level
 * passcodes and shows them in the master passcode window, masked as "XXXX" until a row's view
 * button is down. codes_ is the shared state: decodePasscodes fills it, refresh shows it, and
 * loginClicked sends one row through LoginSession. Answers reach decodePasscodes only after
 * registerDecoder has been called.
 */
#include "service/MasterPasscodes.h"

#include "laser/VersionInfo.h"
#include "service/MasterPasscode.h"

#include <algorithm>
#include <string>

namespace flc::service {

namespace {
constexpr const char* kPanels[MasterPasscodes::kRows] = {
    "PasscodeSupervisorPanel", "PasscodeServicePanel", "PasscodeVrkManufacturePanel"};
constexpr const char* kViewButtons[MasterPasscodes::kRows] = {
    "PassCodeDisplaySpeedButton1", "PassCodeDisplaySpeedButton2", "PassCodeDisplaySpeedButton3"};
// Answer layout: byte 0 holds the result, then the three codes start at bytes 1, 5 and 9, 13 bytes
// in all; a shorter answer is ignored.
constexpr std::size_t kResultByte = 0;
constexpr std::size_t kFirstCode = 1;
constexpr std::size_t kPayload = 13;

/// The four characters as "%c%c%c%c" leaves them in a text: a zero byte ends it.
std::string shown(const MasterPasscodes::Passcode& code) {
    // Bytes from the first zero on are dropped, so a code 41 42 00 43 shows only its first two
    // characters.
    const auto end = std::find(code.begin(), code.end(), std::uint8_t{0});
    return laser::VersionDecoder::toUtf8(std::string(code.begin(), end));
}
} // namespace

MasterPasscodes::MasterPasscodes(state::Windows& windows, link::PollCycle& poll,
                                 LoginSession& login)
    : windows_(windows), poll_(poll), login_(login) {
    // Fills the panels from the start, before any answer arrives.
    refresh();
}

void MasterPasscodes::registerDecoder(link::CommandEngine& engine) {
    engine.setDecoder(link::Command::GetPasscodes,
                      [this](std::span<const std::uint8_t> p) { decodePasscodes(p); });
}

void MasterPasscodes::requestPasscodes() {
    windows_.accessLevel["AccessResultPanel"].text = "Tx";
    const std::string_view master = masterPasscode();
    // Five parameter bytes: the master passcode fills the first four and the fifth stays zero.
    std::array<std::uint8_t, 5> params{};
    std::copy_n(master.begin(), std::min(master.size(), std::size_t{4}), params.begin());
    poll_.request(link::Command::GetPasscodes, params);
}

void MasterPasscodes::decodePasscodes(std::span<const std::uint8_t> p) {
    if (p.size() < kPayload) {
        return;
    }
    static constexpr const char* kResults[] = {"Passcodes Displayed", "Key Switch On",
                                               "Bad Master Passcode",
                                               "Too many attempts - Apply Reset"};
    const std::uint8_t result = p[kResultByte];
    windows_.accessLevel["AccessResultPanel"].text =
        result < std::size(kResults) ? kResults[result] : "Unknown Response";
    // Every view button is released, so new codes appear masked until the user asks to see them.
    for (const char* name : kViewButtons) {
        windows_.masterPasscodeDisplay[name].down = false;
    }
    // The codes are kept whatever the result byte says.
    for (std::size_t row = 0; row < kRows; ++row) {
        std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(kFirstCode + 4 * row), 4,
                    codes_[row].begin());
    }
    refresh();
}

void MasterPasscodes::refresh() {
    auto& w = windows_.masterPasscodeDisplay;
    for (std::size_t row = 0; row < kRows; ++row) {
        w[kPanels[row]].text = w[kViewButtons[row]].down ? shown(codes_[row]) : "XXXX";
    }
}

void MasterPasscodes::viewClicked(std::size_t row, bool down) {
    // Rows past the last are ignored.
    if (row >= kRows) {
        return;
    }
    windows_.masterPasscodeDisplay[kViewButtons[row]].down = down;
    refresh();
}

void MasterPasscodes::loginClicked(std::size_t row) {
    if (row >= kRows) {
        return;
    }
    // The laser's bytes, not the panel's text: a hidden or short code still goes out whole.
    const Passcode& code = codes_[row];
    // All four bytes go out, zeros included; requestLogin keeps at most four.
    login_.requestLogin(std::string_view(reinterpret_cast<const char*>(code.data()), code.size()));
    windows_.accessLevel["AccessResultPanel"].text = "Tx";
}

void MasterPasscodes::closeClicked() {
    windows_.masterPasscodeDisplay.hide();
}

} // namespace flc::service
