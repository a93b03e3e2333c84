#pragma once

// TagEditorView: the tag editor in place of the code field while a tag document is active. A bar
// (icon picker, name field, colour row, Make Attribute, Save, Share, Insert and the More menu with
// the palette categories), a hairline, and the code area with the draft's problem marks and a
// hover card of the issue under the pointer. Beside it the colour row and the Make Attribute
// dialog. Loop-thread only.

#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class TagDraft;

struct ComponentColorRowArgs {
    toolkit::KeyPtr key;
    std::string color; ///< the current colour's name
    std::function<void(std::string name)> onChanged;
};

/// One 26-pixel circle per colour of the colour table, 8 pixels apart; the current one ringed.
class ComponentColorRow final : public toolkit::StatelessWidgetOf<ComponentColorRow, ComponentColorRowArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~ComponentColorRow() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
};

/// Opens the "Make an Attribute" dialog over `context` for the draft's selection; `closed` runs
/// when the dialog closes. A failure keeps the dialog open with its sentence under the field.
void askMakeAttribute(toolkit::BuildContext& context, std::shared_ptr<TagDraft> draft,
                      std::function<void()> closed = {});

struct TagEditorViewArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<TagDraft> draft;
    toolkit::TextStyle codeStyle; ///< the code field's style at the current zoom
    std::function<void()> onSave;
    std::function<void()> onShare;
    std::function<void()> onInsert;
    std::optional<std::string> insertInto; ///< the markup file open in the code editor
};

class TagEditorView final : public toolkit::StatefulWidgetOf<TagEditorView, TagEditorViewArgs> {
public:
    /// From this width the bar spells "Make Attribute" out.
    static constexpr double kWideBar = 980;

    using StatefulWidgetOf::StatefulWidgetOf;
    ~TagEditorView() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

} // namespace corvane
