/*
 * Holds the program's settings as a fixed-size byte block and loads it from a file in a chosen
 * folder. It also writes the block back durably. Accessors read and write little-endian integers
 * and zero-terminated text at fixed offsets; a field that would run past the block reads as zero
 * or empty and is not written. load remembers the folder and copies up to one block, replacing
 * fields with defaults when the file is missing or fails isCorrupt. save refuses until load,
 * loadBytes or applyDefaults has run. It tries a temporary file renamed over the old one and falls
 * back to overwriting in place only when the folder refuses new files; injectFault can fail any
 * save step with a chosen errno value.
 */
#include "state/SettingsBlock.h"

#include "core/Baud.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace flc::state {

namespace {
// Accessors silently ignore fields that would not fit: offsets are program constants.
bool fits(std::size_t offset, std::size_t width) {
    // Testing offset first keeps kSize - offset from wrapping. At offset kSize, width 0 passes and
    // width 1 fails.
    return offset <= SettingsBlock::kSize && width <= SettingsBlock::kSize - offset;
}
} // namespace

std::uint32_t SettingsBlock::u32(std::size_t offset) const {
    if (!fits(offset, 4)) {
        return 0;
    }
    // Lowest byte first: bytes 0x10 0x20 0x30 0x40 read as 0x40302010.
    return static_cast<std::uint32_t>(bytes_[offset]) |
           (static_cast<std::uint32_t>(bytes_[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes_[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes_[offset + 3]) << 24);
}

std::int32_t SettingsBlock::i32(std::size_t offset) const {
    // Same bit pattern, so stored bytes FF FF FF FF read as -1.
    return static_cast<std::int32_t>(u32(offset));
}

std::uint16_t SettingsBlock::u16(std::size_t offset) const {
    if (!fits(offset, 2)) {
        return 0;
    }
    // The bytes are promoted to int before the shift, so the high byte is not lost.
    return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
}

std::uint8_t SettingsBlock::u8(std::size_t offset) const {
    return fits(offset, 1) ? bytes_[offset] : 0;
}

void SettingsBlock::setU32(std::size_t offset, std::uint32_t v) {
    if (!fits(offset, 4)) {
        return;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        // Byte i gets bits 8*i to 8*i+7, the order u32 reads back.
        bytes_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

void SettingsBlock::setI32(std::size_t offset, std::int32_t v) {
    setU32(offset, static_cast<std::uint32_t>(v));
}

void SettingsBlock::setU16(std::size_t offset, std::uint16_t v) {
    if (!fits(offset, 2)) {
        return;
    }
    bytes_[offset] = static_cast<std::uint8_t>(v);
    bytes_[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

void SettingsBlock::setU8(std::size_t offset, std::uint8_t v) {
    if (fits(offset, 1)) {
        bytes_[offset] = v;
    }
}

std::string SettingsBlock::text(std::size_t offset, std::size_t area) const {
    if (!fits(offset, area)) {
        return {};
    }
    const auto* begin = bytes_.data() + offset;
    // Text ends at the first zero byte, or at the end of the area when there is none, so a full
    // area gives area characters.
    const auto* end = std::find(begin, begin + area, std::uint8_t{0});
    return std::string(begin, end);
}

void SettingsBlock::setText(std::size_t offset, std::size_t area, std::string_view v) {
    // An area of 0 would make area - 1 wrap below.
    if (!fits(offset, area) || area == 0) {
        return;
    }
    // At least one zero byte stays at the end so text() finds the end. With area 8, "ABCDEFGHIJ"
    // is stored as "ABCDEFG".
    const std::size_t n = std::min(v.size(), area - 1);
    // Zeroing the whole area first removes the tail of a longer earlier value.
    std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), area, std::uint8_t{0});
    std::copy_n(v.begin(), n, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void SettingsBlock::applyDefaults() {
    // Both preset rows get the same five values.
    static constexpr std::uint16_t kPresets[kPresetCount] = {200, 300, 400, 500, 600};
    setI32(SerialPortNumber, 0);
    setI32(BaudIndex, 0);
    for (int i = 0; i < kPresetCount; ++i) {
        setU16(ReservedPresets + 2 * static_cast<std::size_t>(i), kPresets[i]);
        setU16(PowerPresets + 2 * static_cast<std::size_t>(i), kPresets[i]);
    }
    setI32(EngGetSettingIndex, 0);
    setI32(EngSetSettingIndex, 0);
    setU16(PowerSetpoint, 500);
    setU8(UsbBoxOutputBits, 0);
    // Lets save write the block even though no file was read.
    holdsContent_ = true;
}

bool SettingsBlock::isCorrupt() const {
    // Only the baud index and the power presets are checked; a baud index at or past the size of
    // core::kBauds, or any preset above kMaxPreset, marks the block corrupt.
    if (i32(BaudIndex) >= static_cast<std::int32_t>(core::kBauds.size())) {
        return true;
    }
    for (int i = 0; i < kPresetCount; ++i) {
        if (u16(PowerPresets + 2 * static_cast<std::size_t>(i)) > kMaxPreset) {
            return true;
        }
    }
    return false;
}

SettingsBlock::LoadResult SettingsBlock::loadBytes(std::span<const std::uint8_t> data) {
    // Shorter input overwrites only its first n bytes; the rest keep what the block held before
    // the call.
    const std::size_t n = std::min(data.size(), kSize);
    std::copy_n(data.begin(), n, bytes_.begin());
    holdsContent_ = true;
    if (isCorrupt()) {
        // applyDefaults sets only its named fields, so the other loaded bytes stay as read.
        applyDefaults();
        return LoadResult::Corrupt;
    }
    return LoadResult::Loaded;
}

SettingsBlock::LoadResult SettingsBlock::load(const std::filesystem::path& dir) {
    // Stored before the file is opened, so save writes to this folder even when the file was
    // missing.
    dir_ = dir;
    std::ifstream in(dir / kFileName, std::ios::binary);
    if (!in) {
        applyDefaults();
        return LoadResult::DefaultsApplied;
    }
    // Read at most one block; anything beyond it is ignored and dropped at the next save.
    std::vector<std::uint8_t> data(kSize);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(kSize));
    // gcount is the number of bytes actually read: an empty file gives empty data and loadBytes
    // copies nothing.
    data.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return loadBytes(data);
}

namespace {

using Step = SettingsBlock::SaveStep;

/// Where a save stopped: the step and its errno value (0: it went through).
struct Failure {
    // error 0 means the save went through, whatever the step.
    Step step = Step::CreateTemp;
    int error = 0;
};

/// Runs one system call (which returns -1 and sets errno on failure) unless the seam fails
/// the step first. Returns 0 or the errno value.
template <typename Call> int attempt(const std::function<int(Step)>& inject, Step step, Call call) {
    // An injected failure skips the system call entirely.
    if (inject) {
        if (const int e = inject(step); e != 0) {
            return e;
        }
    }
    int r = 0;
    // Calls interrupted by a signal are repeated; errno is read straight after the last failing
    // call.
    do {
        r = static_cast<int>(call());
    } while (r < 0 && errno == EINTR);
    return r < 0 ? errno : 0;
}

/// Closes in any case (a close is never retried); a close error reports a write that failed.
int closeFile(const std::function<int(Step)>& inject, Step step, int fd) {
    // The real close always runs before the seam is asked, so the descriptor is released even when
    // the step is made to fail.
    const int r = ::close(fd);
    const int e = r < 0 ? errno : 0;
    const int injected = inject ? inject(step) : 0;
    return injected != 0 ? injected : e;
}

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Partial writes advance done. A zero-byte write becomes EIO so the loop cannot spin
        // forever.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

/// Temporary file, fsync, rename, fsync of the folder: after a power cut the folder names
/// either the old file or the complete new one.
Failure replaceThroughTemp(std::span<const std::uint8_t> bytes, const std::filesystem::path& target,
                           const std::function<int(Step)>& inject) {
    auto temp = target;
    temp += ".tmp";
    int fd = -1;
    // fd is set inside the lambda so the later steps can use it; open returns -1 on failure.
    if (const int e = attempt(inject, Step::CreateTemp, [&] {
            return fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        })) {
        return {Step::CreateTemp, e};
    }
    // The new file keeps the old one's permissions, as an in-place write would.
    struct stat old {};
    // Without an old file, the mode stays 0644 less the umask.
    if (::stat(target.c_str(), &old) == 0) {
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    Failure failure;
    if (const int e = attempt(inject, Step::WriteTemp, [&] { return writeAll(fd, bytes); })) {
        failure = {Step::WriteTemp, e};
    } else if (const int s = attempt(inject, Step::SyncTemp, [&] { return ::fsync(fd); })) {
        failure = {Step::SyncTemp, s};
    }
    // Close runs even after a failed write or sync; the earlier failure is kept over a close
    // error.
    if (const int e = closeFile(inject, Step::CloseTemp, fd); e != 0 && failure.error == 0) {
        failure = {Step::CloseTemp, e};
    }
    if (failure.error == 0) {
        if (const int e = attempt(inject, Step::Rename,
                                  [&] { return ::rename(temp.c_str(), target.c_str()); })) {
            failure = {Step::Rename, e};
        }
    }
    // Any failure up to and including the rename removes the temporary file, leaving the old file
    // untouched.
    if (failure.error != 0) {
        ::unlink(temp.c_str());
        return failure;
    }
    // A bare file name has its current folder flushed.
    const auto folder = target.has_parent_path() ? target.parent_path() : ".";
    int dirFd = -1;
    if (const int e = attempt(inject, Step::SyncFolder, [&] {
            dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // A failed open returns -1, so attempt reports the errno set by open.
            return dirFd < 0 ? -1 : ::fsync(dirFd);
        })) {
        failure = {Step::SyncFolder, e};
    }
    if (dirFd >= 0) {
        ::close(dirFd);
    }
    return failure;
}

/// Overwrites the existing file where it is: for a folder that refuses new files. The length
/// ends as that of a block, so a failure mixes old and new bytes at worst, never truncates.
Failure overwriteInPlace(std::span<const std::uint8_t> bytes, const std::filesystem::path& target,
                         const std::function<int(Step)>& inject) {
    int fd = -1;
    // Without O_CREAT this path only works when the file already exists.
    if (const int e = attempt(inject, Step::OpenInPlace,
                              [&] { return fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC); })) {
        return {Step::OpenInPlace, e};
    }
    Failure failure;
    if (const int e = attempt(inject, Step::WriteInPlace, [&] {
            // Truncating to kSize drops trailing bytes left by a longer old file.
            return writeAll(fd, bytes) == 0 ? ::ftruncate(fd, SettingsBlock::kSize) : -1;
        })) {
        failure = {Step::WriteInPlace, e};
    } else if (const int s = attempt(inject, Step::SyncInPlace, [&] { return ::fsync(fd); })) {
        failure = {Step::SyncInPlace, s};
    }
    if (const int e = closeFile(inject, Step::CloseInPlace, fd); e != 0 && failure.error == 0) {
        failure = {Step::CloseInPlace, e};
    }
    return failure;
}

const char* stepText(Step step) {
    switch (step) {
    case Step::CreateTemp:
        return "creating the temporary file";
    case Step::WriteTemp:
        return "writing the temporary file";
    case Step::SyncTemp:
        return "flushing the temporary file to disk";
    case Step::CloseTemp:
        return "closing the temporary file";
    case Step::Rename:
        return "replacing the old file";
    case Step::SyncFolder:
        return "flushing the folder to disk";
    case Step::OpenInPlace:
        return "opening the file to overwrite it";
    case Step::WriteInPlace:
        return "overwriting the file";
    case Step::SyncInPlace:
        return "flushing the file to disk";
    case Step::CloseInPlace:
        return "closing the file";
    }
    // Reached only for a value outside the listed steps.
    return "saving";
}

std::string describe(const Failure& f) {
    // The message names the step, then the system text for its errno value, e.g. "writing the
    // temporary file: No space left on device".
    return std::string(stepText(f.step)) + ": " + std::strerror(f.error);
}

} // namespace

SettingsBlock::SaveResult SettingsBlock::save() {
    // Cleared so the detail describes only this save.
    saveDetail_.clear();
    if (!holdsContent_) {
        saveDetail_ = "the settings were never loaded";
        return SaveResult::NotLoaded;
    }
    const auto target = dir_ / kFileName;
    const Failure viaTemp = replaceThroughTemp(bytes_, target, injectFault);
    if (viaTemp.error == 0) {
        return SaveResult::Saved;
    }
    // Still Saved, but the detail tells the caller the folder flush failed.
    if (viaTemp.step == Step::SyncFolder) {
        // The new file is in place; only its name may not survive a power cut.
        saveDetail_ = describe(viaTemp);
        return SaveResult::Saved;
    }
    // Only a permission error while creating the temporary file falls back. A full disk during the
    // write returns CannotWrite with the original file unchanged.
    const bool folderRefused =
        viaTemp.step == Step::CreateTemp && (viaTemp.error == EACCES || viaTemp.error == EPERM);
    if (!folderRefused) {
        saveDetail_ = describe(viaTemp);
        return SaveResult::CannotWrite;
    }
    const Failure inPlace = overwriteInPlace(bytes_, target, injectFault);
    if (inPlace.error == 0) {
        // Saved, with the reason the temporary file was refused kept in the detail.
        saveDetail_ = "written in place (" + describe(viaTemp) + ")";
        return SaveResult::Saved;
    }
    // Both reasons are kept, temporary-file attempt first.
    saveDetail_ = describe(viaTemp) + "; " + describe(inPlace);
    return SaveResult::CannotWrite;
}

} // namespace flc::state
