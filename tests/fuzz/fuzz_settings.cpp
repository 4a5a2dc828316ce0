// A settings file of any size or content.
#include "state/SettingsBlock.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    flc::state::SettingsBlock block;
    const auto result = block.loadBytes({data, size});
    if (result == flc::state::SettingsBlock::LoadResult::Loaded && block.isCorrupt()) {
        __builtin_trap(); // a block accepted as valid must pass validation
    }
    if (block.isCorrupt()) {
        __builtin_trap(); // defaults must always repair the validated fields
    }
    // Every text field must stay inside its area whatever the bytes are.
    using S = flc::state::SettingsBlock;
    const std::pair<std::size_t, std::size_t> texts[] = {{S::MemoryLoadFileName, 300},
                                                         {S::MemorySaveFileName, 300},
                                                         {S::LoggingFolder, 303},
                                                         {S::NetworkCardName, 308},
                                                         {S::FirmwareFilePath, 500}};
    for (const auto& [offset, area] : texts) {
        if (block.text(offset, area).size() > area) {
            __builtin_trap();
        }
    }
    return 0;
}
