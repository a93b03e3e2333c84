// The tag palette: inserting a snippet into a 10,000-line markup file (at the caret halfway down,
// and in the first screen for an entry that goes there); one key typed into the search field to
// the painted match view at 1280 × 720 and pixel ratio 2, for each prefix of "progress" and for
// backspacing it away; painting all 108 diagrams at pixel ratio 2 into one picture on this
// thread (arg 0; arg 1 the kinds made of shapes alone, arg 2 the text kinds), drawn shape by
// shape or copied from the pictures kept per kind; the grouped view's
// first frame with every group open and 300 saved components in "Your tags"; and one key typed
// into a 400-line tag draft to the frame of its bar and marks.

#include "base/tests/test_paths.h"
#include "corvane/bench/frame_runs.h"
#include "corvane/services/editor/tag_palette.h"
#include "corvane/services/editor/user_components.h"
#include "corvane/ui/code/syntax_runs.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/tags/my_components_section.h"
#include "corvane/ui/tags/tag_diagrams.h"
#include "corvane/ui/tags/tag_draft.h"
#include "corvane/ui/tags/tag_editor_view.h"
#include "corvane/ui/tags/tag_palette_pane.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace corvane {
namespace {

std::string longFile() {
    std::string text = "<app>\n    <screen>\n        <main>\n";
    for (int i = 0; i < 9994; ++i) text += "            <p>Line " + std::to_string(i) + " — déjà vu</p>\n";
    text += "        </main>\n    </screen>\n</app>\n";
    return text;
}

const TagEntry& entryOf(const std::string& tag) {
    for (const auto& group : kTagGroups())
        for (const auto& entry : group.entries)
            if (entry.tag == tag) return entry;
    return kTagGroups().front().entries.front();
}

void BM_InsertTag(benchmark::State& state) {
    const std::string text = longFile();
    const TagEntry& entry = entryOf(state.range(0) == 0 ? "column" : "bottom-navigation-bar");
    const auto middle = toolkit::TextSelection::collapsed(static_cast<int>(text.size() / 2));
    for (auto _ : state) benchmark::DoNotOptimize(insertTag(text, middle, entry));
}
BENCHMARK(BM_InsertTag)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void loadFonts() {
    talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
    (void)toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir());
}

/// One key (a letter, or Backspace when `letter` is 0) into the focused field, and its frame.
[[gnu::noinline]] void keyToFrame(toolkit::HeadlessHost& host, char letter) {
    toolkit::KeyEvent event = letter ? toolkit::KeyEvent::down(toolkit::LogicalKeyboardKey::fromCharacter(letter))
                                     : toolkit::KeyEvent::down(toolkit::LogicalKeyboardKey::backspace);
    if (letter) event.character = std::string(1, letter);
    host.sendKeyEvent(event);
    host.sendKeyEvent(toolkit::KeyEvent::up(event.logicalKey));
    host.pumpFrame();
}

// One key per iteration, going round "progress" typed letter by letter and then backspaced away.
void BM_SearchKeyToFrame(benchmark::State& state) {
    loadFonts();
    toolkit::HeadlessHost host({1280, 720}, 2);
    host.pumpWidget(Talvo::themed(toolkit::Align::make(
        {.alignment = toolkit::Alignment::topLeft(),
         .child = toolkit::SizedBox::make({.width = 320, .height = 720, .child = TagPalettePane::make({})})})));
    auto field = toolkit::find::byKey(host, toolkit::makeKey("tag-search"));
    host.tapAt(field[0].rect.center());
    host.pumpFrame();
    const std::string word = "progress";
    std::size_t step = 0;
    for (auto _ : state) {
        keyToFrame(host, step < word.size() ? word[step] : 0);
        step = (step + 1) % (2 * word.size());
    }
    talvoapps::IconFontTable::setFontDirectory({});
}
BENCHMARK(BM_SearchKeyToFrame)->Apply(bench::framesTimed);

void BM_PaintAllDiagrams(benchmark::State& state) {
    loadFonts();
    toolkit::Image target = toolkit::Image::create(78 * 12 * 2, 50 * 9 * 2);
    forgetTagDiagramPictures();
    for (auto _ : state) {
        toolkit::Canvas canvas(target);
        canvas.scale(2, 2);
        for (int i = 0; i < kDiagramKinds; ++i) {
            // Arg 1: the kinds drawn from shapes alone; arg 2: the text kinds (h1 to br).
            const bool text = i >= static_cast<int>(Diagram::h1) && i <= static_cast<int>(Diagram::br);
            if ((state.range(0) == 1 && text) || (state.range(0) == 2 && !text)) continue;
            canvas.save();
            canvas.translate(78.0 * (i % 12), 50.0 * (i / 12));
            // Second arg 1: through the pictures kept per kind (made in the first iteration);
            // 0: drawn shape by shape each time.
            if (state.range(1)) paintTagDiagram(canvas, static_cast<Diagram>(i), {78, 50});
            else drawDiagramStraight(canvas, static_cast<Diagram>(i), {78, 50});
            canvas.restore();
        }
    }
    forgetTagDiagramPictures();
    talvoapps::IconFontTable::setFontDirectory({});
}
BENCHMARK(BM_PaintAllDiagrams)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// The grouped view built and painted from nothing, every group open, above it "Your tags" with
// 300 saved components.
void BM_GroupedViewFirstFrame(benchmark::State& state) {
    loadFonts();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("corvane-bench-components-" + std::to_string(::getpid()));
    auto store =
        std::make_shared<UserComponents>(talvo_core::ComponentLibrary(folder.string()), UserComponents::RegistryOf());
    for (int i = 0; i < 300; ++i) {
        const std::string name = "bench-tag-" + std::to_string(i);
        store->putTag("<tag name=\"" + name + "\">\n    <p>Tile " + std::to_string(i) + "</p>\n</tag>\n",
                      i % 2 ? "Your tags" : "Layout", componentColors()[i % 5].name.data(),
                      componentIcons()[i % 36].name.data(), std::nullopt);
    }
    std::vector<TagGroup> groups = kTagGroups();
    for (TagGroup& group : groups) group.startsOpen = true;
    toolkit::HeadlessHost host({1280, 720}, 2);
    for (auto _ : state) {
        host.pumpWidget(toolkit::SizedBox::make({}));
        // A pane of its own each time, built and painted from nothing.
        host.pumpWidget(Talvo::themed(toolkit::Align::make(
            {.alignment = toolkit::Alignment::topLeft(),
             .child =
                 toolkit::SizedBox::make({.width = 320,
                                          .height = 720,
                                          .child = TagPalettePane::make(
                                              {.key = toolkit::makeKey("palette-" + std::to_string(state.iterations())),
                                               .groups = &groups,
                                               .yourTags = MyComponentsSectionArgs{.components = store}})})})));
    }
    std::filesystem::remove_all(folder);
    talvoapps::IconFontTable::setFontDirectory({});
}
BENCHMARK(BM_GroupedViewFirstFrame)->Apply(bench::framesTimed);

// One key per iteration into a 400-line draft with one issue, typed and then taken back, to the
// frame of the tag editor's bar and marks.
void BM_DraftKeyToFrame(benchmark::State& state) {
    loadFonts();
    std::string text = "<tag name=\"long-card\" title=\"Title\">\n";
    for (int i = 0; i < 398; ++i) text += "    <p>Line " + std::to_string(i) + " $title</p>\n";
    text.insert(text.find("Line 200") + 8, " $missing"); // one issue, halfway down
    text += "</tag>\n";
    auto draft = std::make_shared<TagDraft>(text, std::vector<std::string>{}, std::nullopt);
    toolkit::HeadlessHost host({1280, 720}, 2);
    host.pumpWidget(Talvo::themed(TagEditorView::make(
        {.draft = draft, .codeStyle = {.fontSize = 13, .height = 1.45}, .insertInto = "home.ryx"})));
    draft->codeController().setSelection(toolkit::TextSelection::collapsed(40));
    auto field = toolkit::find::byKey(host, toolkit::makeKey("tag-editor-code"));
    host.tapAt({field[0].rect.left + 60, field[0].rect.top + 30});
    host.pumpFrame();
    bool typed = false;
    for (auto _ : state) {
        keyToFrame(host, typed ? 0 : 'x');
        typed = !typed;
    }
    talvoapps::IconFontTable::setFontDirectory({});
}
BENCHMARK(BM_DraftKeyToFrame)->Apply(bench::framesTimed);

} // namespace
} // namespace corvane
