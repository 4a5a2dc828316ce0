// The event logger with the real engine and TCP link to the simulator: a supervisor picks a
// folder and starts logging; an alarm reaches the month's file for this laser; a lost link closes
// the file and the returning link continues it without repeating what it holds.
#include "TcpFixture.h"
#include "logging/LogLines.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace flc {
namespace {

using test::TcpE2E;
namespace fs = std::filesystem;
using State = logging::EventLogger::State;

std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::vector<std::string> out;
    std::string line;
    for (std::istringstream text(s.str()); std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Without the time stamp and " = ".
        out.push_back(line.size() >= 14 ? line.substr(14) : line);
    }
    return out;
}

std::size_t count(const std::vector<std::string>& lines, const std::string& wanted) {
    std::size_t n = 0;
    for (const auto& l : lines) {
        n += l == wanted ? 1 : 0;
    }
    return n;
}

TEST_F(TcpE2E, LogsAlarmsToTheMonthsFileAndContinuesItAfterALinkLoss) {
    ASSERT_TRUE(pollsFlowFrom(0));
    const fs::path logs = dir / "logs";
    fs::create_directories(logs);
    auto& logger = ctx->logger;
    // No folder chosen yet: the options window offers the tree.
    ASSERT_TRUE(waitFor([&] { return logger.state() == State::SelectFolder; }));
    logger.folderChosen(logs.string());
    logger.folderButtonClicked();
    logger.enableClicked(true);
    ASSERT_EQ(logger.state(), State::Active);
    const std::string model = ctx->laser.version.modelString;
    ASSERT_FALSE(model.empty());
    const fs::path file = logger.filePath();
    EXPECT_EQ(file.parent_path(), logs);
    EXPECT_EQ(file.filename().string().rfind(model.substr(0, 24) + " ", 0), 0U) << file;

    ASSERT_EQ(control("alarm 8 on").substr(0, 2), "ok");
    const std::string alarm = "Alarm, ON 24v Internal Supply";
    ASSERT_TRUE(waitFor([&] { return count(fileLines(file), alarm) == 1; }));

    ASSERT_EQ(control("fault drop 3").substr(0, 2), "ok");
    ASSERT_TRUE(waitFor([&] { return logger.state() == State::Waiting; }));
    EXPECT_EQ(fileLines(file).back(), "File, Closed - Laser Shut down");
    ASSERT_TRUE(waitFor([&] { return logger.state() == State::Active; }));
    ASSERT_TRUE(pollsFlowFrom(valid()));
    const auto lines = fileLines(file);
    EXPECT_EQ(lines.back(), "File, Opened") << "the alarm is still on, as the file says";
    EXPECT_EQ(count(lines, alarm), 1U);

    // An alarm stays latched in the laser until it is cleared.
    ASSERT_EQ(control("alarm 8 off").substr(0, 2), "ok");
    ctx->laser.clearAlarmsClicked();
    ASSERT_TRUE(waitFor([&] {
        return count(fileLines(file), "Alarm, OFF 24v Internal Supply") == 1;
    })) << fileLines(file).back();
    ctx->closeRoutine();
    EXPECT_EQ(fileLines(file).back(), "File, Closed - GUI Closed");
}

} // namespace
} // namespace flc
