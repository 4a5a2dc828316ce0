/*
 * Tests the outputs of StatusReport. watchLine and watchJson leave the temperatures out, so a
 * drifting reading does not change a watched line. json and text carry the temperatures: json as
 * numbers, with NaN written as null, and text with each reading's own text. The degree strings are
 * split after the hex escape because C is a hex digit and would otherwise be read as part of the
 * escape.
 */
#include "cli/StatusReport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace flc::cli {
namespace {

TEST(StatusReport, WatchLineLeavesOutTheDriftingTemperatures) {
    StatusReport r;
    r.state = "IDLE";
    r.keySwitch = true;
    r.setpointPercent = 45.5;
    r.alarms = {"PSU Failure", "Output Power Fail"};
    r.temperatures = {{"psu",
                       "35.0\xC2\xB0"
                       "C",
                       35.0}};
    EXPECT_EQ(r.watchLine(), "state=IDLE key=on emission=off pilot=off plc=off setpoint=45.5% "
                             "alarms=PSU Failure; Output Power Fail warnings=none");
    StatusReport warmer = r;
    warmer.temperatures = {{"psu",
                            "36.0\xC2\xB0"
                            "C",
                            36.0}};
    EXPECT_EQ(warmer.watchLine(), r.watchLine());
    EXPECT_EQ(warmer.watchJson(), r.watchJson());
    EXPECT_NE(warmer.json(), r.json());
}

TEST(StatusReport, JsonGivesTemperaturesAsNumbersAndTheTextKeepsTheReadings) {
    StatusReport r;
    r.temperatures = {{"psu",
                       "35.2\xC2\xB0"
                       "C",
                       35.2},
                      {"esm", "OR", NAN},
                      {"water",
                       "-1.5\xC2\xB0"
                       "C",
                       -1.5}};
    EXPECT_NE(r.json().find(R"("temperatures":{"psu":35.2,"esm":null,"water":-1.5})"),
              std::string::npos)
        << r.json();
    EXPECT_NE(r.text().find("Temperature:  psu              35.2\xC2\xB0"
                            "C\n"
                            "Temperature:  esm              OR\n"),
              std::string::npos)
        << r.text();
}

} // namespace
} // namespace flc::cli
