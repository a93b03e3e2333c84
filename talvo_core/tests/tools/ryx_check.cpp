// ryx-check FILE [--json] [--app] [--template ID]
//
// Checks the markup of FILE by its kind (a server template is split, with ID the template language
// of the app's .html files), with --app with the facts of the file's app folder, and prints each finding's text form,
// then "  hint: …" and "  fix: START-END "TEXT" LABEL safe|unsafe" lines; with --json, the findings as one JSON list.
// Exits with 1 when a finding is an error.

#include "base/files.h"
#include "base/json.h"
#include "base/value.h"
#include "talvo_core/src/checker/app_check.h"
#include "talvo_core/src/checker/ryx_source_check.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

int usage(const char* message = nullptr) {
    if (message) std::fprintf(stderr, "ryx-check: %s\n", message);
    std::fprintf(stderr, "usage: ryx-check FILE [--json] [--app] [--template ID]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::string> path;
    std::optional<std::string> templateId;
    bool json = false;
    bool app = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--json") {
            json = true;
        } else if (argument == "--app") {
            app = true;
        } else if (argument == "--template") {
            if (++i == argc) return usage("--template needs a language id");
            templateId = std::string(argv[i]);
        } else if (argument.starts_with("--") || path) {
            return usage(("unexpected argument " + std::string(argument)).c_str());
        } else {
            path = std::string(argument);
        }
    }
    if (!path) return usage();
    base::Result<std::string> text = base::readFile(*path);
    if (!text) {
        std::fprintf(stderr, "ryx-check: %s\n", text.error().message.c_str());
        return 2;
    }
    const talvo_core::RyxReport report =
        app ? talvo_core::checkAppFile(*path, *text, templateId) : talvo_core::checkRyxSource(*path, *text, templateId);
    if (json) {
        base::Value list = base::Value::list();
        for (const auto& problem : report.problems()) list.push(problem.toJson());
        std::printf("%s\n", base::dumpJson(list, 2).c_str());
        return report.errors() ? 1 : 0;
    }
    const std::string listing = talvo_core::describe(report);
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return report.errors() ? 1 : 0;
}
