#pragma once

// ListTile: one row of a list — an optional leading widget, a title, an optional subtitle and an
// optional trailing widget, one, two or three lines tall (dense rows are shorter). A row with onTap
// acts on a tap, Space or Enter, with the hover, press and focus of any control; a selected row
// draws its text in the selected colour; a disabled one dims its text and takes no input.
// SwitchListTile, CheckboxListTile and RadioListTile are rows around a switch, a checkbox or a
// radio that a tap anywhere on the row changes. ListTileTheme holds the family's sizes and colours.

#include "toolkit/controls/control_interaction.h"
#include "toolkit/controls/control_theme.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/painting/text_style.h"

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

struct ListTileThemeData {
    EdgeInsets contentPadding = EdgeInsets::symmetric(8, 16);
    /// Heights of one-, two- and three-line rows, and of dense ones.
    double oneLineHeight = 56;
    double twoLineHeight = 72;
    double threeLineHeight = 88;
    double denseOneLineHeight = 48;
    double denseTwoLineHeight = 64;
    double denseThreeLineHeight = 76;
    double horizontalGap = 16;
    TextStyle titleStyle;
    TextStyle subtitleStyle;
    TextStyle denseTitleStyle;
    Color titleColor;
    Color subtitleColor;
    Color selectedColor;
    Color tileColor;
    Color selectedTileColor;
    Color stateLayerColor;
    Color disabledColor; ///< the on-surface colour that disabled text is drawn in
    Color focusRingColor;

    static ListTileThemeData fromTheme(const ThemeData& theme);
    friend bool operator==(const ListTileThemeData&, const ListTileThemeData&) = default;
};

class ListTileTheme final : public ControlTheme<ListTileTheme, ListTileThemeData> {
public:
    using ControlTheme::ControlTheme;
};

struct ListTileArgs {
    KeyPtr key;
    WidgetPtr leading;
    WidgetPtr title;
    WidgetPtr subtitle;
    WidgetPtr trailing;
    /// Three lines tall, with a subtitle of up to two lines and the ends at the top.
    bool isThreeLine = false;
    bool dense = false;
    bool selected = false;
    bool enabled = true;
    std::function<void()> onTap;
    std::function<void()> onLongPress;
    std::optional<EdgeInsets> contentPadding;
    std::optional<Color> tileColor;
    std::optional<Color> selectedTileColor;
    std::optional<Color> selectedColor;
    FocusNode* focusNode = nullptr;
    bool autofocus = false;
};

class ListTile final : public StatelessWidgetOf<ListTile, ListTileArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext& context) const override;
};

/// Which end of a row its switch, checkbox or radio sits at.
enum class ListTileControlAffinity { leading, trailing };

/// The row parts shared by the list rows built around a control.
struct ControlListTileParts {
    WidgetPtr title;
    WidgetPtr subtitle;
    /// The widget at the other end from the control.
    WidgetPtr secondary;
    bool isThreeLine = false;
    bool dense = false;
    bool selected = false;
    bool enabled = true;
    std::optional<EdgeInsets> contentPadding;
    FocusNode* focusNode = nullptr;
    bool autofocus = false;
};

struct SwitchListTileArgs {
    KeyPtr key;
    bool value = false;
    std::function<void(bool)> onChanged;
    std::optional<Color> activeColor;
    ControlListTileParts tile;
    ListTileControlAffinity controlAffinity = ListTileControlAffinity::trailing;
};

class SwitchListTile final : public StatelessWidgetOf<SwitchListTile, SwitchListTileArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext& context) const override;
};

struct CheckboxListTileArgs {
    KeyPtr key;
    std::optional<bool> value = false;
    bool tristate = false;
    std::function<void(std::optional<bool>)> onChanged;
    bool isError = false;
    std::optional<Color> activeColor;
    ControlListTileParts tile;
    ListTileControlAffinity controlAffinity = ListTileControlAffinity::leading;
};

class CheckboxListTile final : public StatelessWidgetOf<CheckboxListTile, CheckboxListTileArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext& context) const override;
};

struct RadioListTileArgs {
    KeyPtr key;
    std::string value;
    /// Outside a RadioGroup: the selected value and what a tap reports.
    std::optional<std::string> groupValue;
    std::function<void(const std::string&)> onChanged;
    std::optional<Color> activeColor;
    ControlListTileParts tile;
    ListTileControlAffinity controlAffinity = ListTileControlAffinity::leading;
};

/// In a RadioGroup the arrow keys move the selection and the focus from row to row, as between
/// radios.
class RadioListTile final : public StatefulWidgetOf<RadioListTile, RadioListTileArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~RadioListTile() override;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
