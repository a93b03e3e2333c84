#pragma once

// The bench page: the main area of the phone sample repeated to about 4,000 lines (or a given count)
// inside one app, screen and main.

#include "base/files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace talvo_core::bench {

/// The sample's main area repeated to at least `lineCount` lines, inside one app, screen and main.
inline std::string benchPageOf(std::size_t lineCount) {
    base::Result<std::string> sample = base::readFile(CORVANE_SAMPLE_APP);
    if (!sample) {
        std::fprintf(stderr, "bench page: %s\n", sample.error().message.c_str());
        std::abort();
    }
    std::string_view text = *sample;
    std::size_t open = text.find("<main>");
    std::size_t close = text.find("</main>");
    if (open == std::string_view::npos || close == std::string_view::npos) std::abort();
    std::string_view main = text.substr(open + 6, close - open - 6);
    std::size_t mainLines = std::max<std::size_t>(1, std::count(main.begin(), main.end(), '\n'));
    std::string out = "<app>\n  <screen>\n  <main>\n";
    for (std::size_t lines = 0; lines < lineCount; lines += mainLines) out += main;
    out += "</main>\n  </screen>\n</app>\n";
    return out;
}

inline const std::string& benchPage() {
    static const std::string page = benchPageOf(4000);
    return page;
}

} // namespace talvo_core::bench
