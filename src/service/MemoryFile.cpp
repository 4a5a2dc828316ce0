/*
 * Converts between a MemoryImage and its fixed-size file: 100 signed 32-bit values stored
 * little-endian from offset 0, a zero-terminated version text and a 32-bit checksum of the values.
 * decode checks the size, then the checksum, then the version terminator, and returns the first
 * failure as its status; load reads a file and hands it to decode. save writes to a temporary file
 * and renames it over the target.
 */
#include "service/MemoryFile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace flc::service {

namespace {

// Little-endian: 0x01020304 is written as 04 03 02 01, and getU32 reverses this.
void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

std::uint32_t getU32(std::span<const std::uint8_t> in, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
    }
    return v;
}

} // namespace

std::uint32_t MemoryFile::checksum(std::span<const std::int32_t, 100> values) {
    // Adds the values as unsigned, wrapping modulo 2^32, so -1 adds 0xFFFFFFFF.
    std::uint32_t sum = 0;
    for (const std::int32_t v : values) {
        sum += static_cast<std::uint32_t>(v);
    }
    return sum;
}

std::vector<std::uint8_t> MemoryFile::encode(const MemoryImage& image) {
    // The buffer starts all zero, so any bytes the image does not fill, such as those after a
    // short version, stay zero.
    std::vector<std::uint8_t> out(kSize, 0);
    for (std::size_t i = 0; i < image.values.size(); ++i) {
        putU32(out, 4 * i, static_cast<std::uint32_t>(image.values[i]));
    }
    // A longer version is cut to kMaxVersion bytes.
    const std::size_t n = std::min(image.version.size(), kMaxVersion);
    for (std::size_t i = 0; i < n; ++i) {
        out[kVersionOffset + i] = static_cast<std::uint8_t>(image.version[i]);
    }
    putU32(out, kChecksumOffset, checksum(image.values));
    return out;
}

MemoryFile::Decoded MemoryFile::decode(std::span<const std::uint8_t> bytes) {
    Decoded d;
    if (bytes.size() < kSize) {
        d.status = Status::TooShort;
        return d;
    }
    if (bytes.size() > kSize) {
        d.status = Status::TooLong;
        return d;
    }
    MemoryImage image;
    for (std::size_t i = 0; i < image.values.size(); ++i) {
        image.values[i] = static_cast<std::int32_t>(getU32(bytes, 4 * i));
    }
    // The checksum is tested before the version, so a file that fails both reports BadChecksum.
    if (checksum(image.values) != getU32(bytes, kChecksumOffset)) {
        d.status = Status::BadChecksum;
        return d;
    }
    const auto field = bytes.subspan(kVersionOffset, kVersionField);
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    // A version field with no zero byte in it is reported as Foreign.
    if (end == field.end()) {
        d.status = Status::Foreign;
        return d;
    }
    image.version.assign(field.begin(), end);
    d.image = std::move(image);
    return d;
}

MemoryFile::Decoded MemoryFile::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {Status::OpenFailed, {}};
    }
    // One byte more than kSize is requested, so a longer file yields kSize + 1 bytes and decode
    // reports TooLong without the rest being read.
    std::vector<std::uint8_t> bytes(kSize + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short file sets only eof and fail, not bad, so it reaches decode and comes back TooShort.
    if (in.bad()) {
        return {Status::OpenFailed, {}};
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return decode(bytes);
}

MemoryFile::Status MemoryFile::save(const std::string& path, const MemoryImage& image) {
    // Writing to path + ".tmp" and then renaming leaves the target as it was when the write fails.
    const std::string temp = path + ".tmp";
    const std::vector<std::uint8_t> bytes = encode(image);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            return Status::OpenFailed;
        }
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temp.c_str());
            return Status::WriteFailed;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return Status::WriteFailed;
    }
    return Status::Ok;
}

} // namespace flc::service
