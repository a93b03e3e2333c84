#pragma once

// AppsBuild: the tag-to-element build behind `AppsProcessor::tagToWidget`, in two halves: the
// record's preparation, the tags handled before any builder and the build of the children
// (`apps_processor_build.cpp`), then the element's own style, the element view of an active
// element and the layers round it (`apps_build_dress.cpp`).
//
// Records are immutable once shared, so the marks the build leaves for later builds ("fixed",
// "_inContent", "_cased", "_inRow", "_hug", "_lineAlign", "_choiceGroup") are written into the
// `extras` of changed copies, made before the children are built: a builder receives the marked
// record, its children are the marked copies, and the element view's rebuild functions keep
// them. What must survive a rebuild from the same (unmarked) record is kept in a side table
// keyed by the record's address and held weakly: the prepared copy of a record is made once for
// as long as the record lives, so a rebuild neither marks its children "_inContent" again nor
// takes the fixed placement out of the style a second time.
//
// `AppsBuildHooks` holds the parts of other subsystems that the build reaches through a
// replaceable function: the tag table's dispatch and the splice host (real by default, replaced
// by tests) and the form builders' style helpers.
//
// UI thread only.

#include "talvoapps/src/assembly/apps_build_fixed.h"
#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/records/tag_builder.h"
#include "talvoapps/src/tags/builders/progressive_children.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

struct AppsBuildHooks {
    /// The built builder of a tag for one record, without building its children; none for a tag
    /// outside the table.
    std::function<std::optional<BuiltBuilder>(std::string_view tag, const TagDataPtr& record, int index, int total,
                                              const ChildRenderer& renderChild)>
        builderFunction;
    /// The element of a record with control-tag children: a splice host that expands them and builds
    /// the record with the builder the factory gives.
    std::function<toolkit::WidgetPtr(const TagDataPtr& record, const ChildRenderer& renderChild,
                                     const BuilderLookup& builderFactory)>
        spliceHost;

    // Style helpers of the form builders.
    std::function<std::string(std::string_view style)> stripButtonStyles;
    std::function<bool(std::optional<std::string_view> style)> hasInputStyle;
    std::function<std::string(std::string_view style)> stripFormStyles;

    static AppsBuildHooks& instance();
    /// Every member back to its default.
    static void reset();
};

class AppsBuild {
public:
    /// Children at or above this count in a progressive container are built a few at a time.
    static constexpr int kProgressiveThreshold = 60;

    /// Builds one record (the inner build, without the watch edge layer).
    static toolkit::WidgetPtr buildInner(const TagDataPtr& record, int index, int total);

    /// The record as the build uses it: the fixed placement taken out of the style into "fixed",
    /// its children marked "_inContent" when it is page content (each passes the mark on when it is
    /// prepared in turn, so records are copied only as far as the page is built), the id of a
    /// top-level `main`, the text case applied and the marks on the children. Made once per record
    /// while the record lives.
    static TagDataPtr prepare(const TagDataPtr& record);
    /// Whether `prepare` reads this attribute of a record of this tag: a copy of a prepared record
    /// that changes only attributes it does not read is prepared as it stands
    /// (`TagData::sharePreparedOf`).
    static bool preparationReads(std::string_view tag, std::string_view attribute);
    /// The fixed placement a prepared record carries.
    static std::optional<FixedSpec> fixedOf(const TagData& record);

    static bool shrinkWraps(std::string_view tag, const TagAttributes& attributes);
    /// One of the 14 tags whose element holds a form value.
    static bool isFormValueTag(std::string_view tag);
    /// "inline", "inline-block", "inline-flex" or "inline-grid".
    static bool isInlineDisplayToken(std::string_view token);
    /// Records of the list with choice chips (directly, or through control containers) marked
    /// with `group`; unchanged records stay shared.
    static std::vector<TagDataPtr> markChoiceChips(const std::vector<TagDataPtr>& records, std::string_view group);
    /// The record with every descendant marked "_inContent" (not descending into marked ones).
    static TagDataPtr markInContent(const TagDataPtr& record);
    /// The cross alignment of a style's line tokens as "start", "center" or "end".
    static std::string_view lineAlign(std::string_view style);

    static bool bendsHeight(std::string_view tag, const TagData& record);
    static bool hasMedia(const TagData& record);

    static const std::set<std::string, std::less<>>& ownTitleTags();
    static const std::set<std::string, std::less<>>& ownPersistTags();
    static bool tagOwnsPersist(std::optional<std::string_view> tag);
    /// The description of an engine id (lower-cased), or none.
    static std::optional<std::string_view> engineIdDescription(std::string_view id);

    /// Dresses the core element of a record: its style, the element view of an active element
    /// and the layers round it.
    struct DressInput {
        TagAttributes attributes; // the attribute copy
        TagDataPtr record;        // its tag is the element's
        int index = 0;
        int total = 1;
        std::optional<FixedSpec> fixed;
        BuiltBuilder builder;
        toolkit::WidgetPtr core;
        std::optional<std::vector<toolkit::WidgetPtr>> builtChildren;
        /// The core is yet to be built: the builder called with `builtChildren`, which move into it
        /// unless the dressing keeps them for an element view.
        bool coreFromChildren = false;
        /// Builds the children left null in `builtChildren` (those the builder never reads).
        std::function<void(std::vector<toolkit::WidgetPtr>&)> completeChildren;
    };
    static toolkit::WidgetPtr dressElement(DressInput&& input);

    /// Forgets every prepared record (for tests and a fresh engine).
    static void clearPrepared();
};

/// Registers the style aliases a `styles` record declares (each attribute but "style", "id" and
/// "class"; "reset" as "true" first clears those registered before), as its build does.
void registerStyleAliases(const TagData& styles);

} // namespace talvoapps
