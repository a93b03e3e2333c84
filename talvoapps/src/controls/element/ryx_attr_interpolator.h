#pragma once

// RyxAttrInterpolator: an element whose ordinary attributes hold "$name" references or "@{…}"
// template parts, or whose "style" holds template parts, stands in the tree as this view. Each
// build resolves those attributes against the variables around it, hands the resolved copy of the
// record (marked "_interpolated", so it is not wrapped again) to the tag-to-view step, and follows
// every notifier it read. A notifier's change builds the element again only when the resolved
// attributes differ from the last ones; a rebuild of the parent always builds it again.
//
// UI thread only.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "base/notifier.h"
#include "toolkit/widgets/widget_of.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class Regex;
}

namespace talvoapps {

/// Notifiers a view follows from its parent's side: each held once (by identity) while it is read.
/// A pass begins with `beginPass`, subscribes to what it reads and ends with `endPass`, which lets
/// go of every notifier the pass did not read; one that stays keeps its listener, so a view read
/// by many elements is not re-listened by each of them on every pass.
class ParentSideSubscriptions {
public:
    ParentSideSubscriptions() = default;
    ParentSideSubscriptions(const ParentSideSubscriptions&) = delete;
    ParentSideSubscriptions& operator=(const ParentSideSubscriptions&) = delete;
    virtual ~ParentSideSubscriptions();

protected:
    /// Called when a followed notifier notifies.
    virtual void onDependencyChanged() = 0;

    void beginPass();
    void subscribe(std::shared_ptr<base::Listenable> notifier);
    void endPass();
    void unsubscribeAll();

private:
    struct Subscription {
        std::shared_ptr<base::Listenable> notifier; // held: a path notifier lives only while followed
        base::ListenerId listener = 0;
        bool read = true; // read during the current pass
    };
    std::vector<Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// The children an interpolated element's last build made, offered to the tag-to-view step while
/// the element is built again for a changed value: a child built from the same record at the same
/// place is the same view, so it is neither built nor updated again. The element view opens a
/// round (`Round`) around its build of the resolved record; the tag-to-view step claims it for
/// that record (`claim`), looks each child up (`reuse`) and keeps what it built (`keep`).
class BuiltChildren {
public:
    /// Installs `children` as the round of `record` for as long as it lives; `offer` says whether
    /// the last build's children may be handed out (only a changed value rebuilds; a new
    /// configuration builds every child afresh).
    class Round {
    public:
        Round(BuiltChildren& children, const TagData* record, bool offer);
        Round(const Round&) = delete;
        Round& operator=(const Round&) = delete;
        ~Round();

    private:
        BuiltChildren& children_;
        BuiltChildren* outer_;
    };

    /// The open round when it is for `record` and nobody claimed it yet, else null.
    static BuiltChildren* claim(const TagData* record);

    /// The view the last build made of `child` at `index` of `total`, when that build made one.
    toolkit::WidgetPtr reuse(const TagDataPtr& child, int index, int total) const;
    void keep(TagDataPtr child, int index, int total, toolkit::WidgetPtr view);

private:
    struct Entry {
        TagDataPtr record;
        int index = 0;
        int total = 0;
        toolkit::WidgetPtr view;
    };
    std::vector<Entry> last_;
    std::vector<Entry> next_;
    const TagData* record_ = nullptr; // the record of the open round
    bool offer_ = false;
    bool claimed_ = false;
};

struct RyxAttrInterpolatorArgs {
    TagDataPtr record;
    int index = 0;
    int total = 1;
    /// The tag-to-view step that made it, called with the resolved record.
    ChildRenderer renderChild;
    /// Whether the tag-to-view step's preparation of a record reads an attribute (tag, attribute).
    /// When it reads none of the resolved ones, the resolved copy of a prepared record keeps its
    /// preparation (`TagData::sharePreparedOf`). Null: it reads them all.
    bool (*preparationReads)(std::string_view, std::string_view) = nullptr;
};

class RyxAttrInterpolator final : public toolkit::StatefulWidgetOf<RyxAttrInterpolator, RyxAttrInterpolatorArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RyxAttrInterpolator() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "RyxAttrInterpolator"; }

    /// `@\{([^{}]*)\}`: a template part; group 1 is the expression.
    static const base::Regex& templatePart();
    /// `\$([A-Za-z_][\w.]*)`: a "$" reference; group 1 is the name.
    static const base::Regex& ref();

    /// Whether an attribute of a tag is resolved here: not on "particles", not the behaviour,
    /// internal and variable attributes, not "style" (its "$" references are the element's own
    /// reactive style), and not the value of a form control (which binds instead).
    static bool isInterpolable(std::string_view tag, std::string_view attribute);
    /// True when the record is not marked "_interpolated" and an interpolable attribute holds a
    /// "$" reference or a template part, or its "style" holds "@{".
    static bool needs(const TagData& record);
};

} // namespace talvoapps
