// One event-log answer of any size or content, through the decoder and every text it feeds.
#include "service/LogRecordDecoder.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using flc::service::LogRecordDecoder;
    const auto answer = LogRecordDecoder::decode({data, size});
    if (answer.has_value() != (size >= LogRecordDecoder::kPayloadSize)) {
        __builtin_trap(); // exactly the payloads long enough for a record are accepted
    }
    if (!answer) {
        return 0;
    }
    const auto& e = answer->entry;
    const std::string texts[] = {LogRecordDecoder::reasonText(e.reason),
                                 LogRecordDecoder::stateText(e.state),
                                 LogRecordDecoder::infoText(e), LogRecordDecoder::hms(e.emitTime),
                                 LogRecordDecoder::textLine(*answer, e.onTime)};
    for (const auto& t : texts) {
        if (t.size() > 200) {
            __builtin_trap(); // every text fits a grid cell and a memo line
        }
    }
    return 0;
}
