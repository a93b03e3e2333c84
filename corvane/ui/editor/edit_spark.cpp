/*
 * Turns a run of edits into one measured shot and tells the listeners about it. `edited` saves the
 * old text together with what the preview drew at that time; `fire` uses up both, compares the
 * texts and parks its findings in a `Fired`. A post-frame callback hands that to `measure`, which
 * reads the geometry of the code field, stores the shot and notifies. `fire` does nothing unless
 * `edited` came first. The landing stays a closure inside the shot, so the preview is read again
 * only when the receiver of the shot asks for it.
 */
#include "corvane/ui/editor/edit_spark.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "corvane/services/editor/edit_spark_settings.h"
#include "corvane/ui/editor/render_find.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/text_input/render_editable.h"

#include <algorithm>

namespace corvane {

using toolkit::Rect;

namespace {

// Empty text counts as blank, so a change at the very end of a line has nothing but blanks after
// it.
bool blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

} // namespace

/// What the measure reads of the text, in UTF-16 code units: the fired text itself is not kept.
struct EditSpark::ChangedLine {
    int length = 0;       ///< the whole text's
    int at = 0;           ///< the change's start, within the text
    int contentStart = 0; ///< the first character of the line holding `at` that is not blank
    int contentEnd = 0;   ///< just after its last one; at most contentStart when it has none
    bool blankAfter = false;
    bool blankBefore = false;

    // `start` counts UTF-16 units while the line search works on bytes, so offsets are converted
    // on the way in and out. For "a\n  bc \n" and start 4, the line is bytes 2 to 7, the text
    // before the change is blank, and the content runs from 4 to 6.
    static ChangedLine of(std::string_view text, int start) {
        const base::Utf16Index index(text);
        ChangedLine line;
        line.length = int(index.utf16Length());
        line.at = std::clamp(start, 0, line.length);
        const std::size_t at = index.byteOffset(std::size_t(line.at));
        // The search begins one byte before `at`: a line feed at `at` itself ends this line and
        // must not be taken for its start. At 0 there is no byte before, and `at - 1` would wrap
        // round.
        const std::size_t feed = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
        const std::size_t from = feed == std::string_view::npos ? 0 : feed + 1;
        const std::size_t next = text.find('\n', at);
        const std::size_t to = next == std::string_view::npos ? text.size() : next;
        line.blankAfter = blank(text.substr(at, to - at));
        line.blankBefore = blank(text.substr(from, at - from));
        std::size_t indent = from;
        while (indent < to && base::isAsciiSpace(text[indent])) ++indent;
        std::size_t visible = to;
        while (visible > from && base::isAsciiSpace(text[visible - 1])) --visible;
        line.contentStart = int(index.utf16Offset(indent));
        line.contentEnd = int(index.utf16Offset(visible));
        return line;
    }
};

// What outlives `fire`: the callback shares it, since the locals of `fire` are gone by the time
// the frame is done.
struct EditSpark::Fired {
    ChangedLine line;
    SparkSource words; ///< the texts around the element that a landing by words looks for
    SparkChange change;
    std::optional<SparkElement> element;
    std::vector<SparkDrawn> before;
};

EditSpark::EditSpark(std::shared_ptr<toolkit::GlobalKeyBase> codeKey, std::shared_ptr<toolkit::GlobalKeyBase> columnKey,
                     std::shared_ptr<toolkit::GlobalKeyBase> previewKey)
    : codeKey_(std::move(codeKey)), columnKey_(std::move(columnKey)), previewKey_(std::move(previewKey)) {}

// With the members goes the one strong reference to `alive_`, after which the pending callbacks
// and `locate` closures do nothing.
EditSpark::~EditSpark() = default;

void EditSpark::edited(const SharedText& before) {
    // Later edits leave before the screen is read, so the saved text and the saved drawing belong
    // to the same moment.
    if (pending_) return;
    pending_ = before;
    pendingScreen_ = SparkScreen::read(renderOf(previewKey_.get()));
}

void EditSpark::fire(const std::string& text) {
    if (!pending_) return;
    // Both are taken and cleared ahead of the early returns below, so a run that yields no shot
    // still ends here and the next edit saves a fresh state.
    const SharedText old = std::move(*pending_);
    std::vector<SparkDrawn> before = std::move(pendingScreen_);
    pending_.reset();
    pendingScreen_.clear();
    if (EditSparkSettings::instance().level() == SparkLevel::off) return;
    const std::optional<SparkChange> change = SparkSource::changed(old.str(), text);
    if (!change) return;
    auto fired = std::make_shared<Fired>();
    fired->line = ChangedLine::of(text, change->start);
    fired->change = *change;
    {
        const SparkSource source = SparkSource::scan(text);
        fired->element = source.around(change->start, change->deleted);
        if (fired->element) fired->words = source.wordsNear(*fired->element);
    }
    fired->before = std::move(before);
    toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
    if (!scheduler) return;
    std::weak_ptr<bool> alive = alive_;
    // Measured once the field has laid the new text out.
    scheduler->addPostFrameCallback(std::function<void()>([this, alive, fired] {
        if (!alive.expired()) measure(*fired);
    }));
    // The callback waits for a frame, so one is requested instead of relying on some other change
    // to cause it.
    scheduler->scheduleFrame();
}

// Each early return leaves the previous shot in place and notifies nobody.
void EditSpark::measure(const Fired& fired) {
    toolkit::RenderEditable* field = findRender<toolkit::RenderEditable>(renderOf(codeKey_.get()));
    if (!field || !field->attached() || !field->hasSize()) return;
    const ChangedLine& line = fired.line;
    const int length = line.length;
    auto toScreen = [field](const Rect& rect) {
        const toolkit::Offset topLeft = field->localToGlobal({rect.left, rect.top});
        const toolkit::Offset bottomRight = field->localToGlobal({rect.right, rect.bottom});
        return Rect{topLeft.dx, topLeft.dy, bottomRight.dx, bottomRight.dy};
    };
    // One rectangle around all the boxes of a range, so an element over several lines reaches from
    // its leftmost to its rightmost edge. None when the range has no box.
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

    const int a = line.at;
    const bool atEdge = line.blankAfter || line.blankBefore;

    Rect open, close, whole;
    // The line bar stands in when no element surrounds the change, or when a deletion at the start
    // or end of a line left no text on one side.
    if (!fired.element || (fired.change.deleted && atEdge)) {
        // A bar 3 high under or over the line's text, at least 48 wide.
        const Rect caret = toScreen(field->caretRectFor(a));
        const std::optional<Rect> content =
            line.contentStart < line.contentEnd ? span(line.contentStart, line.contentEnd) : std::nullopt;
        const double x = content ? content->left : caret.left;
        const double width = std::max(content ? content->width() : 0.0, 48.0);
        // Text after the change puts the bar over it, at the caret's top; a change after the last
        // text puts it under the line. With a caret from 100 to 118 and a deletion at the line's
        // end, y is 118 and the bar covers 116.5 to 119.5. A blank line uses the caret's top.
        const double y = !line.blankAfter ? caret.top : content ? caret.bottom : caret.top;
        open = close = whole = Rect{x, y - 1.5, x + width, y + 1.5};
    } else {
        const SparkElement& element = *fired.element;
        const std::optional<Rect> opening = span(element.start, element.openEnd);
        if (!opening) return;
        open = *opening;
        // `closeStart` equal to `start` marks an element without a closing tag.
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
    // Captures copies, because `fired` is only borrowed for this call. A difference on the screen
    // wins over a match by words, and without an element there are no words to look for.
    shot->locate = [this, alive, before = fired.before, source = fired.words,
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
    // Only the vertical position picks the strip. For a preview from 0 to 800, a landing starting
    // at 900 gives the strip from 794 to 800, inset by 10 at both sides.
    if (rect.top < preview->top) return Rect{left, preview->top, right, preview->top + 6};
    return Rect{left, preview->bottom - 6, right, preview->bottom};
}

} // namespace corvane
