#pragma once

// ControlExpansion: turns one control tag record ("ryx-if", "ryx-for", "ryx-foreach", …) into the
// ordered list of ordinary child records it stands for, each with the variable frame it sees and an
// identity key that is unique among the host's children. While it expands it hands every notifier
// the result depends on to the caller's listen callback, so a host can expand again on a change.
//
// Expansion never sets a value and never throws on an author's mistake: each one becomes an author
// warning and fewer entries. Loops are bounded to `kMaxIterations` iterations, and everything an
// expansion makes, nested control tags and the records it hands out, counts against the document's
// element budget (`RyxElementBudget`): past it the expansion stops with an author warning.
//
// UI thread only.

#include "talvoapps/src/controls/control_tags/ryx_element_budget.h"
#include "talvoapps/src/controls/language/ryx_path.h"
#include "talvoapps/src/controls/language/ryx_query_engine.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "base/value.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {
class Listenable;
}

namespace talvoapps {

class RyxVarScope;
struct ToolSandboxValues;

/// One expanded child: its record, the frame whose variables it sees (or null) and its identity key.
struct RyxSpliceEntry {
    /// The entry's own deep copy of `source` (the renderer may write into it), or `source` itself
    /// where the caller asked for the records it makes its copies of (`EntryRecords::sources`).
    TagDataPtr tagData;
    std::shared_ptr<const RyxVarScope> scope;
    std::string key;
    int rawPosition = -1; // position among the host's children for a static child, else -1
    TagDataPtr source;    // the record of the control tag's body (or the static child) it stands for
};

/// What an expansion hands out in `RyxSpliceEntry::tagData`.
enum class EntryRecords {
    copies,  // a deep copy of each body record
    sources, // the body records themselves, for a caller that copies only those it builds
};

/// One thing an expansion read, handed to the listen callback so the host can subscribe to it.
struct RyxExpansionRead {
    enum class Kind {
        variable,         // a variable or reading, by its lower-cased name
        variablesCreated, // a name that named nothing yet: wait for variables to be created
        table,            // one database table's version, by model name
        database,         // the database's change counter (any table changed)
        budget,           // the element budget ran out: wait for elements to be given back
    };
    Kind kind = Kind::variable;
    std::string name;
    std::shared_ptr<base::Listenable> notifier; // never null
};

using RyxListenCallback = std::function<void(const RyxExpansionRead& read)>;

/// The app database as loops and conditions read it.
class RyxRowSource {
public:
    virtual ~RyxRowSource();

    virtual bool hasModels() const = 0;
    /// Changes whenever any table changes.
    virtual std::shared_ptr<base::Listenable> changeCounter() const = 0;
    /// Whether a model of this lower-cased name is declared.
    virtual bool hasModel(std::string_view name) const = 0;
    /// Whether this lower-cased name is the own-person model (declared with the me element).
    virtual bool isMeModel(std::string_view name) const = 0;
    virtual std::shared_ptr<base::Listenable> tableVersion(std::string_view model) const = 0;
    /// The model's rows through the query engine's where, order, limit and offset.
    virtual base::ValueList query(std::string_view model, std::optional<std::string_view> where,
                                  const RyxQueryEngine::Options& options) const = 0;
    /// A database variable of that name, or null.
    virtual RyxVariablePtr materializeVar(std::string_view name) const = 0;
};

/// A prop a user tag declares, as the expansion of an instance reads it. A view into the user-tag
/// table, valid while the visit that hands it out runs.
struct RyxTagProp {
    const std::string& name; // lower case
    const std::string& type; // "text", "int", "number", "bool" or "color"
    const std::string& defaultText;
    bool bind = false; // two-way: an instance's "$var" is the caller's variable
    /// Whether a text fits the type, and its value when it does.
    std::function<std::pair<bool, base::Value>(std::string_view text)> coerce;
    /// The default text's value, or the type's own default when the text does not fit.
    std::function<base::Value()> defaultValue;
};

/// What the element tree around the host answers. Every member may be empty.
struct RyxExpansionHost {
    /// The nearest variable frame above the host element, or null.
    std::function<std::shared_ptr<const RyxVarScope>()> nearestFrame;
    /// The variable lookup of the element state above the host; unset when there is no such state.
    std::function<RyxVariablePtr(std::string_view name)> elementVar;
    /// The page variable of exactly that name, or null.
    std::function<RyxVariablePtr(std::string_view name)> pageVariable;
    /// The process-wide notifier of variable creation.
    std::shared_ptr<base::Listenable> variablesCreated;
    /// The app database, or null when none is open.
    const RyxRowSource* database = nullptr;
    /// The tool sandbox nearest above the host (lifted ones included), or null when there is none.
    /// User-tag instances note it, so that their slot content keeps the sandbox it was written under.
    std::function<std::shared_ptr<const ToolSandboxValues>()> sandbox;
    /// The lease the host's elements are counted in; the expansion takes from it and never gives
    /// back. Null: a lease that lasts for one call.
    RyxElementBudget::Lease* lease = nullptr;
};

class ControlExpansion {
public:
    static constexpr std::size_t kMaxIterations = 10000;

    /// The entries one control tag record stands for, possibly none.
    static std::vector<RyxSpliceEntry> expand(const RyxExpansionHost& host, const TagDataPtr& record,
                                              const RyxListenCallback& listen, std::string_view keyPrefix = {},
                                              std::shared_ptr<const RyxVarScope> scope = nullptr,
                                              EntryRecords records = EntryRecords::copies);

    /// The children of a host record in order: each ordinary child once, as a deep copy keyed
    /// "splice-static-" + p with its raw position p, and each control child expanded under the key
    /// prefix "splice-" + p. Non-map children ("__skip__") are left out.
    static std::vector<RyxSpliceEntry> expandChildren(const RyxExpansionHost& host, const TagData& record,
                                                      const RyxListenCallback& listen,
                                                      std::shared_ptr<const RyxVarScope> scope = nullptr);

    /// A variable by name: the given frame and its parents (else the nearest frame above the host),
    /// the element state's variables, the page variables, path notifiers over page maps and lists,
    /// and the database's variables.
    static RyxVariablePtr resolveRyxVar(const RyxExpansionHost& host, std::string_view name, const RyxVarScope* scope);

    /// The sandbox for markup seen through `frame`: the limits of the nearest sandboxed user-tag
    /// instance in its chain, or what was in force where the nearest unsandboxed instance or slot
    /// stands (a lifted scope when nothing limited it). Null when the chain holds neither.
    static std::shared_ptr<const ToolSandboxValues> sandboxOf(const RyxVarScope* frame);

    /// A record copied through all its children and parts, sharing nothing with the original.
    static TagDataPtr deepCopyTagData(const TagData& record);

    /// Calls `each` with every prop of the user tag's definition, in declaration order; false when
    /// the tag has no definition.
    using UserTagProps = std::function<bool(std::string_view tag, const std::function<void(const RyxTagProp&)>& each)>;
    /// The user-tag table hands its definitions to instance expansion here when it is first used;
    /// until then no instance has a definition.
    static void setUserTagProps(UserTagProps props);

    struct LoopHead {
        std::optional<std::string> index;
        std::string name;
        std::string source;
    };
    /// "x in 1 to 10", "(x, i) of $list", "$list as x"; none for anything else.
    static std::optional<LoopHead> parseLoopHead(std::string_view head);
};

/// A numeric range of a counted loop.
struct RyxRange {
    double start = 0;
    double end = 0;
    double step = 1;
    bool exclusive = false;

    using Bound = std::function<std::optional<double>(std::string_view text)>;

    /// "1 to 10", "10 down to 1 by 2", "1 until 5", "1..5", "1..<5", "0 to 1 step 0.25".
    static std::optional<RyxRange> parse(std::string_view text, const Bound& bound);
    static bool looksLike(std::string_view text);

    /// The number of values the range holds, or none when it never ends (a non-finite bound or a
    /// step too small to move the value).
    std::optional<double> count() const;
    /// At most `cap` values, integers when start and step are whole. A step of 0 gives none.
    std::vector<base::Value> values(std::size_t cap = ControlExpansion::kMaxIterations) const;
};

} // namespace talvoapps
