#pragma once

#include "app/AppContext.h"
#include "core/Clock.h"
#include "link/ProtocolTrace.h"
#include "net/FirmwareDialogs.h"
#include "platform/posix/PosixNetworkCards.h"
#include "platform/posix/PosixSerialDevice.h"
#include "platform/posix/PosixTcpSocket.h"
#include "platform/posix/PosixUdpSockets.h"
#include "service/MemoryDialogs.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace flc::cli {

/// Which link a session opens: the one saved in the settings file, or one given on the
/// command line (which is used for this run only and never saved).
struct LinkChoice {
    enum class Kind { Saved, Ethernet, Serial };
    Kind kind = Kind::Saved;
    std::string address;
    std::uint16_t port = 58176;
    std::string device;
    std::int32_t baud = 115200;
};

struct SessionOptions {
    std::filesystem::path settingsDir;
    LinkChoice link;
    /// Empty: no trace file.
    std::string tracePath;
    /// Serial devices by COM number, for a saved serial or USB Box link; none when null.
    link::PortDirectory* ports = nullptr;
    core::Millis connectTimeout = 5000;
    /// Checked between loop passes; a set flag ends every wait early.
    const std::atomic<bool>* interrupted = nullptr;
};

/// The memory settings window's questions, answered by the job that runs it.
class JobMemoryDialogs final : public service::MemoryDialogs {
public:
    [[nodiscard]] std::optional<std::string> openFileName() override { return file; }
    [[nodiscard]] std::optional<std::string> saveFileName() override { return file; }
    [[nodiscard]] bool confirmWrite(const std::vector<std::string>& changes) override {
        return confirm && confirm(changes);
    }
    std::optional<std::string> file;
    std::function<bool(const std::vector<std::string>&)> confirm;
};

/// The flashing window's file choice, answered by the flash job.
class JobFirmwareDialogs final : public net::FirmwareDialogs {
public:
    [[nodiscard]] std::optional<std::string> chooseWrappedFile(std::string_view) override {
        return file;
    }
    std::optional<std::string> file;
};

/// One request the job placed and the answer the laser gave to it.
struct Exchange {
    std::vector<std::uint8_t> request;
    std::vector<std::uint8_t> response;
    /// The answer's payload (after the code byte), empty for an ErrorReport.
    [[nodiscard]] std::span<const std::uint8_t> payload() const;
    [[nodiscard]] bool errorReport() const { return response.size() > 2 && response[2] == 0; }
};

/// The program's core without windows: the same application context as the desktop program,
/// driven by a poll() loop on plain POSIX descriptors and a 16 ms tick. One thread.
class Session {
public:
    enum class OpenResult { Ready, NoLink, BadChoice, TraceFailed, Interrupted };

    explicit Session(SessionOptions options);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    /// What is wrong with the link the command line gives, or nothing; open() refuses it.
    [[nodiscard]] std::string linkChoiceProblem() const;

    /// Starts the core, opens the link and waits until the laser has answered its initial reads
    /// and the automatic memory read is over. `why` says in plain words what failed.
    [[nodiscard]] OpenResult open(std::string& why);

    /// Runs the loop until `done` holds (true) or the time runs out or an interrupt (false).
    bool runUntil(const std::function<bool()>& done, core::Millis timeoutMs);
    /// Runs the loop until `done` holds (true), or until the link fails the job, `capMs` passes
    /// or an interrupt (false). The link fails the job when a request goes unanswered past its
    /// allowance and one reconnection attempt has followed: the link coming back ends the wait
    /// at once (what was outstanding was lost with it), and so does an attempt that goes
    /// unanswered or cannot start. linkReport() then says what happened.
    bool await(const std::function<bool()>& done, core::Millis capMs);
    /// After a job's own chain stopped because the link dropped: runs the one reconnection
    /// attempt to its end, so that linkReport() can say whether the link came back.
    void settle();
    /// What the link did during the last await, in plain words, led by what went unanswered:
    /// "within 1.1 s; the link timed out, reconnected and the laser answers again".
    [[nodiscard]] std::string linkReport() const;
    /// The longest one reconnection attempt takes: a paced connect or serial re-probe, then the
    /// status request that shows the laser answering.
    [[nodiscard]] core::Millis reconnectAllowance() const;
    void runFor(core::Millis ms);
    [[nodiscard]] core::Millis now() const;
    [[nodiscard]] bool interrupted() const;

    /// Places a request through `request` and waits for its answer: the first request frame
    /// of `code` that `match` accepts, then the next response of that code or an error
    /// report. A request that another one replaced in the slot before it went out is placed
    /// again. Nothing (see linkReport()) when the link fails it as await() says, or when it
    /// has not gone out within its allowance and one reconnection attempt.
    [[nodiscard]] std::optional<Exchange>
    exchange(std::uint8_t code, const std::function<void()>& request,
             const std::function<bool(std::span<const std::uint8_t>)>& match = {});

    /// Called for every frame after the trace has it; one watcher at a time.
    std::function<void(link::FrameDirection, std::span<const std::uint8_t>, core::Millis)>
        frameWatcher;

    /// Error-window texts since `mark` (see errorMark()).
    [[nodiscard]] std::size_t errorMark() const { return errors_.size(); }
    [[nodiscard]] std::vector<std::string> errorsSince(std::size_t mark) const;
    /// Every link event of the run, as the desktop program writes them to standard error.
    [[nodiscard]] const std::vector<std::string>& events() const { return events_; }
    /// The last frames of the run, as trace lines (for the diagnostic bundle).
    [[nodiscard]] std::string recentTrace() const;
    [[nodiscard]] std::string linkDescription() const;
    /// The laser's link, when the running desktop program holds it and lends it on its local
    /// socket: flc works through that link, at the program's access level ("Ethernet
    /// 192.168.1.20:58176"); empty when flc connects directly.
    [[nodiscard]] const std::string& throughProgram() const { return throughProgram_; }
    /// The line that tells the user so, once the link is ready; empty when direct.
    [[nodiscard]] std::string throughProgramNote() const;

    app::AppContext& ctx() { return *ctx_; }
    /// Where the settings file is read from.
    [[nodiscard]] const std::filesystem::path& settingsFolder() const {
        return options_.settingsDir;
    }
    JobMemoryDialogs dialogs;
    JobFirmwareDialogs firmwareDialogs;

private:
    /// A request on the wire as the link watch saw it go out.
    struct SentRequest {
        std::uint8_t code = 0;
        core::Millis at = 0;
        core::Millis allowance = 0;
        bool answered = false;
    };
    /// What the link did since the current await began.
    struct LinkWatch {
        core::Millis startedAt = 0;
        std::size_t eventMark = 0;
        std::uint32_t connectAttempts = 0;
        /// Outstanding when the link dropped: the request the drop took.
        std::optional<SentRequest> lost;
        std::optional<core::Millis> droppedAt;
        /// The first request on the open link after the drop, and when its allowance ends.
        std::optional<core::Millis> attemptEnds;
        /// The socket's count of failed connects when the wait began: a reconnection the
        /// laser's address refused ends the wait, since another attempt would fare no better.
        std::uint32_t connectFailures = 0;
        bool refused = false;
        bool back = false;
        bool capped = false;
        bool notSent = false;
    };

    void onFrame(link::FrameDirection direction, std::span<const std::uint8_t> frame,
                 core::Millis now);
    void observeLink(core::Millis now);
    [[nodiscard]] bool linkFailed(core::Millis now) const;
    [[nodiscard]] std::vector<std::string> transportEventsSince(std::size_t mark) const;
    void pass(core::Millis maxWaitMs);
    [[nodiscard]] bool ready() const;
    void applyLinkChoice(core::Millis now);
    /// Looks for the running program's shared link to the laser asked for.
    void findProgramShare();
    [[nodiscard]] std::string lastTransportEvent() const;
    /// How the socket's last connect failed: "was refused", "failed (No route to host)".
    [[nodiscard]] std::string connectFailure() const;
    /// What the link did before the laser's first answer, for an open that timed out.
    [[nodiscard]] std::string silenceReport() const;

    SessionOptions options_;
    std::chrono::steady_clock::time_point epoch_;
    platform::PosixTcpSocket tcp_;
    platform::PosixSerialDevice serial_;
    std::unique_ptr<link::PortDirectory> singleDevice_;
    /// Used by the network worker threads: outlive the context that stops them.
    platform::PosixUdpSockets udp_;
    platform::PosixNetworkCards cards_;
    std::unique_ptr<app::AppContext> ctx_;
    link::TraceRecorder trace_;
    std::vector<std::string> events_;
    std::vector<std::string> errors_;
    core::Millis nextTick_ = 0;
    std::uint32_t statusAfterInitialReads_ = 0;
    std::optional<SentRequest> lastRequest_;
    /// The last request another one followed before its answer came.
    std::optional<SentRequest> abandoned_;
    core::Millis lastResponseAt_ = -1;
    // Before the first answer: whether the link opened at all, and what came instead.
    bool linkOpened_ = false;
    bool bytesSeen_ = false;
    std::string receiveError_;
    LinkWatch watch_;
    std::string throughProgram_;
};

} // namespace flc::cli
