// The Trends window's data: what the polled answers put into it, the sampling, the last hour,
// the limits and the CSV export. Pixels are the view test's business.
#include "service/Trends.h"

#include "ServiceFixture.h"
#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace flc::service {
namespace {

namespace fs = std::filesystem;
using link::Command;

// Gives the service its own limit table and a switch saying whether those limits were read. A
// counting decoder goes in for each polled command before tapDecoders, so the tests can see those
// decoders still run once Trends has tapped in.
struct TrendsFixture : test::ServiceFixture {
    std::array<std::int32_t, 100> values{};
    bool limitsKnown = false;
    Trends trends{windows, link, values, [this] { return limitsKnown; }};
    int earlierDecoderCalls = 0;

    TrendsFixture() {
        // Samples are recorded only while the link reports communication, so the fixture starts
        // connected.
        link.noComms = false;
        for (const Command c : {Command::GetAnalogueChannel, Command::GetHumidity,
                                Command::GetPower, Command::GetModeData}) {
            engine.setDecoder(c, [this](std::span<const std::uint8_t>) { ++earlierDecoderCalls; });
        }
        trends.tapDecoders(engine);
        trends.create();
    }
    [[nodiscard]] double latest(TrendSeries s) const { return trends.latest(s); }
};

/// NaN compares unequal to itself: an unknown reading is expected as NaN.
bool same(double a, double b) {
    // The tolerance lets decimal scaling such as 2858 / 100 match 28.58 despite binary rounding.
    return (std::isnan(a) && std::isnan(b)) || std::abs(a - b) < 1e-9;
}

TEST(Trends, PolledAnswersBecomeReadingsAfterTheirOwnDecoders) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Command command;
        std::vector<std::uint8_t> payload;
        TrendSeries series;
        double value;
    };
    // Analogue answers read as channel, scale code and little-endian value: code 1 is tenths (253
    // gives 25.3), code 2 hundredths (0x0B2A = 2858 gives 28.58), an unknown code is raw, and
    // 0xFFFF means no reading. Dew point keeps the full 12.34 where the label shows 12.3. GetPower
    // takes bytes 1 and 2 (0x01F4 = 500 is 50.0) and GetModeData bytes 4 and 5 (0x01E7 = 487 is
    // 48.7).
    const Case cases[] = {
        {"ESM 25.3",
         Command::GetAnalogueChannel,
         {3, 1, 253, 0},
         TrendSeries::EsmTemperature,
         25.3},
        {"PSU 2 decimals",
         Command::GetAnalogueChannel,
         {4, 2, 0x2A, 0x0B},
         TrendSeries::PsuTemperature,
         28.58},
        {"ambient",
         Command::GetAnalogueChannel,
         {5, 1, 200, 0},
         TrendSeries::AmbientTemperature,
         20.0},
        {"OSM", Command::GetAnalogueChannel, {6, 1, 0x2C, 0x01}, TrendSeries::OsmTemperature, 30.0},
        {"back reflection",
         Command::GetAnalogueChannel,
         {7, 1, 1, 1},
         TrendSeries::BackReflectionTemperature,
         25.7},
        {"BDO", Command::GetAnalogueChannel, {12, 1, 100, 0}, TrendSeries::BdoTemperature, 10.0},
        {"water, unknown code",
         Command::GetAnalogueChannel,
         {13, 9, 17, 0},
         TrendSeries::WaterTemperature,
         17.0},
        {"water out of range",
         Command::GetAnalogueChannel,
         {13, 1, 0xFF, 0xFF},
         TrendSeries::WaterTemperature,
         kNaN},
        {"ESM RH", Command::GetHumidity, {0, 0, 1, 0xC8, 0x01}, TrendSeries::EsmHumidity, 45.6},
        {"ESM dew point",
         Command::GetHumidity,
         {2, 0, 2, 0xD2, 0x04},
         TrendSeries::EsmDewPoint,
         12.34},
        {"OSM RH", Command::GetHumidity, {3, 0, 1, 100, 0}, TrendSeries::OsmHumidity, 10.0},
        {"OSM sensor missing",
         Command::GetHumidity,
         {3, 2, 1, 100, 0},
         TrendSeries::OsmHumidity,
         kNaN},
        {"OSM dew point", Command::GetHumidity, {5, 0, 1, 50, 0}, TrendSeries::OsmDewPoint, 5.0},
        {"monitoring off", Command::GetHumidity, {5, 1, 1, 50, 0}, TrendSeries::OsmDewPoint, kNaN},
        {"set-point", Command::GetPower, {0x41, 0xF4, 0x01}, TrendSeries::SetPower, 50.0},
        {"read-back",
         Command::GetModeData,
         {0xC8, 0, 0, 0, 0xE7, 0x01},
         TrendSeries::ReadPower,
         48.7},
    };
    TrendsFixture f;
    int calls = 0;
    // One fixture runs every case in order, so each answer must raise the earlier decoder count by
    // exactly one, and later checks see what earlier rows left behind.
    for (const Case& c : cases) {
        f.respond(c.command, c.payload);
        EXPECT_EQ(f.earlierDecoderCalls, ++calls) << c.what << ": the window's own decoder ran";
        EXPECT_TRUE(same(f.latest(c.series), c.value)) << c.what << ": " << f.latest(c.series);
    }
    // Answers that carry no plotted value leave every reading alone.
    const auto before = f.trends.latest(TrendSeries::EsmTemperature);
    f.respond(Command::GetAnalogueChannel, {0, 1, 99, 0}); // external set-point channel
    f.respond(Command::GetHumidity, {1, 0, 1, 99, 0});     // selector without a read-out
    EXPECT_TRUE(same(f.latest(TrendSeries::EsmTemperature), before));
    // Monitoring off (the row above) stops the humidity polling: every humidity value goes.
    for (const TrendSeries h : {TrendSeries::EsmHumidity, TrendSeries::OsmHumidity,
                                TrendSeries::EsmDewPoint, TrendSeries::OsmDewPoint}) {
        EXPECT_TRUE(std::isnan(f.latest(h))) << service::trendSeriesInfo(h).name;
    }
}

TEST(Trends, OneSampleASecondOnASteadyGridWhileTheLaserAnswers) {
    TrendsFixture f;
    f.respond(Command::GetAnalogueChannel, {3, 1, 253, 0});
    // Collects the time of every stored sample so the whole sampling grid can be compared at once.
    const auto times = [&f] {
        std::vector<core::Millis> t;
        for (const auto& s : f.trends.data().samples()) {
            t.push_back(s.time);
        }
        return t;
    };
    // On the 1000 ms grid, 100 samples and makes 1100 due. 600 and 1099 are early. 1100 samples,
    // due 2100. 1700 is early. 2350 samples, due 3100. 3100 samples. 3150 is early. 5900 is past
    // two due times.
    for (const core::Millis now : {100, 600, 1099, 1100, 1700, 2350, 3100, 3150, 5900}) {
        f.trends.tick(now);
    }
    // 2350 was late: the next is still due at 3100; 5900 is so late the grid restarts there.
    EXPECT_EQ(times(), (std::vector<core::Millis>{100, 1100, 2350, 3100, 5900}));
    EXPECT_TRUE(same(f.trends.data().samples().back()[TrendSeries::EsmTemperature], 25.3));
    EXPECT_TRUE(std::isnan(f.trends.data().samples().back()[TrendSeries::PsuTemperature]))
        << "never answered";

    // With noComms set, the ticks at 6900 and 8000 store nothing; the first tick after the link
    // returns samples at once and starts from cleared readings.
    f.link.noComms = true;
    f.trends.tick(6900);
    f.trends.tick(8000);
    EXPECT_EQ(times().size(), 5U) << "nothing recorded without a link";
    f.link.noComms = false;
    f.trends.tick(8500);
    EXPECT_EQ(times().back(), 8500);
    EXPECT_TRUE(std::isnan(f.trends.data().samples().back()[TrendSeries::EsmTemperature]))
        << "a reading from before the loss is not carried over";
    f.respond(Command::GetAnalogueChannel, {3, 1, 254, 0});
    f.trends.tick(9500);
    EXPECT_TRUE(same(f.trends.data().samples().back()[TrendSeries::EsmTemperature], 25.4));
}

TEST(TrendData, KeepsTheLastHourAndRefusesTimeGoingBack) {
    TrendData data;
    TrendSample s;
    // Adds one sample a second from 0 to 3700000 ms, 3701 in all; only those within 3600000 ms of
    // the newest are kept, 100000 through 3700000 inclusive, which is 3601 samples.
    for (core::Millis t = 0; t <= 3'700'000; t += 1000) {
        s.time = t;
        data.add(s);
    }
    ASSERT_EQ(data.samples().size(), 3601U);
    EXPECT_EQ(data.samples().front().time, 100'000);
    EXPECT_EQ(data.samples().back().time, 3'700'000);
    // A time earlier than the newest sample is dropped, and the revision counter stays as it was.
    const auto revision = data.revision();
    s.time = 3'699'000;
    data.add(s);
    EXPECT_EQ(data.samples().back().time, 3'700'000);
    EXPECT_EQ(data.revision(), revision) << "nothing new to draw";
}

TEST(Trends, LimitsOnceTheStoredLimitsAreKnown) {
    TrendsFixture f;
    // Fills the first 13 limit values with 400, 410, up to 520 tenths; the ESM alarm comes from
    // index 2 and its warning from index 8, giving 42.0 and 48.0, and each following temperature
    // series moves both indexes on by one.
    for (std::size_t i = 0; i < 13; ++i) {
        f.values[i] = static_cast<std::int32_t>(400 + i * 10); // tenths of a degree
    }
    // Before limitsKnown turns true, limits are empty even though the table already holds values.
    EXPECT_FALSE(f.trends.limits(TrendSeries::EsmTemperature).alarm) << "not read yet";
    f.limitsKnown = true;
    struct Case {
        TrendSeries series;
        double alarm;
        double warning;
    };
    const Case cases[] = {
        {TrendSeries::EsmTemperature, 42.0, 48.0},
        {TrendSeries::PsuTemperature, 43.0, 49.0},
        {TrendSeries::AmbientTemperature, 44.0, 50.0},
        {TrendSeries::OsmTemperature, 45.0, 51.0},
        {TrendSeries::BackReflectionTemperature, 46.0, 52.0},
    };
    for (const Case& c : cases) {
        const auto l = f.trends.limits(c.series);
        ASSERT_TRUE(l.alarm && l.warning) << service::trendSeriesInfo(c.series).name;
        EXPECT_DOUBLE_EQ(*l.alarm, c.alarm) << service::trendSeriesInfo(c.series).name;
        EXPECT_DOUBLE_EQ(*l.warning, c.warning) << service::trendSeriesInfo(c.series).name;
    }
    // Series without stored limits return neither value.
    for (const TrendSeries s : {TrendSeries::BdoTemperature, TrendSeries::WaterTemperature,
                                TrendSeries::SetPower, TrendSeries::EsmHumidity}) {
        EXPECT_FALSE(f.trends.limits(s).alarm || f.trends.limits(s).warning);
    }
}

// Splits on CR LF and expects nothing after the last one, so a final line without CR LF, or with a
// bare LF, fails the check.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        out.push_back(text.substr(at, end - at));
    }
    EXPECT_EQ(at, text.size()) << "every line ends with CR LF";
    return out;
}

TEST(Trends, CsvHasAHeaderAndOneRowPerSampleWithPointDecimalsInAnyLocale) {
    // Switches to a locale whose decimal separator is a comma for the test's lifetime; points in
    // the output then show the CSV does not follow the locale.
    const test::CommaLocale comma;
    ASSERT_TRUE(comma.active()) << test::CommaLocale::kMissing;
    TrendsFixture f;
    // The injected wall clock fills the UTC column; the Seconds column counts from the first
    // sample, so ticks at 5000 and 6000 give 0.000 and 1.000.
    std::int64_t wall = 1'765'612'800'123; // 2025-12-13 08:00:00.123 UTC
    f.trends.wallClock = [&wall] { return wall; };
    f.respond(Command::GetAnalogueChannel, {3, 1, 253, 0});
    // 0x01F5 = 501 is set power 50.1, written with two decimals and repeated in the next row
    // because no new answer replaced it.
    f.respond(Command::GetPower, {0, 0xF5, 0x01});
    f.trends.tick(5000);
    wall += 1000;
    // 0xFFFF is out of range, so the ESM column in the second row is empty rather than a number.
    f.respond(Command::GetAnalogueChannel, {3, 1, 0xFF, 0xFF});
    f.trends.tick(6000);

    const auto rows = lines(f.trends.data().csv());
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].rfind("UTC time,Seconds,ESM temperature (\u00B0C),PSU temperature", 0), 0U)
        << rows[0];
    // Fourteen commas means fifteen columns per line.
    EXPECT_EQ(std::count(rows[0].begin(), rows[0].end(), ','), 14);
    EXPECT_EQ(rows[1], "2025-12-13T08:00:00.123Z,0.000,25.30,,,,,,,50.10,,,,,");
    EXPECT_EQ(rows[2], "2025-12-13T08:00:01.123Z,1.000,,,,,,,,50.10,,,,,") << "out of range: empty";
}

TEST(Trends, CsvExportReplacesTheFileWholeAndReportsFailure) {
    TrendsFixture f;
    // The folder name includes the process id so concurrent runs do not share files.
    const fs::path dir =
        fs::temp_directory_path() / ("flc-trends-csv-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Two ticks give the two samples the status text counts.
    f.trends.tick(0);
    f.trends.tick(1000);
    const fs::path file = dir / "trend.csv";
    {
        std::ofstream old(file);
        old << std::string(10000, 'x');
    }
    ASSERT_TRUE(f.trends.exportCsv(file.string()));
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text, f.trends.data().csv()) << "the old, longer content is gone";
    EXPECT_EQ(f.windows.trends["TrendsStatusPanel"].text, "2 samples saved to " + file.string());
    // The export writes through a .tmp name that must not be left behind.
    EXPECT_FALSE(fs::exists(dir / "trend.csv.tmp"));

    // A path inside a folder that does not exist makes the write fail; exportCsv returns false and
    // the status begins with the failure.
    const fs::path missing = dir / "no-such-folder" / "trend.csv";
    EXPECT_FALSE(f.trends.exportCsv(missing.string()));
    EXPECT_EQ(
        f.windows.trends["TrendsStatusPanel"].text.rfind("Could not write " + missing.string(), 0),
        0U)
        << f.windows.trends["TrendsStatusPanel"].text;
    fs::remove_all(dir);
}

TEST(Trends, SystemInfoOpensTheWindowAndCloseHidesIt) {
    TrendsFixture f;
    f.trends.showClicked();
    EXPECT_TRUE(f.windows.trends.visible);
    EXPECT_EQ(f.windows.trends.caption, "Trends");
    f.trends.closeClicked();
    EXPECT_FALSE(f.windows.trends.visible);
}

} // namespace
} // namespace flc::service
