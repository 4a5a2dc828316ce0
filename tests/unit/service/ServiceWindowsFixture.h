/*
 * Builds the engineering and supervisor windows over the engine, poll cycle and window state that
 * LaserFixture provides, and turns the service hooks into recorders that tests read back. Members
 * are built in declaration order, so hooks and io exist before the two windows that take them. The
 * constructor registers decoders with the engine, creates both windows, and only then installs the
 * recording hooks.
 */
#pragma once

#include "service/EngineeringIo.h"
#include "service/EngineeringWindow.h"
#include "service/ServiceHooks.h"
#include "service/Supervisor.h"
#include "unit/laser/LaserFixture.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace flc::test {

/// The engineering and supervisor windows' actions over a real engine and poll cycle, with
/// the settings and access hooks recorded.
struct ServiceWindowsFixture : LaserFixture {
    service::ServiceHooks hooks;
    service::EngineeringIo io{windows, op.status, op.version};
    service::EngineeringWindow engineering{windows, settings, poll, op, io, hooks};
    service::Supervisor supervisor{windows, settings, poll, op, hooks};
    // Short names for the two window states that the tests read and write most.
    state::WindowState& eng = windows.engineering;
    state::WindowState& sup = windows.supervisor;

    // Each index passed to supervisorGetSetting, each (index, value) given to setSetting, and the
    // number of revertToOperator calls.
    std::vector<int> gets;
    std::vector<std::pair<int, std::int32_t>> sets;
    int reverts = 0;

    ServiceWindowsFixture() {
        io.registerDecoders(engine);
        engineering.registerDecoders(engine);
        engineering.create();
        supervisor.create();
        // Assigned after create(), so only calls made from here on are recorded.
        hooks.supervisorGetSetting = [this](int index) { gets.push_back(index); };
        hooks.setSetting = [this](int index, std::int32_t value) {
            sets.emplace_back(index, value);
        };
        hooks.revertToOperator = [this] { ++reverts; };
    }
};

} // namespace flc::test
