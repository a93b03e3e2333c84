#include "talvoapps/src/assembly/apps_processor.h"

// The first half of the tag-to-element build: the record's preparation (fixed placement, page
// content, text case, the marks on the children), the tags handled before any builder (styles,
// config, indicators, device gates, control flow, databases, interpolation), the choice of the
// builder, form naming and the build of the children. `apps_build_dress.cpp` dresses the result.
//
// Sections: tag sets · hooks · prepared records · marks · the build.

#include "talvoapps/src/assembly/apps_build.h"
#include "talvoapps/src/assembly/apps_build_layers.h"
#include "talvoapps/src/assembly/apps_build_memo.h"
#include "talvoapps/src/assembly/build_inputs.h"
#include "talvoapps/src/configuration/apps_build_device.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/config_appliers.h"
#include "talvoapps/src/controls/control_tags/control_flow_tags.h"
#include "talvoapps/src/controls/control_tags/ryx_splice_host.h"
#include "talvoapps/src/controls/element/ryx_attr_interpolator.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/document_settings.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/document/tag_sets.h"
#include "talvoapps/src/styles/flex_tokens.h"
#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/styles/text_case.h"
#include "talvoapps/src/tags/builders/flex_builders.h"
#include "talvoapps/src/tags/builders/form_builders.h"
#include "talvoapps/src/tags/builders/grid_builders.h"
#include "talvoapps/src/tags/builders/stack_builders.h"

#include "base/hook.h"
#include "base/task.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace talvoapps {

namespace {

// ---- Tag sets -----------------------------------------------------------------------------

constexpr NameSet<5> kStructuralTags{{"screen", "app", "root", "html", "body"}};

constexpr NameSet<14> kFormValueTags{{"input", "textarea", "select", "switch", "checkbox", "slider", "radio-group",
                                      "segmented-button", "file-picker", "search-bar", "camera", "range-slider",
                                      "color-picker", "colour-picker"}};

constexpr NameSet<3> kOptionTags{{"select", "radio-group", "segmented-button"}};

// Tags the build handles before it looks for a builder.
constexpr NameSet<4> kTagsHandledFirst{{"styles", "config", "indicator", "database"}};

// Builders that read their children's records themselves: the children are not built.
constexpr NameSet<6> kSelfBuildingContainers{
    {"tab-bar", "navigation-rail", "bottom-navigation-bar", "flex", "data-table", "table"}};

// Tables read the text of their rows and cells, which are never built and need no marks.
constexpr NameSet<2> kTableTags{{"data-table", "table"}};

constexpr NameSet<15> kProgressiveContainers{{"box", "block", "div", "container", "section", "article", "header",
                                              "footer", "aside", "nav", "figure", "column", "root", "content", "main"}};

constexpr NameSet<20> kShrinkWrappingParents{
    {"row", "stack", "center", "wrap",  "flow",    "inline-content", "button",  "chip",  "badge", "fab",
     "a",   "link",  "span",   "label", "tooltip", "avatar",         "popover", "fixed", "water", "flip-card"}};

constexpr NameSet<4> kInlineDisplayTokens{{"inline", "inline-block", "inline-flex", "inline-grid"}};

constexpr NameSet<31> kWatchEdgeTags{
    {"block", "box",    "div",   "container", "section", "article",       "card",      "li",   "row",  "column", "col",
     "flex",  "center", "stack", "p",         "text",    "span",          "h1",        "h2",   "h3",   "h4",     "h5",
     "h6",    "button", "img",   "image",     "icon",    "progress-ring", "list-tile", "form", "input"}};

constexpr NameSet<12> kControlContainers{{"ryx-foreach", "ryx-each", "ryx-for", "ryx-repeat", "ryx-if", "ryx-else",
                                          "ryx-elseif", "ryx-empty", "ryx-none", "ryx-one", "ryx-tag", "ryx-slot"}};

bool hasShowBinding(const TagData& record) {
    return record.attributes.contains("@show") || record.attributes.contains("@@show");
}

// ---- Hooks --------------------------------------------------------------------------------

std::optional<BuiltBuilder> tableBuilder(std::string_view tag, const TagDataPtr& record, int index, int total,
                                         const ChildRenderer& renderChild) {
    BuiltBuilder built = TagManager::getBuilderFunction(tag, record, index, total, renderChild);
    if (!built) return std::nullopt;
    return built;
}

toolkit::WidgetPtr spliceHost(const TagDataPtr& record, const ChildRenderer& renderChild,
                              const BuilderLookup& builderFactory) {
    return RyxSpliceHost::make({.tagData = record,
                                .renderChild = renderChild,
                                .builderLookup = [builderFactory](const TagDataPtr& r) -> BuiltBuilder {
                                    auto builder = builderFactory ? builderFactory(r) : std::nullopt;
                                    return builder ? *builder : BuiltBuilder{};
                                }});
}

AppsBuildHooks defaultHooks() {
    AppsBuildHooks hooks;
    hooks.builderFunction = tableBuilder;
    hooks.spliceHost = spliceHost;
    hooks.stripButtonStyles = FormBuilders::stripButtonStyles;
    hooks.hasInputStyle = FormBuilders::hasInputStyle;
    hooks.stripFormStyles = FormBuilders::stripFormStyles;
    return hooks;
}

// ---- Prepared records ---------------------------------------------------------------------

// A record keeps its prepared form (`TagData::prepared`) for as long as it lives; forms kept
// before the last `clearPrepared` carry an older generation and are prepared again.
std::uint64_t& preparedGeneration() {
    static std::uint64_t generation = 1;
    // A new generation leaves the records prepared before it unused.
    static const std::uint64_t joined = base::ResettableState::join("AppsBuild prepared records", [] { ++generation; });
    (void)joined;
    return generation;
}

// ---- Marks --------------------------------------------------------------------------------

// The record with `key` set to `value`, shared when it already holds it.
TagDataPtr withMark(const TagDataPtr& record, std::string_view key, const base::Value& value) {
    if (const base::Value* held = record->extras.find(key); held && deepEquals(*held, value)) return record;
    auto copy = record->copy();
    copy->extras.set(key, value);
    return copy;
}

bool isMarkable(const TagDataPtr& record) { return record && !record->isSkip(); }

// Zeroed entries by place, held in the object up to `N` places: a draft marks the children of one
// record, most often a handful, and is made for every record prepared, most often to mark none,
// so a place is zeroed only once the list reaches it.
template <typename T, std::size_t N>
requires std::is_trivially_default_constructible_v<T>
class Places {
public:
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data()[i]; }
    /// Place `i` of `count`, the list made whole at its first use so marking each place in turn
    /// does not grow it one place at a time.
    T& at(std::size_t i, std::size_t count) {
        if (size_ <= i) grow(std::max(i + 1, count));
        return data()[i];
    }
    /// Place `i`, or null when the list does not reach it.
    T* find(std::size_t i) { return i < size_ ? &data()[i] : nullptr; }
    void clear() {
        spilled_.clear();
        size_ = 0;
    }

private:
    T* data() { return spilled_.empty() ? held_.data() : spilled_.data(); }
    void grow(std::size_t size) {
        if (size > N || !spilled_.empty()) {
            if (spilled_.empty()) spilled_.assign(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(size_));
            spilled_.resize(size, T{});
        } else {
            std::fill(held_.begin() + static_cast<std::ptrdiff_t>(size_),
                      held_.begin() + static_cast<std::ptrdiff_t>(size), T{});
        }
        size_ = size;
    }

    std::array<T, N> held_;  // the places below `size_` while nothing spilled
    std::vector<T> spilled_; // every place once past N
    std::size_t size_ = 0;
};

// A record under preparation: copied at its first change and then changed in place, and so is
// each child or part it changes, so one preparation copies the record and each child at most
// once however many marks they take. Only the copies made here are written to: every record
// handed in stays as it was.
class RecordDraft {
public:
    explicit RecordDraft(TagDataPtr source) : record_(std::move(source)) {}

    const TagData& operator*() const { return *record_; }
    const TagData* operator->() const { return record_.get(); }
    /// The record as it now stands (the source while nothing changed).
    const TagDataPtr& result() const { return record_; }

    TagData& edit() {
        if (!owned_) {
            std::shared_ptr<TagData> copy = record_->copy();
            owned_ = copy.get();
            record_ = std::move(copy);
        }
        return *owned_;
    }
    /// Sets `key` to `value` in the record's extras unless it already holds it.
    void mark(std::string_view key, const base::Value& value) {
        if (const base::Value* held = record_->extras.find(key); held && deepEquals(*held, value)) return;
        edit().extras.set(key, value);
    }
    /// Sets `key` to `value` in the extras of child `i` unless it already holds it.
    void markChild(std::size_t i, std::string_view key, const base::Value& value) {
        if (const base::Value* held = record_->children[i]->extras.find(key); held && deepEquals(*held, value)) return;
        TagData& record = edit();
        TagDataPtr& slot = record.children[i];
        ChildPlace& child = children_.at(i, record.children.size());
        if (!child.owned) child.markedFrom = slot.get();
        editOf(slot, child.owned).extras.set(key, value);
    }
    void markPart(std::size_t i, std::string_view key, const base::Value& value) {
        if (const base::Value* held = record_->compoundTags[i].second->extras.find(key);
            held && deepEquals(*held, value))
            return;
        TagData& record = edit();
        editOf(record.compoundTags[i].second, parts_.at(i, record.compoundTags.size())).extras.set(key, value);
    }
    /// Puts a record made elsewhere in place of child `i`: a later mark copies it.
    void setChild(std::size_t i, TagDataPtr child) {
        if (child == record_->children[i]) return;
        edit().children[i] = std::move(child);
        if (ChildPlace* place = children_.find(i)) *place = {};
    }
    /// Takes a fresh copy of child `i` made elsewhere and held nowhere else, to mark in place.
    void adoptChild(std::size_t i, std::shared_ptr<TagData> child) {
        TagData* made = child.get();
        TagData& record = edit();
        record.children[i] = std::move(child);
        children_.at(i, record.children.size()) = {.owned = made};
    }
    void adoptPart(std::size_t i, std::shared_ptr<TagData> part) {
        TagData* made = part.get();
        TagData& record = edit();
        record.compoundTags[i].second = std::move(part);
        parts_.at(i, record.compoundTags.size()) = made;
    }
    /// Puts a record derived elsewhere in place of the whole record: a later change copies it.
    void replace(TagDataPtr next) {
        if (next == record_) return;
        record_ = std::move(next);
        owned_ = nullptr;
        children_.clear();
        parts_.clear();
    }
    /// Ends the preparation: each child this draft copied only to mark it becomes the copy its
    /// last preparation made, when that one holds the same marks, and else is kept as that copy.
    void settleMarkedChildren() {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            const ChildPlace& child = children_[i];
            if (!child.markedFrom || !child.owned) continue;
            TagDataPtr& slot = owned_->children[i];
            if (const TagDataPtr& before = child.markedFrom->marked.record; before && before->sameContent(*slot))
                slot = before;
            else child.markedFrom->marked.record = slot;
        }
    }

private:
    // Zeroed by `Places` when its list reaches it.
    struct ChildPlace {
        TagData* owned;            // the copy of the child this draft made
        const TagData* markedFrom; // the child that copy was made of only to mark it
    };

    /// The record in `slot` to write to, copied into the slot first unless this draft made it.
    static TagData& editOf(TagDataPtr& slot, TagData*& made) {
        if (!made) {
            std::shared_ptr<TagData> copy = slot->copy();
            made = copy.get();
            slot = std::move(copy);
        }
        return *made;
    }

    TagDataPtr record_;
    TagData* owned_ = nullptr;        // record_ when this draft made it
    Places<ChildPlace, 16> children_; // by place: what this draft did to the children
    Places<TagData*, 4> parts_;       // by place: the parts this draft copied
};

// Applies `mark` to every child, replacing the children list only when some child changed.
TagDataPtr withChildrenMarked(const TagDataPtr& record, const std::function<TagDataPtr(const TagDataPtr&)>& mark) {
    std::vector<TagDataPtr> children;
    bool changed = false;
    children.reserve(record->children.size());
    for (const auto& child : record->children) {
        TagDataPtr marked = isMarkable(child) ? mark(child) : child;
        changed = changed || marked != child;
        children.push_back(std::move(marked));
    }
    if (!changed) return record;
    auto copy = record->copy();
    copy->children = std::move(children);
    return copy;
}

using RecordMark = TagDataPtr (*)(const TagDataPtr&);

// A copy of the record with `mark` applied to its children and parts, or null when none of them
// changed.
std::shared_ptr<TagData> markedBelow(const TagDataPtr& record, RecordMark mark) {
    std::shared_ptr<TagData> copy;
    for (std::size_t i = 0; i < record->children.size(); ++i) {
        const TagDataPtr& child = record->children[i];
        TagDataPtr marked = isMarkable(child) ? mark(child) : child;
        if (marked == child) continue;
        if (!copy) copy = record->copy();
        copy->children[i] = std::move(marked);
    }
    for (std::size_t i = 0; i < record->compoundTags.size(); ++i) {
        const TagDataPtr& part = record->compoundTags[i].second;
        TagDataPtr marked = isMarkable(part) ? mark(part) : part;
        if (marked == part) continue;
        if (!copy) copy = record->copy();
        copy->compoundTags[i].second = std::move(marked);
    }
    return copy;
}

// The record and its whole subtree marked as page content; the one copy of the record also takes
// its own mark.
TagDataPtr markOneInContent(const TagDataPtr& record) {
    if (record->extras.isTrue("_inContent")) return record;
    std::shared_ptr<TagData> copy = inSet(kTableTags, record->tag) ? nullptr : markedBelow(record, markOneInContent);
    if (!copy) copy = record->copy();
    copy->extras.set("_inContent", true);
    return copy;
}

TagDataPtr markInContentBelow(const TagDataPtr& record) {
    std::shared_ptr<TagData> copy = markedBelow(record, markOneInContent);
    return copy ? TagDataPtr(std::move(copy)) : record;
}

TagDataPtr markChildrenInContent(const TagDataPtr& record);

// The record marked as page content, its own children left for its own preparation; a control
// tag's children are marked with it, since what it expands into is built from copies of them
// without preparing the control tag itself.
TagDataPtr markLevelInContent(const TagDataPtr& record) {
    const bool control = ControlFlowTags::isControlTag(record->tag);
    if (record->extras.isTrue("_inContent") && !control) return record;
    TagDataPtr below = control ? markChildrenInContent(record) : record;
    return withMark(below, "_inContent", true);
}

// The record with its children and parts marked as page content, one level down (through control
// tags): each marked child marks its own children when it is prepared, so a long page's records
// are copied only as far as its elements are built.
TagDataPtr markChildrenInContent(const TagDataPtr& record) {
    std::shared_ptr<TagData> copy = markedBelow(record, markLevelInContent);
    return copy ? TagDataPtr(std::move(copy)) : record;
}

// `markChildrenInContent` on a draft, each changed child copied once for this and later marks.
void markChildrenInContent(RecordDraft& draft) {
    // The record is held here, as adopting a copy in its place may let the draft's hold go.
    auto markLevel = [](TagDataPtr record, auto adopt, auto markOne) {
        if (!isMarkable(record)) return;
        // What a control tag expands into is built from its children unprepared: they are marked
        // with it. A child that holds the mark already is left as it is by the mark itself.
        if (ControlFlowTags::isControlTag(record->tag))
            if (std::shared_ptr<TagData> below = markedBelow(record, markLevelInContent)) adopt(std::move(below));
        markOne();
    };
    for (std::size_t i = 0; i < draft->children.size(); ++i)
        markLevel(
            draft->children[i], [&](std::shared_ptr<TagData> made) { draft.adoptChild(i, std::move(made)); },
            [&] { draft.markChild(i, "_inContent", true); });
    for (std::size_t i = 0; i < draft->compoundTags.size(); ++i)
        markLevel(
            draft->compoundTags[i].second, [&](std::shared_ptr<TagData> made) { draft.adoptPart(i, std::move(made)); },
            [&] { draft.markPart(i, "_inContent", true); });
}

TagDataPtr markHug(const TagDataPtr& child) {
    TagDataPtr marked = withMark(child, "_hug", true);
    if (isName(marked->tag, "navigate")) marked = withChildrenMarked(marked, markHug);
    return marked;
}

TagDataPtr markChoiceChip(const TagDataPtr& record, std::string_view group) {
    if (isName(record->tag, "chip") && record->attributes.get("variant") == "choice")
        return withMark(record, "_choiceGroup", std::string(group));
    if (inSet(kControlContainers, record->tag))
        return withChildrenMarked(record, [group](const TagDataPtr& child) { return markChoiceChip(child, group); });
    return record;
}

bool hasChoiceChips(const std::vector<TagDataPtr>& records) {
    for (const auto& record : records) {
        if (!isMarkable(record)) continue;
        if (isName(record->tag, "chip") && record->attributes.get("variant") == "choice") return true;
        if (inSet(kControlContainers, record->tag) && hasChoiceChips(record->children)) return true;
    }
    return false;
}

// Marks the choice chips among the children with the record's group. The group is named by a
// number drawn once per record and carried in its "_choiceId", so every build of one record
// names the same group and two parents never share one.
TagDataPtr withChoiceGroup(const TagDataPtr& record) {
    if (!hasChoiceChips(record->children)) return record;
    static std::int64_t next = 0;
    const base::Value* held = record->extras.find("_choiceId");
    std::int64_t id = held && held->isInt() ? held->asInt() : ++next;
    TagDataPtr result = withMark(record, "_choiceId", id);
    auto children = AppsBuild::markChoiceChips(result->children, "parent-" + std::to_string(id));
    if (children == result->children) return result;
    auto copy = result->copy();
    copy->children = std::move(children);
    return copy;
}

bool isFlexRow(std::string_view expandedStyle) { return FlexTokens::parse(expandedStyle).isRow; }

// `AppsBuild::shrinkWraps` on the expanded style, told whether that style lays out a row.
bool shrinkWrapsStyle(std::string_view tag, std::string_view expanded, bool flexRow) {
    if (inSet(kShrinkWrappingParents, tag)) return true;
    // Each display token that hugs holds "inline" or "flow": most styles name neither.
    const bool mayHug =
        expanded.find("inline") != std::string_view::npos || expanded.find("flow") != std::string_view::npos;
    if (mayHug && anyStyleToken(expanded, [](std::string_view token) {
            return token == "inline" || token == "flow" || inSet(kInlineDisplayTokens, token);
        }))
        return true;
    if (flexRow) return true;
    bool column = tag == "column" || hasStyleToken(expanded, "flex-col") || hasStyleToken(expanded, "flex-column");
    return column && !hasStyleToken(expanded, "items-stretch");
}

// The record's style text, as a view into the record.
std::string_view styleOf(const TagData& record) {
    const std::string* style = record.attributes.find("style");
    return style ? std::string_view(*style) : std::string_view();
}

// What a record's tag and style decide about its preparation: its own fixed placement and text
// case, and the marks on its children.
struct ChildMarks {
    bool fixedToken = false;             // the style holds a fixed placement token
    std::optional<std::string> textCase; // `TextCase::of` the style
    bool inRow = false;
    bool hug = false;
    std::string_view lineAlign; // "", "center" or "end"
    bool stretches = false;     // a column that stretches its children
};

ChildMarks workOutChildMarks(std::string_view tag, std::string_view style) {
    ChildMarks marks;
    marks.fixedToken = FixedSpec::hasToken(style);
    marks.textCase = TextCase::of(style);
    std::string expanded = TagDefaults::expandedStyle(tag, style);
    // A row is in the table of shrink-wrapping parents, so its style need not be read for that.
    const bool flexRow = !isName(tag, "row") && isFlexRow(expanded);
    marks.inRow = isName(tag, "row") || flexRow;
    marks.hug = shrinkWrapsStyle(tag, expanded, flexRow);
    std::string_view align =
        (tag == "progress-ring" || tag == "circular-progress") ? "center" : AppsBuild::lineAlign(expanded);
    marks.lineAlign = align == "start" ? "" : align == "end" ? "end" : "center";
    marks.stretches =
        tag == "column" && LayoutBuilders::parseColumnCrossAxis(style, toolkit::CrossAxisAlignment::start) ==
                               toolkit::CrossAxisAlignment::stretch;
    return marks;
}

// `workOutChildMarks`, worked out once for each tag and style while the tag defaults stand.
const ChildMarks& childMarksOf(std::string_view tag, std::string_view style) {
    static TextsMemo<ChildMarks> memo;
    return memo.of({tag, style}, [&] { return workOutChildMarks(tag, style); });
}

// What the preparation reads from a record's style: for a record without children only its own
// placement and case, which cost less to work out than to look up.
ChildMarks preparationFactsOf(const TagData& record, std::string_view style) {
    if (!record.children.empty()) return childMarksOf(record.tag, style);
    ChildMarks facts;
    facts.fixedToken = FixedSpec::hasToken(style);
    facts.textCase = TextCase::of(style);
    return facts;
}

// The marks a parent leaves on its children before they are built (rows, hugging, line
// alignment and choice groups); only the choice groups when the children hold control tags.
void markChildren(RecordDraft& draft, const ChildMarks& marks) {
    // Every mark below is a mark on a child: a record without children (most leaves) keeps its
    // form without its style being read.
    if (draft->children.empty()) return;
    if (ControlFlowTags::hasControlChildren(*draft)) [[unlikely]]
        return draft.replace(withChoiceGroup(draft.result()));
    const bool stack = isName(draft->tag, "stack");
    if (marks.inRow || marks.hug || !marks.lineAlign.empty()) {
        // Each child takes all the marks its parent gives, in the one copy of it this preparation
        // makes.
        for (std::size_t i = 0; i < draft->children.size(); ++i) {
            if (!isMarkable(draft->children[i])) continue;
            if (marks.inRow) draft.markChild(i, "_inRow", true);
            if (marks.hug) draft.markChild(i, "_hug", true);
            if (!marks.lineAlign.empty()) draft.markChild(i, "_lineAlign", std::string(marks.lineAlign));
            const TagDataPtr& marked = draft->children[i];
            if (marks.hug && isName(marked->tag, "navigate")) draft.setChild(i, withChildrenMarked(marked, markHug));
        }
    }
    // Columns mark the children they stretch and stacks take placements out of their layers'
    // styles, so the children are built with what their parent decided.
    if (marks.stretches) draft.replace(LayoutBuilders::withStretchedChildren(draft.result()));
    else if (stack) draft.replace(LayoutBuilders::withStackPlacements(draft.result()));
    draft.replace(withChoiceGroup(draft.result()));
}

// The "in a row" warning for each child that asks for display: flex inside a row; `inRow` is
// `childMarksOf(...).inRow` of the record when known.
void warnFlexInRow(const TagData& record, std::optional<bool> inRow) {
    if (inRow == false || record.children.empty()) return;
    // Most children rule the warning out before any style is expanded.
    if (std::none_of(record.children.begin(), record.children.end(), [](const TagDataPtr& child) {
            return isMarkable(child) && TagDefaults::expandedMayHold(styleOf(*child), "flex");
        }))
        return;
    if (!(inRow ? *inRow : childMarksOf(record.tag, styleOf(record)).inRow)) return;
    for (const auto& child : record.children) {
        if (!isMarkable(child)) continue;
        if (hasStyleToken(TagDefaults::expandedStyle(child->tag, styleOf(*child)), "flex"))
            RyxWarnings::warn(RyxWarningKind::style,
                              "<" + child->tag +
                                  " style=\"flex\"> in a row: flex is CSS display: flex now (a row of its own "
                                  "children), not grow. To grow into the row, use flex-1 or grow.");
    }
}

// ---- The build ----------------------------------------------------------------------------

void loadMergedConfig(const TagData& record) {
    Config::instance().loadConfig(record, true);
    ConfigAppliers::applyCacheConfig();
    base::spawn(ConfigAppliers::applyFontConfig(), "[AppsProcessor] font configuration");
    base::spawn(ConfigAppliers::applyAuthConfig(), "[AppsProcessor] sign-in configuration");
}

// The device gate of "device:show" / "device:ignore" (and their kebab spellings); true when the
// element stays.
bool passesDeviceGate(const TagAttributes& attributes) {
    // Each of the four names, in either spelling, starts so: most elements name none of them.
    if (std::none_of(attributes.begin(), attributes.end(), [](const TagAttributes::Entry& entry) {
            return !entry.first.empty() && entry.first.front() == 'd' && entry.first.starts_with("device");
        }))
        return true;
    auto listOf = [&](std::string_view colon, std::string_view dash) -> std::optional<std::vector<std::string>> {
        const std::string* text = attributes.find(colon);
        if (!text) text = attributes.find(dash);
        if (!text) return std::nullopt;
        auto words = DeviceInfo::splitTags(*text);
        if (words.empty()) return std::nullopt;
        return words;
    };
    auto show = listOf("device:show", "device-show");
    auto ignore = listOf("device:ignore", "device-ignore");
    if (!show && !ignore) return true;
    return DeviceInfo::passesGate(DeviceInfo::tagsStatic(), ignore ? &*ignore : nullptr, show ? &*show : nullptr);
}

/// The renderer of an element's children. Under a document's own settings it keeps them, so that
/// children built after the render (a control tag's branch, an element built again for a changed
/// value) build in the same settings: that renderer is made in `held`. Outside them every element
/// shares one.
const ChildRenderer& documentRenderer(ChildRenderer& held) {
    static const ChildRenderer plain = [](const TagDataPtr& r, int i, int n) {
        return AppsProcessor::tagToWidget(r, i, n);
    };
    std::shared_ptr<DocumentSettings> own = DocumentSettings::Use::kept();
    if (!own) return plain;
    held = [own = std::move(own)](const TagDataPtr& r, int i, int n) {
        DocumentSettings::Resume resumed(own);
        return AppsProcessor::tagToWidget(r, i, n);
    };
    return held;
}

toolkit::WidgetPtr buildIndicator(const TagDataPtr& record, const TagAttributes& attributes, int index, int total) {
    auto& hooks = AppsBuildHooks::instance();
    ChildRenderer held;
    const ChildRenderer& render = documentRenderer(held);
    auto build = [record, index, total, render, own = DocumentSettings::Use::kept()]() -> toolkit::WidgetPtr {
        DocumentSettings::Resume resumed(own);
        auto builder = AppsBuildHooks::instance().builderFunction("indicator", record, index, total, render);
        return builder && *builder ? shownChild((*builder)({})) : toolkit::SizedBox::shrink();
    };
    if (hooks.builderFunction("indicator", record, index, total, render)) {
        std::string id = attributes.get("id");
        ControlsConfig::registerIndicator(id.empty() ? "default" : id, build);
        if (attributes.contains("show")) return build();
    }
    return toolkit::SizedBox::shrink();
}

// The element's builder looked up again for other records (the splice host's entries, the show
// gate's rebuilds), made only where one of them needs it. Both look it up and call it after the
// render, so each step runs in the settings of the document rendering now.
BuilderLookup builderLookup(std::string builderTag, int index, int total, ChildRenderer render) {
    return [builderTag = std::move(builderTag), index, total, render = std::move(render),
            own = DocumentSettings::Use::kept()](const TagDataPtr& r) -> std::optional<BuiltBuilder> {
        if (!r) return std::nullopt;
        DocumentSettings::Resume resumed(own);
        std::optional<BuiltBuilder> built =
            AppsBuildHooks::instance().builderFunction(builderTag, r, index, total, render);
        if (!own || !built || !*built) return built;
        // The caller assembles the element later (when a value shows a child): in these settings too.
        return BuiltBuilder([built = std::move(*built), own](std::vector<toolkit::WidgetPtr> children) {
            DocumentSettings::Resume again(own);
            return built(std::move(children));
        });
    };
}

} // namespace

void registerStyleAliases(const TagData& record) {
    if (!record.hasAttributes) return;
    TagAttributes attributes = record.attributes;
    if (attributes.take("reset") == std::optional<std::string>("true")) TagDefaults::clearStyleAliases();
    for (const auto& [name, value] : attributes)
        if (name != "style" && name != "id" && name != "class") TagDefaults::registerStyleAlias(name, value);
}

namespace {

base::Hook<AppsBuildHooks>& installedHooks() {
    static base::Hook<AppsBuildHooks> hook("AppsBuildHooks", defaultHooks());
    return hook;
}

} // namespace

AppsBuildHooks& AppsBuildHooks::instance() { return installedHooks().get(); }

void AppsBuildHooks::reset() { installedHooks().reset(); }

void AppsBuild::clearPrepared() { ++preparedGeneration(); }

std::optional<FixedSpec> AppsBuild::fixedOf(const TagData& record) {
    const base::Value* fixed = record.extras.find("fixed");
    return fixed ? FixedSpec::fromMap(*fixed) : std::nullopt;
}

namespace {

/// What a preparation made now worked out that the build of the prepared record would look up again.
struct PreparedReading {
    /// `childMarksOf` the prepared record's tag and style says the record lays out a row: known
    /// when the preparation looked that up for the style the record ends with.
    std::optional<bool> inRow;
    bool unfixed = false; // the prepared record carries no fixed placement
};

/// The marks of a record that its preparation reads first, read in one pass over its extras.
struct PreparationMarks {
    const base::Value* fixed = nullptr; // "fixed"
    bool inContent = false;             // "_inContent" holds true
};

PreparationMarks preparationMarksOf(const TagData& record) {
    PreparationMarks marks;
    for (const auto& [key, value] : record.extras) {
        if (key.size() == 5 && std::memcmp(key.data(), "fixed", 5) == 0) marks.fixed = &value;
        else if (key.size() == 10 && std::memcmp(key.data(), "_inContent", 10) == 0)
            marks.inContent = value.isBool() && value.asBool();
    }
    return marks;
}

/// `AppsBuild::prepare`, telling `reading` (when given) what it worked out.
TagDataPtr prepareRecord(const TagDataPtr& original, PreparedReading* reading) {
    if (!original) return original;
    const DerivedRecord& kept = original->prepared;
    if (kept.generation == preparedGeneration()) return kept.record ? kept.record : original;

    RecordDraft draft(original);
    const std::string_view tag = original->tag;

    // The facts of the record's style, looked up again only after a step rewrote the style.
    std::string_view factsStyle = styleOf(*original);
    std::string restyled; // the rewritten style the facts are of
    ChildMarks facts = preparationFactsOf(*original, factsStyle);
    bool factsOfParent = !original->children.empty(); // the facts hold the marks on children
    auto currentFacts = [&]() -> const ChildMarks& {
        const std::string_view style = styleOf(*draft);
        if (style.data() == factsStyle.data() && style.size() == factsStyle.size()) return facts;
        if (style == factsStyle) return facts;
        restyled = std::string(style);
        factsStyle = restyled;
        facts = preparationFactsOf(*draft, factsStyle);
        factsOfParent = !draft->children.empty();
        return facts;
    };

    // The fixed layer's placement: taken out of the style once, then read back from "fixed".
    const PreparationMarks marks = preparationMarksOf(*original);
    std::optional<FixedSpec> fixed = marks.fixed ? FixedSpec::fromMap(*marks.fixed) : std::nullopt;
    if (!fixed && facts.fixedToken) [[unlikely]] {
        auto extracted = FixedSpec::extract(styleOf(*original));
        fixed = extracted.spec;
        draft.edit().attributes.set("style", std::move(extracted.style));
    }
    if (isName(tag, "fixed")) [[unlikely]]
        fixed = FixedSpec::withAttributes(fixed.value_or(FixedSpec{}), draft->attributes);
    if (fixed) [[unlikely]] {
        const std::string* style = draft->attributes.find("style");
        fixed = FixedSpec::withBleed(*fixed, style ? std::optional<std::string_view>(*style) : std::nullopt);
        draft.mark("fixed", fixed->toMap());
    }

    const bool inContent = marks.inContent;
    // The outermost element below the structural tags starts the marks, and each element in content
    // passes them on to its children; a table's rows and cells are never built and stay unmarked.
    if (!inSet(kTableTags, tag) && (inContent || !inSet(kStructuralTags, tag))) markChildrenInContent(draft);

    if (isName(tag, "main") && !inContent && draft->attributes.get("id").empty()) [[unlikely]] {
        TagData& named = draft.edit();
        named.hasAttributes = true;
        named.attributes.set("id", "main");
    }

    if (draft->hasAttributes) {
        if (std::optional<std::string> textCase = currentFacts().textCase) [[unlikely]] {
            const base::Value* cased = draft->extras.find("_cased");
            if (!cased || cased->asString() != *textCase) {
                draft.replace(TextCase::applyTo(draft.result(), *textCase));
                draft.edit().extras.set("_cased", *textCase);
            }
        }
    }

    markChildren(draft, currentFacts());
    draft.settleMarkedChildren();
    const TagDataPtr result = draft.result();
    // A record that needed no change is its own prepared form and does not hold itself. A changed
    // copy is its own prepared form too, so a build handed the prepared record (an interpolated
    // element hands its resolved copy on) does not prepare it again.
    original->prepared.record = result == original ? nullptr : result;
    original->prepared.generation = preparedGeneration();
    if (result != original) {
        result->prepared.record.reset();
        result->prepared.generation = preparedGeneration();
    }
    if (reading) {
        // Only the mark above writes "fixed" into a record's extras.
        reading->unfixed = !fixed;
        // The result mostly shares its attributes with the record the facts were read from.
        const std::string_view resultStyle = styleOf(*result);
        const bool sameStyle = (resultStyle.data() == factsStyle.data() && resultStyle.size() == factsStyle.size()) ||
                               resultStyle == factsStyle;
        if (factsOfParent && sameStyle) reading->inRow = facts.inRow;
    }
    return result;
}

} // namespace

TagDataPtr AppsBuild::prepare(const TagDataPtr& original) { return prepareRecord(original, nullptr); }

bool AppsBuild::preparationReads(std::string_view tag, std::string_view attribute) {
    // The fixed layer takes its placement from all its attributes; a top-level main is given the
    // id "main" when it has none; every other step reads the style, the children and the marks.
    return tag == "fixed" || attribute == "style" || (tag == "main" && attribute == "id");
}

bool AppsBuild::shrinkWraps(std::string_view tag, const TagAttributes& attributes) {
    if (inSet(kShrinkWrappingParents, tag)) return true;
    const std::string* style = attributes.find("style");
    std::string expanded = TagDefaults::expandedStyle(tag, style ? std::string_view(*style) : std::string_view());
    return shrinkWrapsStyle(tag, expanded, isFlexRow(expanded));
}

bool AppsBuild::isFormValueTag(std::string_view tag) { return inSet(kFormValueTags, tag); }

bool AppsBuild::isInlineDisplayToken(std::string_view token) { return inSet(kInlineDisplayTokens, token); }

std::vector<TagDataPtr> AppsBuild::markChoiceChips(const std::vector<TagDataPtr>& records, std::string_view group) {
    std::vector<TagDataPtr> marked;
    marked.reserve(records.size());
    for (const auto& record : records) marked.push_back(isMarkable(record) ? markChoiceChip(record, group) : record);
    return marked;
}

TagDataPtr AppsBuild::markInContent(const TagDataPtr& record) { return record ? markInContentBelow(record) : record; }

std::string_view AppsBuild::lineAlign(std::string_view style) {
    switch (LayoutBuilders::lineAlign(style)) {
    case toolkit::CrossAxisAlignment::center: return "center";
    case toolkit::CrossAxisAlignment::end: return "end";
    default: return "start";
    }
}

namespace {

// The rarer paths of the build, out of line so that the path most elements take stays short.

/// Form naming: writes into the attribute copy and answers the prepared record with its named
/// descendants scoped, or null when that changed nothing.
[[gnu::noinline]] TagDataPtr nameFormValues(std::string_view tag, TagAttributes& attributes, const TagDataPtr& prepared,
                                            bool namesControl, bool formValue, bool hasId) {
    if (namesControl || (hasId && formValue)) {
        std::string initial = initialValueForFormTag(tag, attributes, *prepared);
        attributes.set("_name-initial", styleHasVarRef(initial) ? std::string() : std::move(initial));
    }
    if (hasId && inSet(kOptionTags, tag)) attributes.set("_options", optionsForFormTag(prepared->children));
    if ((tag == "form" || hasId) && hasNamedDescendants(prepared->children)) {
        std::vector<TagDataPtr> children = scopeNamedDescendants(attributes, prepared->children);
        if (children != prepared->children) {
            auto copy = prepared->copy();
            copy->children = std::move(children);
            return copy;
        }
    }
    return nullptr;
}

/// The element of a record with control-tag children: a splice host.
[[gnu::noinline]] toolkit::WidgetPtr buildSpliced(AppsBuild::DressInput&& input, std::string_view builderTag,
                                                  const ChildRenderer& render) {
    auto& hooks = AppsBuildHooks::instance();
    const TagDataPtr record = input.record;
    input.core = shownChild(
        hooks.spliceHost(record, render, builderLookup(std::string(builderTag), input.index, input.total, render)));
    return AppsBuild::dressElement(std::move(input));
}

/// The children and the container, those in view built first and the rest over the next frames, in
/// this document's settings.
[[gnu::noinline]] toolkit::WidgetPtr buildProgressively(AppsBuild::DressInput&& input,
                                                        const std::vector<TagDataPtr>& buildable) {
    const int count = static_cast<int>(buildable.size());
    std::shared_ptr<DocumentSettings> own = DocumentSettings::Use::kept();
    const BuiltBuilder& built = input.builder;
    input.core = ProgressiveChildren::make({.records = buildable,
                                            .count = count,
                                            .buildChild =
                                                [buildable, count, own](int i) {
                                                    DocumentSettings::Resume resumed(own);
                                                    return AppsProcessor::tagToWidget(
                                                        buildable[static_cast<std::size_t>(i)], i, count);
                                                },
                                            .builder =
                                                [built, own](std::vector<toolkit::WidgetPtr> children) {
                                                    DocumentSettings::Resume resumed(own);
                                                    return built(std::move(children));
                                                },
                                            .inputs = BuildInputs::now(),
                                            .schedule = ProgressiveSchedule::viewFirst});
    return AppsBuild::dressElement(std::move(input));
}

/// The core of an element with a child shown by "@show": the gate pairs each built child with its
/// record.
[[gnu::noinline]] toolkit::WidgetPtr gatedCore(const TagDataPtr& record, const std::vector<TagDataPtr>& buildable,
                                               const std::vector<toolkit::WidgetPtr>& children,
                                               std::string_view builderTag, int index, int total,
                                               const ChildRenderer& render) {
    TagDataPtr gatedRecord = record;
    if (buildable.size() != record->children.size()) {
        auto copy = record->copy();
        copy->children = buildable;
        gatedRecord = copy;
    }
    auto gated = RyxShowGate::gate(gatedRecord, builderLookup(std::string(builderTag), index, total, render));
    return gated && *gated ? shownChild((*gated)(children)) : toolkit::SizedBox::shrink();
}

} // namespace

toolkit::WidgetPtr AppsBuild::buildInner(const TagDataPtr& original, int index, int total) {
    if (!original || original->isSkip()) [[unlikely]]
        return toolkit::SizedBox::shrink();
    auto& hooks = AppsBuildHooks::instance();
    ChildRenderer held;
    const ChildRenderer& render = documentRenderer(held);

    PreparedReading reading;
    const TagDataPtr prepared = prepareRecord(original, &reading);
    // The record built may be a changed copy of the prepared one (below); the tag is the same, read
    // from the prepared record, which is held to the end.
    const std::string_view tag = prepared->tag;
    TagAttributes attributes = prepared->attributes;

    // Most tags are none of those handled before any builder, and are known so by the set's bits.
    const bool handledFirst = inSet(kTagsHandledFirst, tag);
    if (handledFirst) [[unlikely]] {
        if (tag == "styles") registerStyleAliases(*prepared);
        if (tag == "config") loadMergedConfig(*prepared);
        if (tag == "indicator") return buildIndicator(prepared, attributes, index, total);
    }
    if (!passesDeviceGate(attributes)) [[unlikely]]
        return toolkit::SizedBox::shrink();
    if (ControlFlowTags::isControlTag(tag)) [[unlikely]]
        return shownChild(ControlFlowTags::build(tag, prepared, render));
    if (handledFirst && tag == "database") [[unlikely]]
        return toolkit::SizedBox::shrink();
    if (RyxAttrInterpolator::needs(*prepared)) [[unlikely]]
        return RyxAttrInterpolator::make({.record = prepared,
                                          .index = index,
                                          .total = total,
                                          .renderChild = render,
                                          .preparationReads = AppsBuild::preparationReads});

    // Form naming writes into the attribute copy and the children before the builder sees them.
    const bool formValue = inSet(kFormValueTags, tag);
    const bool hasId = attributes.contains("id");
    const bool namesControl = namesAControl(tag, attributes);
    TagDataPtr scoped; // the prepared record with its named descendants scoped, when that changed them
    if (namesControl || hasId || isName(tag, "form")) [[unlikely]]
        scoped = nameFormValues(tag, attributes, prepared, namesControl, formValue, hasId);
    const TagDataPtr& record = scoped ? scoped : prepared;

    // A custom tag of the configuration without a builder of its own builds as a box.
    bool asBox = false;
    auto builder = hooks.builderFunction(tag, record, index, total, render);
    if (!builder && TagDefaults::isCustomTag(tag)) [[unlikely]] {
        asBox = true;
        builder = hooks.builderFunction("box", record, index, total, render);
    }
    if (!builder || !*builder) [[unlikely]]
        return toolkit::SizedBox::shrink();

    // The builder moves into the dressing's input and is called from there: a built builder
    // holds what its tag read from the record, and a copy would copy all of it.
    DressInput input{.attributes = std::move(attributes),
                     .record = record,
                     .index = index,
                     .total = total,
                     .fixed = reading.unfixed ? std::nullopt : fixedOf(*record),
                     .builder = std::move(*builder)};
    const std::string_view builderTag = asBox ? std::string_view("box") : tag;
    const BuiltBuilder& built = input.builder;

    if (ControlFlowTags::hasControlChildren(*record)) [[unlikely]]
        return buildSpliced(std::move(input), builderTag, render);

    warnFlexInRow(*record, reading.inRow);
    bool anyShow = false;
    bool anySticky = false;
    bool allMarkable = true;
    for (const auto& child : record->children) {
        if (!isMarkable(child)) {
            allMarkable = false;
            continue;
        }
        anyShow = anyShow || hasShowBinding(*child);
        anySticky = anySticky || isName(child->tag, "sticky");
    }
    // The children to build: the record's own list, copied without its skip records only when it
    // holds some.
    std::vector<TagDataPtr> markable;
    if (!allMarkable) [[unlikely]]
        std::copy_if(record->children.begin(), record->children.end(), std::back_inserter(markable), isMarkable);
    const std::vector<TagDataPtr>& buildable = allMarkable ? record->children : markable;
    const int count = static_cast<int>(buildable.size());

    if (inSet(kSelfBuildingContainers, builderTag) && !anyShow) {
        input.core = shownChild(built({}));
        return dressElement(std::move(input));
    }
    if (count >= kProgressiveThreshold && inSet(kProgressiveContainers, builderTag) && !anyShow && !anySticky)
        [[unlikely]]
        return buildProgressively(std::move(input), buildable);

    std::vector<toolkit::WidgetPtr> children;
    children.reserve(buildable.size());
    // An interpolated element built again for a changed value keeps the children it built.
    BuiltChildren* kept = BuiltChildren::claim(record.get());
    // Children the builder never reads are left unbuilt, unless a dressing that reads them
    // asks for them (completeChildren).
    const auto* sparse = kept || anyShow ? nullptr : built.target<SparseBuiltBuilder>();
    if (sparse && sparse->childCount != buildable.size()) sparse = nullptr;
    std::vector<int> unbuilt;
    // Sorted, so a paragraph of many pieces finds each one in log time.
    std::vector<const TagData*> unread;
    if (sparse) {
        unread = sparse->unread;
        std::sort(unread.begin(), unread.end());
    }
    for (int i = 0; i < count; ++i) {
        const TagDataPtr& child = buildable[static_cast<std::size_t>(i)];
        if (sparse && std::binary_search(unread.begin(), unread.end(), child.get())) {
            children.push_back(nullptr);
            unbuilt.push_back(i);
            continue;
        }
        toolkit::WidgetPtr view = kept ? kept->reuse(child, i, count) : nullptr;
        if (!view) view = AppsProcessor::tagToWidget(child, i, count);
        if (kept) kept->keep(child, i, count, view);
        children.push_back(std::move(view));
    }
    // Without a child shown by "@show" the gate would only look the same builder up again
    // (`anyShow` is `RyxShowGate::needed`: a skipped child holds no attributes).
    if (anyShow) [[unlikely]] {
        input.core = gatedCore(record, buildable, children, builderTag, index, total, render);
    } else {
        // The dressing builds the element from its children: they move in unless it keeps them.
        input.coreFromChildren = true;
    }
    input.builtChildren = std::move(children);
    if (!unbuilt.empty())
        input.completeChildren = [buildable, count, unbuilt](std::vector<toolkit::WidgetPtr>& built) {
            for (int i : unbuilt)
                built[static_cast<std::size_t>(i)] =
                    AppsProcessor::tagToWidget(buildable[static_cast<std::size_t>(i)], i, count);
        };
    return dressElement(std::move(input));
}

toolkit::WidgetPtr AppsProcessor::tagToWidget(const TagDataPtr& record, int index, int total) {
    toolkit::WidgetPtr element = AppsBuild::buildInner(record, index, total);
    if (!record || !WearPlatform::watchMode() || !inSet(kWatchEdgeTags, record->tag) || !WearEdgeScale::enabled())
        return element;
    if (const auto* flexible = dynamic_cast<const toolkit::Flexible*>(element.get()))
        return toolkit::Flexible::make({.key = flexible->key(),
                                        .flex = flexible->args.flex,
                                        .fit = flexible->args.fit,
                                        .child = WearEdgeItem::make({.child = flexible->args.child})});
    if (const auto* expanded = dynamic_cast<const toolkit::Expanded*>(element.get()))
        return toolkit::Expanded::make({.key = expanded->key(),
                                        .flex = expanded->args.flex,
                                        .child = WearEdgeItem::make({.child = expanded->args.child})});
    if (dynamic_cast<const toolkit::ParentDataWidget*>(element.get())) return element;
    return WearEdgeItem::make({.child = element});
}

} // namespace talvoapps
