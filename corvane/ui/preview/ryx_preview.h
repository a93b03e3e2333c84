#pragma once

// RyxPreview: a markup text as the engine renders it on one preview device. It renders again only
// when the device or the parsed structure of the text changes. A new text on the same device after
// the first render (a key) is parsed once the frame that shows the key is over, at the loop's next
// turn, and keys that come before then are followed together with the newest text: a key's frame
// shows the app followed last and never parses or renders. It keeps the last good screen (with a
// small dot) while the text does not parse or a render fails, lets the text's `<config>` choose
// light or dark, and gives the app the device's size, pixel ratio and safe insets. Its first render
// starts from the engine's app configuration as it was before any app: what an app shown before
// set in its `<config>` never reaches it. Given a files folder it points the engine's process-wide
// file settings at that folder at every render and puts back, when the last preview of a chain
// goes away, the settings from before the first. Each render itself runs with the preview's own
// document settings (its folder, or a server's base address with no disk access), so two previews
// on screen never render with each other's.
//
// PreviewAppTheme: above the engine's page stack, the theme of the app a RyxPreview below shows,
// so the pages the app opens build under the app's theme as its first screen does.
//
// PreviewLifecycle: hands the engine the previewed app's lifecycle, from whether the previews on
// screen can be seen.
//
// PhoneScrollBehavior: the scrolling of every preview surface: a drag with any pointer scrolls,
// and no scrollbar is drawn.
//
// UI thread only.

#include "corvane/services/editor/shared_text.h"
#include "corvane/ui/preview/devices.h"

#include "talvoapps/src/document/include_loader.h"
#include "talvoapps/src/scope/ryx_scope.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/widget_of.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {
class ParsedDocument;
struct TagData;
} // namespace talvoapps

namespace toolkit {
struct MediaQueryData;
} // namespace toolkit

namespace corvane {

/// Where a previewed text comes from. Markup a server sent (a develop URL, the URL viewer) runs
/// without the developer's files: no include, "file:" or "folder:" source reaches the disk.
enum class PreviewOrigin { local, remote };

struct RyxPreviewArgs {
    toolkit::KeyPtr key; ///< a new key starts a fresh state (another file, another run)
    SharedText text;     ///< shared with the editor's snapshot where it is the code text
    DeviceSpec device;
    std::optional<std::string> filesFolder; ///< the folder the engine runs the app from
    /// The app's own folder, whose address names where the app stores (its scope): the files
    /// folder a run is served from can change within the run. None: the files folder's.
    std::optional<std::string> scopeFolder;
    PreviewOrigin origin = PreviewOrigin::local;
    /// Remote markup: the address its relative references and includes resolve against; none:
    /// the engine's base address.
    std::optional<std::string> baseUrl;
    /// The appearance the page is drawn in when its text names none (a page of the IDE's own
    /// follows the IDE's); none: the platform's.
    std::optional<toolkit::Brightness> appearance;
};

class RyxPreview final : public toolkit::StatefulWidgetOf<RyxPreview, RyxPreviewArgs> {
public:
    static inline constexpr std::string_view kEditingDotKey = "preview-editing";

    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxPreview() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// The text's parsed structure: its top elements' records, compared by what they hold. The
    /// parse itself goes to the render that a changed structure starts, which takes its records
    /// rather than parsing the same text again.
    struct Structure {
        std::shared_ptr<const talvoapps::ParsedDocument> parsed;
        const std::vector<std::shared_ptr<const talvoapps::TagData>>& roots() const;
        /// The same records: what `signature` writes of the two is the same JSON text.
        friend bool operator==(const Structure& a, const Structure& b);
    };
    /// The text's parsed structure, parsed as the engine's render parses it; none when it is
    /// blank, does not parse or holds no element. A build compares these, so that a key costs one
    /// parse and no JSON text.
    static std::optional<Structure> structure(std::string_view text);
    /// The text's parsed structure as JSON text; none when it is blank, does not parse or holds no
    /// element. Equal structures give equal signatures.
    static std::optional<std::string> signature(std::string_view text);
    /// The dark-mode value of the text's first `<config … dark-mode="…">`, if any.
    static std::optional<std::string> configDarkMode(std::string_view text);
    /// `around` as an app on `device` sees it: the device's size in points, its pixel ratio and
    /// its safe-area insets, and no keyboard.
    static toolkit::MediaQueryData deviceMedia(toolkit::MediaQueryData around, const DeviceSpec& device);
};

/// The engine's process-wide file settings a preview claims and gives back.
struct EngineFileSettings {
    bool runningFromFiles = false;
    std::string filesFolder;
    std::string baseUrl;
    std::string serverUrl;
    bool serverMarkup = false;
    talvoapps::DocumentSource documentSource; ///< the include root
    talvoapps::RyxScope scope;                ///< where the app stores (its media folder among it)

    /// The settings in force, with a base address a URL viewer holds read as the one it found.
    static EngineFileSettings current();
    void apply() const;
    /// The storage scope of an app run from a folder: the scope of the folder's file address.
    static talvoapps::RyxScope scopeOfFolder(const std::string& folder);
};

/// The base addresses the URL viewer's previews hold while they are open, each with the address
/// it found. Settings saved while a viewer holds the base keep the address from before it, so a
/// viewer's base never lives on in another preview's saved settings.
class ViewerBase {
public:
    ViewerBase() = delete;
    static void hold(std::string base, std::string before);
    static void release(const std::string& base);
    /// `base`, or the address from before the viewers that hold it.
    static std::string underlying(std::string base);
};

struct PreviewAppThemeArgs {
    toolkit::WidgetPtr child; ///< the engine's page stack
};

/// Gives `child` the theme of the app the RyxPreview below it shows: its `<config>` colours and its
/// light or dark, with the default text and icon colours of its pages, as that preview gives its
/// first screen. Before any preview below has built, the theme around it. A preview reports its
/// theme as it builds; a change reaches the pages in the next frame.
class PreviewAppTheme final : public toolkit::StatefulWidgetOf<PreviewAppTheme, PreviewAppThemeArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~PreviewAppTheme() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

struct PreviewLifecycleArgs {
    toolkit::WidgetPtr child;
};

/// The previewed app's lifecycle as the engine hears it from its host: resumed while the tickers
/// under some preview's `child` may run (the window shown and not iconified, the pane's page on
/// top), paused while no preview's may, detached once the last preview is gone; inactive and
/// hidden come between resumed and paused, either way. The app's sync link, live reload, streams
/// and players pause and resume with it.
class PreviewLifecycle final : public toolkit::StatefulWidgetOf<PreviewLifecycle, PreviewLifecycleArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~PreviewLifecycle() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class PhoneScrollBehavior {
public:
    PhoneScrollBehavior() = delete;
    /// `child` under the preview's scrolling. The toolkit's scrollables already take drags from
    /// every pointer kind and draw a scrollbar only where one is placed, so the previewed app
    /// keeps exactly that: nothing here adds a scrollbar.
    static toolkit::WidgetPtr wrap(toolkit::WidgetPtr child) { return child; }
};

} // namespace corvane
