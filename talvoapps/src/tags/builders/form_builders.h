#pragma once

// FormBuilders: the form tags and what they share.
//
// - Field styles (form_styles.cpp): which style tokens a field draws itself (`hasInputStyle`,
//   `stripFormStyles`), the field's frame from those tokens (`styledDecoration`), the text
//   colour of a field, the tag defaults and condition prefixes of a field's style, and the
//   validator of a field's rules (`buildValidator`).
// - Fields (form_fields.cpp, form_code_input.cpp): "input", "textarea", the one-box-per-character
//   code input, "search-bar", "label" and "form".
// - Buttons (form_buttons.cpp, form_glyph.cpp): "button" with its box style, "fab", and the
//   optically centred single glyph and centred label of a button's face.
// - Choices (form_choices.cpp, form_sliders.cpp): "chip", "switch", "checkbox", "radio-group",
//   "radio", "slider" and "range-slider".
// - Overlays, tables, panels and the stepper (form_overlays.cpp, form_table.cpp, form_panels.cpp,
//   form_stepper.cpp): "dialog", "bottom-sheet", "snackbar"; "data-table" and "table" with their
//   rows, cells, groups and caption; "expansion-panel", "accordion", "details" with "summary";
//   "stepper" with "step".
//
// Every control reports the user's changes through the nearest `TalvoChangeScope` as texts and
// follows the scope's bound value; none writes a variable itself. UI thread only.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "base/value.h"
#include "toolkit/foundation/color.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/text_input/text_field.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

class TalvoWidgetState;

/// The check of a field's text: a message when the text breaks a rule, else none.
using FieldValidator = std::function<std::optional<std::string>(std::string_view text)>;
/// Shared by the builds of one field, which copy it around without copying its rules.
using FieldValidatorPtr = std::shared_ptr<const FieldValidator>;

class FormBuilders {
public:
    FormBuilders() = delete;

    // ---- Field styles -----------------------------------------------------------------------

    /// Whether a style holds any of "bg-", "border-", "rounded", "text-", "underlined",
    /// "borderless" or "font-" (a plain substring test, condition prefixes included).
    static bool hasInputStyle(std::optional<std::string_view> style);
    /// The style without the tokens a field draws itself, for the element's style wrapper.
    static std::string stripFormStyles(std::string_view style);
    /// The element's attributes; with the app's tag defaults of `tag` changed, its style resolved
    /// over them.
    static TagAttributes withTagDefaults(std::string_view tag, const TagData& record);
    /// The attributes with the style's condition prefixes resolved and failing tokens dropped.
    static TagAttributes themedStyle(toolkit::BuildContext& context, const TagAttributes& attributes);
    /// The field's frame from the style's frame tokens.
    struct DecorationTexts {
        std::optional<std::string> label;
        std::optional<std::string> hint;
        std::optional<std::string> helper;
    };
    /// The prefix icon is `iconName` at 20 pixels (tinted with a text colour of the style).
    static toolkit::InputDecoration styledDecoration(const TagAttributes& attributes,
                                                     const std::optional<std::string>& iconName,
                                                     const DecorationTexts& texts);
    /// A border on one side: "border-" then t, b, l or r, then "-" or the end.
    static bool isSideBorderToken(std::string_view token);
    /// The colour of the typed text and the cursor: the style's text colour, else black at 87 %
    /// or white against an opaque enough fill; none to keep the theme's.
    static std::optional<toolkit::Color> fieldTextColor(std::optional<std::string_view> style);
    static std::optional<toolkit::Color> textColorFromStyle(std::optional<std::string_view> style);
    /// The validator of a field's rules, or null when it has no rule.
    static FieldValidatorPtr buildValidator(const TagAttributes& attributes);
    /// "5" for 5.0, "2.5" for 2.5.
    static std::string plainBound(double number);

    // ---- Buttons ---------------------------------------------------------------------------

    /// The style without the tokens the button draws itself, for the element's style container.
    static std::string stripButtonStyles(std::string_view style);
    /// The size, variant and colour words a button's style names (the first of each), and the
    /// tokens it keeps for its style container.
    struct ButtonWords {
        std::optional<std::string> size;
        std::optional<std::string> variant;
        std::optional<std::string> colour;
        std::vector<std::string> kept;
    };
    static ButtonWords buttonTokenPass(std::span<const std::string> tokens);
    /// Whether a token paints a surface (fill, gradient, border, glass).
    static bool isSurfaceToken(std::string_view token);
    /// (icon size, button size) of a floating button's size word.
    static std::pair<double, double> fabSizeFor(std::string_view size);
    /// The label of a button that is one symbol (not a letter or digit), or none.
    static std::optional<std::string> singleGlyph(const TagData& record);
    /// How far the ink of a glyph sits above the middle of its line box, in logical pixels (0
    /// when nothing could be measured), from a raster at four times the scale.
    static double opticalGlyphShift(const std::string& glyph, const toolkit::TextStyle& style, double textScale);

    // ---- Choices ---------------------------------------------------------------------------

    /// A value read as a truth value: "true", "1", "on", "yes" and "false", "0", "off", "no", ""
    /// in any case; a number is true unless 0; anything else none.
    static std::optional<bool> boolOf(const base::Value& value);
    /// A slider's start: `value` (50) clamped into [`min` (0), `max` (100)].
    static double sliderStart(const TagAttributes& attributes);
    /// A code as typed, cleaned: upper-cased, digits only (numeric) or letters and digits, cut
    /// to `length` characters.
    static std::string cleanCode(std::string_view text, bool numeric, int length);

    // ---- Builders --------------------------------------------------------------------------

    static BuiltBuilder buildInput(const TagDataPtr& record, int index, int siblingCount,
                                   const ChildRenderer& renderChild);
    static BuiltBuilder buildTextarea(const TagDataPtr& record, int index, int siblingCount,
                                      const ChildRenderer& renderChild);
    static BuiltBuilder buildSearchBar(const TagDataPtr& record, int index, int siblingCount,
                                       const ChildRenderer& renderChild);
    static BuiltBuilder buildLabel(const TagDataPtr& record, int index, int siblingCount,
                                   const ChildRenderer& renderChild);
    static BuiltBuilder buildForm(const TagDataPtr& record, int index, int siblingCount,
                                  const ChildRenderer& renderChild);
    static BuiltBuilder buildButton(const TagDataPtr& record, int index, int siblingCount,
                                    const ChildRenderer& renderChild);
    static BuiltBuilder buildFab(const TagDataPtr& record, int index, int siblingCount,
                                 const ChildRenderer& renderChild);
    static BuiltBuilder buildChip(const TagDataPtr& record, int index, int siblingCount,
                                  const ChildRenderer& renderChild);
    static BuiltBuilder buildSwitch(const TagDataPtr& record, int index, int siblingCount,
                                    const ChildRenderer& renderChild);
    static BuiltBuilder buildCheckbox(const TagDataPtr& record, int index, int siblingCount,
                                      const ChildRenderer& renderChild);
    static BuiltBuilder buildRadioGroup(const TagDataPtr& record, int index, int siblingCount,
                                        const ChildRenderer& renderChild);
    static BuiltBuilder buildRadio(const TagDataPtr& record, int index, int siblingCount,
                                   const ChildRenderer& renderChild);
    static BuiltBuilder buildSlider(const TagDataPtr& record, int index, int siblingCount,
                                    const ChildRenderer& renderChild);
    static BuiltBuilder buildRangeSlider(const TagDataPtr& record, int index, int siblingCount,
                                         const ChildRenderer& renderChild);

    // ---- Overlays, tables, panels and the stepper -------------------------------------------

    /// A snack bar's display time in whole seconds, 1 to 600, from its `duration`: "1500ms",
    /// "90s", or a bare number of seconds (milliseconds above 60); 4 when absent or unreadable.
    static int snackbarSeconds(std::optional<std::string_view> text);
    /// A table read from either spelling: the header labels, the rows of cell texts (each as long
    /// as the header: a short row filled with empty cells, a long one cut; a footer's rows last)
    /// and the caption (none without a `caption` child).
    struct TableContent {
        std::vector<std::string> columns;
        std::vector<std::vector<std::string>> rows;
        std::optional<std::string> caption;
    };
    static TableContent readTable(const TagData& record);
    /// Whether a panel starts open: `expanded` "true", else an `open` that is not "false" (a bare
    /// `open` counts).
    static bool panelStartsOpen(const TagAttributes& attributes);
    /// A step's `title`, else "Step " and its position among the stepper's children from 1
    /// (`position` counts from 0).
    static std::string stepTitle(const TagData& step, int position);
    /// The step "goto" moves to: the argument as a whole number held within the steps; none for a
    /// missing or non-numeric argument.
    static std::optional<int> stepperGoto(std::optional<std::string_view> argument, int stepCount);

    static BuiltBuilder buildDialog(const TagDataPtr& record, int index, int siblingCount,
                                    const ChildRenderer& renderChild);
    static BuiltBuilder buildBottomSheet(const TagDataPtr& record, int index, int siblingCount,
                                         const ChildRenderer& renderChild);
    static BuiltBuilder buildSnackbar(const TagDataPtr& record, int index, int siblingCount,
                                      const ChildRenderer& renderChild);
    static BuiltBuilder buildDataTable(const TagDataPtr& record, int index, int siblingCount,
                                       const ChildRenderer& renderChild);
    static BuiltBuilder buildRow(const TagDataPtr& record, int index, int siblingCount,
                                 const ChildRenderer& renderChild);
    static BuiltBuilder buildCell(const TagDataPtr& record, int index, int siblingCount,
                                  const ChildRenderer& renderChild);
    static BuiltBuilder buildExpansionPanel(const TagDataPtr& record, int index, int siblingCount,
                                            const ChildRenderer& renderChild);
    static BuiltBuilder buildSummary(const TagDataPtr& record, int index, int siblingCount,
                                     const ChildRenderer& renderChild);
    static BuiltBuilder buildStepper(const TagDataPtr& record, int index, int siblingCount,
                                     const ChildRenderer& renderChild);
    static BuiltBuilder buildStep(const TagDataPtr& record, int index, int siblingCount,
                                  const ChildRenderer& renderChild);

    // ---- Menus and segments ---------------------------------------------------------------
    // form_menus.cpp: "select" with "option", "dropdown", "popup-menu" with "menu-item";
    // form_segments.cpp: "segmented-button" with "segment".

    /// One option of a select: its value and its text as written.
    struct SelectItem {
        std::string value;
        std::string text;
        bool operator==(const SelectItem&) const = default;
    };
    /// The options a select reads of its `option` children, and the initial choice (the last
    /// option whose `selected` is "true").
    struct SelectOptions {
        std::vector<SelectItem> items;
        std::optional<std::string> initial;
    };
    static SelectOptions selectOptions(const TagData& select);
    /// One `menu-item` of a popup menu or a dropdown.
    struct MenuEntry {
        std::string text;                  ///< shown
        std::string value;                 ///< reported; a popup menu's default is the trimmed text
        std::optional<std::string> action; ///< `action`, else `@click` (popup menus only)
        std::optional<std::string> icon;   ///< an icon text (name and modifiers)
        bool operator==(const MenuEntry&) const = default;
    };
    /// The `menu-item` children of a popup menu, in order.
    static std::vector<MenuEntry> popupMenuEntries(const TagData& popupMenu);
    /// The `menu-item` children of a dropdown, in order (an item without `value` has "").
    static std::vector<MenuEntry> dropdownEntries(const TagData& dropdown);
    /// One segment of a segmented button; values are unique within the button.
    struct SegmentEntry {
        std::string value;
        std::string label; ///< "" for none
        std::optional<std::string> icon;
        bool selected = false; ///< marked selected in the markup
        bool operator==(const SegmentEntry&) const = default;
    };
    /// The segments of a segmented button's `segment`, `button`, `option` and `item` children.
    static std::vector<SegmentEntry> segmentsOf(const TagData& segmentedButton);
    /// The texts of the record's direct "text" children joined, each run of blanks made one blank
    /// (not trimmed).
    static std::string textContentOf(const TagData& record);

    static BuiltBuilder buildSelect(const TagDataPtr& record, int index, int siblingCount,
                                    const ChildRenderer& renderChild);
    static BuiltBuilder buildOption(const TagDataPtr& record, int index, int siblingCount,
                                    const ChildRenderer& renderChild);
    static BuiltBuilder buildDropdown(const TagDataPtr& record, int index, int siblingCount,
                                      const ChildRenderer& renderChild);
    static BuiltBuilder buildPopupMenu(const TagDataPtr& record, int index, int siblingCount,
                                       const ChildRenderer& renderChild);
    static BuiltBuilder buildMenuItem(const TagDataPtr& record, int index, int siblingCount,
                                      const ChildRenderer& renderChild);
    static BuiltBuilder buildSegmentedButton(const TagDataPtr& record, int index, int siblingCount,
                                             const ChildRenderer& renderChild);
    static BuiltBuilder buildSegment(const TagDataPtr& record, int index, int siblingCount,
                                     const ChildRenderer& renderChild);

    /// Binds the form builders in the tag table over the stand-ins.
    static void install();

    /// The plain text of a child record, as the select, dropdown, menu, table and panel builders
    /// read it: its own text, else the text of its first direct "text" child that has one (a
    /// template child has none), else its `label` attribute, else "". Nested elements' text is
    /// not collected.
    static std::string getTextContent(const TagData& record);

    // Shared by the field and choice files.
    /// The element state round a context (across the ancestor bridge of placed content), or null.
    static TalvoWidgetState* enclosingElementState(toolkit::BuildContext& context);
    /// The code input of an input of type "code", from the input's attributes.
    static toolkit::WidgetPtr codeInput(TagAttributes attributes);
    /// A text whose whole box takes taps.
    static toolkit::WidgetPtr tapLabel(const std::string& text, std::function<void()> onTap);
};

} // namespace talvoapps
