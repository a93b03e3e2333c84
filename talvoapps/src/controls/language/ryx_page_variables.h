#pragma once

// What the control-flow tags read of the element run time: the process-wide page variables, the
// variable-creation notifier, the app database's row source, and the variable lookup of the
// nearest element state (`RyxElementVariables`, implemented by the element view's state).
//
// UI thread only.

#include "talvoapps/src/controls/language/recycled_nodes.h"
#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/notifier.h"
#include "base/value.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace talvoapps {

class RyxRowSource;
class TagAttributes;

/// A value from a literal text (a `<globals>` attribute, a declared value): "json:" and JSON, a
/// text in single or double quotes (unchanged between them), a JSON list or map, exactly "true" or
/// "false", an integer (decimal or 0x, blanks around allowed), a real number, else the text itself.
base::Value parseRyxValue(std::string_view text);

/// The variable lookup of an element state. A state that implements it is found by the elements
/// below it (`findAncestorStateOfType<RyxElementVariables>`).
class RyxElementVariables {
public:
    virtual ~RyxElementVariables();
    /// The variable's notifier, or null; never creates one.
    virtual RyxVariablePtr getVar(std::string_view name) = 0;
};

/// The order of names as `std::less<>` gives it (bytes compared unsigned, then length), compared
/// in line: the page variables' names are short and mostly part within their first bytes.
struct PageNameOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        const std::size_t common = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < common; ++i)
            if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        return a.size() < b.size();
    }
};

class RyxPageVariables {
public:
    /// Every reading of a screen is a page variable while its element lives: a screen built again
    /// after the last one went reuses their nodes.
    using Map = std::map<std::string, RyxVariablePtr, PageNameOrder,
                         RecycledNodes<std::pair<const std::string, RyxVariablePtr>>>;

    /// Lower-case name → variable.
    static const Map& all();
    /// The page variable of exactly that (lower-case) name, or null.
    static RyxVariablePtr find(std::string_view name);
    /// Whether a (lower-case) name is one of the engine's system variables: "speaking", the dark
    /// mode's names, and those under "darkmode.", "system.", "device.", "ad.", "review.", "sensor.",
    /// "fx.", "auth.", "engine." and "scroll.".
    static bool isSystemName(std::string_view name);
    /// Whether the engine owns a (lower-case) name by its spelling alone: a system variable, a
    /// "notify." name, "app.version", "app.build" or "app.name".
    static bool isEngineName(std::string_view name);
    /// Whether making a variable counts in `variablesCreated`: the run time's own creations do,
    /// so expansions that named it before it existed run again; `<globals>` declarations, made
    /// before a screen builds, do not.
    enum class Announce { yes, no };

    /// The variable of that name, made with `initial` when missing.
    static RyxVariablePtr create(std::string_view name, base::Value initial = {}, Announce announce = Announce::yes);

    /// Enters an existing notifier as the variable of that (lower-case) name, so that a reading
    /// another part of the run time owns resolves by name. True when it replaced a different
    /// notifier or none; that counts in `variablesCreated` as `announce` says.
    static bool enter(std::string_view name, RyxVariablePtr notifier, Announce announce = Announce::yes);
    /// Removes the variable of that name; its notifier lives on with its other holders.
    static void remove(std::string_view name);

    /// Declares the variables of one `<globals>` element: every attribute but "id", "style",
    /// "class" and "persist" becomes the page variable of its lower-cased name (an existing one takes
    /// a different value, lists and maps compared by their JSON), joins the declared global names,
    /// and with "persist" (any value but "false") starts from its saved value and is kept saved.
    static void registerGlobalsElement(const TagAttributes& attributes);

    /// Whether a declared value equals a variable's current value: two lists or maps when their
    /// JSON texts are equal (one that cannot be encoded never is), anything else by value.
    static bool sameGlobal(const base::Value& current, const base::Value& declared);

    /// Starts at 0 and rises by one with every page variable made.
    static const std::shared_ptr<base::ValueNotifier<std::int64_t>>& variablesCreated();

    /// The app database the loops and conditions read, or null while none is open.
    static const RyxRowSource* rowSource();
    static void setRowSource(std::shared_ptr<const RyxRowSource> source);

    /// Drops every page variable and the row source (a new engine run, tests).
    static void reset();
};

} // namespace talvoapps
