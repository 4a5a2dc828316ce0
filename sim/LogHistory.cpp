/*
 * Builds synthetic event-log histories for a simulated laser. `cases()` builds a fixed list of
 * reason/info pairs on its first call. `record()` turns an index into one record by cycling
 * through that list and stepping the clocks back per remaining record. `fieldLog()` places a past
 * made of such records ahead of up to four fixed recent faults, and caps the whole log at the
 * event log's capacity.
 */
#include "LogHistory.h"

#include <algorithm>
#include <array>
#include <utility>

namespace q7sim {

const std::vector<LogHistory::Case>& LogHistory::cases() {
    // Built once as a function-local static; its order decides which case record i gets, and
    // `record()` cycles through it modulo its size.
    static const std::vector<Case> all = [] {
        std::vector<Case> c{{reason::kSupply, 241},
                            {reason::kBdoShort, 0},
                            {reason::kBdoOpen, 0},
                            {reason::kBdoTemp, 456},
                            {reason::kEsmSnap, 0},
                            {reason::kOsmSnap, 0},
                            {reason::kEsmTemp, 662},
                            {reason::kPsuTemp, 701},
                            {reason::kAmbientTemp, 455},
                            {reason::kOsmTemp, 612},
                            {reason::kOpticsTemp, 583},
                            {11, 505},
                            {12, 506},
                            {13, 65535},
                            {reason::kGroundFault, 0},
                            {reason::kCalibration, 131},
                            {20, 0},
                            {reason::kHumidity, 123},
                            {22, 1},
                            {255, 7}};
        for (std::uint16_t i = 0; i <= 7; ++i) {
            c.push_back({reason::kMemory, i});
        }
        for (std::uint16_t i = 0; i <= 3; ++i) {
            c.push_back({reason::kFibre, i});
        }
        for (std::uint16_t i = 0; i <= 10; ++i) {
            c.push_back({reason::kCooling, i});
        }
        for (const std::uint16_t i : {0, 1, 2, 3, 4, 8, 16, 32, 64}) {
            c.push_back({reason::kInternal, i});
        }
        return c;
    }();
    return all;
}

LogRecord LogHistory::record(std::size_t i, std::size_t count, std::uint32_t onNow,
                             std::uint32_t emitNow) {
    const Case& c = cases()[i % cases().size()];
    LogRecord r;
    // Needs i < count. Each step toward the oldest record moves 3600 further back. For example,
    // count 10 and i 7 give back 10800 on the on-time clock and 2700 on the emit clock; a clock
    // smaller than that clamps to 0.
    const auto back = static_cast<std::uint32_t>((count - i) * 3600);
    r.onTime = onNow > back ? onNow - back : 0;
    r.emitTime = emitNow > back / 4 ? emitNow - back / 4 : 0;
    r.reason = c.reason;
    r.state = static_cast<std::uint8_t>(i % 7); // 6 is not a state the laser names
    r.info = c.info;
    // XORs a multiple of the index into a fixed pattern, so neighbouring records carry different
    // signal words; the product is truncated to 32 bits.
    r.signalWord = static_cast<std::uint32_t>(0x00471045U ^ (i * 0x9E3779B9U));
    return r;
}

std::vector<LogRecord> LogHistory::fieldLog(std::size_t records, std::uint32_t onNow,
                                            std::uint32_t emitNow, bool waterCooled) {
    // Recent faults take precedence. With records 2, recent is 2 and past is 0.
    records = std::min(records, EventLog::kCapacity);
    const std::size_t recent = std::min(records, kRecentFaults);
    const std::size_t past = records - recent;
    std::vector<LogRecord> out;
    out.reserve(records);
    // The past ends 500000 before now, and the emit clock ends a third of that back. That puts it
    // before the oldest recent fault, which lies 400000 back.
    const std::uint32_t pastEnd = 500000;
    for (std::size_t i = 0; i < past; ++i) {
        out.push_back(record(i, past, onNow > pastEnd ? onNow - pastEnd : 0,
                             emitNow > pastEnd / 3 ? emitNow - pastEnd / 3 : 0));
    }
    const std::array<std::pair<std::uint8_t, std::uint16_t>, kRecentFaults> faults{{
        {reason::kCalibration, 131},
        {reason::kCooling, static_cast<std::uint16_t>(waterCooled ? 9 : 1)},
        {reason::kEsmTemp, 662},
        {reason::kFibre, 1},
    }};
    // Offsets halve per fault: 400000, 200000, 100000, 50000. Halving also runs for skipped
    // faults, so a kept fault keeps its time. For example, recent 2 keeps the ESM temperature
    // fault at 100000 and the fibre fault at 50000.
    std::uint32_t back = 400000;
    for (std::size_t i = 0; i < kRecentFaults; ++i) {
        if (i >= kRecentFaults - recent) {
            LogRecord r;
            r.onTime = onNow > back ? onNow - back : 0;
            r.emitTime = emitNow > back / 3 ? emitNow - back / 3 : 0;
            r.reason = faults[i].first;
            // Only the calibration ran while emitting; the rest stopped the laser with an alarm.
            r.state = static_cast<std::uint8_t>(faults[i].first == reason::kCalibration ? 0 : 5);
            r.info = faults[i].second;
            r.signalWord = 0x00471045U;
            out.push_back(r);
        }
        back /= 2;
    }
    return out;
}

} // namespace q7sim
