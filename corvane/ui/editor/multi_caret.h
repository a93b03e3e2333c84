#pragma once

// Several carets in the code field. Select next (Ctrl+D) selects the word at the caret, then keeps
// each selection as an extra caret and selects the next occurrence; while extra carets exist,
// typing, Backspace, Delete, Left, Right and paste act at every caret at once.
//
// How the pane uses it:
// - it owns one `MultiCaret` over the code field's controller, with hooks for a rebuild, following
//   the caret, scheduling the tidy and whether select-next may run (a file is open, no review or
//   replay shows);
// - the code field's key handler calls `multiKey` first for every key-down and repeat and stops
//   when it answers true; the Code menu's "Select next" calls `selectNext`;
// - the field's edit listener calls `fieldChanged` on every change of the value: a change the
//   carets did not make themselves (a click, an ordinary key, an undo) ends the mode;
// - the tidy asks `active` and waits while extra carets exist;
// - `MultiCursorLayer` over the field paints `extraCarets`.
//
// `wordAt`, `nextMatch` and `applyAll` are pure. Every offset counts UTF-16 code units.

#include "corvane/ui/code/field_overlay.h"
#include "toolkit/painting/paragraph.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace base {
class Listenable;
} // namespace base

namespace toolkit {
class GlobalKeyBase;
class TextEditingController;
struct KeyEvent;
} // namespace toolkit

namespace corvane {

using toolkit::TextRange;

/// Insert `text` at a caret, or replace a selection with it.
struct MultiType {
    std::string text;
};
/// Delete the character before a caret, or the selection.
struct MultiBackspace {};
/// Delete the character after a caret, or the selection.
struct MultiDelete {};
/// Move a caret by `step` (-1 or +1) within the text; a selection collapses to its start (step < 0)
/// or its end.
struct MultiMove {
    int step = 1;
};
using MultiEdit = std::variant<MultiType, MultiBackspace, MultiDelete, MultiMove>;

/// ASCII letters and digits, "_" and "-".
bool isWordUnit(char16_t unit);

/// The word around `offset` (clamped to the text); empty when no word character touches it.
TextRange wordAt(std::string_view text, int offset);

/// The next occurrence of `needle` that starts at or after `from`, else the first one before it;
/// an occurrence counts when no `taken` range starts there and, with `wholeWord`, no word character
/// stands right before or behind it. None for an empty needle.
std::optional<TextRange> nextMatch(std::string_view text, std::string_view needle, std::span<const TextRange> taken,
                                   int from, bool wholeWord);

struct MultiResult {
    std::string text;
    std::vector<TextRange> ranges; ///< one per input range, in the input order
};

/// `edit` at every range. Overlapping stretches shrink so that nothing is deleted twice; a
/// surrogate pair is deleted or stepped over whole.
MultiResult applyAll(std::string_view text, std::span<const TextRange> ranges, const MultiEdit& edit);

class MultiCaret {
public:
    struct Hooks {
        std::function<bool()> canSelectNext; ///< a file is open and no review or replay shows
        std::function<void()> rebuild;       ///< the pane's state update
        std::function<void()> followCaret;   ///< scroll the primary caret into view
        std::function<void()> tidySoon;      ///< the mode ended: the tidy may run again
    };

    MultiCaret(toolkit::TextEditingController& field, Hooks hooks);
    ~MultiCaret();
    MultiCaret(const MultiCaret&) = delete;
    MultiCaret& operator=(const MultiCaret&) = delete;

    /// The carets besides the field's own selection, in the order they were added.
    const std::vector<TextRange>& extraCarets() const { return extra_; }
    bool active() const { return !extra_.empty(); }

    /// From the field's edit listener: drops the extra carets unless this class made the change.
    void fieldChanged();
    /// Ctrl+D.
    void selectNext();
    /// True when the key was handled here and the field must not see it.
    bool multiKey(const toolkit::KeyEvent& event);
    /// `edit` at the primary selection and every extra caret; carets that meet become one.
    void typeAll(const MultiEdit& edit);
    /// Leaves the mode.
    void endMulti();

private:
    void setExtra(std::vector<TextRange> carets);
    /// Sets the field's value without ending the mode.
    template <typename Fn>
    void applying(Fn&& fn);

    toolkit::TextEditingController& field_;
    Hooks hooks_;
    std::vector<TextRange> extra_;
    std::optional<TextRange> wordSeed_;
    bool wholeWord_ = false;
    bool multiEdit_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0); // for the clipboard's late answer
};

struct MultiCursorLayerArgs {
    toolkit::KeyPtr key;
    std::shared_ptr<toolkit::GlobalKeyBase> fieldKey; ///< the code field's key
    std::vector<TextRange> carets;                    ///< the extra carets
    double charWidth = 8;                             ///< one character of the code font, logical pixels
    std::shared_ptr<base::Listenable> repaint;        ///< the field's controller and scroll positions
};

/// Paints the extra carets over the field: a block caret at a collapsed range, a tint over the
/// boxes of a selection. The field's own caret and selection are the field's.
class MultiCursorLayer final : public FieldOverlayLayer<MultiCursorLayer, MultiCursorLayerArgs> {
public:
    using FieldOverlayLayer::FieldOverlayLayer;
    ~MultiCursorLayer() override;
    void updateRenderObject(toolkit::BuildContext& context, toolkit::RenderObject& renderObject) const override;

protected:
    std::unique_ptr<toolkit::RenderObject> createBox() const override;
};

} // namespace corvane
