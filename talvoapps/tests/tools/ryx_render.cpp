// ryx-render INPUT OUTPUT.png [--size WxH] [--ratio R] [--dark] [--dump] [--advance SECONDS]
//            [--timings N] [--tap TEXT]...
//
// Renders the first screen of a markup file (or an app folder) to a PNG, printing each author
// warning as "kind: message". Exits 0 whenever a picture was written, whatever the markup held.
// The picture and the dump are of the first frame, as the preview first shows it; `--advance
// SECONDS` runs that much virtual time first (frames, timers, loads and fetches), stopping early
// when nothing is pending. `--timings N` renders N more times and prints the median milliseconds
// of each stage: the parse into records, the build of the records, the first frame's build,
// layout and paint, and the sum from text to the laid-out tree. Each `--tap TEXT`, in order, taps
// the centre of the first laid-out text TEXT and lets the screen settle for up to 10 s after it.

#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/files.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    auto command = talvoapps::parseRyxRenderCommand(std::vector<std::string>(argv + 1, argv + argc));
    if (!command.ok()) {
        std::fprintf(stderr, "ryx-render: %s\n%s\n", command.error().message.c_str(), talvoapps::kRyxRenderUsage);
        return 2;
    }
    const talvoapps::RyxRenderOptions& options = command.value().options;
    const bool dump = command.value().dump;
    const int runs = command.value().timings;

    auto input = talvoapps::readRyxRenderInput(command.value().input);
    if (!input.ok()) {
        std::fprintf(stderr, "ryx-render: %s\n", input.error().message.c_str());
        return 1;
    }
    auto result = talvoapps::renderRyxScreen(input.value(), options);
    if (!result.ok()) {
        std::fprintf(stderr, "ryx-render: %s\n", result.error().message.c_str());
        return 1;
    }
    if (auto written = base::writeFile(command.value().output, result.value().image.encodePng()); !written.ok()) {
        std::fprintf(stderr, "ryx-render: %s\n", written.error().message.c_str());
        return 1;
    }
    for (const auto& warning : result.value().warnings)
        std::printf("%s: %s\n", warning.kind.c_str(), warning.message.c_str());
    if (dump) std::fputs(result.value().renderTree.c_str(), stdout);

    if (runs > 0) {
        // The timed renders keep neither the picture nor the render tree.
        talvoapps::RyxRenderOptions timed = options;
        timed.keepImage = false;
        timed.keepRenderTree = false;
        timed.settle = false;
        std::vector<double> parse, records, build, layout, laidOut, paint, total;
        for (int i = 0; i < runs; ++i) {
            auto again = talvoapps::renderRyxScreen(input.value(), timed);
            if (!again.ok()) break;
            const auto& t = again.value().timings;
            parse.push_back(t.parse);
            records.push_back(t.records);
            build.push_back(t.build);
            layout.push_back(t.layout);
            laidOut.push_back(t.laidOut());
            paint.push_back(t.paint);
            total.push_back(t.total());
        }
        // Medians in milliseconds; "laid-out" is text to the laid-out tree, paint left out.
        if (!total.empty())
            std::printf("timings: parse=%.3f records=%.3f build=%.3f layout=%.3f laid-out=%.3f paint=%.3f "
                        "total=%.3f\n",
                        median(parse), median(records), median(build), median(layout), median(laidOut), median(paint),
                        median(total));
    }
    return 0;
}
