/*
 * Appends records, evicting the oldest once kCapacity are held.
 */
#include "EventLog.h"

namespace q7sim {

void EventLog::add(const LogRecord& record) {
    if (records_.size() == kCapacity) {
        records_.pop_front();
    }
    records_.push_back(record);
}

} // namespace q7sim
