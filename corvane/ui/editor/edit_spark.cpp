#include "corvane/ui/editor/edit_spark.h"

#include "base/utf16.h"
#include "corvane/services/editor/edit_spark_settings.h"
#include "corvane/ui/editor/render_find.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/text_input/render_editable.h"

#include <algorithm>

namespace corvane {

using toolkit::Rect;

struct EditSpark::Fired {
    std::u16string text;
    SparkSource source;
    SparkChange change;
    std::optional<SparkElement> element;
    std::vector<SparkDrawn> before;
};

EditSpark::EditSpark(std::shared_ptr<toolkit::GlobalKeyBase> codeKey, std::shared_ptr<toolkit::GlobalKeyBase> columnKey,
                     std::shared_ptr<toolkit::GlobalKeyBase> previewKey)
    : codeKey_(std::move(codeKey)), columnKey_(std::move(columnKey)), previewKey_(std::move(previewKey)) {}

EditSpark::~EditSpark() = default;

void EditSpark::edited(const std::string& before) {
    if (pending_) return;
    pending_ = before;
    pendingScreen_ = SparkScreen::read(renderOf(previewKey_.get()));
}

void EditSpark::fire(const std::string& text) {
    if (!pending_) return;
    const std::string old = std::move(*pending_);
    std::vector<SparkDrawn> before = std::move(pendingScreen_);
    pending_.reset();
    pendingScreen_.clear();
    if (EditSparkSettings::instance().level() == SparkLevel::off) return;
    const std::optional<SparkChange> change = SparkSource::changed(old, text);
    if (!change) return;
    auto fired = std::make_shared<Fired>();
    fired->text = base::toUtf16(text);
    fired->source = SparkSource::scan(text);
    fired->change = *change;
    fired->element = fired->source.around(change->start, change->deleted);
    fired->before = std::move(before);
    toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
    if (!scheduler) return;
    std::weak_ptr<bool> alive = alive_;
    // Measured once the field has laid the new text out.
    scheduler->addPostFrameCallback(std::function<void()>([this, alive, fired] {
        if (!alive.expired()) measure(*fired);
    }));
    scheduler->scheduleFrame();
}

namespace {

bool blank(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

bool isSpace16(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

} // namespace

void EditSpark::measure(const Fired& fired) {
    toolkit::RenderEditable* field = findRender<toolkit::RenderEditable>(renderOf(codeKey_.get()));
    if (!field || !field->attached() || !field->hasSize()) return;
    const int length = int(fired.text.size());
    auto toScreen = [field](const Rect& rect) {
        const toolkit::Offset topLeft = field->localToGlobal({rect.left, rect.top});
        const toolkit::Offset bottomRight = field->localToGlobal({rect.right, rect.bottom});
        return Rect{topLeft.dx, topLeft.dy, bottomRight.dx, bottomRight.dy};
    };
    auto span = [&](int from, int to) -> std::optional<Rect> {
        to = std::min(to, length);
        std::optional<Rect> united;
        for (const toolkit::TextBox& box : field->selectionBoxesFor({from, to}))
            united = united ? united->expandToInclude(box.rect) : box.rect;
        if (!united) return std::nullopt;
        return toScreen(*united);
    };
    Rect clip = *screenRectOf(field);
    if (const std::optional<Rect> column = screenRectOf(renderOf(columnKey_.get()))) clip = clip.intersect(*column);

    const std::u16string_view text(fired.text);
    const int a = std::clamp(fired.change.start, 0, length);
    const std::size_t feed = a == 0 ? std::u16string_view::npos : text.rfind(u'\n', std::size_t(a - 1));
    const int lineStart = feed == std::u16string_view::npos ? 0 : int(feed) + 1;
    const std::size_t next = text.find(u'\n', std::size_t(a));
    const int lineEnd = next == std::u16string_view::npos ? length : int(next);
    const std::u16string_view after = text.substr(std::size_t(a), std::size_t(lineEnd - a));
    const std::u16string_view before = text.substr(std::size_t(lineStart), std::size_t(a - lineStart));
    const bool atEdge = blank(after) || blank(before);

    Rect open, close, whole;
    if (!fired.element || (fired.change.deleted && atEdge)) {
        // A bar 3 high under or over the line's text, at least 48 wide.
        const std::u16string_view line = text.substr(std::size_t(lineStart), std::size_t(lineEnd - lineStart));
        int indent = 0;
        while (indent < int(line.size()) && isSpace16(line[std::size_t(indent)])) ++indent;
        int visible = int(line.size());
        while (visible > 0 && isSpace16(line[std::size_t(visible - 1)])) --visible;
        const Rect caret = toScreen(field->caretRectFor(a));
        const std::optional<Rect> content =
            indent < visible ? span(lineStart + indent, lineStart + visible) : std::nullopt;
        const double x = content ? content->left : caret.left;
        const double width = std::max(content ? content->width() : 0.0, 48.0);
        const double y = !blank(after) ? caret.top : content ? caret.bottom : caret.top;
        open = close = whole = Rect{x, y - 1.5, x + width, y + 1.5};
    } else {
        const SparkElement& element = *fired.element;
        const std::optional<Rect> opening = span(element.start, element.openEnd);
        if (!opening) return;
        open = *opening;
        close = element.closeStart != element.start ? span(element.closeStart, element.end).value_or(Rect{}) : open;
        whole = span(element.start, element.end).value_or(open);
    }

    auto shot = std::make_shared<SparkShot>();
    shot->open = open;
    shot->close = close;
    shot->whole = whole;
    shot->clip = clip;
    shot->seed = ++shots_;
    std::weak_ptr<bool> alive = alive_;
    shot->locate = [this, alive, before = fired.before, source = fired.source,
                    element = fired.element]() -> std::optional<SparkLanding> {
        if (alive.expired()) return std::nullopt;
        const toolkit::RenderObject* preview = renderOf(previewKey_.get());
        if (auto landing = SparkScreen::diff(before, SparkScreen::read(preview))) return landing;
        if (!element) return std::nullopt;
        if (auto rect = SparkScreen::byWords(source, *element, preview)) return SparkLanding{false, *rect};
        return std::nullopt;
    };
    shot_ = std::move(shot);
    notifyListeners();
}

Rect EditSpark::onScreen(const Rect& rect, const toolkit::GlobalKeyBase* previewKey) {
    const std::optional<Rect> preview = screenRectOf(renderOf(previewKey));
    if (!preview) return rect;
    const Rect shown = rect.intersect(*preview);
    if (shown.width() > 0 && shown.height() > 0) return shown.inflate(3);
    const double left = preview->left + 10, right = preview->right - 10;
    if (rect.top < preview->top) return Rect{left, preview->top, right, preview->top + 6};
    return Rect{left, preview->bottom - 6, right, preview->bottom};
}

} // namespace corvane
