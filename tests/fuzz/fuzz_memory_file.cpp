// A memory settings file of any size or content.
#include "service/MemoryFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using flc::service::MemoryFile;
    const auto decoded = MemoryFile::decode({data, size});
    if (decoded.status == MemoryFile::Status::Ok) {
        // Anything accepted must survive a round trip unchanged.
        if (decoded.image.version.size() > MemoryFile::kMaxVersion) {
            __builtin_trap();
        }
        const auto again = MemoryFile::decode(MemoryFile::encode(decoded.image));
        if (again.status != MemoryFile::Status::Ok || !(again.image == decoded.image)) {
            __builtin_trap();
        }
    }
    return 0;
}
