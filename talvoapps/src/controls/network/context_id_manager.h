#pragma once

// Page contexts: element ids are unique per page, so every page that the navigation pushes takes
// a context id ("context_0", "context_1", …) at the end of its first frame, and elements register
// under "<context>:<id>". `ContextIdManager` hands the ids out and keeps the navigation history,
// oldest first, through which commands and targets search the page on top first.
// `NavigationAwareWidget` is the wrapper through which a page takes its context.
//
// UI thread only.

#include "toolkit/widgets/widget_of.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {

class ContextIdManager {
public:
    static ContextIdManager& instance();

    /// The context of a page's element (any stable identity of it), allocated on first ask.
    std::string getContextId(const void* element);
    /// The newest context, none before any page took one.
    std::optional<std::string> getCurrentContextId() const;
    /// A copy of the history, oldest first.
    std::vector<std::string> navigationHistory() const { return history_; }
    /// Drops the newest context, unless it is the only one.
    void goBack();
    /// Forgets every context; ids start again at "context_0".
    void clearAll();

private:
    ContextIdManager() = default;

    std::map<const void*, std::string> ids_;
    std::vector<std::string> history_;
    std::uint64_t counter_ = 0;
};

struct NavigationAwareWidgetArgs {
    toolkit::KeyPtr key;
    toolkit::WidgetPtr child;
};

/// Takes its page's context at the end of its first frame and builds its child unchanged.
class NavigationAwareWidget final : public toolkit::StatefulWidgetOf<NavigationAwareWidget, NavigationAwareWidgetArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~NavigationAwareWidget() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

} // namespace talvoapps
