#pragma once

// The two hubs through which the menu bar reaches the code editor and the main window: the code
// actions (bound by the editor pane while it is shown, cleared when it goes) and the file actions
// (set by the main window shell). Both are process-wide change notifiers.

#include "base/notifier.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// What the code editor offers the menu. A hook that is empty is not available now.
struct CodeActionSet {
    /// Each returns true when the editor had the keyboard focus and took the step.
    std::function<bool()> undo;
    std::function<bool()> redo;
    std::function<void()> tidy;
    std::function<void()> comment;
    std::function<void()> indent;
    std::function<void()> outdent;
    std::function<void()> selectNext;
    std::function<void()> biggerCode;
    std::function<void()> smallerCode;
    std::function<void()> actualSize;
    std::function<void()> fullScreenPreview;
    std::function<void()> run;
    std::function<void()> togglePreview;
};

/// Its notifications are coalesced: the bindings of one frame give one notice after it.
class CodeActions final : public base::ChangeNotifier {
public:
    static CodeActions& instance();

    const CodeActionSet& actions() const { return actions_; }
    bool previewCollapsed() const { return previewCollapsed_; }
    bool bound() const { return bound_; }

    /// The editor pane's actions and whether its preview panel is collapsed; `owner` names the
    /// pane that binds them.
    void bind(CodeActionSet actions, bool previewCollapsed, const void* owner = nullptr);
    /// Clears every action (the collapsed flag stays), so the menu shows them disabled. An
    /// `owner` whose actions are no longer the bound ones changes nothing: a pane that goes after
    /// the next one has bound (switching apps) leaves the next one's actions in place.
    void unbind(const void* owner = nullptr);

private:
    void notifyAfterFrame();

    CodeActionSet actions_;
    bool previewCollapsed_ = false;
    bool bound_ = false;
    const void* owner_ = nullptr;
    bool pending_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct RecentEntry {
    std::string label;
    std::function<void()> open;
};

class FileActions final : public base::ChangeNotifier {
public:
    static FileActions& instance();

    const std::function<void()>& open() const { return open_; }
    const std::function<void()>& openFile() const { return openFile_; }
    const std::vector<RecentEntry>& recent() const { return recent_; }
    const std::function<void()>& allApps() const { return allApps_; }

    /// Replaces only what is given, then notifies.
    void set(std::optional<std::function<void()>> open, std::optional<std::function<void()>> openFile = std::nullopt,
             std::optional<std::vector<RecentEntry>> recent = std::nullopt);
    /// Replaces the all-apps action; notifies when it changes from or to none.
    void setAllApps(std::function<void()> action);
    /// Back to the empty hub (tests).
    void reset();

private:
    std::function<void()> open_;
    std::function<void()> openFile_;
    std::vector<RecentEntry> recent_;
    std::function<void()> allApps_;
};

} // namespace corvane
