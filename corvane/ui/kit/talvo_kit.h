#pragma once

// The control kit every IDE pane and sheet is built from: the pane frame, cards, section labels,
// status pills, settings rows, segmented choices, drop-down selects, command lines, step logs
// and an app's icon. Every control reads its colours from `Talvo` each time it builds, so the
// appearance fade recolours it with no work of its own.
//
// Index: PaneScaffold · TalvoCard · SectionLabel · StatusPill · FieldRow · Choice · TalvoSelect ·
// CommandLine · LogPanel · AppIcon

#include "corvane/services/projects/ryx_app.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

/// Empty room of `width` (and `height`), for spacing rows and columns; 0 leaves a side free.
toolkit::WidgetPtr kitGap(double width, double height = 0);
/// Text of one colour and size, with an optional key.
toolkit::WidgetPtr kitText(std::string text, toolkit::Color color, double size, toolkit::KeyPtr key = nullptr);
/// Text on at most `maxLines` lines, cut with an ellipsis.
toolkit::WidgetPtr kitLine(std::string text, toolkit::TextStyle style, int maxLines = 1);
/// One sentence in a snack bar of the nearest messenger ("[component] sentence" in the log when there
/// is none).
void kitSnack(toolkit::BuildContext& context, const std::string& component, std::string sentence);

struct PaneScaffoldArgs {
    toolkit::KeyPtr key;
    std::string icon; ///< a Material symbol name
    std::string title;
    std::optional<std::string> subtitle;
    toolkit::WidgetList actions;
    toolkit::WidgetPtr body;
    bool scroll = true;
    double maxWidth = 960;
};

/// The frame of a pane: the icon tile, title and subtitle, actions, then the body.
class PaneScaffold final : public toolkit::StatelessWidgetOf<PaneScaffold, PaneScaffoldArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~PaneScaffold() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

struct TalvoCardArgs {
    toolkit::KeyPtr key;
    toolkit::WidgetPtr body;
    std::optional<toolkit::Color> stripe; ///< a 3-pixel bar along the left edge
    toolkit::EdgeInsets padding = toolkit::EdgeInsets::all(16);
    toolkit::EdgeInsets margin;
};

class TalvoCard final : public toolkit::StatelessWidgetOf<TalvoCard, TalvoCardArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~TalvoCard() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

struct SectionLabelArgs {
    toolkit::KeyPtr key;
    std::string text;
    toolkit::WidgetPtr trailing;
};

class SectionLabel final : public toolkit::StatelessWidgetOf<SectionLabel, SectionLabelArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~SectionLabel() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

enum class PillKind { ok, warn, danger, neutral, accent };

/// The palette colour of a kind.
toolkit::Color pillColor(PillKind kind);

struct StatusPillArgs {
    toolkit::KeyPtr key;
    std::string label;
    PillKind kind = PillKind::neutral;
    std::string icon; ///< none when empty
};

class StatusPill final : public toolkit::StatelessWidgetOf<StatusPill, StatusPillArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~StatusPill() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

struct FieldRowArgs {
    toolkit::KeyPtr key;
    std::string label;
    std::optional<std::string> help;
    toolkit::WidgetPtr field;
    bool last = false;
    double fieldWidth = 280;
};

class FieldRow final : public toolkit::StatelessWidgetOf<FieldRow, FieldRowArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~FieldRow() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

// ---- Choice and TalvoSelect over any value type, through an index-based control each ------

struct ChoiceBarArgs {
    toolkit::KeyPtr key;
    std::vector<std::pair<std::string, std::string>> options; ///< label, icon (may be empty)
    std::optional<std::size_t> selected;
    std::function<void(std::size_t)> onChanged;
    /// Not empty: each segment's key is this followed by its label in lower case.
    std::string segmentKey;
};

class ChoiceBar final : public toolkit::StatelessWidgetOf<ChoiceBar, ChoiceBarArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~ChoiceBar() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

template <typename T>
struct ChoiceOption {
    T value;
    std::string label;
    std::string icon;
};

/// A row of segments, one per option; a tap calls onChanged with its value, also when selected.
template <typename T>
struct Choice {
    static toolkit::WidgetPtr make(std::vector<ChoiceOption<T>> options, const T& value,
                                   std::function<void(const T&)> onChanged, toolkit::KeyPtr key = nullptr,
                                   std::string segmentKey = {}) {
        ChoiceBarArgs a{.key = std::move(key), .segmentKey = std::move(segmentKey)};
        std::vector<T> values;
        for (auto& option : options) {
            if (!a.selected && option.value == value) a.selected = values.size();
            a.options.emplace_back(std::move(option.label), std::move(option.icon));
            values.push_back(std::move(option.value));
        }
        a.onChanged = [values = std::move(values), onChanged = std::move(onChanged)](std::size_t i) {
            if (onChanged && i < values.size()) onChanged(values[i]);
        };
        return ChoiceBar::make(std::move(a));
    }
};

struct SelectBoxArgs {
    toolkit::KeyPtr key;
    std::vector<std::string> labels;
    std::vector<bool> allowed; ///< per option: whether it may be chosen
    std::optional<std::size_t> selected;
    std::string placeholder = "Choose…";
    bool enabled = true;
    std::function<void(std::size_t)> onChanged;
};

class SelectBox final : public toolkit::StatelessWidgetOf<SelectBox, SelectBoxArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~SelectBox() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    /// Enabled when asked to be and there is at least one option.
    bool isEnabled() const { return args.enabled && !args.labels.empty(); }
};

template <typename T>
struct SelectOption {
    T value;
    std::string label;
};

/// A drop-down select: closed, the chosen option's label (or the placeholder); open, a menu of
/// every option, those the option test refuses shown faint and not choosable.
template <typename T>
struct TalvoSelect {
    static toolkit::WidgetPtr make(std::vector<SelectOption<T>> options, const std::optional<T>& value,
                                   std::function<void(const T&)> onChanged, std::string placeholder = "Choose…",
                                   bool enabled = true, std::function<bool(const T&)> allows = {},
                                   toolkit::KeyPtr key = nullptr) {
        SelectBoxArgs a{.key = std::move(key), .placeholder = std::move(placeholder), .enabled = enabled};
        std::vector<T> values;
        for (auto& option : options) {
            if (!a.selected && value && option.value == *value) a.selected = values.size();
            a.allowed.push_back(!allows || allows(option.value));
            a.labels.push_back(std::move(option.label));
            values.push_back(std::move(option.value));
        }
        a.onChanged = [values = std::move(values), onChanged = std::move(onChanged)](std::size_t i) {
            if (onChanged && i < values.size()) onChanged(values[i]);
        };
        return SelectBox::make(std::move(a));
    }
};

struct CommandLineArgs {
    toolkit::KeyPtr key;
    std::string command;
};

/// A command on its own line with a copy button.
class CommandLine final : public toolkit::StatelessWidgetOf<CommandLine, CommandLineArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~CommandLine() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

struct LogPanelArgs {
    toolkit::KeyPtr key;
    std::vector<std::string> lines;
    std::string title;
    std::string emptyText;
};

/// The log of a job's steps: tinted lines, the commands hidden unless asked for, the last line in
/// a footer, and the list following its end as lines arrive.
class LogPanel final : public toolkit::StatefulWidgetOf<LogPanel, LogPanelArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~LogPanel() override;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// Whether the line, without its leading whitespace, begins with "$ ".
    static bool isCommand(std::string_view line);
    /// The colour of a line.
    static toolkit::Color tint(std::string_view line);
};

struct AppIconArgs {
    toolkit::KeyPtr key;
    RyxApp app;
    double size = 26;
};

/// An app's icon file, rounded, or its monogram when it has none.
class AppIcon final : public toolkit::StatelessWidgetOf<AppIcon, AppIconArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~AppIcon() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;

    /// The file at the app's folder joined with `relative` when `relative` is not empty and it exists.
    static std::optional<std::string> fileIn(const RyxApp& app, const std::string& relative);
    /// The app's icon file, when it has one that exists.
    static std::optional<std::string> fileOf(const RyxApp& app) { return fileIn(app, app.icon); }
};

} // namespace corvane
