/*
 * Assembles a diagnostic bundle as a tar archive under the kFolder prefix. Each input is either
 * added as a member or noted as left out, with the reason, in contents.txt, which is added last.
 * The archive is written to path plus ".tmp" and then renamed onto path; on any failure the result
 * carries the error text. The static helpers build the identity, version and outcome texts the
 * caller passes in or shows.
 */
#include "service/DiagnosticBundle.h"

#include "core/Text.h"
#include "service/TarWriter.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace flc::service {

namespace {
/// At most this much of a file is taken: a bundle stays small enough to mail.
constexpr std::uintmax_t kMaxFileBytes = 16U * 1024U * 1024U;

// The size is taken first so that the read can be capped; an error message goes into why and the
// result is empty.
std::optional<std::string> readFile(const std::filesystem::path& path, std::string& why) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        why = ec.message();
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    // A 20 MiB file yields its first 16 MiB.
    std::string data(static_cast<std::size_t>(std::min(size, kMaxFileBytes)), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    // gcount trims the buffer when fewer bytes arrived than the size promised.
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}
} // namespace

std::string DiagnosticBundle::identityText(const laser::VersionInfo& v,
                                           const laser::OptionFlags& o) {
    // Firmware 0 counts as no answer from the laser; the empty text makes write list identity.txt
    // as left out.
    if (v.firmwareVersion == 0) {
        return {};
    }
    return core::format(
        "Model: %s\nProduct number: %s\nSerial number: %s\nModel text: %s\n"
        "Rated power: %u W\nCooling: %s\nVariant: %s\nRIC fitted: %s\n"
        "Options: XPR %s, PSE %s, CAN %s, IPM %s, Ethernet %s\n",
        v.modelString.c_str(), v.productNumber.c_str(), v.serialNumber.c_str(),
        v.versionString.c_str(), unsigned{v.ratedPower}, v.waterCooled ? "water" : "air",
        v.variantRS    ? "RS"
        : v.variantMsq ? "Msq"
                       : "standard",
        v.ricFitted ? "yes" : "no", o.xprOption ? "yes" : "no", o.pseOption ? "yes" : "no",
        o.canOption ? "yes" : "no", o.ipmOption ? "yes" : "no", o.enetOption ? "yes" : "no");
}

std::string DiagnosticBundle::versionsText(const std::string& program,
                                           const laser::VersionInfo& v) {
    std::string text = "Program: " + program + "\n";
    if (v.firmwareVersion != 0) {
        text += core::format("Laser firmware: %u\nAD firmware: %u\n", v.firmwareVersion,
                             v.adFirmwareVersion);
    } else {
        text += "Laser firmware: not known (no answer from the laser)\n";
    }
    return text;
}

std::string DiagnosticBundle::outcomeText(const std::string& path, const BundleResult& result) {
    return result.status == BundleResult::Status::Written
               ? "Bundle written: " + path
               : "Bundle NOT written: " + path + ": " + result.detail;
}

BundleResult DiagnosticBundle::write(const std::string& path, const BundleInputs& in,
                                     std::int64_t unixTime) {
    BundleResult result;
    TarWriter tar(unixTime);
    std::string contents = "Diagnostic bundle of Fibre Laser Control\n\n";
    // Each added file goes into the archive and the result list, and gets a contents line with its
    // name padded to 26 columns.
    const auto add = [&](const std::string& name, const std::string& data) {
        tar.add(kFolder + name, data);
        result.files.push_back(kFolder + name);
        contents += core::format("%-26s %zu bytes\n", name.c_str(), data.size());
    };
    const auto leftOut = [&](const std::string& name, const std::string& why) {
        contents += core::format("%-26s left out: %s\n", name.c_str(), why.c_str());
    };
    const auto addText = [&](const std::string& name, const std::string& text,
                             const char* whyMissing) {
        if (text.empty()) {
            leftOut(name, whyMissing);
        } else {
            add(name, text);
        }
    };

    // Shared by both reads; each failing read overwrites it.
    std::string why;
    if (const auto settings = readFile(in.settingsFile, why)) {
        add(in.settingsFile.filename().string(), *settings);
    } else {
        leftOut(in.settingsFile.filename().string(), in.settingsFile.string() + ": " + why);
    }
    addText("identity.txt", in.identity, "the laser did not answer");
    addText("versions.txt", in.versions, "not given");
    addText("trace.txt", in.trace, "no exchange was traced");
    // A reason given by the caller replaces the default "not downloaded" one.
    addText("event-log.csv", in.eventLogCsv,
            in.eventLogLeftOut.empty() ? "the event log was not downloaded"
                                       : in.eventLogLeftOut.c_str());
    std::string events;
    // Each link event becomes one line; with no events the text stays empty and the file is left
    // out.
    for (const auto& line : in.linkEvents) {
        events += line + "\n";
    }
    addText("link-events.txt", events, "no link events");
    if (in.loggerFile) {
        if (const auto logger = readFile(*in.loggerFile, why)) {
            add("logger/" + in.loggerFile->filename().string(), *logger);
        } else {
            leftOut("logger/" + in.loggerFile->filename().string(),
                    in.loggerFile->string() + ": " + why);
        }
    } else {
        leftOut("logger/", "the event logger has no file open");
    }
    // Added after every other member so it can list them all; it does not list itself.
    tar.add(std::string(kFolder) + "contents.txt", contents);
    result.files.push_back(std::string(kFolder) + "contents.txt");

    const std::vector<std::uint8_t> archive = tar.finish();
    // Writing beside the target and renaming keeps an existing bundle at path intact if the write
    // fails.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            result.status = BundleResult::Status::CannotWrite;
            result.detail = std::strerror(errno);
            return result;
        }
        out.write(reinterpret_cast<const char*>(archive.data()),
                  static_cast<std::streamsize>(archive.size()));
        // Flushing before the check surfaces buffered write errors while the temporary file can
        // still be removed.
        out.flush();
        if (!out) {
            result.status = BundleResult::Status::CannotWrite;
            result.detail = std::strerror(errno);
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return result;
        }
    }
    std::error_code ec;
    // An existing non-directory file at path is replaced by the rename.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        result.status = BundleResult::Status::CannotWrite;
        result.detail = ec.message();
        // The detail already holds the rename's error, so reusing ec here does not lose it.
        std::filesystem::remove(temporary, ec);
    }
    return result;
}

} // namespace flc::service
