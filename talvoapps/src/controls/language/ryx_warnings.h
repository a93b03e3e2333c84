#pragma once

// RyxWarnings: the process-wide list of author warnings. The engine never stops on an author's
// mistake; it reports each one here once, with a short kind ("tag", "attribute", "expr", …) and a
// finished sentence. The list is kept only while an app's configuration turns `debug_warnings` on.
//
// DebugLogger: the engine's switchable diagnostic log; it is switched off and writes nothing.
//
// UI thread only.

#include "base/forward.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// The kinds of author warnings the engine reports.
namespace RyxWarningKind {
inline constexpr std::string_view db = "db";
inline constexpr std::string_view tag = "tag";
inline constexpr std::string_view attribute = "attribute";
inline constexpr std::string_view stream = "stream";
inline constexpr std::string_view scope = "scope";
inline constexpr std::string_view particles = "particles";
inline constexpr std::string_view style = "style";
inline constexpr std::string_view action = "action";
inline constexpr std::string_view command = "command";
inline constexpr std::string_view condition = "condition";
inline constexpr std::string_view id = "id";
inline constexpr std::string_view event = "event";
inline constexpr std::string_view portal = "portal";
inline constexpr std::string_view storage = "storage";
inline constexpr std::string_view font = "font";
inline constexpr std::string_view lottie = "lottie";
inline constexpr std::string_view config = "config";
inline constexpr std::string_view qr = "qr";
inline constexpr std::string_view media = "media";
inline constexpr std::string_view binding = "binding";
inline constexpr std::string_view text = "text";
inline constexpr std::string_view expr = "expr";
inline constexpr std::string_view load = "load";
inline constexpr std::string_view confirm = "confirm";
inline constexpr std::string_view platform = "platform";
inline constexpr std::string_view preview = "preview";
inline constexpr std::string_view layout = "layout";
inline constexpr std::string_view swap = "swap";
inline constexpr std::string_view watch = "watch";
inline constexpr std::string_view network = "network";
inline constexpr std::string_view badge = "badge";
inline constexpr std::string_view sandbox = "sandbox";
inline constexpr std::string_view scroll = "scroll";
} // namespace RyxWarningKind

struct RyxWarning {
    std::string kind;    // a short word: "tag", "attribute", "expr", "db", …
    std::string message; // a finished sentence for the author

    bool operator==(const RyxWarning&) const = default;
};

/// The warnings in the order they were recorded. Never changed in place: every change replaces the
/// whole list, so a listener can compare the old and the new list by identity.
using RyxWarningList = std::shared_ptr<const std::vector<RyxWarning>>;

/// How a configuration reaches the engine: a document's top-level `<config>` replaces the current
/// configuration; one met while building merges into it.
enum class RyxConfigLoad { replace, merge };

class RyxWarnings {
public:
    static constexpr std::size_t kCap = 200;

    /// Records a warning unless warnings are off, its kind and message were seen before, or the list
    /// is full. A kind and message met while the list is full are still remembered as seen.
    static void warn(std::string_view kind, std::string_view message);
    /// How many warnings were asked for so far, recorded or not (off, seen before, past the cap): a
    /// reader that keeps what it made can tell whether making it again would warn.
    static std::uint64_t asked();

    /// Marks the start of a document parse: the mark becomes the current number of warnings.
    static std::size_t markParse();

    /// Drops the warnings recorded before the mark (they may then be reported again) and keeps those
    /// raised since; without a usable mark, clears everything. The mark is reset either way.
    static void clearBeforeMark();

    /// Empties the list and forgets every seen warning; listeners are told.
    static void clear();

    static bool enabled();
    static void setEnabled(bool on);

    /// Whether a `debug_warnings` value turns warnings on: "true", "on" or "show" in any case.
    static bool isOnValue(std::string_view value);

    /// The configuration load's switch: `setting` is the value of `debug_warnings` (else
    /// `debug-warnings`), or nothing when the configuration lacks the key. A replacing load without
    /// the key turns warnings off, a merging one leaves them; a replacing load then drops the
    /// warnings recorded before the parse mark.
    static void applyConfig(std::optional<std::string_view> setting, RyxConfigLoad load);

    /// The current list and its change notification.
    static base::ValueNotifier<RyxWarningList>& notifier();
    static const std::vector<RyxWarning>& list();
};

/// Records a warning of the app database and its sync link (kind "db").
inline void warnDatabase(std::string_view message) { RyxWarnings::warn(RyxWarningKind::db, message); }

class DebugLogger {
public:
    static constexpr bool shouldEnable = false;

    /// Takes one diagnostic line; the log is off, so nothing is written.
    static void log(std::string_view) {}
};

} // namespace talvoapps
