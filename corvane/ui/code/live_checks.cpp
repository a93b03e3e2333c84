#include "corvane/ui/code/live_checks.h"

#include "base/log.h"
#include "base/notifier.h"
#include "base/utf16.h"
#include "base/value.h"
#include "base/worker.h"
#include "corvane/ui/code/field_overlay.h"
#include "corvane/ui/kit/talvo.h"
#include "talvo_core/src/checker/app_check.h"
#include "talvo_core/src/checker/ryx_source_check.h"
#include "talvo_core/src/project/host_language.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"

#include <algorithm>
#include <exception>
#include <set>

namespace corvane {

using talvo_core::RyxFix;
using talvo_core::RyxProblem;
using talvo_core::RyxReport;
using talvo_core::RyxSeverity;

namespace {

// A report crosses to and from the worker as a list of the findings' JSON forms.
base::Value packReport(const RyxReport& report) {
    base::Value list = base::Value::list();
    for (const RyxProblem& problem : report.problems()) list.push(problem.toJson());
    return list;
}

RyxSeverity severityOf(const std::string& name) {
    if (name == "warning") return RyxSeverity::warning;
    if (name == "info") return RyxSeverity::info;
    return RyxSeverity::error;
}

std::size_t sizeOf(const base::Value& value) {
    return static_cast<std::size_t>(std::max<std::int64_t>(0, value.asInt()));
}

RyxReport unpackReport(const base::Value& list) {
    std::vector<RyxProblem> problems;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const base::Value item = list.at(i);
        RyxProblem problem;
        problem.code = item.get("code").asString();
        problem.severity = severityOf(item.get("severity").asString());
        problem.message = item.get("message").asString();
        problem.offset = sizeOf(item.get("offset"));
        problem.line = sizeOf(item.get("line"));
        problem.column = sizeOf(item.get("column"));
        if (item.contains("hint")) problem.hint = item.get("hint").asString();
        if (item.contains("fix")) {
            const base::Value fix = item.get("fix");
            problem.fix = RyxFix{sizeOf(fix.get("start")), sizeOf(fix.get("end")), fix.get("text").asString(),
                                 fix.get("label").asString(), fix.get("safe").asBool()};
        }
        problems.push_back(std::move(problem));
    }
    return RyxReport(std::move(problems));
}

// The request but its text, which goes to the worker shared (`CheckHandler`).
base::Value packRequest(const CheckRequest& request) {
    base::Value message = base::Value::map({{"path", request.path}});
    if (request.appFolder) message.set("folder", *request.appFolder);
    if (request.templateId) message.set("template", *request.templateId);
    return message;
}

std::optional<std::string> textAt(const base::Value& message, std::string_view key) {
    if (!message.contains(key)) return std::nullopt;
    return message.get(key).asString();
}

// The check of a path and text, on whichever thread calls it.
std::optional<RyxReport> checkText(const std::string& path, std::string_view text,
                                   const std::optional<std::string>& appFolder,
                                   const std::optional<std::string>& templateId) {
    if (!isCheckedFile(path, templateId)) return std::nullopt;
    if (appFolder) {
        std::string full = *appFolder;
        if (!full.empty() && full.back() != '/') full += '/';
        return talvo_core::checkAppFile(full + path, text, templateId);
    }
    return talvo_core::checkRyxSource(path, text, templateId);
}

// Answers one check of the text it was made with; none is an empty reply. The text is the
// field's immutable snapshot, read where it stands and let go once the findings are out.
class CheckHandler final : public base::WorkerHandler {
public:
    explicit CheckHandler(SharedText text) : text_(std::move(text)) {}

    base::Value handle(const base::Value& message) override {
        std::optional<RyxReport> report = checkText(message.get("path").asString(), text_.str(),
                                                    textAt(message, "folder"), textAt(message, "template"));
        text_ = SharedText();
        return report ? packReport(*report) : base::Value();
    }

private:
    SharedText text_;
};

bool isNameUnit(char16_t unit) {
    return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || (unit >= '0' && unit <= '9') ||
           unit == '_' || unit == '@' || unit == ':' || unit == '$' || unit == '.' || unit == '-' || unit == '#';
}

} // namespace

bool isCheckedFile(std::string_view path, const std::optional<std::string>& templateId) {
    if (path.ends_with(".ryx")) return true;
    std::optional<std::string_view> id;
    if (templateId) id = *templateId;
    return talvo_core::hostLanguageOf(path, id) != nullptr;
}

std::optional<RyxReport> checkOpenFileNow(const CheckRequest& request) {
    return checkText(request.path, request.text.str(), request.appFolder, request.templateId);
}

base::Task<std::optional<RyxReport>> checkOpenFile(CheckRequest request) {
    if (!isCheckedFile(request.path, request.templateId)) co_return std::nullopt;
    if (base::utf16Length(request.text.str()) < kWorkerCheckLength) co_return checkOpenFileNow(request);
    // A long text is checked on a thread of its own, so typing never waits for the checker. The
    // worker takes this side's share of the snapshot, which nobody writes: no copy.
    base::Value message = packRequest(request);
    SharedText text = std::move(request.text);
    request = {};
    auto worker = base::Worker::start(
        "RyxCheck", [text = std::move(text)]() mutable { return std::make_unique<CheckHandler>(std::move(text)); });
    base::Value reply = co_await worker->call(std::move(message));
    if (reply.isNone()) co_return std::nullopt;
    co_return unpackReport(reply);
}

base::Task<std::optional<RyxReport>> CheckQueue::check(std::shared_ptr<CheckQueue> queue, CheckRequest request) {
    if (!isCheckedFile(request.path, request.templateId) || base::utf16Length(request.text.str()) < kWorkerCheckLength)
        co_return co_await checkOpenFile(std::move(request));
    if (!queue->running_) co_return co_await runNow(std::move(queue), std::move(request));
    // A check runs already: this one waits in the place of any waiting before it, whose text is
    // gone by and whose answer would be dropped.
    if (queue->waiting_) {
        Waiting replaced = std::move(*queue->waiting_);
        queue->waiting_.reset();
        replaced.done.complete(std::nullopt);
    }
    base::Task<std::optional<RyxReport>> answer = queue->wait(std::move(request));
    queue.reset();
    co_return co_await std::move(answer);
}

base::Task<std::optional<RyxReport>> CheckQueue::wait(CheckRequest request) {
    // The queue alone holds the completer: when the queue goes, the waiting check fails.
    base::Completer<std::optional<RyxReport>> done;
    base::Task<std::optional<RyxReport>> answer = done.task();
    waiting_ = Waiting{std::move(request), std::move(done)};
    return answer;
}

base::Task<std::optional<RyxReport>> CheckQueue::runNow(std::shared_ptr<CheckQueue> queue, CheckRequest request) {
    queue->running_ = true;
    // Held weakly while the worker checks: a queue whose pane went away goes at once, and the
    // check waiting in it with it.
    const std::weak_ptr<CheckQueue> weak = queue;
    queue.reset();
    std::optional<RyxReport> report;
    std::exception_ptr failure;
    try {
        report = co_await checkOpenFile(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (const std::shared_ptr<CheckQueue> still = weak.lock()) {
        still->running_ = false;
        if (still->waiting_) {
            Waiting next = std::move(*still->waiting_);
            still->waiting_.reset();
            base::spawn(serve(still, std::move(next)), "LiveChecks.next");
        }
    }
    if (failure) std::rethrow_exception(failure);
    co_return report;
}

base::Task<void> CheckQueue::serve(std::shared_ptr<CheckQueue> queue, Waiting waiting) {
    try {
        std::optional<RyxReport> report = co_await runNow(std::move(queue), std::move(waiting.request));
        waiting.done.complete(std::move(report));
    } catch (const std::exception& error) {
        waiting.done.fail(base::Error(error.what()));
    }
}

std::vector<ProblemMark> problemMarks(const RyxReport& report, std::string_view text) {
    if (text.empty()) return {};
    const std::u16string units = base::toUtf16(text);
    const std::size_t length = units.size();
    std::vector<const RyxProblem*> shown;
    for (const RyxProblem& problem : report.problems())
        if (problem.severity == RyxSeverity::error) shown.push_back(&problem);
    for (const RyxProblem& problem : report.problems())
        if (problem.severity == RyxSeverity::warning) shown.push_back(&problem);
    std::vector<ProblemMark> marks;
    marks.reserve(shown.size());
    for (const RyxProblem* problem : shown) {
        std::size_t start = std::min(problem->offset, length - 1);
        while (start > 0 && units[start] == u'\n') --start;
        std::size_t end = start + 1;
        if (units[start] == u'<') {
            while (end < length && units[end] == u'/') ++end;
        } else if (end < length && units[start] >= 0xD800 && units[start] <= 0xDBFF) {
            ++end; // the whole of a character outside the basic plane
        }
        while (end < length && isNameUnit(units[end])) ++end;
        std::size_t lineEnd = units.find(u'\n', start);
        if (lineEnd == std::u16string::npos) lineEnd = length;
        marks.push_back({start, end, problem->severity == RyxSeverity::error, problem->message, lineEnd});
    }
    return marks;
}

namespace {

// The checks of one pane's field, through a queue of its own.
LiveChecks::CheckFn queuedCheck() {
    return [queue = std::make_shared<CheckQueue>()](CheckRequest request) {
        return CheckQueue::check(queue, std::move(request));
    };
}

} // namespace

LiveChecks::LiveChecks(Hooks hooks, base::Clock& clock, CheckFn check)
    : hooks_(std::move(hooks)), clock_(clock), check_(check ? std::move(check) : queuedCheck()),
      clockAlive_(clock.lifetime()) {}

LiveChecks::~LiveChecks() { cancelTimers(); }

void LiveChecks::cancelTimers() {
    if (!clockAlive_.expired()) {
        if (quickTimer_) clock_.cancel(quickTimer_);
        if (fullTimer_) clock_.cancel(fullTimer_);
    }
    quickTimer_ = 0;
    fullTimer_ = 0;
}

void LiveChecks::clearShown() {
    shown_.reset();
    checkedText_.reset();
    if (hooks_.shownChanged) hooks_.shownChanged();
}

void LiveChecks::checkSoon(bool now) {
    const std::optional<CheckRequest> target = hooks_.targetFile ? hooks_.targetFile()
                                               : hooks_.target   ? hooks_.target()
                                                                 : std::nullopt;
    if (!target || !isCheckedFile(target->path, target->templateId)) {
        cancelTimers();
        if (shown_) clearShown();
        return;
    }
    // The tidy's own rewrite leaves a waiting full check where it is; its text still gets the
    // quick check, so the marks come back on the tidied text at once.
    const bool keepFull = !now && fullTimer_ && hooks_.tidying && hooks_.tidying();
    if (!clockAlive_.expired()) {
        if (quickTimer_) clock_.cancel(quickTimer_);
        if (fullTimer_ && !keepFull) clock_.cancel(fullTimer_);
    }
    quickTimer_ = 0;
    if (!keepFull) fullTimer_ = 0;
    // The shown report stays until a check of the new text answers: the problems line keeps its
    // place while typing, and the marks, painted only over the text they belong to, step aside.
    std::weak_ptr<int> alive = alive_;
    if (!now) {
        quickTimer_ = clock_.schedule(kQuickDelay, [this, alive] {
            if (alive.expired()) return;
            quickTimer_ = 0;
            startCheck();
        });
    }
    if (keepFull) return;
    fullTimer_ = clock_.schedule(now ? base::Duration{0} : kFullDelay, [this, alive] {
        if (alive.expired()) return;
        fullTimer_ = 0;
        startCheck();
    });
}

void LiveChecks::startCheck() {
    const std::uint64_t generation = ++generation_;
    std::optional<CheckRequest> request = hooks_.target ? hooks_.target() : std::nullopt;
    checking_ = request ? request->text : SharedText();
    if (request) base::spawn(run(std::move(*request), generation), "LiveChecks.check");
}

base::Task<void> LiveChecks::run(CheckRequest request, std::uint64_t generation) {
    std::weak_ptr<int> alive = alive_;
    const std::string path = request.path;
    std::optional<RyxReport> report;
    try {
        // The check takes the request's share of the text: once a newer check starts, only
        // the check itself still holds it.
        report = co_await check_(std::move(request));
    } catch (const std::exception& error) {
        // A pane that went away dropped the checks it queued: nothing to tell.
        if (!alive.expired()) base::log("Editor", "The check of " + path + " failed: " + error.what());
        co_return;
    }
    // The pane may have gone, another file may be open, or the text may have moved on.
    // A check that started later answers for the same text or a newer one.
    if (alive.expired() || generation != generation_) co_return;
    const SharedText text = std::exchange(checking_, SharedText());
    const std::optional<CheckRequest> now = hooks_.target ? hooks_.target() : std::nullopt;
    if (!now || now->path != path || now->text != text) co_return;
    shown_ = report;
    checkedText_ = text;
    if (hooks_.shownChanged) hooks_.shownChanged();
    if (report && hooks_.offerToPreview) hooks_.offerToPreview(path, text, *report);
}

std::vector<ProblemMark> LiveChecks::marks() const {
    if (!shown_ || !checkedText_) return {};
    return problemMarks(*shown_, checkedText_->str());
}

std::vector<toolkit::Offset> wavePoints(double left, double right, double y) {
    std::vector<toolkit::Offset> points{{left, y}};
    bool up = true;
    for (double x = left + 2; x <= right; x += 2, up = !up) points.push_back({x, up ? y - 1.5 : y});
    return points;
}

void wave(toolkit::Canvas& canvas, toolkit::Color color, double left, double right, double y) {
    const std::vector<toolkit::Offset> points = wavePoints(left, right, y);
    if (points.size() < 2) return;
    toolkit::Path path;
    path.moveTo(points[0].dx, points[0].dy);
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].dx, points[i].dy);
    toolkit::Paint paint(color);
    paint.style = toolkit::PaintingStyle::stroke;
    paint.strokeWidth = 1.2;
    canvas.drawPath(path, paint);
}

namespace {

/// A UTF-16 range of a text, both ends included.
struct UnitRange {
    std::size_t start = 0;
    std::size_t end = 0;
};

/// Where marks `after` over `now` can be drawn otherwise than marks `before` over `was`, with `now`
/// made from `was` by one edit: the ranges of `now` whose rows hold all of it. They are the lines
/// the edit touched, the marks that came or went, and the line ends behind which a message
/// changed; a mark that stands where it stood (wholly before the changed run, or wholly after it
/// and moved with it) is drawn as it was on every other line. None past a few changed marks.
std::optional<std::vector<UnitRange>> changedMarkRows(const std::vector<ProblemMark>& before, std::string_view was,
                                                      const std::vector<ProblemMark>& after, std::string_view now) {
    constexpr std::size_t kMostChanged = 8;
    std::size_t prefix = base::commonPrefixLength(was, now);
    std::size_t suffix = base::commonSuffixLength(was, now, std::min(was.size(), now.size()) - prefix);
    // The ends of the changed run fall between characters: a byte that continues one goes with it.
    auto continues = [](std::string_view text, std::size_t at) {
        return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    while (prefix > 0 && (continues(was, prefix) || continues(now, prefix))) --prefix;
    while (suffix > 0 && (continues(was, was.size() - suffix) || continues(now, now.size() - suffix))) --suffix;
    const std::size_t from = base::utf16Length(now.substr(0, prefix));
    const std::size_t wasEnd = from + base::utf16Length(was.substr(prefix, was.size() - suffix - prefix));
    const std::size_t nowEnd = from + base::utf16Length(now.substr(prefix, now.size() - suffix - prefix));
    const std::size_t lineStart = prefix == 0 ? 0 : now.rfind('\n', prefix - 1) + 1; // none found: 0
    const std::size_t changedEnd = now.size() - suffix;
    const std::size_t lineEnd = std::min(now.find('\n', changedEnd), now.size());
    std::vector<UnitRange> rows = {{from - base::utf16Length(now.substr(lineStart, prefix - lineStart)),
                                    nowEnd + base::utf16Length(now.substr(changedEnd, lineEnd - changedEnd))}};

    // The marks before, where they stand in `now`; one reaching into the changed run is not
    // where it was, and is placed at the run for its rows.
    bool exact = true;
    auto carried = [&](std::size_t offset) {
        if (offset <= from) return offset;
        if (offset >= wasEnd) return offset - wasEnd + nowEnd;
        exact = false;
        return from;
    };
    std::vector<ProblemMark> moved = before;
    std::vector<bool> stands(before.size());
    for (std::size_t i = 0; i < moved.size(); ++i) {
        exact = true;
        moved[i].start = carried(moved[i].start);
        moved[i].end = carried(moved[i].end);
        moved[i].lineEnd = carried(moved[i].lineEnd);
        stands[i] = exact;
    }
    auto same = [&](std::size_t i, std::size_t j) {
        const ProblemMark& a = moved[i];
        const ProblemMark& b = after[j];
        return stands[i] && a.start == b.start && a.end == b.end && a.isError == b.isError && a.lineEnd == b.lineEnd;
    };
    const std::size_t common = std::min(moved.size(), after.size());
    std::size_t head = 0, tail = 0;
    while (head < common && same(head, head)) ++head;
    while (tail < common - head && same(moved.size() - 1 - tail, after.size() - 1 - tail)) ++tail;
    if (moved.size() - head - tail + after.size() - head - tail > kMostChanged) return std::nullopt;
    auto kept = [&](std::size_t i, std::size_t j) {
        if (moved[i].message != after[j].message) rows.push_back({after[j].lineEnd, after[j].lineEnd});
    };
    for (std::size_t i = 0; i < head; ++i) kept(i, i);
    for (std::size_t k = 1; k <= tail; ++k) kept(moved.size() - k, after.size() - k);
    auto changed = [&rows](const ProblemMark& mark) {
        rows.push_back({mark.start, mark.end});
        rows.push_back({mark.lineEnd, mark.lineEnd});
    };
    for (std::size_t i = head; i < moved.size() - tail; ++i) changed(moved[i]);
    for (std::size_t j = head; j < after.size() - tail; ++j) changed(after[j]);
    return rows;
}

class RenderProblemMarks final : public RenderFieldOverlay {
public:
    std::string debugName() const override { return "RenderProblemMarks"; }

    void setMarks(std::vector<ProblemMark> marks, SharedText text) {
        if (marks == marks_ && text == text_) return;
        // After an edit, only the rows where the marks can be drawn otherwise are repainted, once
        // the field has laid the edit out.
        std::optional<std::vector<UnitRange>> rows;
        if (painted_ && !edit_) rows = changedMarkRows(marks_, text_.str(), marks, text.str());
        marks_ = std::move(marks);
        text_ = std::move(text);
        edit_ = std::move(rows);
        if (edit_) markNeedsLayout();
        else markOverlayPaint();
    }
    void setLook(const toolkit::TextStyle& style, toolkit::Color error, toolkit::Color warning) {
        if (style == style_ && error == error_ && warning == warning_) return;
        style_ = style;
        error_ = error;
        warning_ = warning;
        markOverlayPaint();
    }

protected:
    bool hasContent() const override { return !marks_.empty(); }

    // Taken after the field's layout, which comes first in the stack: the rows of the edited
    // lines are known then. Anything else that moved (the field's place, height or scroll, this
    // box's size) paints the layer whole.
    void performLayout() override {
        const std::optional<std::vector<UnitRange>> edit = std::exchange(edit_, std::nullopt);
        if (!edit) return;
        const std::optional<FieldView> field = fieldView();
        if (!field || !painted_ || field->editable().needsLayout() || size() != painted_->size ||
            field->visibleRect() != painted_->view || field->editable().scrollOffset() != painted_->scroll ||
            field->text() != text_)
            return;
        // Across the box, a couple of pixels more for the waves' and messages' antialiased edges.
        for (const UnitRange& range : *edit) {
            const double top = field->caretRect(static_cast<int>(range.start)).top;
            const double bottom = field->caretRect(static_cast<int>(range.end)).bottom;
            markNeedsPaintRect(toolkit::Rect::fromLTRB(0, top - 2, size().width, bottom + 2));
        }
        keepPaintThroughLayout();
    }

    void paint(toolkit::PaintingContext& context, toolkit::Offset offset) override {
        painted_.reset();
        RenderFieldOverlay::paint(context, offset);
    }

    void paintOver(toolkit::Canvas& canvas, const FieldView& field) const override {
        // Marks of another text would sit on the wrong characters.
        if (text_ != field.text()) return;
        const toolkit::Rect visible = field.visibleRect();
        painted_ = Painted{size(), visible, field.editable().scrollOffset()};
        // Only what reaches the clip is drawn: the field's view, or the areas repainted.
        const toolkit::Rect clip = canvas.getLocalClipBounds();
        std::set<std::size_t> written;
        for (const ProblemMark& mark : marks_) {
            const toolkit::Color color = mark.isError ? error_ : warning_;
            for (const toolkit::Rect& box : field.boxes(static_cast<int>(mark.start), static_cast<int>(mark.end)))
                if (box.inflate(2).overlaps(clip)) wave(canvas, color, box.left, box.right, box.bottom - 1);
            if (!written.insert(mark.lineEnd).second) continue;
            const toolkit::Rect caret = field.caretRect(static_cast<int>(mark.lineEnd));
            const double left = caret.left + 24;
            const double room = visible.right - left - 8;
            if (room < 60) continue;
            if (!toolkit::Rect::fromLTRB(left, caret.top, visible.right, caret.bottom).inflate(2).overlaps(clip))
                continue;
            toolkit::TextStyle style = style_;
            style.fontStyle = toolkit::FontStyle::italic;
            style.color = color.withAlpha(191);
            toolkit::ParagraphStyle paragraphStyle;
            paragraphStyle.maxLines = 1;
            paragraphStyle.ellipsis = "…";
            paragraphStyle.softWrap = false;
            auto message = std::make_shared<toolkit::Paragraph>(toolkit::TextSpan(mark.message, style), paragraphStyle);
            message->layout(room);
            canvas.drawParagraph(std::shared_ptr<const toolkit::Paragraph>(std::move(message)), {left, caret.top});
        }
    }

private:
    /// Where the last paint drew the marks of `text_`.
    struct Painted {
        toolkit::Size size;     ///< this box's
        toolkit::Rect view;     ///< the field's rectangle in this box
        toolkit::Offset scroll; ///< the field's own scroll
    };

    std::vector<ProblemMark> marks_;
    SharedText text_;
    toolkit::TextStyle style_;
    toolkit::Color error_;
    toolkit::Color warning_;
    /// None when the last paint drew no marks of `text_` (nothing, or for another text).
    mutable std::optional<Painted> painted_;
    /// After an edit, the ranges whose rows to repaint, waiting for the field's layout.
    std::optional<std::vector<UnitRange>> edit_;
};

} // namespace

ProblemMarksLayer::~ProblemMarksLayer() = default;

std::unique_ptr<toolkit::RenderObject> ProblemMarksLayer::createBox() const {
    return std::make_unique<RenderProblemMarks>();
}

void ProblemMarksLayer::updateRenderObject(toolkit::BuildContext&, toolkit::RenderObject& renderObject) const {
    auto& box = static_cast<RenderProblemMarks&>(renderObject);
    box.setFieldKey(args.fieldKey);
    box.setRepaint(args.repaint);
    std::vector<ProblemMark> marks =
        args.marks ? *args.marks
                   : (args.report ? problemMarks(*args.report, args.text.str()) : std::vector<ProblemMark>{});
    box.setMarks(std::move(marks), args.text);
    box.setLook(args.codeStyle, Talvo::danger(), Talvo::warn());
}

} // namespace corvane
