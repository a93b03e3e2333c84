#pragma once

// A fake adb (or xcrun) on disk for end-to-end tests: a shell script that appends its argument
// vector, one tab-separated line per call, to a record file, copies pushed single files aside, and
// answers from scenario files named after its arguments.

#include "talvo_core/tests/tools/temp_folder.h"

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace talvo_core::testing {

class FakeTool {
public:
    /// Writes the script at `folder`/`relative` (made executable). The scenario folder holds, for a
    /// call whose arguments joined by "_" are K, an optional file "K.out" (printed) and "K.rc" (exit code).
    FakeTool(const TempFolder& folder, const std::string& relative)
        : record_(folder / "record.txt"), scenario_(folder.mkdir("scenario")), pushed_(folder.mkdir("pushed")) {
        path_ = folder.write(relative, "#!/bin/sh\n"
                                       "printf '%s\\t' \"$@\" >> '" +
                                           record_ +
                                           "'\n"
                                           "echo >> '" +
                                           record_ +
                                           "'\n"
                                           "key=$(printf '%s_' \"$@\" | /usr/bin/tr '/ ' '__')\n"
                                           "if [ \"$3\" = push ] && [ -f \"$4\" ]; then /bin/cp \"$4\" '" +
                                           pushed_ +
                                           "'/; fi\n"
                                           "if [ -f '" +
                                           scenario_ + "'/\"$key.out\" ]; then /bin/cat '" + scenario_ +
                                           "'/\"$key.out\"; fi\n"
                                           "if [ -f '" +
                                           scenario_ + "'/\"$key.rc\" ]; then exit $(/bin/cat '" + scenario_ +
                                           "'/\"$key.rc\"); fi\n"
                                           "exit 0\n");
        ::chmod(path_.c_str(), 0755);
    }

    /// The answer to a call with these arguments.
    void answer(const std::vector<std::string>& arguments, const std::string& output, int exitCode = 0) const {
        std::string key;
        for (const std::string& argument : arguments) key += argument + "_";
        for (char& c : key)
            if (c == '/' || c == ' ') c = '_';
        std::ofstream(scenario_ + "/" + key + ".out") << output;
        if (exitCode != 0) std::ofstream(scenario_ + "/" + key + ".rc") << exitCode;
    }

    /// The recorded calls, each an argument vector.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> calls;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> arguments;
            std::stringstream fields(line);
            for (std::string field; std::getline(fields, field, '\t');) arguments.push_back(field);
            calls.push_back(arguments);
        }
        return calls;
    }

    const std::string& path() const { return path_; }
    const std::string& pushed() const { return pushed_; }

private:
    std::string record_;
    std::string scenario_;
    std::string pushed_;
    std::string path_;
};

} // namespace talvo_core::testing
