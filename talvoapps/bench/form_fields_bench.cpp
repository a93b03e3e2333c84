// A form of 100 bound, validated inputs: the way from its text to the first painted frame, and
// one key press in one of its fields, from the key event to the repainted frame (the edit's
// report, the variable write, the validity readings and the frame that shows them).

#include "talvoapps/bench/render_stages.h"

#include "talvoapps/src/assembly/apps_processor.h"

#include "base/log.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using namespace talvoapps;
using namespace toolkit;

constexpr int kFields = 100;

std::string hundredFieldForm() {
    std::string markup = "<column style=\"p-16\"><form>";
    for (int i = 0; i < kFields; ++i) {
        const std::string n = std::to_string(i);
        markup += "<input name=\"field" + n + "\" id=\"f" + n + "\" label=\"Field " + n +
                  "\" required min-length=\"2\" max-length=\"40\" pattern=\"^[a-z ]*$\" helper=\"Letters only\"/>";
    }
    markup += "<button action=\"/send\">Send</button></form></column>";
    return markup;
}

void BM_HundredFieldFormTextToFirstFrame(benchmark::State& state) {
    base::LogCapture quiet;
    RenderStages::timeFirstFrames(state, {.folder = CORVANE_BENCH_DIR, .markup = hundredFieldForm()});
}
BENCHMARK(BM_HundredFieldFormTextToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_HundredFieldFormKeyPressToFrame(benchmark::State& state) {
    base::LogCapture quiet;
    prepareRyxRender(ryxRenderSettings());
    HeadlessHost host({393, 852}, 3);
    host.pumpWidget(Navigator::make({.home = AppsProcessor::htmlProcessor(hundredFieldForm())}));
    settleRyxScreen(host);
    auto fields = find::byType<EditableText>(host);
    if (fields.empty()) {
        state.SkipWithError("the form shows no field");
        return;
    }
    host.tapAt(fields.front().rect.center());
    host.pump();
    bool typing = true;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        if (typing) {
            KeyEvent down = KeyEvent::down(LogicalKeyboardKey::fromCharacter('a'));
            down.character = "a";
            host.sendKeyEvent(down);
            host.sendKeyEvent(KeyEvent::up(LogicalKeyboardKey::fromCharacter('a')));
        } else {
            host.sendKeyEvent(KeyEvent::down(LogicalKeyboardKey::backspace));
            host.sendKeyEvent(KeyEvent::up(LogicalKeyboardKey::backspace));
        }
        host.pump(std::chrono::milliseconds(16)); // the frame: build, layout and paint
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(took.count());
        typing = !typing;
    }
    host.pumpWidget(SizedBox::shrink());
    base::cancelSpawnedTasks();
}
BENCHMARK(BM_HundredFieldFormKeyPressToFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
