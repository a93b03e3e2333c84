/*
 * Shows two legal texts side by side and enables agreement only after both have been scrolled to
 * their end. Scrolling, key jumps, layout changes and the first frame all lead to one check, which
 * adds a panel's id to a set; that set drives the tick marks, the hint and the button. Agreeing
 * passes through the optional agreement service and then tells the owner. The same service, asked
 * once at the start, decides whether web links appear. A small line-based formatter turns the
 * texts into widgets. Asynchronous work tests a weak life token before it returns to the state.
 */
#include "corvane/ui/first_run/terms_screen.h"

#include "base/ascii.h"
#include "corvane/ui/kit/chrome_services.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/scrolling/notification.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/scroll_notification.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <set>

namespace corvane {

namespace {

// Each source line becomes a widget of its own, so a paragraph has to stay on one line here; a
// break inside it would split it in two. Only the markers that lineOf() and plain() know have an
// effect. The summary in build() cites sections 1, 3 and 4 by number, so renumbering them means
// changing it too.
constexpr const char* kTerms = R"MD(# Terms of Service

Version 1.0

These terms cover your use of Corvane, the desktop program, and of talvo, the web service it talks to.

## 1. Your apps are yours

What you write with Corvane belongs to you. We claim no rights in your markup, your pictures or your data.

## 2. Using the service

- Keep your account details to yourself.
- Do not use the service to harm others or to break the law.
- Do not try to reach parts of the service that are not meant for you.

## 3. What we keep

When you agree to these terms we note the versions you agreed to, the time, and an identifier of this computer. Nothing of your apps is sent unless you publish it.

## 4. Changes

We may change these terms. When we do, Corvane asks again before you go on.

## 5. No warranty

The service is offered as it is. We do our best to keep it running, but we cannot promise it never fails.

> Questions? Write to us from the Help menu.
)MD";

// The summary in build() cites section 1. The version line is plain text to the code: the draft
// badge takes its version from LegalVersions, not from here.
constexpr const char* kEula = R"MD(# End User License Agreement

Version 1.0

This agreement is between you and the makers of Corvane about the copy of the program on this computer.

## 1. Licence

You may install and use Corvane on the computers you use, for any project, commercial or not.

## 2. Open source parts

Corvane is built with open source libraries. Their licences are listed in the program's About page and apply to those parts.

## 3. Restrictions

- Do not remove the notices that name the program's authors.
- Do not pass the program off as your own.

## 4. Updates

Corvane may offer updates. You choose whether to install them.

## 5. Liability

To the extent the law allows, the makers are not liable for losses that come from using the program.

> Keep a backup of your work: the program saves as you type, but disks fail.
)MD";

/// Every "**" and every backquote removed.
std::string plain(std::string text) {
    // A single asterisk stays, and pairs are taken from the left: "a **b** * c" becomes "a b * c",
    // and "***" leaves one "*". Markers are dropped without being matched, so an unclosed "**"
    // disappears as well.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '`') continue;
        if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '*') {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

toolkit::TextStyle baseStyle() { return {.color = Talvo::text(), .fontSize = 14, .height = 1.45}; }

// The first matching test decides, and whatever matches none is an ordinary paragraph. Headings
// and quotes must start in the first column; only list items may be indented. The line is copied
// into the widget's text, so the view need not outlive the call.
toolkit::WidgetPtr lineOf(std::string_view line) {
    if (line.empty()) return toolkit::SizedBox::make({.height = 8});
    if (line.starts_with('#')) {
        // The first blank ends the marker and its position gives the level: "# Terms" has it at 1
        // and is large, "## 1. Licence" has it at 2 and gets size 14. With no blank at all the
        // whole line is shown, "#" included, in the large size.
        std::size_t blank = line.find(' ');
        std::string text = plain(std::string(blank == std::string_view::npos ? line : line.substr(blank + 1)));
        bool large = blank == std::string_view::npos || blank <= 1;
        return toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::only(0, 6, 0, 4),
             .child = toolkit::Text::make({.text = text,
                                           .style = {.color = Talvo::text(),
                                                     .fontSize = large ? 22.0 : 14.0,
                                                     .fontWeight = toolkit::FontWeight::w500}})});
    }
    if (line.starts_with('>')) {
        std::string_view rest = line.substr(1);
        // Removes one space only, so further indentation inside a quote is kept.
        if (!rest.empty() && base::isAsciiSpace(rest.front())) rest.remove_prefix(1);
        toolkit::TextStyle style = baseStyle();
        style.color = Talvo::warn();
        return toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::symmetric(4, 0),
             .child = toolkit::Container::make(
                 {.padding = toolkit::EdgeInsets::all(8),
                  .color = Talvo::warn().withOpacity(0.1),
                  .child = toolkit::Text::make({.text = plain(std::string(rest)), .style = style})})});
    }
    std::size_t lead = line.find_first_not_of(" \t");
    // The length test guards the look at the next character. The space after the marker is
    // required, so a paragraph that opens with "**bold**" is not taken for a list item.
    if (lead != std::string_view::npos && lead + 1 < line.size() && (line[lead] == '-' || line[lead] == '*') &&
        line[lead + 1] == ' ') {
        // The indentation in the source becomes padding: "- a" gets 12, and "  - a", with two
        // leading blanks, gets 12 + 4 * 2 = 20. A tab counts as one character.
        return toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::only(12.0 + 4.0 * static_cast<double>(lead)),
             .child = toolkit::Text::make(
                 {.text = "•  " + plain(std::string(line.substr(lead + 2))), .style = baseStyle()})});
    }
    return toolkit::Text::make({.text = plain(std::string(line)), .style = baseStyle()});
}

// One text with its scrolling and focus. The focus node sits behind a pointer, so its address
// survives a move of the panel inside the vector. The listeners are declared last and therefore
// destroyed first, before the controller and the node they listen to.
struct LegalPanel {
    std::string id;
    std::string title;
    std::string text;
    std::shared_ptr<toolkit::ScrollController> scroll = toolkit::ScrollController::make();
    std::unique_ptr<toolkit::FocusNode> focus = std::make_unique<toolkit::FocusNode>();
    base::ListenerHandle listener;
    base::ListenerHandle focusListener;
};

/// End, Control+Down and Meta+Down jump to the end of the text; Home to its top.
toolkit::KeyEventResult jumpKeys(LegalPanel& panel, const toolkit::KeyEvent& event) {
    // Releases are ignored so that one press does not jump twice. Without an attached scroll view
    // there is no position to ask for, so this test has to come before position().
    if (event.isUp() || !panel.scroll->hasClients()) return toolkit::KeyEventResult::ignored;
    const toolkit::LogicalKeyboardKey key = event.logicalKey;
    toolkit::ScrollPosition& position = panel.scroll->position();
    // A plain Down arrow is left unhandled; only with Control or Meta does it act like End.
    if (key == toolkit::LogicalKeyboardKey::end ||
        (key == toolkit::LogicalKeyboardKey::arrowDown && (event.control() || event.meta()))) {
        // Moving to the end sets off the controller's listener, and so check(): a jump counts as
        // reading just as scrolling does.
        position.jumpTo(position.maxScrollExtent());
        return toolkit::KeyEventResult::handled;
    }
    if (key == toolkit::LogicalKeyboardKey::home) {
        // Going back to the top does not undo a panel already marked as read, because ids are only
        // added to read_.
        position.jumpTo(0);
        return toolkit::KeyEventResult::handled;
    }
    return toolkit::KeyEventResult::ignored;
}

// The panels are created once and keep their place until the state goes, which lets callbacks hold
// plain pointers to them. The read marks live in this state only, so a newly created screen starts
// with none.
class TermsState final : public toolkit::State<TermsScreen> {
public:
    void initState() override {
        // The id does several jobs: it is the entry in read_, the ending of the widget keys and
        // the last part of the web address, so changing it changes all three.
        panels_.push_back({"terms", "Terms of Service", TermsScreen::termsText()});
        panels_.push_back({"eula", "End User License Agreement", TermsScreen::eulaText()});
        for (auto& panel : panels_) {
            // Taken only after both panels are in the vector, since a later push_back could move
            // them and leave this pointer dangling.
            LegalPanel* p = &panel;
            panel.listener = base::ListenerHandle(*panel.scroll, [this, p] { check(*p); });
            // The frame's colour depends on the focus, so a change of focus has to rebuild the
            // screen.
            panel.focusListener = base::ListenerHandle(*panel.focus, [this] { setState(); });
        }
        if (widget().args.agreement) base::spawn(askPublished(alive_), "terms versions");
        if (toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance()) {
            std::weak_ptr<bool> shown = alive_;
            // A text that fits its panel may never cause a scroll event. Looking once after the
            // first frame, when the layout is known, lets such a panel be judged too.
            scheduler->addPostFrameCallback([this, shown] {
                if (shown.expired()) return;
                for (auto& panel : panels_) check(panel);
            });
        }
    }
    void dispose() override {
        // Expires the weak tokens first, so a pending answer or frame callback finds the page
        // gone. The listeners are then released while their controllers and nodes still exist.
        alive_.reset();
        for (auto& panel : panels_) {
            panel.listener.reset();
            panel.focusListener.reset();
        }
    }
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

private:
    void check(LegalPanel& panel) {
        // A panel already read returns early, so further scrolling in it causes no rebuilds from
        // here.
        if (read_.contains(panel.id) || !panel.scroll->hasClients()) return;
        const toolkit::ScrollPosition& position = panel.scroll->position();
        // Before the first layout the extent is not known, and comparing against it would say
        // nothing about the reader.
        if (!position.hasContentDimensions()) return;
        if (TermsScreen::readAt(position.pixels(), position.maxScrollExtent())) {
            setState([&] { read_.insert(panel.id); });
        }
    }
    // The set holds no duplicates and only the ids of the two panels enter it, so a size of 2
    // means both. A third panel would need this number and the row in build() changed.
    bool bothRead() const { return read_.size() == 2; }

    /// The web links appear once the service says the current texts are published.
    base::Task<void> askPublished(std::weak_ptr<bool> shown) {
        std::optional<PublishedTerms> published;
        try {
            published = co_await widget().args.agreement->current();
        } catch (const std::exception&) {
            // Without an answer the screen works as it is, without links.
        }
        // The token is tested after the wait and before setState(), as the answer can come when
        // the screen has already closed.
        if (published && published->isPublic && !shown.expired()) setState([&] { public_ = true; });
    }
    std::string serviceHost() const {
        std::string host = widget().args.agreement ? widget().args.agreement->serviceBase() : std::string();
        if (auto scheme = host.find("://"); scheme != std::string::npos) host = host.substr(scheme + 3);
        return host.substr(0, host.find_first_of("/?#"));
    }

    base::Task<void> agree(std::weak_ptr<bool> shown) {
        // Set before the wait so that the rebuilt button has no action while accept() is running.
        setState([&] { agreeing_ = true; });
        TermsAgreement* agreement = widget().args.agreement;
        // Without an agreement service nothing is recorded here and onAgreed follows directly.
        if (agreement) co_await agreement->accept(widget().args.installId);
        // accept() may outlast the screen. The token is tested first, because widget() must not be
        // used once the state has gone.
        if (!shown.expired() && widget().args.onAgreed) widget().args.onAgreed();
    }

    toolkit::WidgetPtr panel(LegalPanel& panel);

    std::vector<LegalPanel> panels_;
    std::set<std::string> read_;
    bool public_ = false;
    bool agreeing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

toolkit::WidgetPtr TermsState::panel(LegalPanel& panel) {
    toolkit::WidgetList title = {toolkit::Expanded::make(
        {.child = toolkit::Text::make(
             {.text = panel.title,
              .style = {.color = Talvo::text(), .fontSize = 14, .fontWeight = toolkit::FontWeight::w500},
              .maxLines = 1})})};
    // The tick's key exists only for a panel that has been read, so its presence alone shows the
    // state.
    if (read_.contains(panel.id)) {
        title.push_back(toolkit::Text::make({.key = toolkit::makeKey("terms-read-" + panel.id),
                                             .text = "✓",
                                             .style = {.color = Talvo::ok(), .fontSize = 15}}));
    }
    if (public_) {
        // No null test is needed: public_ is raised only by askPublished(), which initState()
        // starts only when there is an agreement. The address is built now and copied into the
        // callback, so a click does not depend on this state.
        const std::string address = widget().args.agreement->serviceBase() + "/" + panel.id;
        title.push_back(toolkit::TextButton::make(
            {.key = toolkit::makeKey("terms-link-" + panel.id),
             .onPressed = [address] { ChromeServices::openUrl()(address, UrlSource::program); },
             .style = {.textStyle = toolkit::TextStyle{.fontSize = 12}},
             .label = "On " + serviceHost()}));
    }
    toolkit::BoxDecoration frame;
    frame.color = Talvo::surface();
    frame.borderRadius = toolkit::BorderRadius::circular(8);
    frame.border = toolkit::Border::all(panel.focus->hasFocus() ? Talvo::accent() : Talvo::hairline());
    // The callbacks below outlive this call. They hold the panel's address, which stays valid
    // because panels_ does not change after initState().
    LegalPanel* p = &panel;
    return toolkit::Column::make(
        {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
         .children =
             {toolkit::Row::make({.children = std::move(title)}), toolkit::SizedBox::make({.height = 8}),
              toolkit::Expanded::make(
                  {.child = toolkit::Focus::make(
                       {.focusNode = panel.focus.get(),
                        .onKeyEvent = [p](toolkit::FocusNode&, const toolkit::KeyEvent& e) { return jumpKeys(*p, e); },
                        .child =
                            toolkit::GestureDetector::make(
                                {.onTap = [p] { p->focus->requestFocus(); },
                                 .child = toolkit::Container::make(
                                     {.decoration = frame,
                                      // A window that grows until the text fits changes no scroll offset:
                                      // its new extent is checked after the frame that laid it out.
                                      .child = toolkit::NotificationListener<toolkit::ScrollMetricsNotification>::make(
                                          {.onNotification =
                                               [this, p](const toolkit::ScrollMetricsNotification&) {
                                                   // Goes through the same check as scrolling, so a
                                                   // panel that is already marked costs only a lookup.
                                                   check(*p);
                                                   return true;
                                               },
                                           .child = toolkit::SingleChildScrollView::make(
                                               {.key = toolkit::makeKey("terms-text-" + panel.id),
                                                .controller = panel.scroll,
                                                .padding = toolkit::EdgeInsets::all(14),
                                                .child = markdownLite(panel.text)})})})})})})}});
}

toolkit::WidgetPtr TermsState::build(toolkit::BuildContext&) {
    const std::string host = serviceHost();
    std::string hint = bothRead() ? "You have read both. Agreeing is kept on this computer and sent to " + host + "."
                                  : "Read both to the end to agree (scroll, or press End in each).";
    toolkit::WidgetList summary;
    // These points restate the texts above and name their sections; they have to be kept in step
    // by hand.
    for (const char* point :
         {"Your apps and their data stay yours (Terms, section 1).",
          "Agreeing notes the versions, the time and this computer's identifier (Terms, section 3).",
          "You are asked again whenever the terms change (Terms, section 4).",
          "You may use Corvane for any project, commercial or not (EULA, section 1)."}) {
        summary.push_back(toolkit::Text::make(
            {.text = std::string("•  ") + point, .style = {.color = Talvo::text(), .fontSize = 14}}));
    }
    std::weak_ptr<bool> shown = alive_;
    // The button gets an action only when both texts are read and no agreement is under way;
    // otherwise the function is empty.
    auto onAgree = bothRead() && !agreeing_ ? std::function<void()>([this, shown] {
        // Tested again on the press, since a second press can arrive before the rebuild that takes
        // the action away.
        if (!agreeing_) base::spawn(agree(shown), "terms agree");
    })
                                            : std::function<void()>();
    // The fallback looks the quit service up when the button is pressed, not while the screen is
    // being built.
    std::function<void()> quit = widget().args.onQuit ? widget().args.onQuit : [] { ChromeServices::quit()(); };
    toolkit::WidgetList heading = {
        toolkit::Text::make({.text = "Before you start", .style = {.color = Talvo::text(), .fontSize = 24}})};
    const LegalVersions versions = LegalVersions::current();
    if (versions.draft()) {
        std::string terms = versions.terms;
        // The marker is 6 characters long: "draft-2" is shown as "DRAFT 2". A version without it
        // is shown unchanged. Only the version of the terms appears in the badge.
        if (auto at = terms.find("draft-"); at != std::string::npos) terms.erase(at, 6);
        toolkit::BoxDecoration badge;
        badge.color = Talvo::warn().withOpacity(0.15);
        badge.border = toolkit::Border::all(Talvo::warn().withOpacity(0.6));
        heading.push_back(toolkit::SizedBox::make({.width = 12}));
        heading.push_back(toolkit::Container::make(
            {.key = toolkit::makeKey("terms-draft"),
             .padding = toolkit::EdgeInsets::symmetric(2, 8),
             .decoration = badge,
             .child = toolkit::Text::make(
                 {.text = "DRAFT " + terms + " · for testing, not the final texts",
                  .style = {.color = Talvo::warn(), .fontSize = 12, .fontWeight = toolkit::FontWeight::w600}})}));
    }
    toolkit::WidgetList body = {
        toolkit::Row::make({.children = std::move(heading)}),
        toolkit::SizedBox::make({.height = 8}),
        toolkit::Text::make({.text = "Corvane and talvo ask once for your agreement to the Terms of Service and the "
                                     "EULA. In short:",
                             .style = {.color = Talvo::textMuted(), .fontSize = 14}}),
        toolkit::SizedBox::make({.height = 6}),
        toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::start, .children = summary}),
        toolkit::SizedBox::make({.height = 16}),
        toolkit::Expanded::make(
            {.child = toolkit::Row::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                          .children = {toolkit::Expanded::make({.child = panel(panels_[0])}),
                                                       toolkit::SizedBox::make({.width = 16}),
                                                       toolkit::Expanded::make({.child = panel(panels_[1])})}})}),
        toolkit::SizedBox::make({.height = 16}),
        toolkit::Row::make(
            {.children = {toolkit::Expanded::make(
                              {.child = toolkit::Text::make({.key = toolkit::makeKey("terms-hint"),
                                                             .text = hint,
                                                             .style = {.color = Talvo::textMuted(), .fontSize = 12}})}),
                          toolkit::TextButton::make(
                              {.key = toolkit::makeKey("terms-quit"), .onPressed = quit, .label = "Quit"}),
                          toolkit::SizedBox::make({.width = 8}),
                          toolkit::FilledButton::make(
                              {.key = toolkit::makeKey("terms-agree"), .onPressed = onAgree, .label = "I agree"})}}),
    };
    // The content is at most 1100 wide and centred. With 24 of padding on each side, a window of
    // 1000 leaves 952, and from 1148 on the width stays at 1100. Each text then gets (1100 - 16) /
    // 2 = 542.
    return ScreenMark::mark(
        Screen::terms,
        toolkit::Container::make(
            {.key = toolkit::makeKey("terms-screen"),
             .padding = toolkit::EdgeInsets::all(24),
             .color = Talvo::bg(),
             .child = toolkit::Center::make(
                 {.child = toolkit::ConstrainedBox::make(
                      {.constraints = toolkit::BoxConstraints(0, 1100, 0, std::numeric_limits<double>::infinity()),
                       .child = toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                       .children = std::move(body)})})})}));
}

} // namespace

TermsScreen::~TermsScreen() = default;

std::unique_ptr<toolkit::State<>> TermsScreen::createState() const { return std::make_unique<TermsState>(); }

const char* TermsScreen::termsText() { return kTerms; }
const char* TermsScreen::eulaText() { return kEula; }

// Trailing white space is cut before lineOf() sees a line, so a carriage return does not show and
// a line of blanks becomes the same gap of 8 as an empty one. Leading blanks are kept, because
// they set the indentation of list items. The pieces are views into the caller's text, which stays
// alive for the whole loop.
toolkit::WidgetPtr markdownLite(const std::string& text) {
    toolkit::WidgetList lines;
    for (std::string_view line : base::splitAt(text, '\n')) {
        while (!line.empty() && base::isAsciiSpace(line.back())) line.remove_suffix(1);
        lines.push_back(lineOf(line));
    }
    return toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::start, .children = lines});
}

} // namespace corvane
