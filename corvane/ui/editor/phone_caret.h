#pragma once

// PhoneCaret: the code field's caret drawn as a tiny phone: a rounded body in the syntax colour
// of the character under the caret, a speaker slot near its top, and that character cut out of it
// in the editor's background colour. It blinks every 530 ms, is steady for a full period after
// every edit, caret move or focus change, follows scrolling, and shows nothing while the field is
// not focused or a range is selected. Laid over the field at its full size; the field's own caret
// is off.

#include "base/clock.h"
#include "base/notifier.h"
#include "toolkit/foundation/color.h"
#include "toolkit/painting/text_style.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace toolkit {
class FocusNode;
class GlobalKeyBase;
class RenderEditable;
class TextEditingController;
} // namespace toolkit

namespace corvane {

struct PhoneCaretArgs {
    toolkit::KeyPtr key;
    /// The syntax colour of the character at a UTF-16 offset, or none (plain text, blanks).
    std::function<std::optional<toolkit::Color>(int offset)> colorAt;
    /// The character at a UTF-16 offset, or none at a line break and the text's end; when unset
    /// the text is walked to the offset.
    std::function<std::optional<char32_t>(int offset)> characterAt;
    std::shared_ptr<toolkit::GlobalKeyBase> fieldKey;
    toolkit::TextEditingController* controller = nullptr; ///< not owned; outlives the caret
    toolkit::FocusNode* focusNode = nullptr;              ///< not owned; outlives the caret
    toolkit::TextStyle textStyle;
    double charWidth = 8; ///< one character of `textStyle`, logical pixels
    /// The field's scrolling (both directions merged).
    std::shared_ptr<base::Listenable> scroll;
};

class PhoneCaret final : public toolkit::StatefulWidgetOf<PhoneCaret, PhoneCaretArgs> {
public:
    static constexpr base::Duration kBlink = std::chrono::milliseconds(530);
    /// A phone screen's proportions, 375 / 667.
    static constexpr double kAspect = 0.5622188905547226;
    /// The rim and the speaker slot.
    static constexpr toolkit::Color kInk{0xFF050506};

    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;

    /// The phone's width for a caret `height` high over characters `charWidth` wide.
    static double widthFor(double height, double charWidth);
    /// The character the phone shows at `offset` (UTF-16, clamped): a space at the end of the
    /// text and before a line feed.
    static std::string characterAt(const std::string& text, int offset);
};

/// The phone itself, painted over its whole size.
class PhoneCaretPainter final : public toolkit::CustomPainter {
public:
    PhoneCaretPainter(std::string character, toolkit::TextStyle style, toolkit::Color body)
        : character_(std::move(character)), style_(std::move(style)), body_(body) {}
    ~PhoneCaretPainter() override;
    void paint(toolkit::Canvas& canvas, toolkit::Size size) const override;
    bool shouldRepaint(const toolkit::CustomPainter& oldPainter) const override;

private:
    std::string character_;
    toolkit::TextStyle style_;
    toolkit::Color body_;
};

} // namespace corvane
