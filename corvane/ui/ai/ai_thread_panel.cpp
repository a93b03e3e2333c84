/*
 * Builds the widgets of the AI thread panel from the facts and callbacks of one moment. The body
 * stacks a header, an optional status strip, the thread or an introduction, and the input bar, and
 * holds no state of its own. Finished turns go through a view cache the caller may supply, so a
 * rebuild makes widgets only for turns added since, while the pending turn is rebuilt each time.
 * User actions leave only through the callbacks in the arguments, and what they change shows at
 * the next build.
 */
#include "corvane/ui/ai/ai_thread_panel.h"

#include "base/ascii.h"
#include "corvane/ui/code/code_font.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/text_input/selectable_text.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

namespace corvane {

namespace {

using toolkit::Color;
using toolkit::WidgetList;
using toolkit::WidgetPtr;

/// The theme colours the panel uses, read once a build.
struct ThreadInks {
    // These five colours are held by value, so they can be handed down through one build and
    // copied into styles without keeping the theme alive.
    Color primary;
    Color onSurface;
    Color error;
    Color hint;
    Color tertiary;

    // `scheme` refers into the local `theme`, so the colours are copied out before it goes away. A
    // caller needs a fresh call in each build, since a value kept from an earlier one would not
    // follow a theme change.
    static ThreadInks now() {
        const TalvoTheme theme = Talvo::theme();
        const toolkit::ColorScheme& scheme = theme.data.colorScheme;
        return {scheme.primary, scheme.onSurface, scheme.error, theme.hint, theme.data.tertiary()};
    }
};

// Bold text in the code font. The defaulted size suits a file badge; the request mark passes 13
// and a step title 11.5.
toolkit::TextStyle codeStyle(Color color, double size = 12) {
    return {.color = color, .fontSize = size, .fontWeight = toolkit::FontWeight::w700, .fontFamily = kCodeFontFamily};
}

// The column takes only the height of its children, which lets it sit inside a scroll view or
// another such column. It stretches children to its full width, so a part that must keep its own
// width, such as a badge or a button, is put inside a row first.
WidgetPtr threadColumn(WidgetList children, toolkit::KeyPtr key = nullptr) {
    return toolkit::Column::make({.key = std::move(key),
                                  .mainAxisSize = toolkit::MainAxisSize::min,
                                  .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                  .children = std::move(children)});
}

// The surrounding box sets the diameter, so one helper serves the 12, 14 and 16 pixel spinners;
// the stroke stays 2 at any size.
WidgetPtr spinner(double size, Color color) {
    return toolkit::SizedBox::make(
        {.width = size,
         .height = size,
         .child = toolkit::CircularProgressIndicator::make({.color = color, .strokeWidth = 2})});
}

// Closes a finished turn, with more room above the line than below it so that the line reads as
// the end of that turn. A pending turn gets none.
WidgetPtr thinDivider() {
    return toolkit::Padding::make({.padding = toolkit::EdgeInsets::only(0, 10, 0, 4),
                                   .child = toolkit::Container::make({.color = Talvo::hairline(), .height = 1})});
}

// The request as the user wrote it, opening a finished change, an answered question and a pending
// turn alike. The outer span is empty and only carries two differently styled children, so mark
// and text wrap together as one paragraph.
WidgetPtr commentLine(const std::string& text, const ThreadInks& inks) {
    return toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::only(0, 6, 0, 4),
         .child = toolkit::Text::make(
             {.key = toolkit::makeKey("ai-comment"),
              .span = toolkit::TextSpan(
                  "", {},
                  {toolkit::TextSpan("› ", codeStyle(inks.primary, 13)),
                   toolkit::TextSpan(
                       text, {.color = Talvo::text(), .fontSize = 13, .fontWeight = toolkit::FontWeight::w600})})})});
}

// `icon` points at a string literal in each case below, so nothing has to own or free it.
struct StepLook {
    const char* icon;
    Color color;
};

// The outcome matters only for tool, check and review steps. Plan and repair steps look the same
// whatever `ok` says, so a failed plan is not marked by its colour.
StepLook stepLook(const AgentStep& step, const ThreadInks& inks) {
    switch (step.kind) {
    case StepKind::plan: return {"account_tree", inks.primary};
    case StepKind::tool: return step.ok ? StepLook{"bolt", inks.onSurface} : StepLook{"error_outlined", inks.error};
    case StepKind::check: return step.ok ? StepLook{"check_circle", Talvo::ok()} : StepLook{"cancel", inks.error};
    case StepKind::repair: return {"autorenew", Talvo::warn()};
    case StepKind::review: return step.ok ? StepLook{"flag", Talvo::ok()} : StepLook{"error", inks.error};
    }
    // Reached only by a value outside the enumeration. The switch has no default on purpose of
    // coverage: a compiler can then warn when a new kind is added without a look.
    return {"bolt", inks.onSurface};
}

// Title and detail share one paragraph, parted by two spaces, so a long detail wraps under the
// title instead of being cut. The icon and the title take the colour of the outcome; the detail
// stays in the hint colour.
WidgetPtr stepTile(const AgentStep& step, const ThreadInks& inks) {
    const StepLook look = stepLook(step, inks);
    // Keyed inside its padding: tiles are siblings, and siblings never share a key.
    return toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::symmetric(0, 2),
         .child = toolkit::Row::make(
             {.key = toolkit::makeKey("ai-step"),
              .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
              .children = {
                  toolkit::Padding::make({.padding = toolkit::EdgeInsets::only(0, 1, 6, 0),
                                          .child = talvoIcon(look.icon, 14, look.color)}),
                  toolkit::Expanded::make(
                      {.child = toolkit::Text::make(
                           {.span = toolkit::TextSpan(
                                "", {},
                                {toolkit::TextSpan(step.title + "  ", codeStyle(look.color, 11.5)),
                                 toolkit::TextSpan(step.detail, {.color = inks.hint, .fontSize = 12})})})})}})});
}

// Failure wins over the kind of operation for the colour, while the icon follows the operation
// alone. A file that could not be created therefore shows the add icon in the error colour. The
// outer row keeps the chip at its natural width, and the key inside it holds the path, so a badge
// can be found by its file.
WidgetPtr fileBadge(const FileResult& result, const ThreadInks& inks, std::function<void()> onTap) {
    const Color color = !result.run.ok ? inks.error : result.op == FileOp::create ? Talvo::ok() : inks.primary;
    return toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::only(0, 6, 0, 2),
         .child = toolkit::Row::make(
             {.children = {toolkit::GestureDetector::make(
                  {.key = toolkit::makeKey("ai-badge-" + result.path),
                   .onTap = std::move(onTap),
                   .child = toolkit::Container::make(
                       {.padding = toolkit::EdgeInsets::symmetric(8, 3),
                        .decoration = toolkit::BoxDecoration{.color = color.withOpacity(0.12),
                                                             .borderRadius = toolkit::BorderRadius::circular(8)},
                        .child = toolkit::Row::make(
                            {.mainAxisSize = toolkit::MainAxisSize::min,
                             .children = {
                                 talvoIcon(result.op == FileOp::create ? "add" : "edit", 13, color), kitGap(5),
                                 toolkit::Text::make({.text = result.path, .style = codeStyle(color, 12)})}})})})}})});
}

// Order carries the meaning here: the request, the steps of the whole request, then for each file
// its badge followed by the steps of its own run, and last the divider.
WidgetPtr threadEntryView(const ThreadEntry& entry, const ThreadInks& inks,
                          const std::function<void(const std::string&)>& openFile) {
    WidgetList children = {commentLine(entry.request, inks)};
    for (const AgentStep& step : entry.steps) children.push_back(stepTile(step, inks));
    for (const FileResult& result : entry.results) {
        // A result without a path has no file to open and gets no badge, but the steps of its run
        // are still listed below.
        if (!result.path.empty()) {
            // The click comes long after this function has returned, so the handler holds copies
            // of the path and of the callback rather than references to the entry. A view taken
            // from the cache keeps the callback it was built with.
            const std::string path = result.path;
            children.push_back(fileBadge(result, inks, [openFile, path] {
                if (openFile) openFile(path);
            }));
        }
        for (const AgentStep& step : result.run.steps) {
            // Plan steps inside a file's run are left out; those in the entry's own list, added
            // above, are shown.
            if (step.kind != StepKind::plan) children.push_back(stepTile(step, inks));
        }
    }
    children.push_back(thinDivider());
    return threadColumn(std::move(children), toolkit::makeKey("ai-entry"));
}

// The answer is selectable so it can be copied, unlike the request above it. The line below it
// tells who answered, from `byModel`: the tutor model, or the built-in manual when that flag is
// false.
WidgetPtr askTurnView(const AskTurn& turn, const ThreadInks& inks) {
    return threadColumn(
        {commentLine(turn.request, inks),
         toolkit::Row::make(
             {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
              .children = {toolkit::Padding::make({.padding = toolkit::EdgeInsets::only(0, 2, 8, 0),
                                                   .child = talvoIcon("auto_awesome", 15, inks.tertiary)}),
                           toolkit::Expanded::make(
                               {.child = toolkit::SelectableText::make(
                                    {.text = turn.answer.text, .style = {.color = Talvo::text(), .fontSize = 13}})})}}),
         kitGap(0, 4),
         toolkit::Text::make({.key = toolkit::makeKey("ai-answer-source"),
                              .text = turn.answer.byModel ? "grounded · on-device tutor"
                                                          : "grounded · the built-in manual (tutor not running)",
                              .style = {.color = inks.hint, .fontSize = 11.5}}),
         thinDivider()},
        toolkit::makeKey("ai-answer"));
}

// `args.pendingRequest` must be set, since it is dereferenced without a test; `threadArea` checks
// it before calling. A question shows no steps even if some are given, and a null `pendingSteps`
// counts as no steps yet.
WidgetPtr pendingView(const AiThreadPanelArgs& args, const ThreadInks& inks) {
    WidgetList children = {commentLine(*args.pendingRequest, inks)};
    if (!args.pendingIsQuestion && args.pendingSteps) {
        for (const AgentStep& step : *args.pendingSteps) children.push_back(stepTile(step, inks));
    }
    WidgetList row = {spinner(14, inks.primary), kitGap(10)};
    // Once stopping has begun, the button gives way to plain text, so a stop cannot be asked for a
    // second time while the first is still taking effect. The spinner stays because the work has
    // not ended.
    if (args.stopping) {
        row.push_back(toolkit::Text::make({.key = toolkit::makeKey("ai-stopping"),
                                           .text = "Stopping…",
                                           .style = {.color = inks.hint, .fontSize = 12}}));
    } else {
        row.push_back(
            toolkit::TextButton::make({.key = toolkit::makeKey("ai-stop"), .onPressed = args.stop, .label = "Stop"}));
    }
    children.push_back(kitGap(0, 6));
    children.push_back(toolkit::Row::make({.children = std::move(row)}));
    return threadColumn(std::move(children), toolkit::makeKey("ai-pending"));
}

// Only the brain's state is shown here; the writer's state is told by the strip below the header.
// The brain icon is faded until `brainReady`, and its tooltip reads as loading for that whole
// time.
WidgetPtr threadHeader(const AiFacts& facts, const ThreadInks& inks) {
    const bool brain = facts.brainReady;
    return toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::symmetric(12, 8),
         .child = toolkit::Row::make(
             {.children = {
                  talvoIcon("smart_toy", 16, Talvo::text()), kitGap(8),
                  toolkit::Expanded::make(
                      {.child =
                           kitLine("On-device agent",
                                   {.color = Talvo::text(), .fontSize = 13, .fontWeight = toolkit::FontWeight::w600})}),
                  toolkit::Tooltip::make(
                      {.key = toolkit::makeKey("ai-brain"),
                       .message = brain ? "Orchestrator brain online" : "Brain loading…",
                       .child = talvoIcon("psychology", 16, brain ? inks.tertiary : inks.hint.withOpacity(0.4))})}})});
}

// The frame shared by the status strips. `below` is placed under the row at full width and is used
// for the download's progress bar; when it is null the strip is the row alone, with no gap added.
// The tint is thinned to 6 percent, so text in the full colour stays readable on it.
WidgetPtr strip(Color tint, WidgetList row, toolkit::KeyPtr key, WidgetPtr below = nullptr) {
    WidgetList column = {toolkit::Row::make({.children = std::move(row)})};
    if (below) {
        column.push_back(kitGap(0, 6));
        column.push_back(std::move(below));
    }
    return toolkit::Container::make({.key = std::move(key),
                                     .padding = toolkit::EdgeInsets::symmetric(12, 8),
                                     .color = tint.withOpacity(0.06),
                                     .child = threadColumn(std::move(column))});
}

// Any mood other than good or bad gets the faint colour, so an unsettled state reads as neither
// success nor trouble.
WidgetPtr moodDot(AiThreadPanel::Mood mood) {
    const Color color = mood == AiThreadPanel::Mood::good  ? Talvo::ok()
                        : mood == AiThreadPanel::Mood::bad ? Talvo::warn()
                                                           : Talvo::textFaint();
    return toolkit::Container::make(
        {.decoration = toolkit::BoxDecoration{.color = color, .shape = toolkit::BoxShape::circle},
         .width = 7,
         .height = 7});
}

// The name becomes the end of a widget key, for example "ai-writer-bad", so the mood can be told
// from the key without reading colours. Changing a word here changes those keys.
std::string moodName(AiThreadPanel::Mood mood) {
    switch (mood) {
    case AiThreadPanel::Mood::good: return "good";
    case AiThreadPanel::Mood::bad: return "bad";
    case AiThreadPanel::Mood::open: return "open";
    }
    return "open";
}

toolkit::TextStyle describedStyle(const ThreadInks& inks) { return {.color = inks.hint, .fontSize = 12}; }

// The key goes on the text, not on the whole line. The text is expanded so that a long failure
// sentence wraps beside the dot.
WidgetPtr statusLine(const std::pair<AiThreadPanel::Mood, std::string>& status, const ThreadInks& inks,
                     const std::string& key) {
    return toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::only(0, 4, 0, 0),
         .child = toolkit::Row::make({.children = {moodDot(status.first), kitGap(7),
                                                   toolkit::Expanded::make({.child = toolkit::Text::make(
                                                                                {.key = toolkit::makeKey(key),
                                                                                 .text = status.second,
                                                                                 .style = describedStyle(inks)})})}})});
}

// Capitals are made here, so callers write headings in ordinary case: "Who does what" is shown as
// "WHO DOES WHAT".
WidgetPtr introHeading(const std::string& text) {
    return toolkit::Padding::make({.padding = toolkit::EdgeInsets::only(0, 16, 0, 6),
                                   .child = toolkit::Text::make({.text = base::toUpperAscii(text),
                                                                 .style = {.color = Talvo::textFaint(),
                                                                           .fontSize = 11,
                                                                           .fontWeight = toolkit::FontWeight::w700,
                                                                           .letterSpacing = 0.8}})});
}

toolkit::TextStyle roleStyle() {
    return {.color = Talvo::text(), .fontSize = 12.5, .fontWeight = toolkit::FontWeight::w600};
}

// Plain pointers to literals, which is what lets the table below be a compile-time constant.
struct ThreadRole {
    const char* mark;
    const char* name;
    const char* description;
};

// Shown in this order, the numbered marks following a change from plan to save; the tutor carries
// "?" because it answers questions outside that sequence. The limits of 8 files and two repair
// tries are fixed wording, not read from the agent, so a change to those limits has to be repeated
// here.
constexpr ThreadRole kRoles[] = {
    {"1", "Planner",
     "(the brain) reads your request and the open file, and decides: answer it, make new files, or change existing "
     "ones, up to 8."},
    {"2", "Writer", "(the RYX writer) writes each file, or the change to it."},
    {"3", "Checker",
     "(rules, no model) makes sure every tag closes, and for a change, that nothing was dropped or garbled."},
    {"4", "Repair", "(the RYX writer again) gets the checker's errors and tries again, up to twice."},
    {"5", "Save", "only code that passes the check is written to your files."},
    {"?", "Tutor", "(the brain) answers questions with RYX's reference and your project in front of it."},
};

constexpr const char* kExamples[] = {"“a login screen with email and password”", "“new feed: a list of video cards”",
                                     "“make the heading larger”", "“what can RYX do?”"};

// The field is locked while work runs and also during a review, but the hint and the spinner
// follow `busy` alone. In a review the bar therefore keeps its usual hint, with the field dimmed.
WidgetPtr inputBar(const AiThreadPanelArgs& args, const ThreadInks& inks) {
    const bool enabled = !args.busy && !args.reviewing;
    toolkit::InputDecoration decoration = Talvo::fieldDecoration();
    decoration.hintText = args.busy ? "Working…" : "Describe a change, or ask…";
    decoration.isDense = true;
    // A copy shared by the send button and the field's submit handler, so neither depends on
    // `args` once this build is over.
    std::function<void()> submit = args.submit;
    // Locking takes several layers, each closing another way in: focus by keyboard, the pointer,
    // and editing through a field that already has focus. The wrappers are present in both states
    // and only their values change, so the field keeps its place in the tree and the caller's
    // controller keeps the typed text.
    WidgetPtr field =
        toolkit::ExcludeFocus::make(
            {.excluding = !enabled,
             .child =
                 toolkit::IgnorePointer::make({.ignoring = !enabled,
                                               .child = toolkit::Opacity::make(
                                                   {.opacity = enabled ? 1.0 : 0.6,
                                                    .child = toolkit::TextField::make(
                                                        {.key = toolkit::makeKey("ai-input"),
                                                         .field = {.controller = args.input,
                                                                   .focusNode = args.inputFocus,
                                                                   .style = {.color = Talvo::text(), .fontSize = 13},
                                                                   .textInputAction = toolkit::TextInputAction::send,
                                                                   .readOnly = !enabled,
                                                                   .onSubmitted =
                                                                       [submit](const std::string&) {
                                                                           if (submit) submit();
                                                                       }},
                                                         .decoration = decoration})})})});
    // While busy the spinner takes the button's place, so there is nothing to press until the work
    // ends.
    WidgetPtr send = args.busy ? spinner(16, inks.primary)
                               : toolkit::IconButton::make({.key = toolkit::makeKey("ai-send"),
                                                            .icon = talvoIcon("arrow_upward", 16, Talvo::strong()),
                                                            .onPressed = submit,
                                                            .variant = toolkit::IconButtonVariant::filled,
                                                            .tooltip = "Send"});
    return toolkit::Padding::make({.padding = toolkit::EdgeInsets::all(10),
                                   .child = toolkit::Row::make({.children = {toolkit::Expanded::make({.child = field}),
                                                                             kitGap(8), std::move(send)}})});
}

// The item is taken to be one of two kinds. If a third is added to the variant, `std::get` throws
// for it, so this function has to be extended at the same time.
WidgetPtr turnView(const ThreadItem& item, const ThreadInks& inks,
                   const std::function<void(const std::string&)>& openFile) {
    if (const auto* entry = std::get_if<ThreadEntry>(&item)) return threadEntryView(*entry, inks, openFile);
    return askTurnView(std::get<AskTurn>(item), inks);
}

// The colours that finished turns have built into their widgets, used to tell whether cached views
// still match the theme. A turn view that starts using another colour needs it added here, or its
// cached views would keep the old colour after a theme change. The order only has to be the same
// from one build to the next.
std::vector<std::uint32_t> paletteOf(const ThreadInks& inks) {
    return {inks.primary.value,  inks.onSurface.value, inks.error.value,    inks.hint.value,        inks.tertiary.value,
            Talvo::text().value, Talvo::ok().value,    Talvo::warn().value, Talvo::hairline().value};
}

// The introduction appears only when there are no turns and none is pending; a null `thread`
// counts as having no turns. The first request therefore replaces the introduction as soon as it
// is pending, before any turn is finished.
WidgetPtr threadArea(const AiThreadPanelArgs& args, const ThreadInks& inks) {
    const bool empty = (!args.thread || args.thread->empty()) && !args.pendingRequest;
    if (empty) return AiThreadPanel::emptyThread(args.facts);
    // One column in a scroll view: the finished turns' views come from the cache unchanged.
    WidgetList children;
    if (args.thread) {
        // Without a cache from the caller, this empty one stands in for a single build and all
        // turns are built anew. It ends with this block, after its views have been copied out.
        AiThreadViewCache own;
        AiThreadViewCache& cache = args.cache ? *args.cache : own;
        const std::vector<std::uint32_t> palette = paletteOf(inks);
        // A changed palette, or more views than turns, drops the whole cache; otherwise the views
        // present are kept as they are. With 3 views and 4 turns, only index 3 is built, under the
        // key "ai-turn-3". This relies on turns being appended and left unedited, since their
        // contents are not compared.
        if (cache.palette != palette || cache.views.size() > args.thread->size()) {
            cache.views.clear();
            cache.palette = palette;
        }
        // Each turn under a key of its own place: the turns are siblings.
        for (std::size_t i = cache.views.size(); i < args.thread->size(); ++i)
            cache.views.push_back(toolkit::KeyedSubtree::make(toolkit::makeKey("ai-turn-" + std::to_string(i)),
                                                              turnView((*args.thread)[i], inks, args.openFile)));
        // Copied rather than moved: the cache must keep its views for the next build, and the
        // pending view added below must not end up among them.
        children = cache.views;
    }
    if (args.pendingRequest) children.push_back(pendingView(args, inks));
    return toolkit::SingleChildScrollView::make({.key = toolkit::makeKey("ai-thread"),
                                                 .controller = args.scroll,
                                                 .padding = toolkit::EdgeInsets::symmetric(12, 8),
                                                 .child = threadColumn(std::move(children))});
}

} // namespace

// The total includes the planner unless it is known not to be used, so the figure may shrink once
// that is settled. For a total formatted as "5.0 GB" the sentence starts "On-device AI models
// (~5.0 GB)".
std::string AiThreadPanel::downloadOffer(const AiFacts& facts) {
    return "On-device AI models (~" + AiPane::gb(facts.totalDownload()) + ") — download to enable.";
}

std::pair<AiThreadPanel::Mood, std::string> AiThreadPanel::writerStatus(const AiFacts& facts) {
    switch (facts.phase) {
    case AiPhase::ready:
        if (facts.writerTrained) return {Mood::good, "Loaded: trained on RYX."};
        return {Mood::bad, "Loaded, but untrained: the base model is standing in."};
    case AiPhase::needsDownload: return {Mood::bad, "Not downloaded yet."};
    case AiPhase::error:
        // Tested before the general message because this failure is already a full sentence and
        // needs no prefix. `offline()` is true only when `listFailure` has a value, which makes
        // the dereference valid.
        if (facts.offline()) return {Mood::bad, *facts.listFailure};
        return {Mood::bad, "Could not start: " + facts.error.value_or("unknown error")};
    default: return {Mood::open, "Loading…"};
    }
}

// The order of the tests matters: a loaded planner is reported first, and a file that was found
// but is not loaded counts as loading. Only when neither holds is it called not installed.
std::pair<AiThreadPanel::Mood, std::string> AiThreadPanel::plannerStatus(const AiFacts& facts) {
    if (facts.brainReady) return {Mood::good, "Loaded."};
    if (facts.plannerLocated) return {Mood::open, "Loading…"};
    return {Mood::bad, "Not installed: simple rules plan instead, and questions get the reference."};
}

// Returns null when there is nothing to report, and the caller then leaves the strip out. At most
// one strip is built per call, so they can all use the same key.
WidgetPtr AiThreadPanel::statusBar(const AiFacts& facts, const std::function<void()>& downloadAndStart) {
    const ThreadInks inks = ThreadInks::now();
    const toolkit::KeyPtr key = toolkit::makeKey("ai-status-bar");
    // For short fixed wordings, limited to one line unless the caller asks for more.
    auto line = [](std::string text, Color color, int lines = 1) {
        return toolkit::Expanded::make({.child = kitLine(std::move(text), {.color = color, .fontSize = 12}, lines)});
    };
    // A sentence the strip shows whole, on as many lines as it takes: what went wrong and what to do.
    auto wrapped = [](std::string text, Color color) {
        return toolkit::Expanded::make(
            {.child = toolkit::Text::make({.text = std::move(text), .style = {.color = color, .fontSize = 12}})});
    };
    switch (facts.phase) {
    case AiPhase::locked:
    case AiPhase::locating:
    case AiPhase::idle:
        return strip(inks.primary,
                     {spinner(12, inks.primary), kitGap(8), line("Checking for on-device model…", Talvo::text())}, key);
    case AiPhase::needsDownload:
        return strip(
            inks.primary,
            {talvoIcon("download", 15, inks.primary), kitGap(8), wrapped(downloadOffer(facts), Talvo::text()),
             kitGap(8),
             toolkit::FilledButton::make(
                 {.key = toolkit::makeKey("ai-strip-download"), .onPressed = downloadAndStart, .label = "Download"})},
            key);
    case AiPhase::downloading: {
        // The cast drops the fraction, so 0.425 shows as 42% and 100% appears only when the
        // fraction reaches 1. At 0 the bar is given no value at all, so it does not claim a
        // measured position before any progress is known.
        const int percent = static_cast<int>(facts.downloadFraction * 100);
        return strip(
            inks.primary, {line("Downloading model… " + std::to_string(percent) + "%", Talvo::text())}, key,
            toolkit::LinearProgressIndicator::make(
                {.key = toolkit::makeKey("ai-strip-progress"),
                 .value = facts.downloadFraction > 0 ? std::optional<double>(facts.downloadFraction) : std::nullopt,
                 .color = inks.primary}));
    }
    case AiPhase::starting:
        return strip(inks.primary,
                     {spinner(12, inks.primary), kitGap(8), line("Loading model into memory…", Talvo::text())}, key);
    // Retrying runs the same operation as the first download; only the label differs when the
    // model list could not be fetched. A missing error leaves just the prefix.
    case AiPhase::error:
        return strip(inks.primary,
                     {talvoIcon("error", 15, inks.error), kitGap(8),
                      wrapped("AI unavailable: " + facts.error.value_or(""), inks.error), kitGap(8),
                      toolkit::TextButton::make({.key = toolkit::makeKey("ai-strip-retry"),
                                                 .onPressed = downloadAndStart,
                                                 .label = facts.offline() ? "Try again" : "Retry"})},
                     key);
    // The one phase that leaves the switch, since a loaded writer may still be waiting for its
    // planner.
    case AiPhase::ready: break;
    }
    // The brain-loading strip only when a planner file was found: without one, no brain comes.
    if (facts.brainReady || !facts.plannerLocated) return nullptr;
    // This strip has its own tint because the writer is already loaded: it reports a wait for
    // better planning, not a panel that cannot be used.
    return strip(
        inks.tertiary,
        {spinner(12, inks.tertiary), kitGap(8),
         line("Orchestrator brain loading — the fast router plans meanwhile.", inks.onSurface.withOpacity(0.7))},
        key);
}

// Shown in place of the thread, with its wording fitted to the current facts so that it describes
// the models as they are now. It reads the theme itself because it can be called without a panel
// around it.
WidgetPtr AiThreadPanel::emptyThread(const AiFacts& facts) {
    const ThreadInks inks = ThreadInks::now();
    const toolkit::TextStyle described = describedStyle(inks);
    const bool standIn = facts.standIn();
    WidgetList children = {
        toolkit::Text::make(
            {.text = "How the AI works",
             .style = {.color = Talvo::text(), .fontSize = 14, .fontWeight = toolkit::FontWeight::w600}}),
        kitGap(0, 4),
        toolkit::Text::make(
            {.text = "Two models, both running on this computer. What you type never leaves it.", .style = described}),
        introHeading("The models"),
        toolkit::Text::make({.text = "RYX writer", .style = roleStyle()}),
        toolkit::Text::make(
            {.text = standIn ? "Standing in until the trained one is here: an untrained 1.5B coding model (Qwen2.5 "
                               "Coder). It writes the code, held to RYX's grammar as it goes, so it can only use tags "
                               "that exist."
                     : facts.ready
                         ? "A 4B model (Qwen3) fine-tuned on RYX. It writes the code, held to RYX's grammar as "
                           "it goes, so it can only use tags that exist."
                         // Not loaded: what is said is of the trained writer, not of one in use.
                         : "Not loaded yet. The trained one is a 4B model (Qwen3) fine-tuned on RYX; it writes "
                           "the code, held to RYX's grammar as it goes, so it can only use tags that exist.",
             .style = described}),
        statusLine(writerStatus(facts), inks, "ai-writer-" + moodName(writerStatus(facts).first)),
        kitGap(0, 10),
        toolkit::Text::make({.text = "Brain", .style = roleStyle()}),
        toolkit::Text::make(
            {.text = "An 8B general model (Qwen3). It plans each request and answers questions. It never writes RYX "
                     "itself.",
             .style = described}),
        statusLine(plannerStatus(facts), inks, "ai-planner-" + moodName(plannerStatus(facts).first)),
        introHeading("Who does what")};
    // The mark sits in a box of fixed width, so the role names line up whatever character it is,
    // and wrapped descriptions stay clear of the mark.
    for (const ThreadRole& role : kRoles) {
        children.push_back(toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::symmetric(0, 2),
             .child = toolkit::Row::make(
                 {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                  .children = {
                      toolkit::SizedBox::make(
                          {.width = 18, .child = toolkit::Text::make({.text = role.mark, .style = roleStyle()})}),
                      toolkit::Expanded::make({.child = toolkit::Text::make(
                                                   {.span = toolkit::TextSpan(
                                                        "", {},
                                                        {toolkit::TextSpan(std::string(role.name) + "  ", roleStyle()),
                                                         toolkit::TextSpan(role.description, described)})})})}})}));
    }
    children.push_back(introHeading("Try"));
    // The examples are plain text with no tap handler, so choosing one means typing it into the
    // input.
    for (const char* example : kExamples)
        children.push_back(toolkit::Text::make({.text = example, .style = described}));
    return toolkit::SingleChildScrollView::make({.key = toolkit::makeKey("ai-intro"),
                                                 .padding = toolkit::EdgeInsets::all(14),
                                                 .child = threadColumn(std::move(children))});
}

// Only the thread area is expanded: it takes the height the other parts leave and scrolls within
// it, which keeps the header on top and the input at the bottom. This needs a parent that gives
// the panel a bounded height.
WidgetPtr AiThreadPanel::body(const AiThreadPanelArgs& args) {
    const ThreadInks inks = ThreadInks::now();
    WidgetList children = {threadHeader(args.facts, inks),
                           toolkit::Container::make({.color = Talvo::hairline(), .height = 1})};
    // The strip is added only when there is one, so in the settled state the thread area gets its
    // height as well.
    if (WidgetPtr bar = statusBar(args.facts, args.downloadAndStart)) children.push_back(std::move(bar));
    children.push_back(toolkit::Expanded::make({.child = threadArea(args, inks)}));
    children.push_back(toolkit::Container::make({.color = Talvo::hairline(), .height = 1}));
    children.push_back(inputBar(args, inks));
    return toolkit::Column::make({.key = toolkit::makeKey("ai-thread-panel"),
                                  .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                  .children = std::move(children)});
}

} // namespace corvane
