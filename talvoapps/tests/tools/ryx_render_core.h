#pragma once

// The first screen of a markup document rendered off-screen: the code path of the `ryx-render`
// driver, shared by golden checks, benchmarks and fuzzing. The engine is set up as the program sets
// it up, the document goes through the engine's document processor and is shown in a headless host
// at a phone's logical size and pixel ratio, inside the engine's page theme.

#include "base/error.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/painting/image.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {
class HeadlessHost;
}

namespace talvoapps {

struct RyxRenderOptions {
    double width = 393;
    double height = 852;
    double pixelRatio = 3;
    bool dark = false;
    /// Whether the result keeps the painted picture and the render tree (benchmarks skip both).
    bool keepImage = true;
    bool keepRenderTree = true;
    /// Whether the first frame paints; without it the render stops at the laid-out tree (and
    /// keeps no picture).
    bool paint = true;
    /// Whether the screen settles before it is painted and dumped: up to `settleSeconds` of
    /// virtual time in frame steps while load triggers, timers, loop work and fetches are pending,
    /// at most 5 s of real time. Timed renders measure the first frame and skip it.
    bool settle = true;
    double settleSeconds = 10;
    /// The virtual time of one settling frame: a phone's 60 a second unless a run that settles many
    /// screens (fuzzing) takes longer steps, so an animation that never ends costs fewer frames.
    double settleFrameSeconds = 1.0 / 60;
    /// Texts to tap, in order, once the screen has settled: each tap lands on the centre of the
    /// first laid-out text that reads exactly so, and the screen settles again after it.
    std::vector<std::string> taps;
    /// Runs on the host after the taps, right before the picture is painted (a test's input and
    /// the frames it pumps).
    std::function<void(toolkit::HeadlessHost&)> beforePaint;
};

/// Milliseconds of one render, by stage: the document processor's parse into records (includes,
/// user tags, the parse) and its build of the records into the element description (top-level
/// configuration, the tag build), then the first frame's build, layout and paint.
struct RyxRenderTimings {
    double parse = 0;
    double records = 0;
    double build = 0;
    double layout = 0;
    double paint = 0;
    /// From markup text to the laid-out tree, paint left out.
    double laidOut() const { return parse + records + build + layout; }
    double total() const { return laidOut() + paint; }
    RyxRenderTimings& operator+=(const RyxRenderTimings& other) {
        parse += other.parse;
        records += other.records;
        build += other.build;
        layout += other.layout;
        paint += other.paint;
        return *this;
    }
};

struct RyxRenderResult {
    toolkit::Image image;
    std::vector<RyxWarning> warnings;
    /// The laid-out render tree, one node per line (`Kind x,y wxh`, texts quoted).
    std::string renderTree;
    RyxRenderTimings timings;
};

/// The markup of `input`: a markup file, or an app folder (its `app.json` entry, else "home.ryx",
/// else its first markup file by name). Includes and assets resolve against the file's folder.
struct RyxRenderInput {
    std::string folder;
    std::string markup;
};
base::Result<RyxRenderInput> readRyxRenderInput(const std::string& input);

/// The engine settings of a render: the build's bundled fonts, the web-font service, and the
/// platform's standard cache folders. Storage scopes get no folder, so a render never writes an
/// app's stored values.
EngineSettings ryxRenderSettings();
/// Sets the engine up for renders with `settings`. The first render does this with
/// `ryxRenderSettings()` unless it was done before (a fuzzer points the web-font service at the
/// loopback interface).
void prepareRyxRender(const EngineSettings& settings);

/// Runs frames on virtual time while anything is pending: spawned tasks (fetches, delayed
/// actions), timers, loop work or a scheduled frame; up to `seconds` of virtual time and 5 s of
/// real time. Fetches answer in real time, so while tasks are pending the loop waits a little for
/// them. Each frame advances `frameSeconds` of virtual time.
void settleRyxScreen(toolkit::HeadlessHost& host, double seconds = 10, double frameSeconds = 1.0 / 60);

/// Where the first laid-out text that reads exactly `text` is (root coordinates); none when none is.
std::optional<toolkit::Rect> laidOutTextRect(toolkit::HeadlessHost& host, const std::string& text);
/// Taps the centre of the first laid-out text that reads exactly `text`; false when there is none.
bool tapText(toolkit::HeadlessHost& host, const std::string& text);
/// Options for a render that a test drives itself in `beforePaint`: from the first frame, without
/// settling, keeping neither the picture nor the render tree.
RyxRenderOptions drivenRenderOptions();

/// Renders the first screen with author warnings on. Bad markup still gives a picture.
base::Result<RyxRenderResult> renderRyxScreen(const RyxRenderInput& input, const RyxRenderOptions& options);

/// The command line of the `ryx-render` driver, read: INPUT OUTPUT.png [--size WxH] [--ratio R]
/// [--dark] [--dump] [--advance SECONDS] [--timings N] [--tap TEXT]...
struct RyxRenderCommand {
    std::string input;
    std::string output;
    /// `--advance SECONDS`: the virtual time the screen runs before its taps and its dump; 0 (the
    /// default) dumps the first frame, as the preview's first frame shows it. Each tap settles
    /// for up to 10 s, as a person waits for what the tap does.
    RyxRenderOptions options;
    bool dump = false;
    int timings = 0;
};
/// The usage line of the driver.
extern const char* const kRyxRenderUsage;
/// The command, or what is wrong with the arguments (a sentence that says what to give).
base::Result<RyxRenderCommand> parseRyxRenderCommand(const std::vector<std::string>& arguments);

} // namespace talvoapps
