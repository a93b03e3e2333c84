// The editor pane's views: the pane's layout (code window, handle, preview column), the code area
// (toolbar with tabs, code size, tidy and feedback; the conflict bar; the coach mark; the code
// field with its layers), the new-file dialog and the two-versions dialog.

#include "base/utf16.h"
#include "corvane/models/app_session.h"
#include "corvane/platform/desktop.h"
#include "corvane/ui/code/code_font.h"
#include "corvane/ui/editor/code_window.h"
#include "corvane/ui/editor/edit_glow_layer.h"
#include "corvane/ui/editor/edit_spark_layer.h"
#include "corvane/ui/editor/editor_pane_state.h"
#include "corvane/ui/editor/phone_caret.h"
#include "corvane/ui/history/replay_view.h"
#include "corvane/ui/kit/platform_words.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/preview/panel_layout.h"
#include "corvane/ui/tags/tag_draft.h"
#include "talvo_core/src/checker/user_tag_files.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/slider.h"
#include "toolkit/controls/text_context_menu.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/paragraph.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/scrolling/scrollbar.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/text_input/selectable_text.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace corvane {

namespace {

using toolkit::WidgetList;
using toolkit::WidgetPtr;

// Turns the pane's state into widgets on each build. The root stacks the spark layer over either
// the full-screen preview or the normal frame, whose layout step divides the width between code
// window, drag handle and preview, and keeps the results in fields of the state. The code window
// holds the tool views and the code area, which picks one main view by a fixed priority. An edit
// signals codeEdited_, which rebuilds the code field and the preview column without a new layout
// pass. Dialogs and menus answer later, so their callbacks test the alive_ token before touching
// the pane.
toolkit::TextStyle smallBody(toolkit::Color color) { return {.color = color, .fontSize = 12}; }

// ---- one tab ------------------------------------------------------------------------------------

struct EditorTabArgs {
    toolkit::KeyPtr key;
    // A file's path or a tag draft's title. It is also part of the close button's key, so that key
    // changes when a draft is retitled.
    std::string label;
    std::string icon;
    bool active = false;
    std::function<void()> onTap;
    // Run by the close button and by a middle click anywhere on the tab. It may be empty, and both
    // callers test it first.
    std::function<void()> onClose;
    std::optional<double> width; ///< the tab's width when the strip is short of room; its label ends in "…"
};

/// What a tab adds around its label: the padding, the file icon and its gap, the close button.
constexpr double kTabChrome = 10 + 13 + 6 + 4 + 18 + 10;
/// The least width of a tab: the icon and the first letters of its name (a narrowed tab shows its
/// close button only while it is the open one or under the pointer).
constexpr double kTabMinWidth = 72;
/// The open tab keeps its close button: that much more.
constexpr double kTabCloseRoom = 22;

// A short name is not stretched: a natural width of 60 stays 60. A natural width of 150 may shrink
// to 72, or to 94 when the tab is active, since the extra 22 holds the close button (18) and the
// gap before it (4).
double leastTabWidth(double natural, bool active) {
    return std::min(natural, kTabMinWidth + (active ? kTabCloseRoom : 0));
}
// Follows each tab, the last one included, so every width sum here counts one gap per tab rather
// than one between neighbours.
constexpr double kTabGap = 4;

// Shared by the measuring code and the drawn label. If the two used different styles, a tab could
// be judged to fit and still have its name cut, because the bold weight of an active tab changes
// the text's width.
toolkit::TextStyle tabLabelStyle(toolkit::Color ink, bool active) {
    return {.color = ink,
            .fontSize = 12,
            .fontWeight = active ? toolkit::FontWeight::w700 : toolkit::FontWeight::w500,
            .fontFamily = kCodeFontFamily};
}

/// A tab's width with its whole name.
double naturalTabWidth(const std::string& path, bool active) {
    // Wrapping is off, as in the drawn label, so a name with spaces or slashes is measured as one
    // row.
    toolkit::Paragraph label(toolkit::TextSpan(path, tabLabelStyle(Talvo::text(), active)),
                             toolkit::ParagraphStyle{.softWrap = false});
    // Without a width limit the paragraph reports what the whole name needs, not what some strip
    // would allow.
    label.layout(std::numeric_limits<double>::infinity());
    // Rounded up so that a fraction of a pixel does not cost the label its last letter. A name
    // 80.3 wide counts as 81, and with the 61 of chrome the tab is 142 wide.
    return std::ceil(label.maxIntrinsicWidth()) + kTabChrome;
}

/// The open tabs that are shown: the workspace's files, and the open file.
std::vector<std::string> shownTabs(const std::vector<std::string>& tabs, const Workspace& ws,
                                   const std::optional<std::string>& file) {
    // Keeps the order of `tabs`. A path that has left the workspace is dropped from the strip
    // unless it is the open file, and an open file that is not in `tabs` is not added here.
    std::vector<std::string> shown;
    for (const std::string& path : tabs)
        if (ws.has(path) || path == file) shown.push_back(path);
    return shown;
}

/// The toolbar's fixed parts beside the tabs: "+", Tidy and its gap, and the Feedback icon.
constexpr double kToolbarFixed = 40 + 40 + 6 + 40;
/// What the Feedback label adds to its icon.
constexpr double kFeedbackLabel = 92;
/// The code size control (its two buttons and slider).
constexpr double kCodeSizeWidth = 40 + 88 + 40;

/// Each tab's width in `room`: every tab whole when they fit; else the widest are narrowed to one
/// common width (never under the least width, so the strip scrolls when even that is too wide).
std::vector<double> fittedTabWidths(const std::vector<double>& natural, double room) {
    double total = 0;
    for (double width : natural) total += width + kTabGap;
    // When everything fits, the widths come back unchanged, which the caller reads as "not
    // narrowed". An empty list also ends here, whatever the room.
    if (total <= room || natural.empty()) return natural;
    // Sorted in a copy, because the result must match the order of the tabs, not their size.
    std::vector<double> sorted = natural;
    std::sort(sorted.begin(), sorted.end());
    // The cap c that fills the room: the tabs narrower than c keep their width, the others take c.
    double kept = 0;
    // A fallback value. The loop normally replaces it: the tabs are known to exceed the room, so
    // by the widest tab at the latest the candidate is no larger than the tab itself.
    double cap = kTabMinWidth;
    const double gaps = kTabGap * static_cast<double>(natural.size());
    // Worked example: naturals 100, 200 and 300 in a room of 450 leave 438 after the gaps. The
    // first candidate is 438 / 3 = 146, more than 100, so that tab keeps its 100. The next is (438
    // - 100) / 2 = 169, under 200, so 169 is the cap. The result is 100, 169 and 169, which with
    // 12 of gaps fills 450 exactly.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const double candidate = (room - gaps - kept) / static_cast<double>(sorted.size() - i);
        if (candidate <= sorted[i]) {
            cap = candidate;
            break;
        }
        kept += sorted[i];
    }
    // With many tabs the cap can fall below a readable width, or below zero in a tiny room. Five
    // tabs of 200 in 300 give (300 - 20) / 5 = 56, raised to 72. The row then needs 380 and has to
    // scroll.
    cap = std::max(cap, kTabMinWidth);
    std::vector<double> widths;
    // The minimum is taken against the natural width, so a tab whose whole name needs less than 72
    // keeps that smaller width.
    for (double width : natural) widths.push_back(std::min(width, cap));
    return widths;
}

class EditorTab final : public toolkit::StatefulWidgetOf<EditorTab, EditorTabArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

// Holds what belongs to the pointer alone, the hover and the middle button. Which tab is active
// comes from the pane through the args.
class EditorTabState final : public toolkit::State<EditorTab> {
public:
    WidgetPtr build(toolkit::BuildContext&) override {
        const EditorTabArgs& a = widget().args;
        const toolkit::Color primary = Talvo::accentSoft();
        const toolkit::Color ink = a.active ? primary : Talvo::textFaint();
        // Governs whether the close button can be seen and pressed. The space it takes is decided
        // separately, because a tab at its natural width keeps that space while the button is
        // hidden, so hovering does not shift its neighbours.
        const bool closable = a.active || hovered_;
        // A narrowed tab gives its name the close button's room while the button is hidden.
        const bool roomForClose = closable || !a.width;
        // Opacity alone would leave an invisible button that still takes clicks. IgnorePointer
        // lets those clicks fall through to the tab, which then opens instead of closing.
        WidgetPtr close = toolkit::Opacity::make(
            {.opacity = closable ? 1.0 : 0.0,
             .child = toolkit::IgnorePointer::make(
                 {.ignoring = !closable,
                  .child = toolkit::GestureDetector::make(
                      {.key = toolkit::makeKey("tab-close-" + a.label),
                       .onTap =
                           [this] {
                               // Reads the args when clicked rather than when built, so a tab
                               // rebuilt with a new handler does not run the old one.
                               if (widget().args.onClose) widget().args.onClose();
                           },
                       .behavior = toolkit::HitTestBehavior::opaque,
                       .child = toolkit::Padding::make({.padding = toolkit::EdgeInsets::all(3),
                                                        .child = talvoIcon("close", 12, Talvo::textFaint())})})})});
        // The ellipsis takes effect where the row below wraps the label in Flexible, which it does
        // for a narrowed tab. With no given width the label is laid out at its full size.
        WidgetPtr label = toolkit::Text::make({.text = a.label,
                                               .style = tabLabelStyle(ink, a.active),
                                               .softWrap = false,
                                               .overflow = toolkit::TextOverflow::ellipsis,
                                               .maxLines = 1});
        return toolkit::MouseRegion::make(
            {.onEnter = [this](const toolkit::PointerEvent&) { setState([&] { hovered_ = true; }); },
             .onExit = [this](const toolkit::PointerEvent&) { setState([&] { hovered_ = false; }); },
             .child = toolkit::Listener::make(
                 {.onPointerDown =
                      [this](const toolkit::PointerEvent& event) {
                          // Remembers at press time whether the middle button was down. The
                          // release handler relies on this flag and does not look at the buttons
                          // of its own event.
                          middleDown_ = (event.buttons & toolkit::kTertiaryButton) != 0;
                      },
                  .onPointerUp =
                      [this](const toolkit::PointerEvent&) {
                          // Closes on release, not on press, and for the middle button alone. The
                          // primary button goes through the gesture detector below.
                          if (middleDown_ && widget().args.onClose) widget().args.onClose();
                          middleDown_ = false;
                      },
                  .child = toolkit::GestureDetector::make(
                      {.onTap =
                           [this] {
                               if (widget().args.onTap) widget().args.onTap();
                           },
                       .behavior = toolkit::HitTestBehavior::opaque,
                       .child = toolkit::Container::make(
                           {.padding = toolkit::EdgeInsets::symmetric(0, 10),
                            .decoration =
                                toolkit::BoxDecoration{.color = a.active   ? primary.withOpacity(0.12)
                                                                : hovered_ ? Talvo::text().withOpacity(0.05)
                                                                           : toolkit::Color(0),
                                                       .border =
                                                           toolkit::Border{.bottom = {a.active ? primary
                                                                                               : toolkit::Color(0),
                                                                                      2}},
                                                       .borderRadius = toolkit::BorderRadius::vertical(
                                                           toolkit::Radius::circular(7))},
                            .width = a.width,
                            .child = toolkit::Row::make(
                                {.mainAxisSize = toolkit::MainAxisSize::min,
                                 .children = {talvoIcon(a.icon, 13, ink), toolkit::SizedBox::make({.width = 6}),
                                              a.width ? toolkit::Flexible::make({.child = label}) : label,
                                              toolkit::SizedBox::make({.width = roomForClose ? 4.0 : 0.0}),
                                              roomForClose ? close : toolkit::SizedBox::make({})}})})})})});
    }

private:
    bool hovered_ = false;
    // True between a middle press and the release that follows. Changing it needs no setState,
    // since nothing drawn depends on it.
    bool middleDown_ = false;
};

std::unique_ptr<toolkit::State<>> EditorTab::createState() const { return std::make_unique<EditorTabState>(); }

// ---- the new-file dialog ------------------------------------------------------------------------

struct NewFileDialogArgs {
    toolkit::KeyPtr key;
    // Shown in front of the field as a hint of where the file will go, such as "screens/". Neither
    // it nor the ".ryx" suffix is added to the text the dialog returns.
    std::string folder;
};

class NewFileDialog final : public toolkit::StatefulWidgetOf<NewFileDialog, NewFileDialogArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

class NewFileDialogState final : public toolkit::State<NewFileDialog> {
public:
    // The text field holds this controller by plain pointer, so the controller lives in the state
    // and goes with it, not with a single build.
    void dispose() override { name_.reset(); }
    WidgetPtr build(toolkit::BuildContext& context) override {
        // The one way out for Cancel, Create and the Enter key. It does nothing when no navigator
        // is found above the dialog.
        auto answer = [this, &context](std::optional<std::string> text) {
            if (auto* navigator = toolkit::Navigator::of(context)) {
                if (text) {
                    // An empty name is still an answer: pressing Create on a blank field passes an
                    // empty string on to createFile. This dialog does not validate what was typed.
                    navigator->pop(*text);
                } else {
                    // Closing without a value is how Cancel differs from a blank name. The
                    // callback in newFile sees no answer and stops.
                    navigator->pop();
                }
            }
        };
        toolkit::InputDecoration decoration = Talvo::fieldDecoration();
        decoration.hintText = "profile";
        if (!widget().args.folder.empty()) decoration.prefixText = widget().args.folder;
        decoration.suffixText = ".ryx";
        return toolkit::AlertDialog::make(
            {.title = toolkit::Text::make({.text = "New file", .style = Talvo::theme().dialogTitle}),
             .content = toolkit::SizedBox::make(
                 {.width = 360,
                  .child = toolkit::TextField::make(
                      {.key = toolkit::makeKey("new-file-name"),
                       .field = {.controller = name_.get(),
                                 .style = {.color = Talvo::text(), .fontSize = 13},
                                 .autofocus = true,
                                 .onSubmitted = [answer](const std::string& text) { answer(text); }},
                       .decoration = decoration})}),
             .actions = {
                 toolkit::TextButton::make({.onPressed = [answer] { answer(std::nullopt); }, .label = "Cancel"}),
                 toolkit::FilledButton::make({.key = toolkit::makeKey("new-file-create"),
                                              .onPressed = [this, answer] { answer(name_->text()); },
                                              .label = "Create"})}});
    }

private:
    // Kept across rebuilds of the dialog, so what has been typed is not lost when the dialog is
    // built again.
    std::unique_ptr<toolkit::TextEditingController> name_ = std::make_unique<toolkit::TextEditingController>();
};

std::unique_ptr<toolkit::State<>> NewFileDialog::createState() const { return std::make_unique<NewFileDialogState>(); }

// Must be placed straight in a Row: Expanded gives the two versions equal halves of what the
// divider leaves. Each column scrolls by itself, and the text can be selected but not edited.
WidgetPtr versionColumn(const std::string& heading, const std::string& text, const char* key) {
    return toolkit::Expanded::make(
        {.child = toolkit::Padding::make(
             {.padding = toolkit::EdgeInsets::all(10),
              .child = toolkit::Column::make(
                  {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                   .children = {
                       toolkit::Text::make({.text = heading,
                                            .style = {.color = Talvo::text(),
                                                      .fontSize = 13,
                                                      .fontWeight = toolkit::FontWeight::w600}}),
                       toolkit::SizedBox::make({.height = 8}),
                       toolkit::Expanded::make({.child = toolkit::SingleChildScrollView::make(
                                                    {.child = toolkit::SelectableText::make(
                                                         {.key = toolkit::makeKey(key),
                                                          .text = text,
                                                          .style = {.color = Talvo::synText(),
                                                                    .fontSize = 12,
                                                                    .fontFamily = kCodeFontFamily}})})})}})})});
}

} // namespace

// The field, the glow, the caret and measureChar all use this style. A layer with another size or
// line height would draw beside the letters it belongs to. Since codeField measures a character
// just once and caches the width, a change of codeScale_ has to be matched by clearing charWidth_.
toolkit::TextStyle EditorPaneState::codeStyle() const {
    // Code shows every character as typed: the font's ligatures would draw "<!--" or "->" as arrows.
    return {.fontSize = kCodeFontSize * codeScale_,
            .height = kCodeLineHeight,
            .fontFamily = kCodeFontFamily,
            .fontFeatures = codeFontFeatures()};
}

// One letter stands for every character, which holds while the code font gives all of them the
// same width. The value feeds the width of the code field and the caret.
double EditorPaneState::measureChar() const {
    toolkit::TextStyle style = codeStyle();
    auto paragraph = toolkit::Paragraph::create(toolkit::TextSpan("M", style), {.textStyle = style});
    paragraph->layout(std::numeric_limits<double>::infinity());
    return paragraph->maxIntrinsicWidth();
}

void EditorPaneState::newFile() {
    std::string prefix;
    // The new file is offered beside the open one: with "screens/home.ryx" open the prefix is
    // "screens/". A file at the top level, or no open file, leaves it empty and the field shows no
    // prefix.
    if (file_) {
        const std::size_t slash = file_->rfind('/');
        if (slash != std::string::npos) prefix = file_->substr(0, slash + 1);
    }
    // The dialog can outlast the pane, so its callback captures this token along with `this` and
    // tests it before any member is used.
    std::weak_ptr<bool> alive = alive_;
    toolkit::showDialog<std::string>(
        context(),
        {.builder = [prefix](toolkit::BuildContext&) { return NewFileDialog::make({.folder = prefix}); },
         .settings = {.name = "new-file"}},
        [this, alive](std::optional<std::string> answer) {
            if (alive.expired() || !answer) return;
            createFile(*answer);
        });
}

void EditorPaneState::showBoth() {
    const EditorConflict* pending = openConflict();
    if (!pending) return;
    // Prefers the workspace's present text over the one stored with the conflict, so that edits
    // made since the conflict arose appear under "Mine". The stored text serves when the workspace
    // does not hold the file.
    const RyxFile* kept = ws_.file(pending->path);
    const std::string mine = kept ? kept->text.str() : pending->mine;
    // Copied, like the path and the other text, because the builder runs again whenever the dialog
    // is rebuilt and must not depend on a conflict record that may have gone by then.
    const std::string theirs = pending->theirs;
    const std::string path = pending->path;
    std::weak_ptr<bool> alive = alive_;
    toolkit::showDialog<std::string>(
        context(),
        {.builder =
             [mine, theirs, path](toolkit::BuildContext& dialog) {
                 // Makes one handler per button, each closing the dialog with its own word. The
                 // callback further down compares these words, so a renamed answer must be changed
                 // in both places.
                 auto close = [&dialog](const char* answer) {
                     return [&dialog, answer] {
                         if (auto* navigator = toolkit::Navigator::of(dialog)) navigator->pop(std::string(answer));
                     };
                 };
                 return toolkit::AlertDialog::make(
                     {.title =
                          toolkit::Text::make({.text = path + ": two versions", .style = Talvo::theme().dialogTitle}),
                      .content = toolkit::SizedBox::make(
                          {.width = 900,
                           .height = 520,
                           .child = toolkit::Row::make(
                               {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                .children = {versionColumn("Mine (in Corvane)", mine, "conflict-mine-text"),
                                             toolkit::Container::make({.color = Talvo::hairline(), .width = 1}),
                                             versionColumn("Theirs (on disk, changed outside)", theirs,
                                                           "conflict-theirs-text")}})}),
                      .actions = {toolkit::TextButton::make({.key = toolkit::makeKey("conflict-later"),
                                                             .onPressed = close("later"),
                                                             .label = "Decide later"}),
                                  toolkit::TextButton::make({.key = toolkit::makeKey("conflict-dialog-theirs"),
                                                             .onPressed = close("theirs"),
                                                             .label = "Use theirs"}),
                                  toolkit::FilledButton::make({.key = toolkit::makeKey("conflict-dialog-mine"),
                                                               .onPressed = close("mine"),
                                                               .label = "Keep mine"})}});
             },
         .settings = {.name = "conflict-both"}},
        [this, alive](std::optional<std::string> answer) {
            // Dismissing the dialog counts as "later": nothing is resolved, and the conflict
            // remains for the bar to show.
            if (alive.expired() || !answer || *answer == "later") return;
            // Past the test above the answer is "mine" or "theirs", so one comparison decides. The
            // bar's own buttons end in the same call.
            resolveConflict(*answer == "mine");
        });
}

// ---- the pane's layout -------------------------------------------------------------------------

toolkit::WidgetPtr EditorPaneState::build(toolkit::BuildContext& context) {
    // Taken from the whole window's width, not the pane's, and set before the children are built,
    // since the layout step uses it for the preview's least width and the room left to the code.
    compact_ = toolkit::MediaQuery::of(context).size.width < EditorPane::kCompactBelow;
    // Ctrl+Alt+P anywhere in the pane shows or hides the preview.
    auto keys = [this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
        // Other keys are reported as ignored so that they travel on. Claiming them here would keep
        // them from handlers further up.
        if (!event.isDown() || !event.control() || !event.alt() ||
            event.logicalKey != toolkit::LogicalKeyboardKey::keyP)
            return toolkit::KeyEventResult::ignored;
        togglePreview();
        return toolkit::KeyEventResult::handled;
    };
    // The spark flies over everything, from the code to the preview.
    WidgetPtr body = toolkit::Stack::make(
        {.fit = toolkit::StackFit::expand,
         .children = {paneBody(), toolkit::Positioned::fill(EditSparkLayer::make({.spark = &spark()}))}});
    // This node listens to keys from the widgets inside it but cannot take the focus itself, so
    // wrapping the pane does not pull the focus away from the code.
    return toolkit::Focus::make({.onKeyEvent = keys, .canRequestFocus = false, .child = body});
}

toolkit::WidgetPtr EditorPaneState::paneBody() {
    // The full-screen preview stands alone, without the backdrop; it keeps the app's state.
    if (preview_->fullScreen()) {
        // The preview may return nothing even in full-screen mode. The normal layout is then built
        // instead of an empty pane.
        if (WidgetPtr full = preview_->fullScreenView(previewInputs())) return full;
    }
    // The padding lies outside the LayoutBuilder, so the sizes given to content already exclude
    // the 12 on each side.
    WidgetPtr body =
        toolkit::Padding::make({.padding = toolkit::EdgeInsets::all(12),
                                .child = toolkit::LayoutBuilder::make(
                                    {.builder = [this](toolkit::BuildContext&, const toolkit::BoxConstraints& c) {
                                        return content(c.maxWidth, c.maxHeight);
                                    }})});
    WidgetList layers;
    // Added before the body and therefore painted beneath it. The clip keeps the backdrop from
    // drawing beyond the pane.
    if (WidgetPtr backdrop = preview_->backdrop(previewInputs()))
        layers.push_back(toolkit::ClipRect::make({.child = backdrop}));
    layers.push_back(body);
    return toolkit::Container::make(
        {.color = Talvo::bg(),
         .child = toolkit::Stack::make({.fit = toolkit::StackFit::expand, .children = std::move(layers)})});
}

// Settles all widths in one pass, in an order that matters: first the preview, then the code
// window from what remains, then the side panel inside the code window. It runs during layout, so
// it records results in fields without calling setState.
toolkit::WidgetPtr EditorPaneState::content(double width, double height) {
    // False on the first layout, when there is no earlier width to compare with.
    widthChanged_ = lastWidth_ && *lastWidth_ != width;
    lastWidth_ = width;
    PanelState& panels = layout();
    // The side panel's width as it counts now. It is taken off the preview's share first, which is
    // why opening a tool can narrow the preview.
    const double toolWidth = sidebarWidthNow();
    double preview = 0;
    if (panels.fit) {
        // The fitted preview does not go below this, even where the height alone would suggest a
        // narrower one.
        const double lower = std::max(preview_->minWidth(compact_), panels.startingWidth());
        const double room = compact_ ? 560 : kCodeColumn;
        // Fits the preview to the height, within what the strip, the tool and the code's room
        // leave. The inner max keeps the upper bound from dropping under the lower one in a narrow
        // frame, because std::clamp has undefined behaviour when its bounds are reversed.
        preview =
            std::clamp(preview_->fitWidth(height), lower, std::max(lower, width - 18 - kStripWidth - toolWidth - room));
    } else {
        // With fitting off, the stored width applies, or the starting width when none is stored.
        // It may come from a wider frame, so the limit below still applies to it.
        auto stored = panels.widths.find("preview");
        preview = stored == panels.widths.end() ? panels.startingWidth() : stored->second;
    }
    // The code keeps a usable width beside an open side panel whatever the frame: a wide frame's
    // preview gives way first, down to its least width, and then the side panel, down to its own.
    preview =
        std::max(preview_->minWidth(compact_), std::min(preview, width - 18 - kStripWidth - toolWidth - kCodeColumn));
    // Recorded before folding is considered, so a collapsed preview still leaves its unfolded
    // width here rather than the width of its edge.
    laidOutPreview_ = preview;
    const bool collapsed = panels.collapsed.count("preview") > 0;
    const double panelWidth = collapsed ? BuildPanel::kEdge : preview;
    // Leaves 18 of the frame for the handle between the two panels. The floor of 40 keeps the
    // width positive in a very narrow frame, where the row may then ask for more than it has.
    const double codeWidth = std::max(40.0, width - panelWidth - 18);
    // Limits the width for this layout and leaves the stored one alone, so the side panel returns
    // to its chosen size when the frame grows. The least width is applied last and wins when both
    // cannot be met.
    const double sidebarWidth = std::max(
        PanelState::kSidebarMin, std::min(layout().sidebarWidth, codeWidth - kStripWidth - kSidebarRoomForCode));
    // What the code can still give up before it reaches its reserve. It turns negative when the
    // code is already narrower than that.
    sidebarRoom_ = codeWidth - kStripWidth - toolWidth - kSidebarRoomForCode;
    previewRoom_ = sidebarRoom_;
    // Off while a panel is dragged and in a layout where the frame's width has changed. An
    // animation would trail behind the pointer or the window's edge, which set a new target at
    // each step.
    const bool animate = !sidebarDragging_ && !previewDragging_ && !widthChanged_;

    std::map<std::string, WidgetPtr> views;
    // Builds the view of each tool, not just the one showing. Creating a view therefore has to be
    // cheap and must not assume that its tool is open.
    for (const CodeWindow::Tool& entry : CodeWindow::kTools) views[entry.id] = toolView(entry.id);
    WidgetPtr window = CodeWindow::make({.width = codeWidth,
                                         .animate = animate,
                                         .tool = tool(),
                                         .pickTool = [this](const std::string& id) { pickTool(id); },
                                         .toggleSidebar = [this] { toggleSidebar(); },
                                         .sidebarWidth = sidebarWidth,
                                         .resizeSidebar = [this](double dx) { dragSidebar(dx); },
                                         .setResizing = [this](bool on) { setSidebarDragging(on); },
                                         .toolViews = std::move(views),
                                         .codeArea = codeArea()});
    // While the preview is folded the handle is disabled, since the panel has just its fixed edge
    // and no width to drag.
    WidgetPtr handle = DragHandle::make({.key = toolkit::makeKey("handle-preview"),
                                         .onDoubleTap = [this] { fitPreview(); },
                                         .enabled = !collapsed,
                                         .onDrag = [this](double dx) { dragPreview(dx); },
                                         .onStart = [this] { startPreviewDrag(); },
                                         .onEnd = [this] { endPreviewDrag(); }});
    // The content is handed over even when folded, with the width reduced to the edge. It listens
    // to codeEdited_, so typing refreshes the preview without going through this layout again.
    WidgetPtr panel = BuildPanel::make(
        {.key = toolkit::makeKey("panel-preview"),
         .title = "Preview",
         .icon = "phone_iphone",
         .width = panelWidth,
         .animate = animate,
         .folded = collapsed,
         .onToggle = [this] { togglePreview(); },
         // Repainted only when the preview itself changes,
         // not at every key in the code beside it.
         .content = toolkit::RepaintBoundary::make(
             {.child = toolkit::ListenableBuilder::make(
                  {.listenable = &codeEdited_,
                   .builder = [this](toolkit::BuildContext&,
                                     const WidgetPtr&) { return preview_->column(previewInputs()); }})}),
         .shortcut = ctrlKeys("⌥⌘P")});
    return toolkit::SizedBox::make(
        {.width = width,
         .height = height,
         .child = toolkit::Row::make(
             {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = {window, handle, panel}})});
}

// The ids must match those in CodeWindow::kTools, which is where the caller takes them from. An
// unknown id yields no widget instead of an error.
toolkit::WidgetPtr EditorPaneState::toolView(const std::string& id) {
    if (id == "files") return filesBrowser();
    if (id == "launch") return preview_->launchPanel();
    if (id == "tags") return tagPalette();
    if (id == "history") return historyPane();
    if (id == "ai") return threadPanel();
    return nullptr;
}

// ---- the code area -----------------------------------------------------------------------------

toolkit::WidgetPtr EditorPaneState::codeArea() {
    // The toolbar needs its real width to decide which controls to show, so it is built during
    // layout.
    WidgetList column = {toolkit::LayoutBuilder::make(
                             {.builder = [this](toolkit::BuildContext&,
                                                const toolkit::BoxConstraints& c) { return toolbar(c.maxWidth); }}),
                         toolkit::SizedBox::make({.height = 6}),
                         toolkit::Container::make(
                             {.key = toolkit::makeKey("code-toolbar-rule"), .color = Talvo::hairline(), .height = 1}),
                         toolkit::SizedBox::make({.height = 8})};
    // The conflict bar and the coach mark stand above whatever main view is chosen, so a conflict
    // stays visible during a replay or while a tag is edited.
    if (openConflict()) column.push_back(conflictBar());
    if (coach_) column.push_back(coachMark());
    // The order of the tests is the priority. A replay covers everything else, and a tag document
    // comes before the file test, so it can be edited with no file open. The code branch at the
    // end relies on an open file, because its read-only note dereferences file_.
    WidgetPtr main;
    if (replay_) {
        main = ReplayView::make(
            {.key = toolkit::makeKey("editor-replay"), .controller = replay_, .onClose = [this] { stopReplay(); }});
    } else if (activeTag_) {
        main = tagEditor();
    } else if (!file_) {
        main = noFileOpen();
    } else if (reviewing()) {
        main = reviewView();
    } else if (notText_) {
        main = notTextView();
    } else {
        WidgetList code;
        // With a session its save error is the one shown, and the pane's own saveError_ is not
        // consulted. The pane's error counts when there is no session.
        const std::optional<std::string>& error = session_ ? session_->saveError() : saveError_;
        if (error) {
            code.push_back(toolkit::Container::make(
                {.key = toolkit::makeKey("editor-save-error"),
                 .padding = toolkit::EdgeInsets::symmetric(6, 10),
                 .decoration = toolkit::BoxDecoration{.color = Talvo::danger().withOpacity(0.10),
                                                      .borderRadius = toolkit::BorderRadius::circular(6)},
                 .margin = toolkit::EdgeInsets::only(0, 0, 0, 6),
                 .child = toolkit::Text::make({.text = *error, .style = {.color = Talvo::danger(), .fontSize = 12}})}));
        }
        if (tidyNote_) {
            code.push_back(
                toolkit::Padding::make({.padding = toolkit::EdgeInsets::only(0, 0, 0, 6),
                                        .child = toolkit::Text::make({.key = toolkit::makeKey("editor-tidy-note"),
                                                                      .text = *tidyNote_,
                                                                      .style = smallBody(Talvo::textMuted())})}));
        }
        // Uses the same test that makes the field read-only in codeField, so the note and the
        // field's behaviour agree.
        if (!openFileKept()) {
            code.push_back(toolkit::Padding::make(
                {.padding = toolkit::EdgeInsets::only(0, 0, 0, 6),
                 .child = toolkit::Text::make({.key = toolkit::makeKey("editor-read-only"),
                                               .text = *file_ + " is not in this app, so it opens read-only.",
                                               .style = smallBody(Talvo::textMuted()),
                                               .maxLines = 1})}));
        }
        // Two builders for two causes: a new size runs the outer one, an edit just the inner one.
        // A key press thus rebuilds the field without the tabs and the toolbar. Expanded gives the
        // field the height that the notes above and the problems below leave.
        code.push_back(toolkit::Expanded::make(
            {.child = toolkit::LayoutBuilder::make({.builder = [this](toolkit::BuildContext&,
                                                                      const toolkit::BoxConstraints& c) {
                 return toolkit::ListenableBuilder::make(
                     {.listenable = &codeEdited_,
                      .builder = [this, width = c.maxWidth, height = c.maxHeight](
                                     toolkit::BuildContext&, const WidgetPtr&) { return codeField(width, height); }});
             }})}));
        // No widget comes back when there is no list to show, and the code then takes the full
        // height.
        if (WidgetPtr problems = problemsList()) code.push_back(problems);
        main = toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = code});
    }
    column.push_back(toolkit::Expanded::make({.child = main}));
    return toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = column});
}

toolkit::WidgetPtr EditorPaneState::toolbar(double width) {
    WidgetList row = {toolkit::Expanded::make({.flex = 3, .child = tabStrip()})};
    // The tabs' names come first: the Feedback label (its icon stays, with its tip) and the code
    // size control (also reached by the keys and the View menu) show only where the tabs, the files'
    // and the tag documents', keep their whole names beside them.
    double whole = 0;
    // Measures the same tabs with the same function as the strip, so both agree on when names fit.
    // The gap after each tab is counted in as well.
    for (const std::string& path : shownTabs(tabs_, ws_, file_))
        whole += naturalTabWidth(path, path == file_) + kTabGap;
    for (const std::shared_ptr<TagDraft>& draft : tagDrafts_)
        whole += naturalTabWidth(draft->title(), draft == activeTag_) + kTabGap;
    // The label is settled first because it needs less room. With tabs of 200 in a width of 520,
    // 520 - 126 - 92 = 302 leaves room for the label, but 520 - 218 - 168 = 134 is too little for
    // the size control. At 700 the second sum gives 314 and both appear.
    const bool feedbackLabel = width >= 300 && width - kToolbarFixed - kFeedbackLabel >= whole;
    const double fixed = kToolbarFixed + (feedbackLabel ? kFeedbackLabel : 0);
    if (width >= 520 && width - fixed - kCodeSizeWidth >= whole) row.push_back(codeSizeControl());
    // Needs an open file that accepts edits. Otherwise the button is given an empty handler.
    const bool canTidy = file_.has_value() && !editsRefused();
    row.push_back(toolkit::IconButton::make(
        {.key = toolkit::makeKey("editor-tidy"),
         .icon = talvoIcon("format_align_left", 16, Talvo::textMuted()),
         .onPressed = canTidy ? std::function<void()>([this] { formatCode(Tidy::asked); }) : std::function<void()>(),
         .tooltip = "Tidy the code (" + keys("⌘⇧F") + ")"}));
    row.push_back(toolkit::SizedBox::make({.width = 6}));
    // Looks up the callback when pressed, and both forms of the button share it. Without one the
    // press does nothing.
    auto feedback = [this] {
        if (args().openFeedback) args().openFeedback();
    };
    if (feedbackLabel) {
        row.push_back(toolkit::FilledButton::tonal({.key = toolkit::makeKey("editor-feedback"),
                                                    .onPressed = feedback,
                                                    .label = "Feedback",
                                                    .icon = talvoIcon("chat_bubble_outlined", 16, Talvo::text())}));
    } else {
        // Has the same key as the labelled form, so the button is found under one name at any
        // width. The tooltip supplies the word that the icon lacks.
        row.push_back(toolkit::IconButton::make({.key = toolkit::makeKey("editor-feedback"),
                                                 .icon = talvoIcon("chat_bubble_outlined", 16, Talvo::text()),
                                                 .onPressed = feedback,
                                                 .variant = toolkit::IconButtonVariant::tonal,
                                                 .tooltip = "Feedback"}));
    }
    return toolkit::Row::make({.children = std::move(row)});
}

toolkit::WidgetPtr EditorPaneState::tabStrip() {
    const std::vector<std::string> paths = shownTabs(tabs_, ws_, file_);
    // Tag documents count too: the message appears when there is neither a file tab nor a tag tab.
    if (paths.empty() && tagDrafts_.empty()) {
        return toolkit::Align::make(
            {.alignment = toolkit::Alignment::centerLeft(),
             .child = toolkit::Text::make({.text = "No file open", .style = smallBody(Talvo::textFaint())})});
    }
    // The tabs share the strip's width and "+" stays beside them: with many files open each tab
    // narrows to its name's start and an ellipsis, and only below the least width does the row scroll.
    WidgetPtr add = toolkit::IconButton::make({.key = toolkit::makeKey("editor-new-file"),
                                               .icon = talvoIcon("add", 16, Talvo::textFaint()),
                                               .onPressed = [this] { newFile(); },
                                               .tooltip = "New file"});
    // The width arrives here after "+" has taken its share, so the tabs are fitted to the space
    // that is really theirs.
    WidgetPtr tabs = toolkit::LayoutBuilder::make(
        {.builder = [this, paths](toolkit::BuildContext&, const toolkit::BoxConstraints& c) {
            // The files' tabs and then the tag documents' share the width alike.
            std::vector<double> natural;
            // Says which tabs are measured as active, files first and tag drafts after them. The
            // open file counts even while a tag document is in front, so it keeps its wider
            // minimum, although just one of the two is drawn as active.
            std::vector<bool> active;
            for (const std::string& path : paths) active.push_back(path == file_);
            for (const std::shared_ptr<TagDraft>& draft : tagDrafts_) active.push_back(draft == activeTag_);
            // One index runs over both lists: below paths.size() it names a file, from there on a
            // draft. The widths and the loops below depend on this order.
            for (std::size_t i = 0; i < active.size(); ++i)
                natural.push_back(
                    naturalTabWidth(i < paths.size() ? paths[i] : tagDrafts_[i - paths.size()]->title(), active[i]));
            // An unbounded width offers nothing to divide, so the tabs keep their natural widths.
            std::vector<double> widths = std::isfinite(c.maxWidth) ? fittedTabWidths(natural, c.maxWidth) : natural;
            // Gives the active tab back its close button after the common cap. Four tabs of 200 in
            // 320 are capped at 76, and the active one is raised to 94. The row then needs 94 + 3
            // × 76 + 16 = 338 and scrolls by 18.
            for (std::size_t i = 0; i < widths.size(); ++i)
                widths[i] = std::max(widths[i], leastTabWidth(natural[i], active[i]));
            // No value means the whole name fits. EditorTab then sizes itself by its content and
            // reserves the close button's room even when the button is hidden.
            auto narrowed = [&](std::size_t i) {
                return widths[i] < natural[i] ? std::optional<double>(widths[i]) : std::nullopt;
            };
            WidgetList row;
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const std::string& path = paths[i];
                // The handlers copy the path, because they run long after this builder and its
                // local list have gone. The key holds the path as well, so a tab keeps its hover
                // state when tabs beside it close.
                row.push_back(EditorTab::make({.key = toolkit::makeKey("tab-" + path),
                                               .label = path,
                                               .icon = "description_outlined",
                                               .active = path == file_ && !activeTag_,
                                               .onTap = [this, path] { openFile(path); },
                                               .onClose = [this, path] { closeTab(path); },
                                               .width = narrowed(i)}));
                row.push_back(toolkit::SizedBox::make({.width = kTabGap}));
            }
            // The tag documents follow the files, each titled as its draft is now.
            for (std::size_t j = 0; j < tagDrafts_.size(); ++j) {
                const std::shared_ptr<TagDraft>& draft = tagDrafts_[j];
                // Keyed by the draft's tabId, not its title, since the title can change during
                // editing and a new key would discard the tab's state. The handlers share
                // ownership of the draft, so it exists as long as a tab can call them.
                row.push_back(EditorTab::make({.key = toolkit::makeKey("tab-tag-" + draft->tabId()),
                                               .label = draft->title(),
                                               .icon = "sell_outlined",
                                               .active = draft == activeTag_,
                                               .onTap = [this, draft] { chooseTag(draft); },
                                               .onClose = [this, draft] { closeTag(draft); },
                                               .width = narrowed(paths.size() + j)}));
                row.push_back(toolkit::SizedBox::make({.width = kTabGap}));
            }
            return toolkit::SingleChildScrollView::make(
                {.scrollDirection = toolkit::Axis::horizontal,
                 .child = toolkit::Row::make(
                     {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(row)})});
        }});
    // The fixed height bounds the stretched tabs inside. "+" sits outside the scrolling row, and
    // Flexible lets that row take less than its share, so the button follows the last tab when
    // there are few and stays in view when there are many.
    return toolkit::SizedBox::make(
        {.height = 32,
         .child = toolkit::Row::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                      .children = {toolkit::Flexible::make({.child = tabs}), add}})});
}

toolkit::WidgetPtr EditorPaneState::codeSizeControl() {
    // Rounded rather than cut off: a slider value of 1.2499 reads 125%, not 124%.
    const std::string tip = "Code size " + std::to_string(static_cast<int>(std::lround(codeScale_ * 100))) + "%  ·  " +
                            keys("⌘+") + "  " + keys("⌘−") + "  " + keys("⌘0");
    // The buttons ask zoomCode for a step down or up, while the slider sets a scale directly
    // within the editor's limits.
    WidgetPtr row = toolkit::Row::make(
        {.mainAxisSize = toolkit::MainAxisSize::min,
         .children = {toolkit::IconButton::make({.key = toolkit::makeKey("code-size-down"),
                                                 .icon = talvoIcon("text_decrease", 16, Talvo::textMuted()),
                                                 .onPressed = [this] { zoomCode(-1); },
                                                 .tooltip = "Smaller code (" + keys("⌘−") + ")"}),
                      toolkit::SizedBox::make({.width = 88,
                                               .child = toolkit::Slider::make(
                                                   {.key = toolkit::makeKey("code-size"),
                                                    .value = codeScale_,
                                                    .min = EditorPane::kMinScale,
                                                    .max = EditorPane::kMaxScale,
                                                    .showValueIndicator = false,
                                                    .onChanged = [this](double value) { setCodeScale(value); }})}),
                      toolkit::IconButton::make({.key = toolkit::makeKey("code-size-up"),
                                                 .icon = talvoIcon("text_increase", 16, Talvo::textMuted()),
                                                 .onPressed = [this] { zoomCode(1); },
                                                 .tooltip = "Bigger code (" + keys("⌘+") + ")"})}});
    return toolkit::Tooltip::make({.message = tip, .waitDuration = std::chrono::milliseconds(600), .child = row});
}

toolkit::WidgetPtr EditorPaneState::codeField(double width, double height) {
    // Measured on first use and cached, because this builder runs at every edit. The caret below
    // reads the same value, so it must be set before the layers are made.
    if (!charWidth_) charWidth_ = measureChar();
    // The longest line sets the width, with four characters and 24 to spare. For 80 characters of
    // width 8 that is 84 × 8 + 24 = 696.
    double contentWidth = (longestLine() + 4) * *charWidth_ + 24;
    // Widened to the visible area when the code is narrower, so that a click to the right of short
    // lines still lands in the field. An infinite width is left out, as the content cannot be that
    // wide.
    if (std::isfinite(width) && width > contentWidth) contentWidth = width;
    // Lines do not wrap, so each line of code is one row and long ones scroll sideways. The
    // field's own cursor is off because PhoneCaret draws it, and its own history is off, so undo
    // has to come from the editor. Keys go to onCodeKey.
    WidgetPtr field = toolkit::EditableText::make(
        {.key = codeKey_,
         .controller = code_.get(),
         .focusNode = codeFocus_.get(),
         .style = codeStyle().merge({.color = Talvo::synText()}),
         .maxLines = std::nullopt,
         .softWrap = false,
         .padding = toolkit::EdgeInsets::symmetric(14, 0),
         .scrollPadding = 20,
         .readOnly = !openFileKept(),
         .showCursor = false,
         .cursorColor = Talvo::caretPlain(),
         .cursorWidth = 2,
         .selectionColor = Talvo::accent().withAlpha(0x59),
         .onKeyEvent = [this](toolkit::FocusNode& node,
                              const toolkit::KeyEvent& event) { return onCodeKey(node, event); },
         .onContextMenu = [this](toolkit::EditableTextState& state, toolkit::Offset at) { showCodeMenu(state, at); },
         .enableHistory = false,
         .debugLabel = "editor-code"});
    // The visible height is a minimum, not a limit: a short file fills the area and can be clicked
    // below its last line, and a long one grows and scrolls.
    WidgetList layers = {toolkit::ConstrainedBox::make(
        {.constraints = toolkit::BoxConstraints(contentWidth, contentWidth, std::isfinite(height) ? height : 0,
                                                std::numeric_limits<double>::infinity()),
         .child = field})};
    // Skips layers that were not built, and lets pointer events through to the field beneath.
    // Without that the topmost layer would swallow clicks and selections.
    auto over = [&layers](WidgetPtr layer) {
        if (layer) layers.push_back(toolkit::Positioned::fill(toolkit::IgnorePointer::make({.child = layer})));
    };
    // Layers are painted in the order they are added: problem marks lowest, then the glow, the
    // extra cursors and the caret on top. The field has to be the first entry, as it gives the
    // stack its size.
    over(problemMarksLayer());
    // The field's key and the text style let the glow find where a character is drawn. The colour
    // callback holds the controller by plain pointer and converts the offset to unsigned, so it
    // must not be given a negative one.
    over(
        EditGlowLayer::make({.glow = &glow_,
                             .fieldKey = codeKey_,
                             .textStyle = codeStyle(),
                             .colorAt = [code = code_.get()](int offset) { return code->colorAt(std::size_t(offset)); },
                             .scroll = scroll_}));
    over(multiCursorLayer());
    over(PhoneCaret::make(
        {.key = toolkit::makeKey("editor-caret"),
         .colorAt = [code = code_.get()](int offset) { return code->colorAt(std::size_t(offset)); },
         .characterAt = [code = code_.get()](int offset) { return code->characterAt(std::size_t(offset)); },
         .fieldKey = codeKey_,
         .controller = code_.get(),
         .focusNode = codeFocus_.get(),
         .textStyle = codeStyle(),
         .charWidth = *charWidth_,
         .scroll = scroll_}));
    WidgetPtr stack = toolkit::Stack::make({.key = toolkit::makeKey("editor-code"), .children = std::move(layers)});
    // The vertical scroll view sits inside the horizontal one. The sized box around it gives it
    // the visible height, without which it would grow to the full code and have nothing to scroll.
    WidgetPtr vertical = toolkit::SingleChildScrollView::make({.controller = codeVScroll_, .child = stack});
    // A key repaints the code column alone; the columns beside it composite from their images.
    return toolkit::RepaintBoundary::make(
        {.child = toolkit::Scrollbar::make(
             {.color = Talvo::hairlineStrong(),
              .child = toolkit::SingleChildScrollView::make(
                  {.key = columnKey_,
                   .scrollDirection = toolkit::Axis::horizontal,
                   .controller = codeHScroll_,
                   .child = toolkit::SizedBox::make(
                       {.width = contentWidth,
                        .height = std::isfinite(height) ? std::optional<double>(height) : std::nullopt,
                        .child = vertical})})})});
}

void EditorPaneState::showCodeMenu(toolkit::EditableTextState& state, toolkit::Offset globalPosition) {
    std::vector<toolkit::MenuItem> extra;
    // The entry is left out, not greyed, when no tag can be made. The menu then holds just its
    // standard entries.
    if (canMakeTag()) {
        std::weak_ptr<bool> alive = alive_;
        extra.push_back({.label = "Make a Tag…",
                         .value = "make-tag",
                         .onSelected =
                             [this, alive] {
                                 // The menu may still be open when the pane closes, hence the
                                 // test. makeTag checks the selection again, since that too can
                                 // change before the entry is chosen.
                                 if (!alive.expired()) makeTag();
                             },
                         .key = toolkit::makeKey("editor-make-tag")});
    }
    toolkit::showTextContextMenu(state, globalPosition, std::move(extra));
}

bool EditorPaneState::canMakeTag() const {
    // Without the components there is no tag to make, whatever is selected.
    if (!components_) return false;
    const toolkit::TextSelection& selection = code_->selection();
    // Needs an open RYX file and a selection with some length. A plain caret position is valid but
    // collapsed, and does not qualify.
    return file_ && isRyxPath(file_) && selection.isValid() && !selection.isCollapsed();
}

void EditorPaneState::makeTag() {
    if (!canMakeTag()) return;
    // The selected code becomes the starting draft, and openTag shows it as a tag document. The
    // file's own text is not changed here.
    openTag(std::nullopt, talvo_core::tagFromSnippet(code_->value().selectedText()));
}

toolkit::WidgetPtr EditorPaneState::conflictBar() {
    // Call this only while a conflict is open. The result is dereferenced below without a test,
    // and codeArea makes that check before adding the bar.
    const EditorConflict* conflict = openConflict();
    const toolkit::Color warn = Talvo::warn();
    auto answer = [](const char* key, const char* label, std::function<void()> act) {
        return toolkit::TextButton::make({.key = toolkit::makeKey(key), .onPressed = std::move(act), .label = label});
    };
    return toolkit::Container::make(
        {.key = toolkit::makeKey("outside-conflict"),
         .padding = toolkit::EdgeInsets::symmetric(4, 10),
         .decoration = toolkit::BoxDecoration{.color = warn.withOpacity(0.12),
                                              .border = toolkit::Border::all(warn.withOpacity(0.5)),
                                              .borderRadius = toolkit::BorderRadius::circular(8)},
         .margin = toolkit::EdgeInsets::only(0, 0, 0, 8),
         .child = toolkit::Row::make(
             {.children = {talvoIcon("call_split", 16, warn), toolkit::SizedBox::make({.width = 8}),
                           toolkit::Expanded::make(
                               {.child = toolkit::Text::make(
                                    {.text = conflict->path + " changed outside Corvane while you were editing it.",
                                     .style = smallBody(Talvo::text())})}),
                           answer("conflict-mine", "Keep mine", [this] { resolveConflict(true); }),
                           answer("conflict-theirs", "Use theirs", [this] { resolveConflict(false); }),
                           answer("conflict-both", "Show both", [this] { showBoth(); })}})});
}

toolkit::WidgetPtr EditorPaneState::coachMark() {
    const toolkit::Color primary = Talvo::accentSoft();
    // The root span has no text of its own. It carries the colour, size and line height for the
    // pieces inside it, and the quoted words override just weight and font.
    toolkit::TextSpan text(
        "", {.color = Talvo::text(), .fontSize = 12, .height = 1.35},
        {toolkit::TextSpan("This is your first app, drawn from the RYX on the left. Change "),
         toolkit::TextSpan("“Good morning”", {.fontWeight = toolkit::FontWeight::w700, .fontFamily = kCodeFontFamily}),
         toolkit::TextSpan(" and watch the phone — then press Run to put it on yours.")});
    return toolkit::Container::make(
        {.key = toolkit::makeKey("editor-coach"),
         .padding = toolkit::EdgeInsets::symmetric(8, 10),
         .decoration = toolkit::BoxDecoration{.color = primary.withOpacity(0.12),
                                              .border = toolkit::Border::all(primary.withOpacity(0.5)),
                                              .borderRadius = toolkit::BorderRadius::circular(8)},
         .margin = toolkit::EdgeInsets::only(0, 0, 0, 8),
         .child = toolkit::Row::make(
             {.children = {talvoIcon("auto_awesome", 16, primary), toolkit::SizedBox::make({.width = 10}),
                           toolkit::Expanded::make({.child = toolkit::Text::make({.span = text})}),
                           toolkit::IconButton::make({.key = toolkit::makeKey("editor-coach-close"),
                                                      .icon = talvoIcon("close", 15, Talvo::textMuted()),
                                                      .onPressed = [this] { dismissCoach(); },
                                                      .tooltip = "Got it"})}})});
}

// Takes the place of the code field when notText_ is set and shows that sentence as the
// explanation. The fallback to an empty string keeps the view valid without one.
toolkit::WidgetPtr EditorPaneState::notTextView() {
    return toolkit::Center::make(
        {.key = toolkit::makeKey("editor-not-text"),
         .child = toolkit::Padding::make(
             {.padding = toolkit::EdgeInsets::symmetric(0, 24),
              .child = toolkit::Column::make(
                  {.mainAxisSize = toolkit::MainAxisSize::min,
                   .children = {talvoIcon("block", 40, Talvo::textFaint()), toolkit::SizedBox::make({.height = 10}),
                                toolkit::Text::make({.key = toolkit::makeKey("editor-not-text-sentence"),
                                                     .text = notText_.value_or(""),
                                                     .style = smallBody(Talvo::textMuted()),
                                                     .textAlign = toolkit::TextAlign::center})}})})});
}

// Reached when neither a replay nor a tag document is showing and file_ is empty. The toolbar
// stays above it, so the tabs remain within reach.
toolkit::WidgetPtr EditorPaneState::noFileOpen() {
    return toolkit::Center::make(
        {.key = toolkit::makeKey("editor-no-file"),
         .child = toolkit::Column::make(
             {.mainAxisSize = toolkit::MainAxisSize::min,
              .children = {talvoIcon("description_outlined", 48, Talvo::textFaint()),
                           toolkit::SizedBox::make({.height = 10}),
                           toolkit::Text::make({.text = "No file open",
                                                .style = {.color = Talvo::textFaint(),
                                                          .fontSize = 14,
                                                          .fontWeight = toolkit::FontWeight::w600}}),
                           toolkit::SizedBox::make({.height = 4}),
                           toolkit::Text::make({.text = "Choose one from Files, or describe a change below.",
                                                .style = smallBody(Talvo::textFaint())})}})});
}

} // namespace corvane
