#pragma once

// SelectableText: text that does not change under the user but can be selected with the pointer
// (drag, double-click a word, Shift-click to extend) and copied with the copy shortcut. It is a
// read-only, caret-less EditableText over a value of its own, which follows `text` when the
// owner changes it.

#include "toolkit/foundation/color.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>
#include <string>

namespace toolkit {

class Clipboard;

struct SelectableTextArgs {
    KeyPtr key;
    std::string text;
    TextStyle style;
    /// Unset: as many lines as the text has.
    std::optional<int> maxLines;
    Color selectionColor{0x663399FF};
    /// The clipboard used (Clipboard::instance() when null).
    Clipboard* clipboard = nullptr;
};

class SelectableText final : public StatefulWidgetOf<SelectableText, SelectableTextArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~SelectableText() override;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
