#pragma once

// One-shot and remove-after effects. OneShotSpec is the grammar of a one-shot effect ("punch",
// "pop", "shake", "shake-rotate" with optional magnitude and duration) and the transform that
// draws it at a point of its run. RyxOneShotHost plays such an effect each time its element
// receives the command "animate". RyxRemoveAfter removes its element after a time, counting
// only while the element's show condition holds; RemoveAfterScope tells the element's
// descendants when the removal will happen.

#include "base/clock.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace base {
class Listenable;
}

namespace talvoapps {

struct OneShotSpec {
    std::string kind;     ///< "punch", "shake" or "shake-rotate"
    double magnitude = 0; ///< peak scale (punch), pixels (shake) or degrees (shake-rotate)
    int durationMs = 0;

    /// The effect an effect text describes ("punch-150-120", "pop", "shake-12-300", "shake-rotate"), or
    /// none for any other text.
    static std::optional<OneShotSpec> parse(std::string_view text);
    /// `child` drawn through the effect at `progress` (0..1); the identity at 0 and 1.
    toolkit::WidgetPtr transform(toolkit::WidgetPtr child, double progress) const;
    /// The transform matrix `transform` applies about the child's centre.
    toolkit::Matrix4 matrixAt(double progress) const;
    friend bool operator==(const OneShotSpec&, const OneShotSpec&) = default;
};

/// How a one-shot host hears its element's "animate" command. The media subsystem's command
/// registry installs itself here; until it does, a registry of this file keeps the handlers
/// (and `dispatch` reaches them).
struct OneShotCommands {
    using Handler = std::shared_ptr<std::function<void(std::optional<std::string>)>>;
    /// Stores `handler` as the "animate" handler of `id`, replacing an earlier one.
    std::function<void(const std::string& id, const Handler& handler)> registerCommand;
    /// Removes the "animate" handler of `id` only while it is `handler`.
    std::function<void(const std::string& id, const Handler& handler)> unregisterCommand;

    static OneShotCommands& instance();
    /// Calls the handler registered here for `id`; false when there is none.
    static bool dispatch(const std::string& id, std::optional<std::string> argument);
};

struct RyxOneShotHostArgs {
    toolkit::KeyPtr key;
    std::string id; ///< the element's id
    toolkit::WidgetPtr child;
};

class RyxOneShotHost final : public toolkit::StatefulWidgetOf<RyxOneShotHost, RyxOneShotHostArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "RyxOneShotHost"; }
};

/// What remove-after needs of the element run time: deciding a show condition (and which
/// variables it read) and the process-wide notice that new element variables exist.
struct RemoveAfterHooks {
    /// Decides `showExpr` in `context`, calling `onRead` with each variable notifier the
    /// decision reads; none when undecided. Without a hook the condition counts as undecided.
    std::function<std::optional<bool>(toolkit::BuildContext& context, const std::string& showExpr,
                                      const std::function<void(base::Listenable&)>& onRead)>
        decide;
    /// Notifies when new element variables exist (by default the page variables' notice); may
    /// return null.
    std::function<base::Listenable*()> variablesCreated;

    static RemoveAfterHooks& instance();
};

struct RyxRemoveAfterArgs {
    toolkit::KeyPtr key;
    base::Duration removeAfter{0};
    toolkit::WidgetPtr child;
    std::optional<std::string> showExpr; ///< the element's own show condition
};

class RyxRemoveAfter final : public toolkit::StatefulWidgetOf<RyxRemoveAfter, RyxRemoveAfterArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "RyxRemoveAfter"; }

    /// "3s", "3 s", "1.5s", "300ms", "300" → a duration; upper-case or spelled-out units,
    /// signs and anything else → none.
    static std::optional<base::Duration> parse(std::optional<std::string_view> text);
};

struct RemoveAfterScopeArgs {
    toolkit::KeyPtr key;
    std::optional<base::TimePoint> deadline; ///< on base::Clock::current()
    toolkit::WidgetPtr child;
};

class RemoveAfterScope final : public toolkit::InheritedWidget {
public:
    using Args = RemoveAfterScopeArgs;
    explicit RemoveAfterScope(Args a) : InheritedWidget(a.key, a.child), deadline(a.deadline) {}
    static toolkit::WidgetPtr make(Args a) { return std::make_shared<const RemoveAfterScope>(std::move(a)); }
    /// The nearest scope's deadline, with a dependency; none without a scope.
    static std::optional<base::TimePoint> of(toolkit::BuildContext& context);
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;

    const std::optional<base::TimePoint> deadline;
};

} // namespace talvoapps
