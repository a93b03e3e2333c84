#include "corvane/ui/editor/multi_caret.h"

#include "base/utf16.h"
#include "corvane/ui/code/field_overlay.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/text_input/text_editing.h"

#include <algorithm>
#include <numeric>

namespace corvane {

namespace {

using toolkit::KeyEvent;
using toolkit::LogicalKeyboardKey;

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

int clampTo(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// The offset one character before (step < 0) or after `offset`, never inside a surrogate pair.
int stepFrom(const std::u16string& text, int offset, int step) {
    const int length = static_cast<int>(text.size());
    if (step < 0) {
        if (offset <= 0) return 0;
        int to = offset - 1;
        if (to > 0 && isLow(text[to]) && isHigh(text[to - 1])) --to;
        return to;
    }
    if (offset >= length) return length;
    int to = offset + 1;
    if (to < length && isLow(text[to]) && isHigh(text[to - 1])) ++to;
    return to;
}

bool wordBefore(const std::u16string& text, std::size_t at) { return at > 0 && isWordUnit(text[at - 1]); }
bool wordAtUnit(const std::u16string& text, std::size_t at) { return at < text.size() && isWordUnit(text[at]); }

} // namespace

bool isWordUnit(char16_t unit) {
    return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || (unit >= '0' && unit <= '9') ||
           unit == '_' || unit == '-';
}

TextRange wordAt(std::string_view text, int offset) {
    const std::u16string units = base::toUtf16(text);
    const int at = clampTo(offset, 0, static_cast<int>(units.size()));
    int start = at;
    int end = at;
    while (start > 0 && isWordUnit(units[start - 1])) --start;
    while (end < static_cast<int>(units.size()) && isWordUnit(units[end])) ++end;
    return {start, end};
}

std::optional<TextRange> nextMatch(std::string_view text, std::string_view needle, std::span<const TextRange> taken,
                                   int from, bool wholeWord) {
    if (needle.empty()) return std::nullopt;
    const std::u16string units = base::toUtf16(text);
    const std::u16string wanted = base::toUtf16(needle);
    const std::size_t start = static_cast<std::size_t>(clampTo(from, 0, static_cast<int>(units.size())));
    auto acceptable = [&](std::size_t p) {
        for (const TextRange& range : taken)
            if (range.start == static_cast<int>(p)) return false;
        return !wholeWord || (!wordBefore(units, p) && !wordAtUnit(units, p + wanted.size()));
    };
    auto search = [&](std::size_t low, std::size_t high) -> std::optional<TextRange> {
        for (std::size_t p = units.find(wanted, low); p != std::u16string::npos && p < high;
             p = units.find(wanted, p + 1)) {
            if (acceptable(p)) return TextRange{static_cast<int>(p), static_cast<int>(p + wanted.size())};
        }
        return std::nullopt;
    };
    if (auto after = search(start, units.size() + 1)) return after;
    return search(0, start);
}

MultiResult applyAll(std::string_view text, std::span<const TextRange> ranges, const MultiEdit& edit) {
    const std::u16string old = base::toUtf16(text);
    const int length = static_cast<int>(old.size());
    std::vector<TextRange> result(ranges.size());
    std::vector<std::size_t> order(ranges.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::min(ranges[a].start, ranges[a].end) < std::min(ranges[b].start, ranges[b].end);
    });

    if (const auto* move = std::get_if<MultiMove>(&edit)) {
        for (std::size_t i : order) {
            const int low = clampTo(std::min(ranges[i].start, ranges[i].end), 0, length);
            const int high = clampTo(std::max(ranges[i].start, ranges[i].end), 0, length);
            const int caret = low != high ? (move->step < 0 ? low : high) : stepFrom(old, low, move->step);
            result[i] = {caret, caret};
        }
        return {std::string(text), std::move(result)};
    }

    const std::u16string inserted =
        std::holds_alternative<MultiType>(edit) ? base::toUtf16(std::get<MultiType>(edit).text) : std::u16string();
    std::u16string out;
    out.reserve(old.size() + inserted.size() * ranges.size());
    int b = 0;
    for (std::size_t i : order) {
        int from = std::min(ranges[i].start, ranges[i].end);
        int to = std::max(ranges[i].start, ranges[i].end);
        if (from == to && std::holds_alternative<MultiBackspace>(edit))
            from = stepFrom(old, clampTo(from, 0, length), -1);
        if (from == to && std::holds_alternative<MultiDelete>(edit)) to = stepFrom(old, clampTo(to, 0, length), +1);
        const int start = std::min(std::max(from, b), length);
        const int end = std::min(std::max(to, start), length);
        out.append(old, static_cast<std::size_t>(b), static_cast<std::size_t>(start - b));
        out += inserted;
        const int caret = static_cast<int>(out.size());
        result[i] = {caret, caret};
        b = end;
    }
    out.append(old, static_cast<std::size_t>(b));
    return {base::fromUtf16(out), std::move(result)};
}

MultiCaret::MultiCaret(toolkit::TextEditingController& field, Hooks hooks) : field_(field), hooks_(std::move(hooks)) {}

MultiCaret::~MultiCaret() = default;

template <typename Fn>
void MultiCaret::applying(Fn&& fn) {
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{multiEdit_};
    multiEdit_ = true;
    fn();
}

void MultiCaret::setExtra(std::vector<TextRange> carets) {
    extra_ = std::move(carets);
    if (hooks_.rebuild) hooks_.rebuild();
}

void MultiCaret::fieldChanged() {
    if (multiEdit_ || extra_.empty()) return;
    setExtra({});
}

void MultiCaret::selectNext() {
    if (hooks_.canSelectNext && !hooks_.canSelectNext()) return;
    const toolkit::TextSelection selection = field_.selection();
    if (!selection.isValid()) return;
    const std::string& text = field_.text();
    if (extra_.empty() && selection.isCollapsed()) {
        const TextRange word = wordAt(text, selection.baseOffset);
        if (word.isCollapsed()) return;
        wordSeed_ = word;
        wholeWord_ = true;
        applying([&] { field_.setSelection({word.start, word.end}); });
        return;
    }
    if (extra_.empty()) wholeWord_ = wordSeed_ && *wordSeed_ == selection.range();
    std::vector<TextRange> taken = extra_;
    taken.push_back(selection.range());
    const auto match = nextMatch(text, field_.value().selectedText(), taken, selection.end(), wholeWord_);
    if (!match) return;
    std::vector<TextRange> carets = extra_;
    carets.push_back(selection.range());
    setExtra(std::move(carets));
    applying([&] { field_.setSelection({match->start, match->end}); });
    if (hooks_.followCaret) hooks_.followCaret();
}

bool MultiCaret::multiKey(const KeyEvent& event) {
    if (!event.isDown() && !event.isRepeat()) return false;
    const LogicalKeyboardKey& key = event.logicalKey;
    const bool primary = event.control() || event.meta();
    const bool plain = !primary && !event.alt();
    if (key == LogicalKeyboardKey::keyD && primary && !event.shift() && !event.alt()) {
        selectNext();
        return true;
    }
    if (extra_.empty()) return false;
    if (key == LogicalKeyboardKey::escape) {
        endMulti();
        return true;
    }
    if (key == LogicalKeyboardKey::backspace && plain) {
        typeAll(MultiBackspace{});
        return true;
    }
    if (key == LogicalKeyboardKey::delete_ && plain) {
        typeAll(MultiDelete{});
        return true;
    }
    if ((key == LogicalKeyboardKey::arrowLeft || key == LogicalKeyboardKey::arrowRight) && plain && !event.shift()) {
        typeAll(MultiMove{key == LogicalKeyboardKey::arrowLeft ? -1 : +1});
        return true;
    }
    if (key == LogicalKeyboardKey::keyV && primary) {
        std::weak_ptr<int> alive = alive_;
        toolkit::Clipboard::instance().getText([this, alive](std::optional<std::string> text) {
            if (alive.expired() || !text || text->empty() || extra_.empty()) return;
            typeAll(MultiType{std::move(*text)});
        });
        return true;
    }
    if (!event.character.empty() && plain) {
        const auto first = static_cast<unsigned char>(event.character[0]);
        if (first >= 32 && first != 127) {
            typeAll(MultiType{event.character});
            return true;
        }
    }
    static const LogicalKeyboardKey kEnding[] = {
        LogicalKeyboardKey::enter,   LogicalKeyboardKey::numpadEnter, LogicalKeyboardKey::tab,
        LogicalKeyboardKey::arrowUp, LogicalKeyboardKey::arrowDown,   LogicalKeyboardKey::home,
        LogicalKeyboardKey::end,     LogicalKeyboardKey::pageUp,      LogicalKeyboardKey::pageDown,
    };
    const bool ending =
        std::find(std::begin(kEnding), std::end(kEnding), key) != std::end(kEnding) ||
        ((key == LogicalKeyboardKey::arrowLeft || key == LogicalKeyboardKey::arrowRight) && event.shift());
    if (ending) endMulti();
    return false;
}

void MultiCaret::typeAll(const MultiEdit& edit) {
    const toolkit::TextEditingValue& value = field_.value();
    std::vector<TextRange> ranges = extra_;
    const int length = value.length();
    ranges.push_back(value.selection.isValid() ? value.selection.range() : TextRange{length, length});
    MultiResult result = applyAll(value.text, ranges, edit);
    const TextRange primary = result.ranges.back();
    std::vector<TextRange> others;
    for (std::size_t i = 0; i + 1 < result.ranges.size(); ++i) {
        const TextRange& range = result.ranges[i];
        if (range == primary || std::find(others.begin(), others.end(), range) != others.end()) continue;
        others.push_back(range);
    }
    applying([&] { field_.setValue({std::move(result.text), toolkit::TextSelection{primary.start, primary.end}}); });
    setExtra(std::move(others));
}

void MultiCaret::endMulti() {
    if (extra_.empty()) return;
    setExtra({});
    if (hooks_.tidySoon) hooks_.tidySoon();
}

namespace {

class RenderMultiCursor final : public RenderFieldOverlay {
public:
    std::string debugName() const override { return "RenderMultiCursor"; }

    void setCarets(std::vector<TextRange> carets, double charWidth) {
        if (carets == carets_ && charWidth == charWidth_) return;
        carets_ = std::move(carets);
        charWidth_ = charWidth;
        markOverlayPaint();
    }
    void setColors(toolkit::Color caret, toolkit::Color selection) {
        if (caret == caret_ && selection == selection_) return;
        caret_ = caret;
        selection_ = selection;
        markOverlayPaint();
    }

protected:
    bool hasContent() const override { return !carets_.empty(); }

    void paintOver(toolkit::Canvas& canvas, const FieldView& field) const override {
        const int length = static_cast<int>(base::utf16Length(field.text()));
        for (const TextRange& range : carets_) {
            if (std::max(range.start, range.end) > length) continue;
            if (range.isCollapsed()) {
                const toolkit::Rect caret = field.caretRect(range.start);
                const double height = caret.height();
                const double width = std::max(height * 375.0 / 667.0, charWidth_ + 2.5);
                const toolkit::Rect block =
                    toolkit::Rect::fromLTWH(caret.left + (charWidth_ - width) / 2, caret.top, width, height);
                canvas.drawRRect(toolkit::RRect::fromRectXY(block, 0.32 * width, 0.32 * width),
                                 toolkit::Paint(caret_.withAlpha(140)));
                continue;
            }
            for (const toolkit::Rect& box :
                 field.boxes(std::min(range.start, range.end), std::max(range.start, range.end)))
                canvas.drawRect(box, toolkit::Paint(selection_.withOpacity(0.3)));
        }
    }

private:
    std::vector<TextRange> carets_;
    double charWidth_ = 8;
    toolkit::Color caret_;
    toolkit::Color selection_;
};

} // namespace

MultiCursorLayer::~MultiCursorLayer() = default;

std::unique_ptr<toolkit::RenderObject> MultiCursorLayer::createBox() const {
    return std::make_unique<RenderMultiCursor>();
}

void MultiCursorLayer::updateRenderObject(toolkit::BuildContext&, toolkit::RenderObject& renderObject) const {
    auto& box = static_cast<RenderMultiCursor&>(renderObject);
    box.setFieldKey(args.fieldKey);
    box.setRepaint(args.repaint);
    box.setCarets(args.carets, args.charWidth);
    box.setColors(Talvo::caretPlain(), Talvo::accent());
}

} // namespace corvane
