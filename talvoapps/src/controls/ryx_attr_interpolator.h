#pragma once

// RyxAttrInterpolator: an element whose ordinary attributes hold "$name" references or "@{…}"
// template parts, or whose "style" holds template parts, stands in the tree as this view. Each
// build resolves those attributes against the variables around it, hands the resolved copy of the
// record (marked "_interpolated", so it is not wrapped again) to the tag-to-view step, and follows
// every notifier it read. A notifier's change builds the element again only when the resolved
// attributes differ from the last ones; a rebuild of the parent always builds it again.
//
// UI thread only.

#include "talvoapps/src/controls/tag_builder.h"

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

struct RyxAttrInterpolatorArgs {
    TagDataPtr record;
    int index = 0;
    int total = 1;
    /// The tag-to-view step that made it, called with the resolved record.
    ChildRenderer renderChild;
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
