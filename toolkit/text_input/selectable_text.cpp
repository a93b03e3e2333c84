/*
 * Shows fixed text through a read-only EditableText: the state copies the widget's text into its
 * own controller, refreshes it on widget updates and lends that controller to each build.
 */
#include "toolkit/text_input/selectable_text.h"

#include "toolkit/text_input/editable_text.h"
#include "toolkit/text_input/text_editing.h"

namespace toolkit {

namespace {

class SelectableTextState final : public State<SelectableText> {
public:
    void initState() override { controller_.setText(widget().args.text); }

    void didUpdateWidget(const Widget&) override {
        // setText collapses the selection to the text's end even when the text is equal ("abc"
        // gives 3, 3), so without this compare an update would drop what the user selected.
        if (controller_.text() != widget().args.text) controller_.setText(widget().args.text);
    }

    WidgetPtr build(BuildContext&) override {
        const SelectableTextArgs& a = widget().args;
        return EditableText::make({.controller = &controller_,
                                   .style = a.style,
                                   .maxLines = a.maxLines,
                                   .readOnly = true,
                                   .showCursor = false,
                                   .selectionColor = a.selectionColor,
                                   .clipboard = a.clipboard,
                                   .enableHistory = false,
                                   .debugLabel = "selectable text"});
    }

private:
    // Kept in the state, so the selection survives rebuilds; build hands out its address.
    TextEditingController controller_;
};

} // namespace

SelectableText::~SelectableText() = default;

std::unique_ptr<State<>> SelectableText::createState() const { return std::make_unique<SelectableTextState>(); }

} // namespace toolkit
