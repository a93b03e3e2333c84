// Typing into a 4,000-line code field at 1280×720 in the headless host. The field's owner
// colours the text itself, rebuilding the whole span tree from the text on every change (a
// few coloured spans per line, like syntax colouring). One iteration is one character key
// through the host's key path: the controller changes, the owner's spans are rebuilt, and a
// frame lays out and paints. Counters give the median and spread of single iterations (wall
// time, milliseconds), and the mean time of each iteration spent in the key path (the edit)
// and in the owner's own span building.
//
// Arg 0: the field inside a page scroll view (it is as tall as its text);
// Arg 1: the field fills the window and scrolls its own text;
// Arg 2: as 0, the owner colouring line by line (buildLineSpan): only changed lines are built.

#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/text_input/editable_text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {
namespace {

constexpr int kLines = 4000;
constexpr int kTypedLine = 2000;
/// Keys typed on one line before the caret moves on to the next one, so lines stay short.
constexpr int kKeysPerLine = 40;

std::string sourceText() {
    std::string text;
    for (int i = 0; i < kLines; ++i) {
        if (i % 10 == 0) {
            text += "// section " + std::to_string(i / 10) + " of the generated sample\n";
            continue;
        }
        text += "    let value" + std::to_string(i) + " = compute(" + std::to_string(i * 7) +
                ", \"label\") + other; // note\n";
    }
    text.pop_back();
    return text;
}

TextStyle colored(uint32_t argb) {
    TextStyle s;
    s.color = Color(argb);
    return s;
}

/// Colours comments, strings, numbers and a few keywords: one span per token run.
TextSpan highlight(std::string_view text, const TextStyle& base) {
    static const TextStyle plain = colored(0xFF202020), comment = colored(0xFF6A9955), string = colored(0xFFA31515),
                           number = colored(0xFF098658), keyword = colored(0xFF0000FF);
    TextSpan root("", base);
    root.children.reserve(std::size_t(std::count(text.begin(), text.end(), '\n') + 1) * 8);
    std::size_t i = 0;
    auto add = [&](std::size_t from, std::size_t to, const TextStyle& style) {
        if (to <= from) return;
        TextSpan& run = root.children.emplace_back();
        run.text = text.substr(from, to - from);
        run.setStyle(style);
    };
    std::size_t plainStart = 0;
    while (i < text.size()) {
        char c = text[i];
        std::size_t end = i;
        const TextStyle* style = nullptr;
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            end = text.find('\n', i);
            if (end == std::string_view::npos) end = text.size();
            style = &comment;
        } else if (c == '"') {
            end = text.find_first_of("\"\n", i + 1);
            end = end == std::string_view::npos ? text.size() : end + 1;
            style = &string;
        } else if (c >= '0' && c <= '9' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
            style = &number;
        } else if (text.substr(i, 4) == "let " && (i == 0 || text[i - 1] == ' ')) {
            end = i + 3;
            style = &keyword;
        }
        if (!style) {
            ++i;
            continue;
        }
        add(plainStart, i, plain);
        add(i, end, *style);
        i = plainStart = end;
    }
    add(plainStart, text.size(), plain);
    return root;
}

double msSince(std::chrono::steady_clock::time_point started) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

int lineStart(const std::string& text, int line) {
    std::size_t at = 0;
    for (int i = 0; i < line && at != std::string::npos; ++i) at = text.find('\n', at) + 1;
    return int(at);
}

void BM_TypingInALargeColouredField(benchmark::State& state) {
    bool inScrollView = state.range(0) != 1;
    bool byLine = state.range(0) == 2;
    HeadlessHost host({1280, 720});
    TextEditingController controller(sourceText());
    double ownerMs = 0; // in the owner's span building
    TextStyle style;
    style.fontFamily = "JetBrains Mono";
    style.fontSize = 13;
    EditableTextArgs field{.controller = &controller,
                           .style = style,
                           .maxLines = std::nullopt,
                           .expands = !inScrollView,
                           .autofocus = true};
    if (byLine) {
        field.buildLineSpan = [&ownerMs](std::string_view line, const TextStyle&) {
            auto started = std::chrono::steady_clock::now();
            TextSpan span = highlight(line, {});
            ownerMs += msSince(started);
            return span;
        };
    } else {
        field.buildTextSpan = [&ownerMs](const TextEditingValue& value, const TextStyle& base) {
            auto started = std::chrono::steady_clock::now();
            TextSpan span = highlight(value.text, base);
            ownerMs += msSince(started);
            return span;
        };
    }
    WidgetPtr editor = EditableText::make(std::move(field));
    host.setRoot(inScrollView ? SingleChildScrollView::make({.child = editor}) : editor);
    host.pumpFrame();

    int line = kTypedLine;
    auto placeCaret = [&] {
        controller.setSelection(TextSelection::collapsed(lineStart(controller.text(), line) + 4));
        (void)host.pumpAndSettle();
    };
    placeCaret();

    ownerMs = 0;
    std::vector<double> times;
    double keyMs = 0; // in the key path (the edit, before the frame)
    int typed = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        char c = char('a' + typed % 26);
        KeyEvent down = KeyEvent::down(LogicalKeyboardKey::fromCharacter(char32_t(c)));
        down.character = std::string(1, c);
        host.sendKeyEvent(down);
        host.sendKeyEvent(KeyEvent::up(LogicalKeyboardKey::fromCharacter(char32_t(c))));
        keyMs += msSince(started);
        host.pumpFrame();
        times.push_back(msSince(started));
        if (++typed % kKeysPerLine == 0) {
            state.PauseTiming();
            line = kTypedLine + (typed / kKeysPerLine) % 200;
            double owned = ownerMs;
            placeCaret();
            ownerMs = owned;
            state.ResumeTiming();
        }
    }
    std::sort(times.begin(), times.end());
    auto at = [&](double q) {
        return times.empty() ? 0 : times[std::min(times.size() - 1, std::size_t(q * times.size()))];
    };
    state.counters["median_ms"] = at(0.5);
    double n = std::max<double>(1, double(times.size()));
    state.counters["owner_ms"] = ownerMs / n;
    state.counters["key_ms"] = keyMs / n;
    state.counters["p10_ms"] = at(0.1);
    state.counters["p90_ms"] = at(0.9);
    state.counters["max_ms"] = times.empty() ? 0 : times.back();
}
BENCHMARK(BM_TypingInALargeColouredField)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
} // namespace toolkit
