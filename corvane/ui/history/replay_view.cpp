/*
 * Shows a replay controller's state as file tabs, code with a caret, and a timeline whose buttons
 * and scrub bar call back into that controller. When the controller notifies, the state rebuilds
 * and, once that frame is done, scrolls the code towards the caret. Tabs, code and bar marks are
 * held as built widgets beside the values they were built from, and are reused while those values
 * stay equal. Drawing and scrolling cut the text around the caret with the same function, so they
 * agree on where the caret's line is. Fractions of total work place the versions on the bar and
 * turn a press back into a version.
 */
#include "corvane/ui/history/replay_view.h"

#include "base/clock.h"
#include "base/utf16.h"
#include "corvane/ui/code/code_font.h"
#include "corvane/ui/code/syntax_runs.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

namespace corvane {

namespace {

using toolkit::WidgetPtr;

// Whatever is drawn on the bar is centred by half the height left over: in a bar 26 high the line
// of 2 has its top at 12, a mark of 8 at 9 and the knob of 14 at 6.
constexpr double kBarHeight = 26;
constexpr double kMark = 8;
constexpr double kKnob = 14;

/// Where each step starts along the bar, from 0 to 1, by the work before it.
std::vector<double> startsOf(const std::vector<std::size_t>& work) {
    // Work of {2, 3, 5} totals 10 and gives starts of 0, 0.2 and 0.5. A last step without work
    // starts at the very end: {2, 3, 0} gives 0, 0.4 and 1.
    double total = 0;
    for (std::size_t w : work) total += static_cast<double>(w);
    std::vector<double> starts;
    starts.reserve(work.size());
    double done = 0;
    for (std::size_t w : work) {
        // The start is stored before the step's own work is added, so the first one is 0. The test
        // on the total avoids 0 / 0, whose NaN would fail the comparisons in versionAt.
        starts.push_back(total > 0 ? done / total : 0);
        done += static_cast<double>(w);
    }
    return starts;
}

/// The code's text cut at the caret, at most `kLinesAround` lines each side of the caret's line.
struct CodeSlice {
    std::string before;
    std::string after;
    std::size_t linesBefore = 0; ///< line breaks in the slice before the caret
};

// Works outwards from the caret, so the cost depends on the lines near it and not on the length of
// the file. A file with fewer lines than the limit comes back whole, split in two at the caret.
CodeSlice sliceAtCaret(const std::string& text, std::size_t caretUtf16) {
    const base::Utf16Index index(text);
    // The caret counts UTF-16 units while the string is cut by bytes: in "éb" a caret of 1 is byte
    // 2. A caret past the end is brought back to the end of the text.
    const std::size_t caret = index.byteOffset(std::min(caretUtf16, index.utf16Length()));
    std::size_t from = caret;
    std::size_t lines = 0;
    while (from > 0) {
        // `from` sits on the break found last, so the search starts one byte before it; otherwise
        // it would find the same break again. In "a\nb\nc" with the caret before c, at byte 4,
        // breaks turn up at 3 and 1 and then none, so the slice starts at 0 with 2 lines before.
        const std::size_t at = text.rfind('\n', from - 1);
        if (at == std::string::npos) {
            from = 0;
            break;
        }
        // Break number 401 ends a line that is already too far away. The slice starts just after
        // it and the count goes back to 400, so `lines` equals the breaks really present in
        // `before`.
        if (++lines > ReplayView::kLinesAround) {
            from = at + 1;
            --lines;
            break;
        }
        from = at;
    }
    std::size_t to = caret;
    // With `n` running from 0 to 400, up to 401 breaks are passed: the first ends the caret's own
    // line and the other 400 end the lines below it. Without a further break the rest of the text
    // is taken and the loop ends.
    for (std::size_t n = 0; to < text.size() && n <= ReplayView::kLinesAround; ++n) {
        const std::size_t at = text.find('\n', to);
        to = at == std::string::npos ? text.size() : at + 1;
    }
    return {text.substr(from, caret - from), text.substr(caret, to - caret), lines};
}

/// The scrub bar's layer of marks, kept while the versions reached, the width and the theme stay.
struct Marks {
    using Key = std::tuple<std::size_t, double, std::uint32_t, std::uint32_t>;
    // Step index, bar width, background colour and accent colour, in the order scrubBar fills
    // them. A null `layer`, not the key, tells that nothing has been built yet.
    Key key;
    WidgetPtr layer;
};

// Keeps what must outlive a single build: the subscription, the blink timer, the scroll position
// and the reusable widgets. Control runs from the controller through changed() to build(), and
// then to followCaret() after the frame.
class ReplayViewState final : public toolkit::State<ReplayView> {
public:
    void initState() override {
        before_.setLanguageId("ryx");
        after_.setLanguageId("ryx");
        listen();
    }

    void didUpdateWidget(const toolkit::Widget& oldWidget) override {
        // A parent rebuild with the same controller keeps the subscription and the stored widgets;
        // only another controller object calls for a fresh start.
        if (static_cast<const ReplayView&>(oldWidget).args.controller != widget().args.controller) listen();
    }

    void dispose() override {
        // Dropping the token expires the weak copies held by the blink timer and the post-frame
        // callbacks. Nothing here can cancel a frame callback already queued, so the token is what
        // stops it from using a disposed state.
        alive_.reset();
        listener_.reset();
        blink_.cancel();
    }

    WidgetPtr build(toolkit::BuildContext&) override {
        const ReplayController& replay = *widget().args.controller;
        // The timer is started from build because a change of play state arrives as a rebuild.
        // Without the isActive() test, each rebuild during play would restart the 500 ms period,
        // and fast typing could keep the caret from ever blinking.
        if (replay.playing() && !blink_.isActive()) {
            std::weak_ptr<bool> alive = alive_;
            blink_ = base::Timer::periodic(std::chrono::milliseconds(500), [this, alive] {
                if (!alive.expired() && mounted()) setState([&] { dim_ = !dim_; });
            });
        } else if (!replay.playing()) {
            // Clearing `dim_` leaves a paused caret at full strength even if the timer stopped in
            // the dim half of its cycle.
            blink_.cancel();
            dim_ = false;
        }
        // The tabs and the code follow the replay's place alone (and the theme): a frame that moves
        // only the timeline (the speed, play or pause) keeps their widgets, so nothing below them
        // is built or laid out again.
        const Place place{replay.stepIndex(), replay.opIndex(), replay.charIndex(), Talvo::colors().bg.value,
                          Talvo::accentSoft().value};
        // A new place or theme replaces both parts. Resetting `code_` is needed because the next
        // test looks at the blink phase alone and would otherwise keep the old text.
        if (!shownPlace_ || *shownPlace_ != place) {
            tabs_ = tabRow(replay);
            code_.reset();
        }
        // A blink changes `dim_` but not the place, so it rebuilds the code box, where the caret's
        // opacity is baked in, and leaves the tabs as they are.
        if (!code_ || codeDim_ != dim_) {
            code_ = codeBox(replay);
            codeDim_ = dim_;
        }
        shownPlace_ = place;
        return ScreenMark::mark(
            Screen::replay,
            toolkit::Column::make({.key = widget().args.key,
                                   .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                   .children = {tabs_, kitGap(0, 6), toolkit::Expanded::make({.child = code_}),
                                                kitGap(0, 8), timeline(replay)}}));
    }

private:
    // Binds the state to the widget's present controller. It runs at the start and again when the
    // controller is exchanged, so whatever was derived from the previous one has to be replaced
    // here.
    void listen() {
        listener_ = base::ListenerHandle(*widget().args.controller, [this] { changed(); });
        // A controller's steps never change: where each starts on the bar is worked out once.
        starts_ = std::make_shared<const std::vector<double>>(startsOf(widget().args.controller->stepWork()));
        // A fresh holder, because the key does not name the controller: another replay at the same
        // step and width would otherwise show the old marks and their tooltips.
        marks_ = std::make_shared<Marks>();
        // Forgetting the place forces new tabs and code, since two controllers can stand at equal
        // indices in different texts.
        shownPlace_.reset();
    }

    void changed() {
        if (!mounted()) return;
        // The change lives in the controller and not in this state, so the closure has nothing to
        // set; the call just asks for a rebuild.
        setState([] {});
        std::weak_ptr<bool> alive = alive_;
        // Scrolling waits until the frame is over because the scroll extent depends on the layout
        // of the new text. Scrolling now would be limited by the extent of the old one.
        if (auto* scheduler = toolkit::SchedulerBinding::instance())
            scheduler->addPostFrameCallback([this, alive] {
                // The token is tested first: mounted() reads through `this`, which may no longer
                // exist when the callback runs.
                if (!alive.expired() && mounted()) followCaret();
            });
    }

    // Estimates the caret's height from the line breaks before it and moves the scroll view so
    // that the caret's line is about 200 below the top, where the extent allows.
    void followCaret() {
        if (!scroll_->hasClients()) return;
        const ReplayController& replay = *widget().args.controller;
        const CodeSlice slice = sliceAtCaret(replay.activeText(), replay.caret());
        toolkit::ScrollPosition& position = scroll_->position();
        // A line is 13 × 1.45 = 18.85 high. With 100 lines before the caret the target is 1885 −
        // 200 = 1685; with 10 it is 188.5 − 200, which is raised to 0. The inner max keeps the
        // upper bound from falling below the lower one, which std::clamp does not allow.
        const double target = std::clamp(
            static_cast<double>(slice.linesBefore) * ReplayView::kCodeFontSize * ReplayView::kCodeLineHeight - 200, 0.0,
            std::max(0.0, position.maxScrollExtent()));
        // Small differences are left alone so the code does not creep with the typing: from a
        // settled offset, two lines (37.7) stay put and three (56.55) start an animation.
        if (std::abs(target - scroll_->offset()) > 40)
            scroll_->animateTo(target, std::chrono::milliseconds(180), toolkit::Curves::easeOut);
    }

    // The keys carry the path, so a tab keeps its identity when files are added, and its colours
    // can animate over 150 ms when it becomes active or stops being so.
    WidgetPtr tabRow(const ReplayController& replay) {
        toolkit::WidgetList row = {talvoIcon("replay", 16, Talvo::accentSoft()), kitGap(8)};
        const std::vector<std::string> paths = replay.paths();
        if (paths.empty())
            row.push_back(toolkit::Text::make({.key = toolkit::makeKey("replay-nothing-yet"),
                                               .text = "Nothing yet",
                                               .style = {.color = Talvo::textFaint(), .fontSize = 12}}));
        for (const std::string& path : paths) {
            const bool active = replay.activePath() == path;
            row.push_back(toolkit::AnimatedContainer::make(
                {.key = toolkit::makeKey("replay-tab-" + path),
                 .padding = toolkit::EdgeInsets::symmetric(4, 10),
                 .decoration =
                     toolkit::BoxDecoration{.color = active ? Talvo::accent().withAlpha(41) : toolkit::Color(0),
                                            .border = toolkit::Border::all(
                                                active ? Talvo::accentSoft().withAlpha(153) : Talvo::border(), 1),
                                            .borderRadius = toolkit::BorderRadius::circular(6)},
                 .margin = toolkit::EdgeInsets::only(0, 0, 6, 0),
                 .animation = {.duration = std::chrono::milliseconds(150)},
                 .child = toolkit::Text::make({.text = path,
                                               .style = {.color = active ? Talvo::text() : Talvo::textMuted(),
                                                         .fontSize = 12,
                                                         .fontFamily = kCodeFontFamily,
                                                         .fontFeatures = codeFontFeatures()},
                                               .maxLines = 1})}));
        }
        // The row scrolls sideways within a fixed height, so many or long paths neither wrap nor
        // push the code down.
        return toolkit::SizedBox::make({.height = 32,
                                        .child = toolkit::SingleChildScrollView::make(
                                            {.scrollDirection = toolkit::Axis::horizontal,
                                             .child = toolkit::Row::make({.children = std::move(row)})})});
    }

    // Joins three spans into one text: the highlighted code before the caret, the caret as a
    // glyph, and the highlighted code after it. The caret is thus laid out with the text and needs
    // no position of its own.
    WidgetPtr codeBox(const ReplayController& replay) {
        const CodeSlice slice = sliceAtCaret(replay.activeText(), replay.caret());
        const toolkit::TextStyle style{.color = Talvo::text(),
                                       .fontSize = ReplayView::kCodeFontSize,
                                       .height = ReplayView::kCodeLineHeight,
                                       .fontFamily = kCodeFontFamily,
                                       .fontFeatures = codeFontFeatures()};
        // Two syntax controllers are used because the caret's glyph must sit between the halves;
        // putting it into a single string would make it part of the code being highlighted.
        before_.setText(slice.before);
        after_.setText(slice.after);
        toolkit::TextSpan span("", style);
        span.children.push_back(codeWrappedAtTokens(before_.buildTextSpan(style, false)));
        // The caret: a bar 2 wide and 15 high, centred on the line.
        // The caret: a thin bar whose advance is squeezed to about 2 pixels, so the code beside it
        // keeps its place.
        span.children.emplace_back(
            "\u258F",
            toolkit::TextStyle{.color = Talvo::accentSoft().withOpacity(dim_ ? 0.15 : 1.0), .letterSpacing = -5.8});
        span.children.push_back(codeWrappedAtTokens(after_.buildTextSpan(style, false)));
        // The theme is recognised by its background colour. On the dark one the box has no fill,
        // and on any other it gets the surface colour.
        const bool dark = Talvo::colors().bg == TalvoColors::dark().bg;
        return toolkit::Container::make(
            {.decoration =
                 toolkit::BoxDecoration{.color = dark ? toolkit::Color(0) : Talvo::surface(),
                                        .border = toolkit::Border::all(Talvo::accentSoft().withOpacity(0.6), 1),
                                        .borderRadius = toolkit::BorderRadius::circular(8),
                                        .boxShadow = {toolkit::BoxShadow{.color = Talvo::accentSoft().withOpacity(0.14),
                                                                         .blurRadius = 12}}},
             .child = toolkit::SingleChildScrollView::make(
                 {.key = toolkit::makeKey("replay-code"),
                  .controller = scroll_,
                  .padding = toolkit::EdgeInsets::all(12),
                  .child =
                      toolkit::Text::make({.key = toolkit::makeKey("replay-code-text"), .span = std::move(span)})})});
    }

    // Built anew in each build, unlike the tabs and the code, because the speed, the play state
    // and the progress can change without the place changing. The button closures hold the shared
    // controller, not this state.
    WidgetPtr timeline(const ReplayController& replay) {
        const ReplayViewArgs& a = widget().args;
        auto controller = a.controller;
        // Null when there is no current entry; the changes button is then left out, and title()
        // has its own text for that case.
        const HistoryEntry* current = replay.currentEntry();
        toolkit::WidgetList trailing = {Choice<double>::make(
            {{1.0, "1×", ""}, {2.0, "2×", ""}, {4.0, "4×", ""}}, replay.speed(),
            [controller](const double& speed) { controller->setSpeed(speed); }, toolkit::makeKey("replay-speed"),
            "replay-speed-")};
        // The closure takes its own copy of the entry, so a press reports the version the button
        // was built for, even if the replay has moved on since.
        if (current && a.onChanges) {
            trailing.push_back(kitGap(6));
            trailing.push_back(
                toolkit::IconButton::make({.key = toolkit::makeKey("replay-changes"),
                                           .icon = talvoIcon("difference", 18, Talvo::textMuted()),
                                           .onPressed = [changes = a.onChanges, entry = *current] { changes(entry); },
                                           .tooltip = "What this version changed"}));
        }
        // offersRestore() is also the null check for the `*replay.shownEntry()` below, so it must
        // stay in this condition. The entry restored comes from shownEntry(), whereas the changes
        // button uses currentEntry().
        if (a.onRestore && ReplayView::offersRestore(replay)) {
            toolkit::ButtonStyle amber;
            amber.foregroundColor = toolkit::WidgetStateProperty<toolkit::Color>(Talvo::warn());
            amber.side = toolkit::WidgetStateProperty<toolkit::BorderSide>(
                toolkit::BorderSide{.color = Talvo::warn(), .width = 1});
            trailing.push_back(kitGap(6));
            trailing.push_back(toolkit::OutlinedButton::make(
                {.key = toolkit::makeKey("replay-restore"),
                 .onPressed = [restore = a.onRestore, entry = *replay.shownEntry()] { restore(entry); },
                 .style = amber,
                 .label = "Go back to this"}));
        }
        if (a.onClose) {
            trailing.push_back(kitGap(6));
            trailing.push_back(toolkit::OutlinedButton::make(
                {.key = toolkit::makeKey("replay-close"), .onPressed = a.onClose, .label = "Done"}));
        }
        auto iconButton = [](const char* key, const char* icon, std::string tip, std::function<void()> run) {
            return toolkit::IconButton::make({.key = toolkit::makeKey(key),
                                              .icon = talvoIcon(icon, 20, Talvo::text()),
                                              .onPressed = std::move(run),
                                              .tooltip = std::move(tip)});
        };
        // The title column takes the spare width and cuts its text with an ellipsis, while the
        // trailing controls are scaled down when their share is too narrow, so a small window does
        // not overflow the row.
        WidgetPtr first = toolkit::Row::make(
            {.children = {
                 iconButton("replay-play", replay.playing() ? "pause" : "play_arrow",
                            replay.playing() ? "Pause" : "Play", [controller] { controller->toggle(); }),
                 iconButton("replay-start-over", "skip_previous", "Start over", [controller] { controller->seek(0); }),
                 iconButton("replay-skip", "skip_next", "Skip to the end", [controller] { controller->finish(); }),
                 kitGap(8),
                 toolkit::Expanded::make(
                     {.child = toolkit::Column::make(
                          {.mainAxisSize = toolkit::MainAxisSize::min,
                           .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                           .children = {toolkit::Text::make({.key = toolkit::makeKey("replay-title"),
                                                             .text = ReplayView::title(replay),
                                                             .style = {.color = Talvo::text(),
                                                                       .fontSize = 13,
                                                                       .fontWeight = toolkit::FontWeight::bold},
                                                             .overflow = toolkit::TextOverflow::ellipsis,
                                                             .maxLines = 1}),
                                        toolkit::Text::make({.key = toolkit::makeKey("replay-subtitle"),
                                                             .text = ReplayView::subtitle(replay),
                                                             .style = {.color = Talvo::textMuted(), .fontSize = 11},
                                                             .maxLines = 1})}})}),
                 toolkit::Flexible::make({.child = toolkit::FittedBox::make(
                                              {.fit = toolkit::BoxFit::scaleDown,
                                               .alignment = toolkit::Alignment::centerRight(),
                                               .child = toolkit::Row::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                                            .children = std::move(trailing)})})})}});
        return toolkit::Column::make({.key = toolkit::makeKey("replay-timeline"),
                                      .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                      .children = {first, scrubBar(replay)}});
    }

    // Marks and knob need the width in pixels, which is known only during layout, hence the
    // builder. It captures shared pointers and not `this`, and reads the controller afresh when it
    // runs.
    WidgetPtr scrubBar(const ReplayController& replay) {
        auto controller = widget().args.controller;
        return toolkit::LayoutBuilder::make({.builder = [controller, shared = starts_, marks = marks_](
                                                            toolkit::BuildContext&,
                                                            const toolkit::BoxConstraints& c) -> WidgetPtr {
            const ReplayController& replay = *controller;
            // An unbounded width would turn the positions below into infinities, so it counts as
            // 0, which also switches off seeking.
            const double w = std::isfinite(c.maxWidth) ? c.maxWidth : 0;
            const std::vector<double>& starts = *shared;
            const double progress = replay.progress();
            // Later layers are painted over earlier ones: the full line, the part already played,
            // the marks, and the knob on top.
            toolkit::WidgetList layers = {
                toolkit::Positioned::make({.left = 0,
                                           .top = (kBarHeight - 2) / 2,
                                           .right = 0,
                                           .height = 2,
                                           .child = toolkit::Container::make({.color = Talvo::border()})}),
                toolkit::Positioned::make(
                    {.left = 0,
                     .top = (kBarHeight - 2) / 2,
                     .width = w * progress,
                     .height = 2,
                     .child = toolkit::Container::make({.color = Talvo::accentSoft().withOpacity(0.7)})})};
            // The marks change only with the versions reached and the width: one layer kept between.
            const Marks::Key key{replay.stepIndex(), w, Talvo::colors().bg.value, Talvo::accentSoft().value};
            // Progress within a step moves the knob and the played line but leaves this key equal,
            // so the marks and their tooltips are rebuilt only when the step, the width or the
            // colours change.
            if (!marks->layer || marks->key != key) {
                toolkit::WidgetList dots;
                dots.reserve(starts.size());
                // Indexing steps() with `i` relies on the controller giving one work value per
                // step, in the same order.
                for (std::size_t i = 0; i < starts.size(); ++i) {
                    const bool reached = i <= replay.stepIndex();
                    dots.push_back(toolkit::Positioned::make(
                        {.left = std::clamp(w * starts[i], 0.0, std::max(0.0, w - kMark)),
                         .top = (kBarHeight - kMark) / 2,
                         .child = toolkit::Tooltip::make(
                             {.message = replay.steps()[i].entry.message,
                              .child = toolkit::Container::make(
                                  {.key = toolkit::makeKey("replay-mark-" + std::to_string(i)),
                                   .decoration = toolkit::BoxDecoration{.color = reached ? Talvo::accentSoft()
                                                                                         : Talvo::surface(),
                                                                        .border = toolkit::Border::all(
                                                                            reached ? Talvo::accentSoft()
                                                                                    : Talvo::borderStrong(),
                                                                            1.5),
                                                                        .shape = toolkit::BoxShape::circle},
                                   .width = kMark,
                                   .height = kMark})})}));
                }
                marks->layer = toolkit::Positioned::fill(
                    toolkit::Stack::make({.clipBehavior = toolkit::Clip::none, .children = std::move(dots)}));
                marks->key = key;
            }
            layers.push_back(marks->layer);
            // The knob's centre follows the progress: at 0.25 of 400 its left edge is 93 and its
            // centre 100. At either end half of it hangs over the bar, which the stack's
            // Clip::none lets show.
            layers.push_back(toolkit::Positioned::make(
                {.left = std::clamp(w * progress - kKnob / 2, -kKnob / 2, w - kKnob / 2),
                 .top = (kBarHeight - kKnob) / 2,
                 .child = toolkit::Container::make(
                     {.key = toolkit::makeKey("replay-knob"),
                      .decoration =
                          toolkit::BoxDecoration{.color = Talvo::accentSoft(),
                                                 .boxShadow = {toolkit::BoxShadow{
                                                     .color = Talvo::accentSoft().withOpacity(0.4), .blurRadius = 6}},
                                                 .shape = toolkit::BoxShape::circle},
                      .width = kKnob,
                      .height = kKnob})}));
            // Serves both press and move, so dragging seeks continuously. It lands on the start of
            // a version, not on a point within one.
            auto seekAt = [controller, shared, w](const toolkit::PointerEvent& event) {
                // Without steps there is no version to seek to, and a width of 0 would make the
                // division below meaningless.
                if (controller->steps().empty() || w <= 0) return;
                controller->seek(ReplayView::versionAt(*shared, event.localPosition.dx / w));
            };
            return toolkit::Listener::make(
                {.key = toolkit::makeKey("replay-scrub"),
                 .onPointerDown = seekAt,
                 .onPointerMove = seekAt,
                 .behavior = toolkit::HitTestBehavior::opaque,
                 .child = toolkit::SizedBox::make({.height = kBarHeight,
                                                   .child = toolkit::Stack::make({.clipBehavior = toolkit::Clip::none,
                                                                                  .children = std::move(layers)})})});
        }});
    }

    // Held by this state alone; callbacks keep weak copies, so resetting it in dispose() is seen
    // by them.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    base::ListenerHandle listener_;
    std::shared_ptr<const std::vector<double>> starts_; ///< where each version starts on the bar
    std::shared_ptr<Marks> marks_;                      ///< the scrub bar's marks as last built
    /// Where the replay stood (step, operation, character) and the theme's colours at the last build.
    using Place = std::tuple<std::size_t, std::size_t, std::size_t, std::uint32_t, std::uint32_t>;
    // Empty before the first build and after a change of controller, which makes the next build
    // replace the tabs and the code.
    std::optional<Place> shownPlace_;
    WidgetPtr tabs_;
    WidgetPtr code_;
    // The value of `dim_` that `code_` was built with; a difference between the two means the
    // caret has to be redrawn.
    bool codeDim_ = false;
    base::Timer blink_;
    bool dim_ = false;
    std::shared_ptr<toolkit::ScrollController> scroll_ = toolkit::ScrollController::make();
    RyxSyntaxController before_;
    RyxSyntaxController after_;
};

} // namespace

ReplayView::~ReplayView() = default;

std::unique_ptr<toolkit::State<>> ReplayView::createState() const { return std::make_unique<ReplayViewState>(); }

// Gathers the work of the steps and hands it to the same calculation the view uses for its bar, so
// both give equal fractions.
std::vector<double> ReplayView::startFractions(const std::vector<ReplayStep>& steps) {
    std::vector<std::size_t> work;
    work.reserve(steps.size());
    for (const ReplayStep& step : steps) work.push_back(step.work());
    return startsOf(work);
}

std::size_t ReplayView::versionAt(const std::vector<double>& starts, double x) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < starts.size(); ++i)
        if (starts[i] <= x) found = i;
    return found;
}

std::string ReplayView::title(const ReplayController& controller) {
    const HistoryEntry* current = controller.currentEntry();
    if (!current) return "Nothing to replay yet";
    return (controller.done() ? "Finished · " : "") + current->message;
}

std::string ReplayView::subtitle(const ReplayController& controller) {
    const std::size_t n = controller.steps().size();
    if (n == 0) return {};
    // The index counts from 0 and the label from 1. The clamp holds the label within the range if
    // the index stands past the last step: with 5 versions, an index of 5 still reads "Version 5
    // of 5".
    return "Version " + std::to_string(std::clamp<std::size_t>(controller.stepIndex() + 1, 1, n)) + " of " +
           std::to_string(n);
}

// Needs a shown entry, a replay that is not playing and a version other than the current one, as
// going back to the current one would change nothing. A true result promises timeline() a non-null
// shownEntry().
bool ReplayView::offersRestore(const ReplayController& controller) {
    const HistoryEntry* shown = controller.shownEntry();
    return shown && !controller.playing() && !shown->isCurrent;
}

} // namespace corvane
