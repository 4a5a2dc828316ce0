#pragma once

#include "link/CommandEngine.h"
#include "link/CommsPanel.h"
#include "link/EthernetLink.h"
#include "link/EthernetManager.h"
#include "link/PollCycle.h"
#include "link/SerialDevice.h"
#include "link/SerialPortOpener.h"
#include "link/UsbBox.h"
#include "link/UsbDebugTerminal.h"
#include "link/UsbIoPanel.h"
#include "state/MessageTable.h"
#include "state/SettingsBlock.h"
#include "state/Windows.h"
#include "support/FakeTcpSocket.h"

#include <string>
#include <vector>

namespace flc::test {

/// The link layer composed as the program composes it, over a fake TCP socket and no serial
/// ports, on the Ethernet port type. Notes for standard error are collected in `notes`.
struct CommsFixture {
    state::SettingsBlock settings;
    state::Windows windows;
    link::LinkState link;
    link::PollInputs inputs;
    FakeTcpSocket socket;
    link::NoSerialDevice serial;
    link::NoPortDirectory ports;
    std::vector<std::string> notes;
    // The panel is the engine's transport, as in the program.
    link::CommandEngine engine{link, settings, comms};
    link::PollCycle poll{link, engine, inputs};
    link::EthernetLink ethernet{socket};
    link::EthernetManager manager{ethernet, engine, link, settings, windows.comms};
    link::SerialPortOpener opener{serial, ports, settings, windows.comms, {}};
    link::UsbIoPanel usbIo{windows.usbIo, windows.comms, settings};
    link::UsbDebugTerminal usbDebug{windows.usbDebug, windows.comms, settings};
    link::UsbBox usbBox{settings, windows.comms, engine, link, {}};
    link::CommsPanel comms{
        {windows, settings, link, inputs, engine, ethernet, manager, serial, ports, opener, usbBox,
         usbIo, usbDebug},
        {.message = [this](int index) { return state::lookupMessage(index, settings); },
         .note = [this](std::string_view text) { notes.emplace_back(text); },
         .accessRefresh = {},
         .statusAnswered = {}}};

    explicit CommsFixture(std::uint32_t laserAddress = 0x0100007F) {
        settings.setI32(state::SettingsBlock::PortType, link::kPortEthernet);
        settings.setU32(state::SettingsBlock::LaserIpAddress, laserAddress);
        engine.setPollCycle(&poll);
        comms.create();
        comms.startUp(0);
        comms.arrangeForPortType();
        manager.start();
    }

    /// Ticks from `from` up to `to` (inclusive), one millisecond apart.
    void run(core::Millis from, core::Millis to) {
        for (core::Millis t = from; t <= to; ++t) {
            comms.tick(t);
        }
    }

    /// Runs until the link asks for a connection and accepts it; returns the time reached.
    core::Millis connect(core::Millis from) {
        core::Millis t = from;
        for (; ethernet.state() != link::EthernetLink::WaitForConnection && t < from + 5000; ++t) {
            comms.tick(t);
        }
        ethernet.onConnected(t);
        return t;
    }

    /// How many notes equal `text`.
    [[nodiscard]] int count(std::string_view text) const {
        int n = 0;
        for (const auto& line : notes) {
            n += line == text ? 1 : 0;
        }
        return n;
    }
};

} // namespace flc::test
