/*
 * Collects the latest reading of each trend series from the answers to polled commands, and turns
 * those readings into one timed sample per period stored in a TrendData. The decode methods only
 * overwrite entries of latest_. tick copies the whole array into a sample, so each sample holds
 * whatever was last decoded, with NaN where nothing has been decoded. Losing the link resets both
 * the readings and the sampling schedule. Limits come from the shared settings array once
 * limitsKnown reports them, and the export methods report their outcome in the window's status
 * panel.
 */
#include "service/Trends.h"

#include "core/Text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

namespace flc::service {

namespace {

// NaN marks an unknown reading; TrendData's CSV writes it as an empty field.
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
// Status control of the Trends window: create blanks it, and the export methods write their
// outcome into it.
constexpr const char* kStatus = "TrendsStatusPanel";

/// Value of a raw reading by its decimal code (1..4 decimals; any other code: as is).
double scaled(std::uint16_t raw, std::uint8_t decimalCode) {
    // The decimal code is the index, so code 2 divides by 100: raw 2345 gives 23.45. Entry 0 is
    // never reached, because code 0 takes the 1.0 branch.
    static constexpr double kDivisors[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    // The range check runs before indexing, so codes 0 and 5 to 255 use the raw value unscaled.
    return raw / (decimalCode >= 1 && decimalCode <= 4 ? kDivisors[decimalCode] : 1.0);
}

// Little-endian 16-bit value from bytes at and at+1: bytes 0x2C, 0x01 give 0x012C, which is 300.
// There is no bounds check here, so each caller first checks that the payload length covers at+1.
std::uint16_t le16(std::span<const std::uint8_t> p, std::size_t at) {
    return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8);
}

/// Stored limit settings (tenths of a degree) of the temperatures that have them.
struct LimitSettings {
    // Series whose limits these are.
    TrendSeries series;
    // Index into the settings array of the alarm limit.
    std::size_t alarm;
    // Index into the settings array of the warning limit.
    std::size_t warning;
};
// For example, ESM temperature takes its alarm from settings_[2] and its warning from
// settings_[8], so a stored 650 becomes 65.0 in limits().
constexpr LimitSettings kLimitSettings[] = {
    {TrendSeries::EsmTemperature, 2, 8},
    {TrendSeries::PsuTemperature, 3, 9},
    {TrendSeries::AmbientTemperature, 4, 10},
    {TrendSeries::OsmTemperature, 5, 11},
    {TrendSeries::BackReflectionTemperature, 6, 12},
};

} // namespace

// Holds references to the windows, the link state and the settings array, so all three must
// outlive this object; the settings are read on each limits call.
Trends::Trends(state::Windows& windows, const link::LinkState& link,
               const std::array<std::int32_t, 100>& settingValues,
               std::function<bool()> limitsKnown)
    : windows_(windows), link_(link), settings_(settingValues),
      limitsKnown_(std::move(limitsKnown)) {
    // Starts every series as unknown, so samples taken before the first answer record NaN rather
    // than zero.
    latest_.fill(kUnknown);
}

// Each wrapper captures this, so this object must outlive every use of the engine's decoders.
void Trends::tapDecoders(link::CommandEngine& engine) {
    const auto tap = [this, &engine](link::Command c,
                                     void (Trends::*decode)(std::span<const std::uint8_t>)) {
        engine.setDecoder(
            c, [this, decode, before = engine.decoder(c)](std::span<const std::uint8_t> p) {
                if (before) {
                    before(p);
                }
                (this->*decode)(p);
            });
    };
    // Only these four commands are tapped; answers to other commands never reach this object.
    tap(link::Command::GetAnalogueChannel, &Trends::decodeAnalogueChannel);
    tap(link::Command::GetHumidity, &Trends::decodeHumidity);
    tap(link::Command::GetPower, &Trends::decodePower);
    tap(link::Command::GetModeData, &Trends::decodeModeData);
}

// Sets the caption and blanks any status left over from a previous export.
void Trends::create() {
    windows_.trends.caption = "Trends";
    windows_.trends[kStatus].text = "";
}

// Marks every reading unknown but leaves the samples already recorded in data_ untouched.
void Trends::forget() {
    latest_.fill(kUnknown);
}

void Trends::tick(core::Millis now) {
    if (link_.noComms) {
        // Readings from before the loss would be recorded as if the laser had just sent them.
        forget();
        // With the schedule cleared, the first tick after the link returns samples at once and
        // restarts the period from that tick.
        nextSample_.reset();
        return;
    }
    // An empty schedule means sample now. Example: with nextSample_ at 5000, a tick at 5300
    // samples and schedules 6000, because it is 300 late, which is under one period. A tick at
    // 7200 is 2200 late, so the next sample is scheduled for 8200.
    if (nextSample_ && now < *nextSample_) {
        return;
    }
    TrendSample sample;
    sample.time = now;
    // Without a wall clock, wallMs stays 0.
    sample.wallMs = wallClock ? wallClock() : 0;
    // latest_ persists between ticks, so a series not answered since the last sample repeats its
    // previous value.
    sample.values = latest_;
    data_.add(sample);
    // Keep the period steady: a late tick does not shift the following samples.
    nextSample_ = nextSample_ && now - *nextSample_ < kSamplePeriod ? *nextSample_ + kSamplePeriod
                                                                    : now + kSamplePeriod;
}

Trends::Limits Trends::limits(TrendSeries s) const {
    // Both limits stay empty while no callback is set or the callback reports the limits unread.
    if (!limitsKnown_ || !limitsKnown_()) {
        return {};
    }
    // Only series listed in kLimitSettings have limits; BDO, water, power and humidity series fall
    // through to empty.
    for (const LimitSettings& l : kLimitSettings) {
        if (l.series == s) {
            // Settings are held in tenths: 452 gives 45.2.
            return {settings_[l.alarm] / 10.0, settings_[l.warning] / 10.0};
        }
    }
    return {};
}

// Payload layout: channel at byte 0, decimal code at byte 1, raw value little-endian at bytes 2
// and 3. Example: {3, 1, 0x2C, 0x01} sets ESM temperature to 30.0.
void Trends::decodeAnalogueChannel(std::span<const std::uint8_t> p) {
    if (p.size() < 4) {
        return;
    }
    TrendSeries s{};
    switch (p[0]) {
    case 3:
        s = TrendSeries::EsmTemperature;
        break;
    case 4:
        s = TrendSeries::PsuTemperature;
        break;
    case 5:
        s = TrendSeries::AmbientTemperature;
        break;
    case 6:
        s = TrendSeries::OsmTemperature;
        break;
    case 7:
        s = TrendSeries::BackReflectionTemperature;
        break;
    case 12:
        s = TrendSeries::BdoTemperature;
        break;
    case 13:
        s = TrendSeries::WaterTemperature;
        break;
    default:
        return; // not a temperature
    }
    // Raw 0xFFFF is stored as unknown instead of being scaled, so it never appears as 6553.5 or a
    // similar value.
    const bool outOfRange = p[2] == 0xFF && p[3] == 0xFF;
    set(s, outOfRange ? kUnknown : scaled(le16(p, 2), p[1]));
}

// Payload layout: channel at byte 0, status at byte 1, decimal code at byte 2, raw value at bytes
// 3 and 4. Channels other than 0, 2, 3 and 5 are ignored.
void Trends::decodeHumidity(std::span<const std::uint8_t> p) {
    if (p.size() < 5) {
        return;
    }
    TrendSeries s{};
    switch (p[0]) {
    case 0:
        s = TrendSeries::EsmHumidity;
        break;
    case 2:
        s = TrendSeries::EsmDewPoint;
        break;
    case 3:
        s = TrendSeries::OsmHumidity;
        break;
    case 5:
        s = TrendSeries::OsmDewPoint;
        break;
    default:
        return;
    }
    const std::uint8_t status = p[1];
    // Status 1 clears all four humidity series, even though the answer names only one channel.
    if (status == 1) {
        // Monitoring off: no humidity answer comes until it is on again.
        for (const TrendSeries h : {TrendSeries::EsmHumidity, TrendSeries::OsmHumidity,
                                    TrendSeries::EsmDewPoint, TrendSeries::OsmDewPoint}) {
            set(h, kUnknown);
        }
        return;
    }
    // Status 2: the optical module's sensor is missing.
    set(s, status == 2 ? kUnknown : scaled(le16(p, 3), p[2]));
}

// Bytes 1 and 2 hold the set-point in tenths: 0xE8, 0x03 is 1000, stored as 100.0. Byte 0 is not
// read.
void Trends::decodePower(std::span<const std::uint8_t> p) {
    if (p.size() < 3) {
        return;
    }
    set(TrendSeries::SetPower, le16(p, 1) / 10.0);
}

// Bytes 4 and 5 hold the read-back power in tenths: 0x77, 0x01 is 375, stored as 37.5. Bytes 0 to
// 3 are not read here.
void Trends::decodeModeData(std::span<const std::uint8_t> p) {
    if (p.size() < 6) {
        return;
    }
    set(TrendSeries::ReadPower, le16(p, 4) / 10.0);
}

void Trends::showClicked() {
    windows_.trends.show();
}

void Trends::closeClicked() {
    windows_.trends.hide();
}

// The CSV text is built before any file is touched. The target is replaced only by renaming a
// fully written temporary file, so every failure path leaves any existing file at path as it was.
bool Trends::exportCsv(const std::string& path) {
    auto& status = windows_.trends[kStatus].text;
    const std::filesystem::path target(path);
    std::filesystem::path temporary = target;
    // The suffix is appended to the whole name, so out.csv is first written as out.csv.tmp beside
    // it.
    temporary += ".tmp";
    const std::string text = data_.csv();
    {
        // Binary mode writes the CR LF line ends exactly as the text holds them, with no newline
        // translation.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            // errno here comes from the failed open.
            status = core::format("Could not write %s: %s", path.c_str(), std::strerror(errno));
            return false;
        }
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the stream, so a write that fails only at flush time still shows in the
        // check below.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            status = core::format("Could not write %s", path.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        // ec is reused here only to absorb any removal error; the status already records the
        // failure.
        std::filesystem::remove(temporary, ec);
        status = core::format("Could not write %s", path.c_str());
        return false;
    }
    // Example: "3600 samples saved to trends.csv".
    status = core::format("%zu samples saved to %s", data_.samples().size(), path.c_str());
    return true;
}

void Trends::plotExported(const std::string& path, bool ok) {
    windows_.trends[kStatus].text =
        ok ? core::format("Plot saved to %s", path.c_str())
           : core::format("Could not save the plot to %s", path.c_str());
}

} // namespace flc::service
