#pragma once

// SearchBar: a one-line search field in a filled capsule: a leading search glyph (or the
// caller's widget), the hint while empty, the text, and trailing actions. It reports each edit
// (onChanged) and Enter (onSubmitted); hovered, the capsule takes the 8 % state layer, and while
// the keyboard brought the focus it shows the focus ring.

#include "toolkit/controls/field_input.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace toolkit {

class SearchBarState;

struct SearchBarArgs {
    KeyPtr key;
    TextEditingController* controller = nullptr; ///< the owner's; else the bar's own
    FocusNode* focusNode = nullptr;
    std::string hintText = "Search";
    /// Before the text (a search glyph when unset).
    WidgetPtr leading;
    WidgetList trailing;
    std::function<void(const std::string&)> onChanged;
    std::function<void(const std::string&)> onSubmitted;
    std::function<void()> onTap;
    bool enabled = true;
    bool autofocus = false;
    /// The capsule's fill: the scheme's surfaceContainerHigh when unset.
    std::optional<Color> backgroundColor;
    double height = 56;
    std::string debugLabel;
};

class SearchBar final : public StatefulWidgetOf<SearchBar, SearchBarArgs, SearchBarState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~SearchBar() override;
};

class SearchBarState final : public State<SearchBar> {
public:
    ~SearchBarState() override;
    void initState() override;
    void didUpdateWidget(const Widget& oldWidget) override;
    void dispose() override;
    WidgetPtr build(BuildContext& context) override;
    TextEditingController& controller() const;
    FocusNode& focusNode() const;

private:
    void listen();

    FieldInput input_;
    base::ListenerId modeListener_ = 0;
    bool hovered_ = false;
};

} // namespace toolkit
