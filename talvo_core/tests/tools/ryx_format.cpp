// ryx-format FILE [--caret N]
//
// Prints the formatted markup of FILE on stdout and "caret: M" on stderr, where M is where a caret at
// N (UTF-16 code units, 0 by default) lands in the result. A document the formatter leaves alone is
// printed as it stands.

#include "talvo_core/src/format/ryx_format.h"
#include "base/files.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

int usage(const char* message = nullptr) {
    if (message) std::fprintf(stderr, "ryx-format: %s\n", message);
    std::fprintf(stderr, "usage: ryx-format FILE [--caret N]\n");
    return 2;
}

std::optional<std::size_t> count(std::string_view text) {
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::string> path;
    std::size_t caret = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--caret") {
            if (i + 1 >= argc) return usage("--caret needs a number");
            std::optional<std::size_t> value = count(argv[++i]);
            if (!value) return usage("--caret needs a whole number of 0 or more");
            caret = *value;
        } else if (argument.starts_with("--") || path) {
            return usage(("unexpected argument " + std::string(argument)).c_str());
        } else {
            path = std::string(argument);
        }
    }
    if (!path) return usage();
    base::Result<std::string> text = base::readFile(*path);
    if (!text) {
        std::fprintf(stderr, "ryx-format: %s\n", text.error().message.c_str());
        return 1;
    }
    auto [formatted, moved] = talvo_core::formatRyxAt(*text, caret);
    std::fwrite(formatted.data(), 1, formatted.size(), stdout);
    std::fprintf(stderr, "caret: %zu\n", moved);
    return 0;
}
