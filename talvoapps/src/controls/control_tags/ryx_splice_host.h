#pragma once

// The elements that put expanded control tags on screen.
//
// `RyxSpliceHost` builds an ordinary element whose children include control tags: it expands them
// in place among the element's other children and builds the element with all of them, so a row,
// a list or a grid receives the expanded children as its own. A control element (`RyxIf`,
// `RyxFor`, `RyxForeach`, `RyxUserTag`) stands for a control tag met on its own and places what
// it expands to in a run. Both listen to every notifier their expansion read and build again when
// one changes; a change during a frame's build, layout or paint is applied after that frame.
//
// UI thread only.

#include "talvoapps/src/controls/control_tags/control_expansion.h"
#include "talvoapps/src/controls/records/tag_builder.h"

#include "base/notifier.h"
#include "toolkit/widgets/widget.h"

#include <map>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

/// The builder of an element's record (its children already expanded), or an empty function.
using RyxBuilderLookup = std::function<BuiltBuilder(const TagDataPtr& record)>;

/// The expansion's view of the element tree at `context`: the nearest variable frame, the element
/// state's variables, the page variables, variable creation, the app database and the sandbox.
/// Valid while `context` is.
RyxExpansionHost expansionHostFor(toolkit::BuildContext& context);

/// One entry built with the renderer, inside its variable frame and sandbox, keyed by its key.
toolkit::WidgetPtr materializeSpliceEntry(RyxSpliceEntry entry, int index, int total, const ChildRenderer& renderChild);

/// No elements: an empty box; one: itself; more: a horizontal run inside "row" and "flex", else a
/// vertical run aligned at the start; runs take the least space along their main axis.
toolkit::WidgetPtr spliceInto(std::string_view parentTag, toolkit::WidgetList children);

/// The subscriptions of one state: each notifier at most once, one change handler.
class RyxReactiveSubscriptions {
public:
    explicit RyxReactiveSubscriptions(toolkit::State<>& state) : state_(state) {}
    ~RyxReactiveSubscriptions();
    RyxReactiveSubscriptions(const RyxReactiveSubscriptions&) = delete;
    RyxReactiveSubscriptions& operator=(const RyxReactiveSubscriptions&) = delete;

    void listenTo(const std::shared_ptr<base::Listenable>& notifier);
    void clearSubscriptions();
    /// A listen callback for `ControlExpansion` that subscribes to each read.
    RyxListenCallback listenCallback();
    std::size_t size() const { return subscriptions_.size(); }

private:
    void onDependencyChanged();

    toolkit::State<>& state_;
    std::vector<std::pair<std::shared_ptr<base::Listenable>, base::ListenerId>> subscriptions_;
    std::unordered_set<const base::Listenable*> listened_;  // the notifiers above, for a quick "once"
    bool deferred_ = false;                                 // a rebuild waits for the end of the frame
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // expires with the state
};

/// A control tag met on its own.
class RyxControlWidget : public toolkit::StatefulWidget {
public:
    struct Args {
        toolkit::KeyPtr key;
        TagDataPtr tagData;
        ChildRenderer renderChild;
    };

    explicit RyxControlWidget(Args args);
    ~RyxControlWidget() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    const TagDataPtr tagData;
    const ChildRenderer renderChild;
};

class RyxIf final : public RyxControlWidget {
public:
    using RyxControlWidget::RyxControlWidget;
    std::string debugName() const override { return "RyxIf"; }
};

class RyxFor final : public RyxControlWidget {
public:
    using RyxControlWidget::RyxControlWidget;
    std::string debugName() const override { return "RyxFor"; }
};

class RyxForeach final : public RyxControlWidget {
public:
    using RyxControlWidget::RyxControlWidget;
    std::string debugName() const override { return "RyxForeach"; }
};

class RyxUserTag final : public RyxControlWidget {
public:
    using RyxControlWidget::RyxControlWidget;
    std::string debugName() const override { return "RyxUserTag"; }
};

/// An ordinary element with control-tag children.
class RyxSpliceHost final : public toolkit::StatefulWidget {
public:
    struct Args {
        toolkit::KeyPtr key;
        TagDataPtr tagData;
        ChildRenderer renderChild;
        RyxBuilderLookup builderLookup;
    };

    explicit RyxSpliceHost(Args args);
    ~RyxSpliceHost() override;
    static toolkit::WidgetPtr make(Args args);
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "RyxSpliceHost"; }

    const TagDataPtr tagData;
    const ChildRenderer renderChild;
    const RyxBuilderLookup builderLookup;
};

} // namespace talvoapps
