// The edit glow: `track` after one keystroke in a 4,000-line markup file (typing and deleting in
// turn, so the glow's marks and the text's length stay steady), and one paint of the glow with
// its 272 lit characters over a laid-out code field, the looks already made.

#include "base/tests/test_paths.h"
#include "corvane/bench/markup_file.h"
#include "corvane/services/editor/edit_spark_settings.h"
#include "corvane/ui/code/syntax_runs.h"
#include "corvane/ui/editor/edit_glow.h"
#include "corvane/ui/editor/edit_glow_layer.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/text_input/render_editable.h"
#include "toolkit/widgets/global_key.h"

#include <benchmark/benchmark.h>

#include <string>

namespace corvane {
namespace {

using bench::markupFile;

void BM_EditGlowTrackOneKeystroke(benchmark::State& state) {
    const std::string text = markupFile(4000);
    std::string typed = text;
    typed.insert(text.size() / 2, "x");
    EditGlow glow;
    glow.track(text, true);
    bool grow = true;
    for (auto _ : state) {
        glow.track(grow ? typed : text, false);
        grow = !grow;
    }
}
BENCHMARK(BM_EditGlowTrackOneKeystroke)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_EditGlowPaint272(benchmark::State& state) {
    (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
    EditSparkSettings::instance().set(SparkLevel::full);
    // A screenful of code whose every character was pasted in one edit: 400 glow, 272 are drawn.
    std::string text;
    for (int i = 0; i < 30; ++i) text += "  <box style=\"p-4 bg-white\">Item " + std::to_string(i) + "</box>\n";
    RyxSyntaxController code(text);
    EditGlow glow;
    glow.track(text, false);
    auto key = toolkit::makeGlobalKey("editor-code");
    const toolkit::TextStyle style{.fontSize = 13, .height = 1.45, .fontFamily = "JetBrains Mono"};
    toolkit::HeadlessHost host({520, 600}, 2);
    host.pumpWidget(Talvo::themed(toolkit::EditableText::make({.key = key,
                                                               .controller = &code,
                                                               .style = style.merge({.color = Talvo::synText()}),
                                                               .maxLines = std::nullopt,
                                                               .showCursor = false})));
    auto boxes = host.findRenderObjects(
        [](const toolkit::RenderBox& box) { return dynamic_cast<const toolkit::RenderEditable*>(&box) != nullptr; });
    const FieldView field(*static_cast<toolkit::RenderEditable*>(boxes.at(0)), {0, 0});
    const GlowPainter painter(glow, style, [&code](int offset) { return code.colorAt(std::size_t(offset)); });
    toolkit::Image target = toolkit::Image::create(1040, 1200);
    auto paintOnce = [&] {
        toolkit::Canvas canvas(target);
        canvas.scale(2, 2);
        painter.paint(canvas, field);
    };
    paintOnce(); // the looks are made once
    for (auto _ : state) paintOnce();
}
BENCHMARK(BM_EditGlowPaint272)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
} // namespace corvane
