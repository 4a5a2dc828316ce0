// flc's command line of any content: the input split at NUL bytes into arguments.
#include "cli/Job.h"
#include "cli/Options.h"
#include "cli/StandardJobs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using flc::cli::Options;
    static const flc::cli::JobRegistry jobs = flc::cli::standardJobs();
    std::vector<std::string> argv(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            argv.emplace_back();
        } else {
            argv.back().push_back(static_cast<char>(data[i]));
        }
    }
    for (const std::string& a : argv) {
        if (const auto level = flc::cli::parseLevel(a); level && (*level < 0 || *level > 3)) {
            __builtin_trap();
        }
        if (!jobs.jobHelp(a).empty() != (jobs.find(a) != nullptr)) {
            __builtin_trap(); // help for exactly the jobs there are
        }
    }
    std::string error;
    const Options o = Options::parse(argv, jobs, error);
    if (error.empty() && !o.help) {
        // A command line taken to run (not to print help) is one the jobs can run.
        if (jobs.find(o.job) == nullptr ||
            (o.loginLevel && (*o.loginLevel < 0 || *o.loginLevel > 3)) ||
            (o.count && *o.count <= 0)) {
            __builtin_trap();
        }
    }
    return 0;
}
