#pragma once

// KeepWords: a wrapping paragraph laid out at least as wide as its longest word, so that a line
// never breaks inside a word; and `breakAll`, which lets a text break between any two characters.
// The "break-words" and "break-all" style tokens leave it out.

#include "toolkit/rendering/proxy_box.h"
#include "toolkit/widgets/single_child_widget.h"

#include <optional>
#include <string>
#include <string_view>

namespace toolkit {
struct DefaultTextStyleArgs;
}

namespace talvoapps {

/// When the incoming maximum width is finite and the first paragraph down a chain of at most 12
/// single-child boxes soft-wraps without a line limit, the child gets a maximum width of at least
/// that paragraph's widest word and the box takes the child's size clamped to its constraints.
/// Otherwise the child is laid out with the incoming constraints.
class RenderKeepWords final : public toolkit::RenderProxyBox {
public:
    explicit RenderKeepWords(bool wrapsWithoutLimit) : wrapsWithoutLimit_(wrapsWithoutLimit) {}
    ~RenderKeepWords() override;
    void setWrapsWithoutLimit(bool value);
    /// It paints nothing of its own: a paint outside the clip leaves it and its text out.
    std::optional<double> paintReach() const override { return 0; }
    std::string debugName() const override { return "RenderKeepWords"; }

protected:
    void performLayout() override;
    toolkit::Size computeDryLayout(const toolkit::BoxConstraints& constraints) override;

private:
    toolkit::BoxConstraints forChild(const toolkit::BoxConstraints& constraints);
    bool keepsWordsWithin(const toolkit::BoxConstraints& constraints);
    bool wrapsWithoutLimit_;
};

struct KeepWordsArgs {
    toolkit::KeyPtr key;
    toolkit::WidgetPtr child;
    /// Whether the text under it soft-wraps without a line limit, where the maker knows it (it
    /// made the text's paragraph); else read from the ambient default text style.
    std::optional<bool> wrapsWithoutLimit;
};

/// The text under it takes its wrapping and line limit from the ambient default text style, which
/// this control reads where it is built unless told.
class KeepWords final : public toolkit::SingleChildWidget<KeepWords, KeepWordsArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    ~KeepWords() override;
    /// What `kept` shows where `context` is under the default text style `scope` (the ambient one
    /// when null), made without an element for the scope or for the text, when `kept` is KeepWords
    /// round a text without a key (as the text builders make it): KeepWords round the text's
    /// paragraph. Else null. Neither of the two reads an icon theme.
    static toolkit::WidgetPtr underScope(const toolkit::WidgetPtr& kept, toolkit::BuildContext& context,
                                         const toolkit::DefaultTextStyleArgs* scope);
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;
    std::string debugName() const override { return "KeepWords"; }
};

/// The text with a zero-width space (U+200B) between every two user-perceived characters
/// (grapheme clusters), so that a line may break anywhere. Text that is not UTF-8 comes back as is.
std::string breakAll(std::string_view text);

} // namespace talvoapps
