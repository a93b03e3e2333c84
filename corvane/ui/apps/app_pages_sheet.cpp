/*
 * Builds the dialog in which a user checks, corrects and publishes an app's privacy policy and
 * support pages. The given draft is unpacked once into text controllers, rows and flags, which
 * from then on are the sheet's state. Each edit triggers a rebuild, and the rebuild packs that
 * state into a new draft to get its problems. Publishing hands the same kind of draft to the
 * caller's asynchronous operation, whose answer comes back either as links at the top or as an
 * error at the bottom. The caller supplies the operation and any earlier answer when it opens the
 * dialog.
 */
#include "corvane/ui/apps/app_pages_sheet.h"

#include "base/ascii.h"
#include "corvane/ui/kit/chrome_services.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/checkbox.h"
#include "toolkit/controls/switch.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>
#include <memory>

namespace corvane {

using toolkit::EdgeInsets;
using toolkit::TextStyle;
using toolkit::WidgetPtr;

namespace {

using Controller = std::unique_ptr<toolkit::TextEditingController>;

// The text is set before anyone listens to the controller, so filling the fields from the draft
// causes no rebuild.
Controller controllerWith(std::string text) {
    auto controller = std::make_unique<toolkit::TextEditingController>();
    controller->setText(std::move(text));
    return controller;
}

// Turns a list into the text of one field, and AppPagesSheet::list() turns it back: {"login",
// "support"} is shown as "login, support". An empty list gives an empty field, which reads back as
// an empty list.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// Returns an owned copy, so the result doesn't depend on how long the given text lives.
std::string trimmed(std::string_view text) { return std::string(base::trimAscii(text)); }

// One row of collected information while it is being edited. The lists are kept as plain
// comma-separated text and are only split when draft() reads them. The controllers sit behind
// unique_ptr, so their addresses stay the same when data_ grows or an erase shifts the rows; the
// fields and watch() refer to them by address.
struct DataRow {
    // Identifies the row for as long as it exists, unlike its index, which drops when an earlier
    // row is removed. The row's widget key is made from it.
    int serial = 0;
    Controller label, purposes, sharedWith;
    bool optional = false;
};

// One device feature and its note. It has no serial because the sheet offers no way to add or
// remove these rows, so the index is stable.
struct DeviceRow {
    Controller label, note;
};

// Small muted explanatory text. The key is optional, and without one the widget gets a null key.
WidgetPtr secondary(std::string text, toolkit::KeyPtr key = nullptr) {
    return toolkit::Text::make(
        {.key = std::move(key), .text = std::move(text), .style = {.color = Talvo::textMuted(), .fontSize = 12}});
}

// Holds everything the user can change between opening and closing the sheet. The draft in the
// widget's args is never written to: it remains the source for what has no field here, and for the
// server host when its switch is turned back on.
class AppPagesSheetState final : public toolkit::State<AppPagesSheet> {
public:
    void initState() override {
        // Reads the draft once. From here on the controllers and flags hold the current values,
        // and draft() puts them together again.
        const AppPageDraft& d = widget().args.draft;
        name_ = controllerWith(d.developerName);
        email_ = controllerWith(d.contactEmail);
        support_ = controllerWith(d.supportUrl.value_or(""));
        security_ = controllerWith(d.security);
        retention_ = controllerWith(d.retention);
        // addData() also watches the controllers it makes, so the data rows need no part in the
        // loops below.
        for (const PageData& item : d.data) addData(item);
        for (const PageDevice& feature : d.onDevice)
            device_.push_back({controllerWith(feature.label), controllerWith(feature.note)});
        // The switch starts on exactly when the draft names a server. With no server in the draft
        // it stays false and build() leaves the switch out.
        server_ = d.serverHost.has_value();
        published_ = widget().args.published;
        for (auto* controller : {name_.get(), email_.get(), support_.get(), security_.get(), retention_.get()})
            watch(*controller);
        for (DeviceRow& row : device_) {
            watch(*row.label);
            watch(*row.note);
        }
    }
    // Clearing the handles ends the rebuilds on edits. Dropping alive_, the only owning pointer to
    // that flag, makes the weak pointer held by a running publish expire, so its coroutine returns
    // without touching this state.
    void dispose() override {
        watching_.clear();
        alive_.reset();
    }

    WidgetPtr build(toolkit::BuildContext& context) override;

    /// The draft the fields describe.
    AppPageDraft draft() const {
        // Starts from a copy of the given draft, so values without a field, such as the app's
        // name, are carried over unchanged. Whatever the sheet edits is then replaced.
        AppPageDraft d = widget().args.draft;
        d.developerName = name_->text();
        d.contactEmail = email_->text();
        // A support field holding only spaces counts as not given: the draft then has no support
        // URL at all rather than an empty one.
        const std::string support = trimmed(support_->text());
        d.supportUrl = support.empty() ? std::nullopt : std::optional(support);
        // The host itself can't be edited. Switching off leaves it out of the draft, and switching
        // on again takes it back from the args.
        d.serverHost = server_ ? widget().args.draft.serverHost : std::nullopt;
        d.security = security_->text();
        d.retention = retention_->text();
        d.data.clear();
        // Data rows go in even when their label is blank, so problems() is given a half-filled row
        // as well. This differs from the device rows below.
        for (const DataRow& row : data_)
            d.data.push_back({trimmed(row.label->text()), AppPagesSheet::list(row.purposes->text()),
                              AppPagesSheet::list(row.sharedWith->text()), row.optional});
        d.onDevice.clear();
        // A device row with a blank label is left out of the draft, and its note with it. The row
        // stays on the sheet, so typing a label brings both back.
        for (const DeviceRow& row : device_) {
            const std::string label = trimmed(row.label->text());
            if (!label.empty()) d.onDevice.push_back({label, trimmed(row.note->text())});
        }
        return d;
    }

private:
    // Appends a row and watches its three controllers. Used for the draft's rows at the start and,
    // with an empty item, for the Add button, which calls it inside setState() so that the new row
    // is shown.
    void addData(const PageData& item) {
        // nextSerial_ only goes up, so a serial is not used again after a removal. With rows 0, 1
        // and 2, removing 1 and adding one gives 0, 2 and 3.
        data_.push_back({nextSerial_++, controllerWith(item.label), controllerWith(joined(item.purposes)),
                         controllerWith(joined(item.sharedWith)), item.optional});
        watch(*data_.back().label);
        watch(*data_.back().purposes);
        watch(*data_.back().sharedWith);
    }
    // Every edit rebuilds the sheet, so the problem line and the publish button follow the typing.
    void watch(toolkit::TextEditingController& controller) {
        // The callback needs no argument or change of its own: the controller already holds the
        // new text, and build() reads it from there. The handle is kept in watching_ until
        // dispose().
        watching_.emplace_back(controller, [this] { setState(); });
    }

    // Makes a field on a controller the state owns; the widget gets only the raw pointer. An empty
    // key means no key, and multiLine lets the field have up to five lines instead of one.
    WidgetPtr field(const std::string& label, toolkit::TextEditingController* controller, std::string key = {},
                    bool multiLine = false) {
        toolkit::InputDecoration decoration = Talvo::fieldDecoration(label);
        return toolkit::TextFormField::make({
            .key = key.empty() ? nullptr : toolkit::makeKey(key),
            .controller = controller,
            .decoration = decoration,
            .maxLines = multiLine ? 5 : 1,
            .style = TextStyle{.color = Talvo::text(), .fontSize = 13},
        });
    }

    WidgetPtr links() const;
    void publish();

    Controller name_, email_, support_, security_, retention_;
    std::vector<DataRow> data_;
    std::vector<DeviceRow> device_;
    int nextSerial_ = 0;
    bool server_ = false;
    // The latest successful answer, or the one the sheet was opened with. A failed publish leaves
    // it alone, so links already shown stay.
    std::optional<AppPageAnswer> published_;
    // Starts unticked on each opening. It is changed by the checkbox and cleared after a
    // successful publish.
    bool confirmed_ = false;
    // True from the press of the button until the answer arrives. It keeps a second publish from
    // starting in the meantime.
    bool publishing_ = false;
    std::optional<std::string> error_;
    // A flag whose lifetime matters, not its value: code that resumes later holds it weakly and
    // checks whether it has expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<base::ListenerHandle> watching_;
};

// One published address with its Copy and Open buttons. The fixed width of the label column lines
// the addresses up under each other. Both handlers capture the address by value, because the
// reference parameter is gone by the time a button is pressed.
WidgetPtr linkLine(const std::string& label, const std::string& address) {
    toolkit::ButtonStyle compact;
    compact.tapTargetSize = toolkit::Size{30, 30};
    return toolkit::Padding::make(
        {
            .padding = EdgeInsets::symmetric(3, 0),
            .child =
                toolkit::Row::make(
                    {.children =
                         {
                             toolkit::SizedBox::make(
                                 {.width = 130,
                                  .child = toolkit::Text::make(
                                      {.text = label, .style = {.color = Talvo::textMuted(), .fontSize = 12}})}),
                             toolkit::Expanded::make(
                                 {.child = toolkit::Text::make({.text = address,
                                                                .style = {.color = Talvo::text(), .fontSize = 12.5}})}),
                             toolkit::TextButton::make(
                                 {.onPressed = [address] { toolkit::Clipboard::instance().setText(address); },
                                  .style = compact,
                                  .label = "Copy"}),
                             toolkit::TextButton::make({.onPressed =
                                                            [address] {
                                                                ChromeServices::openUrl()(address, UrlSource::data);
                                                            },
                                                        .style = compact,
                                                        .label = "Open"}),
                         }}),
        });
}

// Dereferences published_ without a check, so it may be called only when an answer is present;
// build() tests that first. A link the answer doesn't have gets no line.
WidgetPtr AppPagesSheetState::links() const {
    const AppPageAnswer& answer = *published_;
    toolkit::WidgetList lines;
    if (answer.privacyUrl) lines.push_back(linkLine("Privacy policy URL", *answer.privacyUrl));
    if (answer.supportUrl) lines.push_back(linkLine("Support URL", *answer.supportUrl));
    lines.push_back(kitGap(0, 4));
    lines.push_back(secondary(
        answer.isPublic ? "Paste these into App Store Connect (App Privacy, and the version's Support URL) and "
                          "Play Console (Store settings)."
                        : "Your links are reserved. The pages aren't open to the public yet; they will be at "
                          "these addresses.",
        toolkit::makeKey("app-pages-public")));
    return toolkit::Container::make({
        .key = toolkit::makeKey("app-pages-links"),
        .padding = EdgeInsets::all(12),
        .decoration = toolkit::BoxDecoration{.border = toolkit::Border::all(Talvo::border()),
                                             .borderRadius = toolkit::BorderRadius::circular(8)},
        .child = toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                        .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                        .children = std::move(lines)}),
    });
}

// Starts the publish and returns at once; the answer is handled in the coroutine. Without an
// operation in the args it does nothing, and the state isn't changed either.
void AppPagesSheetState::publish() {
    if (!widget().args.publish) return;
    // Set before the operation starts, so the button is already blocked while it runs, and the
    // previous attempt's error is gone.
    setState([&] {
        publishing_ = true;
        error_.reset();
    });
    std::weak_ptr<bool> shown = alive_;
    // The lambda captures nothing and takes what it needs as parameters. A coroutine's parameters
    // are copied or moved into its frame and live across co_await, whereas the closure is a
    // temporary that ends with this statement, so captures would dangle after the first
    // suspension. draft() is evaluated here, so edits made while the operation runs are not part
    // of this publish.
    base::spawn(
        [](AppPagesSheetState* self, std::weak_ptr<bool> shown, PublishPages op,
           AppPageDraft draft) -> base::Task<void> {
            AppPageAnswer answer = co_await op(std::move(draft));
            // The raw self pointer may be used only after this check, since the sheet can be
            // closed during the wait.
            if (shown.expired()) co_return; // the sheet closed: the operation has stored the draft
            self->setState([&] {
                self->publishing_ = false;
                if (answer.ok) {
                    // The answer replaces the links shown, and the tick is cleared, so the next
                    // update has to be confirmed anew.
                    self->published_ = answer;
                    self->confirmed_ = false;
                } else {
                    // The tick is left as it was, so after a failure the user can try again
                    // without confirming a second time.
                    self->error_ = answer.message;
                }
            });
        }(this, shown, widget().args.publish, draft()),
        "publish app pages");
}

// Rebuilds the whole sheet from the state. Two lists are filled: `list` for the fields, which
// scroll, and `bottom` for the messages and buttons, which stay in place below them.
WidgetPtr AppPagesSheetState::build(toolkit::BuildContext&) {
    const AppPageDraft& given = widget().args.draft;
    const toolkit::TextTheme text = Talvo::theme().data.textTheme;
    // Put together afresh on every build, so the problems match what is in the fields at this
    // moment.
    const AppPageDraft current = draft();
    const std::vector<std::string> problems = current.problems();
    toolkit::WidgetList list;
    // The links box depends on the privacy URL. An answer without one shows no box, even if it has
    // a support URL.
    if (published_ && published_->privacyUrl) {
        list.push_back(links());
        list.push_back(kitGap(0, 16));
    }
    list.push_back(SectionLabel::make({.text = "Who makes the app"}));
    list.push_back(kitGap(0, 8));
    list.push_back(toolkit::Row::make(
        {.children = {
             toolkit::Expanded::make({.child = field("Your name or your company's", name_.get(), "app-pages-name")}),
             kitGap(10),
             toolkit::Expanded::make({.child = field("Contact email", email_.get(), "app-pages-email")}),
         }}));
    list.push_back(kitGap(0, 10));
    list.push_back(field("Your support site (optional, https://)", support_.get(), "app-pages-support"));
    // Tests the given draft, not the current one. The current draft loses its host when the switch
    // is off, and the switch would then vanish with no way to turn it on again.
    if (given.serverHost) {
        list.push_back(kitGap(0, 10));
        list.push_back(toolkit::Row::make(
            {.children = {
                 toolkit::Expanded::make(
                     {.child = toolkit::Column::make({
                          .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                          .children = {toolkit::Text::make(
                                           {.text = "The app loads its screens from " + *given.serverHost,
                                            .style = {.color = Talvo::text(), .fontSize = 13}}),
                                       secondary("The page says that server receives the IP address, device type and "
                                                 "screen asked for.")},
                      })}),
                 toolkit::Switch::make({.key = toolkit::makeKey("app-pages-server"),
                                        .value = server_,
                                        .onChanged = [this](bool on) { setState([&] { server_ = on; }); }}),
             }}));
    }
    list.push_back(kitGap(0, 18));
    list.push_back(SectionLabel::make(
        {.text = "What the app collects and why",
         .trailing = toolkit::TextButton::make({.key = toolkit::makeKey("app-pages-add-data"),
                                                .onPressed = [this] { setState([&] { addData({}); }); },
                                                .label = "Add"})}));
    list.push_back(kitGap(0, 8));
    // Shown only with no rows at all; adding a row, even a blank one, removes it.
    if (data_.empty())
        list.push_back(secondary(
            "Nothing: the page will say the app doesn't collect personal information. Add what your own server keeps "
            "(accounts, form answers, uploads).",
            toolkit::makeKey("app-pages-nothing")));
    // The handlers below capture the index, not a reference to the row, because growing or erasing
    // data_ moves the rows. Each change goes through setState(), so the rebuilt handlers carry the
    // new indexes.
    for (std::size_t i = 0; i < data_.size(); ++i) {
        DataRow& row = data_[i];
        const std::string index = std::to_string(i);
        // The row as a whole is keyed by its serial, while the controls inside are keyed by
        // position. After the first of two rows is removed, the remaining one keeps the key ending
        // in 1, but its controls are now numbered 0.
        list.push_back(toolkit::Padding::make({
            .key = toolkit::makeKey("app-pages-row-" + std::to_string(row.serial)),
            .padding = EdgeInsets::symmetric(4, 0),
            .child = toolkit::Row::make({.children = {
                                             toolkit::Expanded::make({.child = field("Information", row.label.get(), "app-pages-data-" + index)}),
                                             kitGap(8),
                                             toolkit::Expanded::make({.child = field("Used for", row.purposes.get(), "app-pages-purposes-" + index)}),
                                             kitGap(8),
                                             toolkit::Expanded::make({.child = field("Shared with (blank: no one)", row.sharedWith.get(),
                                                                                     "app-pages-shared-" + index)}),
                                             toolkit::Tooltip::make({.message = "Optional: people can use the app without giving it",
                                                                     .child = toolkit::Checkbox::make({.key = toolkit::makeKey("app-pages-optional-" + index),
                                                                                                       .value = row.optional,
                                                                                                       .onChanged = [this, i](std::optional<bool> on) {
                                                                                                           // A checkbox value that is not set counts as false.
                                                                                                           setState([&] { data_[i].optional = on.value_or(false); });
                                                                                                       }})}),
                                             toolkit::IconButton::make({.key = toolkit::makeKey("app-pages-remove-" + index),
                                                                        .icon = talvoIcon("close", 16, Talvo::textMuted()),
                                                                        .onPressed = [this, i] { setState([&] { data_.erase(data_.begin() + static_cast<long>(i)); }); },
                                                                        .tooltip = "Remove"}),
                                         }}),
        }));
    }
    // The section appears only if the draft came with device features. Clearing a label doesn't
    // hide it, because the rows themselves remain.
    if (!device_.empty()) {
        list.push_back(kitGap(0, 18));
        list.push_back(SectionLabel::make({.text = "What the app uses on the device"}));
        list.push_back(kitGap(0, 8));
        for (std::size_t i = 0; i < device_.size(); ++i) {
            const std::string index = std::to_string(i);
            list
                .push_back(
                    toolkit::Padding::make(
                        {
                            .padding = EdgeInsets::symmetric(4, 0),
                            .child =
                                toolkit::Row::make({.children =
                                                        {
                                                            toolkit::SizedBox::make(
                                                                {.width = 150,
                                                                 .child = field("Feature", device_[i].label.get(),
                                                                                "app-pages-feature-" + index)}),
                                                            kitGap(8),
                                                            toolkit::Expanded::make(
                                                                {.child = field("What happens with it",
                                                                                device_[i].note.get(), "app-pages-device-" + index)}),
                                                        }}),
                        }));
        }
    }
    list.push_back(kitGap(0, 18));
    list.push_back(SectionLabel::make({.text = "Security"}));
    list.push_back(kitGap(0, 8));
    list.push_back(field("How the information is protected", security_.get(), "app-pages-security", true));
    list.push_back(kitGap(0, 4));
    list.push_back(secondary(
        "Is it true? The default says data travels over encrypted connections: true when your app and its server "
        "use https only."));
    list.push_back(kitGap(0, 18));
    list.push_back(SectionLabel::make({.text = "Keeping and deleting information"}));
    list.push_back(kitGap(0, 8));
    list.push_back(field("How long it is kept, and how people can have it deleted", retention_.get(),
                         "app-pages-retention", true));
    list.push_back(kitGap(0, 4));
    // The sentence follows the email field as it is typed and falls back to general words while
    // the field is blank.
    const std::string email = trimmed(email_->text());
    list.push_back(
        secondary("The page adds: \"To see, correct or delete your information, or to withdraw your consent, email " +
                      (email.empty() ? std::string("your contact email") : email) + ".\"",
                  toolkit::makeKey("app-pages-retention-note")));

    toolkit::WidgetList bottom;
    // Shows just the first problem. Once it is solved, the next build shows the one that follows,
    // if there is one.
    if (!problems.empty())
        bottom.push_back(toolkit::Text::make({.key = toolkit::makeKey("app-pages-problem"),
                                              .text = problems.front(),
                                              .style = {.color = Talvo::warn(), .fontSize = 12.5}}));
    if (error_)
        bottom.push_back(toolkit::Text::make({.key = toolkit::makeKey("app-pages-error"),
                                              .text = *error_,
                                              .style = {.color = Talvo::danger(), .fontSize = 12.5}}));
    // All three must hold: the tick, a draft without problems, and no publish under way. Otherwise
    // the button gets no handler.
    const bool canPublish = confirmed_ && problems.empty() && !publishing_;
    // The wording goes by whether there is an answer, not by its links: an answer without a
    // privacy URL still makes this an update.
    std::string publishLabel = publishing_ ? "Publishing…" : (published_ ? "Update the pages" : "Publish the pages");
    bottom.push_back(toolkit::Row::make(
        {.children = {
             toolkit::Checkbox::make(
                 {.key = toolkit::makeKey("app-pages-confirm"),
                  .value = confirmed_,
                  .onChanged = [this](std::optional<bool> on) { setState([&] { confirmed_ = on.value_or(false); }); }}),
             kitGap(6),
             toolkit::Expanded::make(
                 {.child = toolkit::Column::make({
                      .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                      .children = {toolkit::Text::make({.text = "This describes my app",
                                                        .style = {.color = Talvo::text(), .fontSize = 13}}),
                                   secondary("You are responsible for what your pages say.")},
                  })}),
             toolkit::TextButton::make({.key = toolkit::makeKey("app-pages-close"),
                                        .onPressed =
                                            [this] {
                                                // Closes without a result. The navigator is looked
                                                // up when the button is pressed and may be null, in
                                                // which case nothing happens.
                                                if (auto* navigator = toolkit::Navigator::of(context()))
                                                    navigator->pop();
                                            },
                                        .label = "Close"}),
             kitGap(8),
             toolkit::FilledButton::make(
                 {.key = toolkit::makeKey("app-pages-publish"),
                  .onPressed = canPublish ? std::function<void()>([this] { publish(); }) : nullptr,
                  .label = publishLabel}),
         }}));

    // Only the list of fields is in an Expanded, so it takes the height left between the title and
    // the bottom part, and those two remain visible while it scrolls.
    return toolkit::Container::make(
        {
            .key = toolkit::makeKey("app-pages"),
            .padding = EdgeInsets::all(20),
            .color = Talvo::surface(),
            .child =
                toolkit::Column::make(
                    {
                        .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                        .children =
                            {
                                toolkit::Text::make({.text = "Privacy policy and support page · " + given.appName,
                                                     .style = text.titleLarge}),
                                kitGap(0, 6),
                                secondary("Both stores ask for these links. The pages carry your name and email only. "
                                          "Corvane filled in what this build "
                                          "uses; make every line true for your app."),
                                kitGap(0, 14),
                                toolkit::Expanded::make(
                                    {.child = toolkit::ListView::make({.children = std::move(list)})}),
                                kitGap(0, 12),
                                toolkit::Column::make({.mainAxisSize = toolkit::MainAxisSize::min,
                                                       .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                       .children = std::move(bottom)}),
                            },
                    }),
        });
}

} // namespace

AppPagesSheet::~AppPagesSheet() = default;

std::unique_ptr<toolkit::State<>> AppPagesSheet::createState() const { return std::make_unique<AppPagesSheetState>(); }

// Splits the text of a field at its commas, trims each piece and drops the blank ones: " login, ,
// support," gives {"login", "support"}. Blank text gives an empty list. The pieces are views into
// the argument, so they are copied into strings before returning.
std::vector<std::string> AppPagesSheet::list(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view piece : base::splitAt(text, ',')) {
        std::string_view item = base::trimAscii(piece);
        if (!item.empty()) out.emplace_back(item);
    }
    return out;
}

// Opens the sheet as a dialog. The draft, operation and earlier answer are moved into the builder,
// which then owns them and passes copies on, so it can run more than once with the same values.
void AppPagesSheet::show(toolkit::BuildContext& context, AppPageDraft draft, PublishPages publish,
                         std::optional<AppPageAnswer> published, std::function<void()> closed) {
    toolkit::showDialog<bool>(
        context,
        {.builder =
             [draft = std::move(draft), publish = std::move(publish),
              published = std::move(published)](toolkit::BuildContext& dialog) {
                 const toolkit::Size screen = toolkit::MediaQuery::of(dialog).size;
                 // At most 760 by 820, and otherwise 64 less than the screen, which leaves 32 on
                 // each side as the sheet is centred. A screen of 600 by 900 gives 536 by 820.
                 const double width = std::min(760.0, screen.width - 64);
                 const double height = std::min(820.0, screen.height - 64);
                 return ScreenMark::mark(
                     Screen::appPages,
                     toolkit::Center::make({.child = toolkit::ClipRRect::make({
                                                .borderRadius = toolkit::BorderRadius::circular(10),
                                                .child = toolkit::SizedBox::make({
                                                    .width = width,
                                                    .height = height,
                                                    .child = AppPagesSheet::make(
                                                        {.draft = draft, .publish = publish, .published = published}),
                                                }),
                                            })}));
             },
         .settings = {.name = "app-pages"}},
        [closed = std::move(closed)](std::optional<bool>) {
            // Runs when the dialog ends, whatever its result, which is ignored. An empty callback
            // is allowed.
            if (closed) closed();
        });
}

} // namespace corvane
