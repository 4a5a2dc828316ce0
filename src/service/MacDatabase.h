#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace flc::service {

/// What the factory database is asked for one laser.
struct MacQuery {
    std::int32_t woNumber = 0;
    std::string pcb; ///< the control PCB number as shown
};

/// One row of "sp_MAC_allocation_insert", or why there is none.
struct MacReply {
    bool ok = false;
    std::int32_t macNumber = 0; ///< 24-bit, the last three bytes of the address
    std::int32_t errorStatus = 0;
    std::string partNo; ///< cut at its first space
    std::string error;  ///< the database layer's reason when !ok
};

/// The factory database: ODBC data source "Vor_uvoz". A call may block in the driver, so it
/// runs away from the caller; the caller collects the reply on its own thread with poll().
class MacDatabase {
public:
    static constexpr const char* kDataSource = "Vor_uvoz";
    static constexpr const char* kProcedure = "sp_MAC_allocation_insert";
    static constexpr const char* kProductType = "Q7";
    static constexpr int kConnectTimeoutSeconds = 5;
    static constexpr int kCommandTimeoutSeconds = 3;

    virtual ~MacDatabase() = default;
    /// Starts one call; a reply still due from an earlier call is dropped.
    virtual void start(const MacQuery& query) = 0;
    /// The reply, once, when the call has ended.
    [[nodiscard]] virtual std::optional<MacReply> poll() = 0;
};

/// A program built without database access: every call fails at once.
class NoMacDatabase final : public MacDatabase {
public:
    void start(const MacQuery&) override { due_ = true; }
    std::optional<MacReply> poll() override {
        if (!due_) {
            return std::nullopt;
        }
        due_ = false;
        MacReply reply;
        reply.error = "no database access in this build";
        return reply;
    }

private:
    bool due_ = false;
};

} // namespace flc::service
