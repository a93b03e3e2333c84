// ryx-render INPUT OUTPUT.png [--size WxH] [--ratio R] [--dark] [--dump] [--timings N] [--tap TEXT]...
//
// Renders the first screen of a markup file (or an app folder) to a PNG, printing each author
// warning as "kind: message". Exits 0 whenever a picture was written, whatever the markup held.
// `--timings N` renders N more times and prints the median milliseconds of each stage: the parse
// into records, the build of the records, the first frame's build, layout and paint, and the sum
// from text to the laid-out tree. Each `--tap TEXT`, in order, taps the centre of the first
// laid-out text TEXT once the screen has settled, and lets it settle again.

#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

int usage(const char* message = nullptr) {
    if (message) std::fprintf(stderr, "ryx-render: %s\n", message);
    std::fprintf(stderr, "usage: ryx-render INPUT OUTPUT.png [--size WxH] [--ratio R] [--dark] [--dump] [--timings N] "
                         "[--tap TEXT]...\n");
    return 2;
}

std::optional<double> positiveNumber(std::string_view text) {
    char* end = nullptr;
    std::string copy(text);
    double value = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str() || *end != '\0' || !(value > 0) || value > 100000) return std::nullopt;
    return value;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    talvoapps::RyxRenderOptions options;
    bool dump = false;
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (argument == "--dark") {
            options.dark = true;
        } else if (argument == "--dump") {
            dump = true;
        } else if (argument == "--size") {
            auto text = value();
            auto x = text ? text->find('x') : std::string_view::npos;
            auto width = x != std::string_view::npos ? positiveNumber(text->substr(0, x)) : std::nullopt;
            auto height = x != std::string_view::npos ? positiveNumber(text->substr(x + 1)) : std::nullopt;
            if (!width || !height) return usage("--size takes WIDTHxHEIGHT in logical pixels, such as 393x852.");
            options.width = *width;
            options.height = *height;
        } else if (argument == "--ratio") {
            auto text = value();
            auto ratio = text ? positiveNumber(*text) : std::nullopt;
            if (!ratio || *ratio > 8) return usage("--ratio takes a pixel ratio between 0 and 8, such as 3.");
            options.pixelRatio = *ratio;
        } else if (argument == "--tap") {
            auto text = value();
            if (!text || text->empty()) return usage("--tap takes the text to tap, such as \"Save\".");
            options.taps.emplace_back(*text);
        } else if (argument == "--timings") {
            auto text = value();
            auto count = text ? positiveNumber(*text) : std::nullopt;
            if (!count || *count != static_cast<int>(*count) || *count > 10000)
                return usage("--timings takes a whole number of renders, such as 20.");
            runs = static_cast<int>(*count);
        } else if (argument.starts_with("--")) {
            return usage(("unknown option " + std::string(argument) + ".").c_str());
        } else {
            positional.emplace_back(argument);
        }
    }
    if (positional.size() != 2) return usage();

    auto input = talvoapps::readRyxRenderInput(positional[0]);
    if (!input.ok()) {
        std::fprintf(stderr, "ryx-render: %s\n", input.error().message.c_str());
        return 1;
    }
    auto result = talvoapps::renderRyxScreen(input.value(), options);
    if (!result.ok()) {
        std::fprintf(stderr, "ryx-render: %s\n", result.error().message.c_str());
        return 1;
    }
    if (auto written = base::writeFile(positional[1], result.value().image.encodePng()); !written.ok()) {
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
