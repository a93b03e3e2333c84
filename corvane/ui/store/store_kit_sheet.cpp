/*
 * Shows a dialog of seven tabs in which an app's store material is prepared, and holds the state
 * behind it. The listing is read from the kit folder when the sheet starts, and the texts of one
 * locale at a time are copied into text editors. Typing marks the listing dirty; the editors'
 * texts go back into the listing before the locale changes or a save writes it to disk. The
 * pictures object and the unsaved-edits flag are shared with the tabs, so an upload first saves
 * what is pending. Callbacks that can outlive the sheet hold a weak pointer and check it before
 * they touch the state.
 */
#include "corvane/ui/store/store_kit_sheet.h"

#include "base/ascii.h"
#include "base/log.h"
#include "base/notifier.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/store/store_kit_pictures.h"
#include "corvane/ui/store/store_shots_tab.h"
#include "corvane/ui/store/store_upload_tab.h"
#include "talvo_core/src/project/talvo_toml.h"
#include "talvo_core/src/store/kit/store_file.h"
#include "talvo_core/src/store/kit/store_listing.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/tab_bar.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <map>
#include <set>

namespace corvane {

using talvo_core::StoreListing;
using toolkit::WidgetPtr;

namespace {

// How one listing field is laid out: its label and the range of lines its editor may take. A
// maxLines of 1 also makes fieldBlock() pick the plain text keyboard type over the multiline one.
struct FieldLook {
    const char* label;
    int minLines;
    int maxLines;
};

// The last return catches whatever field is not named above it, so a field newly added to
// StoreListing::fields() would appear as "What's new" until it gets a line of its own here.
FieldLook lookOf(const std::string& field) {
    if (field == "title") return {"Name", 1, 1};
    if (field == "subtitle") return {"Subtitle", 1, 1};
    if (field == "short") return {"Short description", 1, 1};
    if (field == "description") return {"Description", 5, 12};
    if (field == "keywords") return {"Keywords", 1, 1};
    if (field == "promo") return {"Promotional text", 1, 3};
    return {"What's new", 1, 3};
}

// The store keys handed to StoreListing::limit(), in the order in which the counters stand under a
// field.
constexpr const char* kCounterStores[] = {"app_store", "google_play"};

// Plain ASCII ranges: the answer does not depend on the C locale, and a negative char is simply no
// letter, where std::islower would have undefined behaviour.
bool lowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool letterOrDigit(char c) { return lowerLetter(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The state of the open sheet. The current locale's texts live twice, in the editors and in
// listing_, and the editors are the newer copy until keepTexts() runs; code that changes locale_
// or writes listing_ must therefore call keepTexts() first.
class StoreKitSheetState final : public toolkit::State<StoreKitSheet> {
public:
    // The order matters: the kit folder is needed to load the listing, the listing to pick the
    // first locale, and loadTexts() reads both the listing and the locale.
    void initState() override {
        const StoreKitSheetArgs& a = widget().args;
        kit_ = talvo_core::TalvoToml::rootOf(a.appFolder);
        try {
            listing_ = StoreListing::load(kit_);
        } catch (const std::exception& error) {
            // A listing that does not read is replaced by the first save; nothing of it is lost before.
            listing_ = StoreListing();
            // dirty_ stays false here, so closing the sheet without an edit leaves the unreadable
            // file as it is.
            note_ =
                std::string("store/listing.json could not be read (") + error.what() + "); saving writes a new one.";
        }
        // The code below takes the front locale, so the list must not be empty. A fresh listing
        // starts with en-US and the app's name as its title, and is not dirty until something is
        // edited.
        if (listing_.locales.empty()) listing_.locales.push_back({"en-US", {{"title", a.appName}}});
        locale_ = listing_.locales.front().first;
        pictures_ = std::make_unique<StoreKitPictures>(kit_, a.appFolder, a.icon, a.appName);
        // Index 6 is the review page, the default case in page(). The length must agree with the
        // loop in build() and with the cases there.
        tabs_ = std::make_shared<toolkit::TabController>(
            toolkit::TabControllerArgs{.length = 7, .initialIndex = a.openForReview ? 6 : 0}, nullptr);
        // The page shown is chosen in build() from the controller's index, so a tab change has to
        // rebuild the sheet.
        tabWatch_ = base::ListenerHandle(*tabs_, [this] { setState(); });
        loadTexts();
    }
    // Stops the listeners first, then drops the one strong reference behind alive_. From then on
    // the weak copies held by the dialog, draft and upload callbacks read as expired.
    void dispose() override {
        tabWatch_ = {};
        watching_.clear();
        alive_.reset();
    }

    WidgetPtr build(toolkit::BuildContext& context) override;

    /// Saves when edits are pending, then closes the dialog.
    void close() {
        if (dirty_.value()) save();
        if (auto* navigator = toolkit::Navigator::of(context())) navigator->pop();
    }

private:
    // Fills the editors from the listing for locale_. An editor and its listener are made on the
    // first call and reused for later locales, so pointers given to the widgets stay valid; a
    // field the locale lacks is shown as empty.
    void loadTexts() {
        for (const std::string& field : StoreListing::fields()) {
            auto& editor = editors_[field];
            if (!editor) {
                editor = std::make_unique<toolkit::TextEditingController>();
                watching_.emplace_back(*editor, [this, field] { edited(field); });
            }
            const std::string text = listing_.get(locale_, field).value_or("");
            // Must come before setText(): edited() then finds the same text and returns, so
            // loading a locale does not count as an edit.
            shown_[field] = text;
            editor->setText(text);
        }
    }
    /// The editor's text changed (not only its caret): the listing is dirty. Only the field's
    /// counters and the Save button redraw, each listening by itself, not the whole sheet.
    void edited(const std::string& field) {
        const std::string& text = editors_[field]->text();
        if (shown_[field] == text) return;
        shown_[field] = text;
        dirty_.setValue(true);
    }
    /// The editors' trimmed, non-blank texts become the locale's texts, in the fields' order.
    void keepTexts() {
        // Built from nothing, so a field that was cleared or holds blanks alone drops out of the
        // locale and loadTexts() later shows it as empty. The editors themselves keep their
        // untrimmed text.
        talvo_core::ListingTexts texts;
        for (const std::string& field : StoreListing::fields()) {
            std::string text(base::trimAscii(editors_[field]->text()));
            if (!text.empty()) texts.emplace_back(field, std::move(text));
        }
        listing_.locale(locale_) = std::move(texts);
    }
    // Switches the editors to another locale. Pending edits move into listing_ in memory and
    // dirty_ is left as it was, so one save later writes the edits of several locales.
    void choose(const std::string& locale) {
        if (locale == locale_) return;
        // Has to run while locale_ still names the old locale; after the switch the old texts
        // would be stored under the new one.
        keepTexts();
        setState([&] {
            locale_ = locale;
            loadTexts();
        });
    }
    // Writes the listing with the current editors' texts and reports the outcome in note_. It
    // catches the failure itself, so callers get no exception from a failed write.
    void save() {
        keepTexts();
        try {
            listing_.save(kit_);
            // Reached when the write did not throw. After a failure dirty_ stays true, so the Save
            // button remains enabled for another try.
            dirty_.setValue(false);
            note_ = "Saved in store/listing.json.";
        } catch (const std::exception& error) {
            note_ = std::string("store/listing.json could not be saved (") + error.what() + ").";
        }
        if (mounted()) setState();
    }
    void addLanguage();
    void draft(const std::string& field);
    static base::Task<void> drafting(StoreKitSheetState* self, std::weak_ptr<bool> shown,
                                     std::shared_ptr<ListingDrafter> drafter, std::string appFolder, std::string field,
                                     std::string name, std::string locale);

    WidgetPtr listingTab();
    WidgetPtr fieldBlock(const std::string& field);
    /// The field's counters against each store's limit, redrawn as its editor changes.
    WidgetPtr counters(const std::string& field);
    WidgetPtr page(int index);

    /// The uploader source of the upload tab: pending edits are saved before a store is asked.
    UploaderSource savingUploader() {
        // The returned function may be called after the sheet is gone, so it carries a weak
        // pointer and its own copy of the source. The expiry test comes first in the condition and
        // keeps dirty_ and save() from being reached through a dead `this`; the store is then
        // still asked through the copy.
        std::weak_ptr<bool> shown = alive_;
        UploaderSource source = widget().args.uploader;
        return [this, shown, source](std::string store) {
            if (!shown.expired() && dirty_.value()) save();
            return source(std::move(store));
        };
    }

    std::string kit_;
    // The listing in memory, with its locales. The entry for locale_ can be behind the editors
    // until keepTexts() runs.
    StoreListing listing_;
    std::string locale_;
    // One editor per field, shared by the locales in turn. Entries are not removed while the state
    // lives, as form fields and counters hold raw pointers to them.
    std::map<std::string, std::unique_ptr<toolkit::TextEditingController>> editors_;
    // The text last loaded or seen for each field, which edited() compares with to tell a real
    // change from a caret move.
    std::map<std::string, std::string> shown_;
    // Declared after editors_ so that it is destroyed before them: the handles let go while their
    // editors still exist.
    std::vector<base::ListenerHandle> watching_;
    // The fields whose draft is under way. Different fields can be drafted at the same time, but
    // one field not twice.
    std::set<std::string> drafting_;
    base::ValueNotifier<bool> dirty_{false}; // edits not saved yet
    // The last message about loading, saving or drafting. It stays under the toolbar until the
    // next one replaces it.
    std::optional<std::string> note_;
    std::unique_ptr<StoreKitPictures> pictures_;
    std::shared_ptr<toolkit::TabController> tabs_;
    base::ListenerHandle tabWatch_;
    // Its value is never read; what counts is its lifetime. The state holds the one strong
    // reference, so a weak pointer made from it expires at dispose().
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Asks for a locale in a small dialog and, if it is accepted, adds it with no texts and switches
// the editors to it.
void StoreKitSheetState::addLanguage() {
    // Shared because the dialog outlives this call: the text field gets a raw pointer, and the
    // builder's copy keeps the controller alive behind it.
    auto field = std::make_shared<toolkit::TextEditingController>();
    std::weak_ptr<bool> shown = alive_;
    toolkit::showDialog<std::string>(
        context(),
        {.builder =
             [field](toolkit::BuildContext& dialog) {
                 // Add and the Enter key pop the trimmed text, Cancel pops nothing. The result
                 // handler below thus tells a cancelled dialog from an answer by the empty
                 // optional.
                 auto answer = [&dialog, field](bool add) {
                     auto* navigator = toolkit::Navigator::of(dialog);
                     if (!navigator) return;
                     if (add) navigator->pop(std::string(base::trimAscii(field->text())));
                     else navigator->pop();
                 };
                 return toolkit::AlertDialog::make(
                     {.title = toolkit::Text::make({.text = "Add a language", .style = Talvo::theme().dialogTitle}),
                      .content = toolkit::SizedBox::make(
                          {.width = 320,
                           .child = toolkit::TextFormField::make(
                               {.key = toolkit::makeKey("store-kit-locale-field"),
                                .controller = field.get(),
                                .decoration = Talvo::fieldDecoration("Locale, like fr-FR or de-DE"),
                                .onFieldSubmitted = [answer](const std::string&) { answer(true); },
                                .autofocus = true})}),
                      .actions = {toolkit::TextButton::make({.key = toolkit::makeKey("store-kit-locale-cancel"),
                                                             .onPressed = [answer] { answer(false); },
                                                             .label = "Cancel"}),
                                  toolkit::FilledButton::make({.key = toolkit::makeKey("store-kit-locale-add"),
                                                               .onPressed = [answer] { answer(true); },
                                                               .label = "Add"})}});
             },
         .settings = {.name = "store-kit-add-language"}},
        [this, shown](std::optional<std::string> locale) {
            // The expiry test must stand first, since the last one reads listing_. A malformed
            // locale, or one the listing already has, is dropped without a message.
            if (shown.expired() || !locale || !StoreKitSheet::acceptsLocale(*locale, listing_)) return;
            // Stores the old locale's texts before locale_ moves on, as in choose().
            keepTexts();
            setState([&] {
                listing_.locales.push_back({*locale, {}});
                locale_ = *locale;
                loadTexts();
                // Set by hand because loadTexts() does not mark edits; without it the new locale
                // could not be saved until a text was typed.
                dirty_.setValue(true);
            });
        });
}

// Starts a draft for one field and returns at once; the spinner shows while the field is in
// drafting_. The call does nothing without a drafter or while the same field is being drafted.
void StoreKitSheetState::draft(const std::string& field) {
    const std::shared_ptr<ListingDrafter>& drafter = widget().args.drafter;
    if (!drafter || drafting_.contains(field)) return;
    // Takes the name as it stands in the editor, saved or not, and falls back to the app's name
    // when it is blank.
    std::string name(base::trimAscii(editors_["title"]->text()));
    if (name.empty()) name = widget().args.appName;
    setState([&] { drafting_.insert(field); });
    base::spawn(drafting(this, alive_, drafter, widget().args.appFolder, field, std::move(name), locale_),
                "draft a listing field");
}

// Static, with its arguments taken by value, so that they live in the coroutine's frame and the
// work does not lean on the sheet while it waits. `self` is a bare pointer and may be used only
// after `shown` has been checked.
base::Task<void> StoreKitSheetState::drafting(StoreKitSheetState* self, std::weak_ptr<bool> shown,
                                              std::shared_ptr<ListingDrafter> drafter, std::string appFolder,
                                              std::string field, std::string name, std::string locale) {
    std::optional<std::string> draft;
    std::optional<std::string> failure;
    try {
        const std::string words = ListingDrafter::screensText(appFolder);
        draft = co_await drafter->draft(field, std::move(name), std::move(locale), words);
    } catch (const std::exception& error) {
        // Copied into a string because the exception, and the text what() points to, end with this
        // block, while the message is needed further down.
        failure = error.what();
    }
    // The sheet may have closed during the wait. This test guards the uses of `self` below, and
    // the result is dropped.
    if (shown.expired()) co_return;
    self->setState([&] {
        // Done for failure, empty answer and success alike; otherwise the field would keep its
        // spinner and refuse further drafts.
        self->drafting_.erase(field);
        if (failure) {
            self->note_ = "The draft could not be made (" + *failure + ").";
        } else if (!draft) {
            self->note_ = "The AI had nothing to suggest for that one. Try again, or write it.";
        } else {
            self->editors_[field]->setText(*draft);
            // Marks the listing dirty even when the draft equals the text already there, a case in
            // which edited() returns early.
            self->dirty_.setValue(true);
        }
    });
}

WidgetPtr StoreKitSheetState::counters(const std::string& field) {
    toolkit::TextEditingController* editor = editors_[field].get();
    // The counts change with every key: on a layer of their own they repaint alone, not the sheet.
    return toolkit::RepaintBoundary::make(
        {.child = toolkit::ListenableBuilder::make(
             {.listenable = editor, .builder = [editor, field](toolkit::BuildContext&, const WidgetPtr&) {
                  // Counts the trimmed text, which is what keepTexts() stores, so blanks at either
                  // end do not use up the limit.
                  const std::size_t count = StoreListing::count(base::trimAscii(editor->text()));
                  toolkit::WidgetList counters;
                  for (const char* store : kCounterStores) {
                      std::optional<int> limit = StoreListing::limit(field, store);
                      // A field without a limit in a store gets no counter for it, so a field can
                      // show two counters, one or none.
                      if (!limit) continue;
                      // Reaching the limit is still fine: with a limit of 30, a count of 30 stays
                      // muted and 31 turns bold in the danger colour. Nothing is cut off; the
                      // counter just warns.
                      const bool over = count > static_cast<std::size_t>(*limit);
                      counters.push_back(toolkit::Text::make({
                          .key = toolkit::makeKey("store-kit-count-" + field + "-" + store),
                          .text = std::to_string(count) + " / " + std::to_string(*limit) + " " +
                                  StoreListing::storeName(store),
                          .style = {.color = over ? Talvo::danger() : Talvo::textMuted(),
                                    .fontSize = 11.5,
                                    .fontWeight = over ? toolkit::FontWeight::w600 : toolkit::FontWeight::w400},
                      }));
                  }
                  return toolkit::Wrap::make({.spacing = 10, .children = std::move(counters)});
              }})});
}

// Lays out one field: its editor, the draft button beside it and the counters below. It expects
// loadTexts() to have run, as it takes the field's editor from editors_ without a check.
WidgetPtr StoreKitSheetState::fieldBlock(const std::string& field) {
    const FieldLook look = lookOf(field);
    // False without a drafter or while this field's draft runs. It dims the icon and leaves
    // onPressed null, which disables the button.
    const bool canDraft = widget().args.drafter != nullptr && !drafting_.contains(field);
    WidgetPtr icon =
        drafting_.contains(field)
            ? toolkit::SizedBox::make(
                  {.width = 16, .height = 16, .child = toolkit::CircularProgressIndicator::make({.strokeWidth = 2})})
            : talvoIcon("auto_awesome", 18, canDraft ? Talvo::text() : Talvo::textFaint());
    const bool single = look.maxLines == 1;
    return toolkit::Padding::make({
        .padding = toolkit::EdgeInsets::only(0, 0, 0, 12),
        .child = toolkit::Column::make({
            .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
            .children =
                {toolkit::Row::make({
                     .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                     .children = {toolkit::Expanded::make(
                                      {.child = toolkit::TextFormField::make({
                                           .key = toolkit::makeKey("store-kit-field-" + field),
                                           .controller = editors_[field].get(),
                                           .decoration = Talvo::fieldDecoration(look.label),
                                           .keyboardType = single ? toolkit::TextInputType::text
                                                                  : toolkit::TextInputType::multiline,
                                           .maxLines = look.maxLines,
                                           .minLines = look.minLines,
                                           .style = toolkit::TextStyle{.color = Talvo::text(), .fontSize = 13},
                                       })}),
                                  kitGap(6),
                                  toolkit::Tooltip::make({
                                      .message = widget().args.drafter ? "Draft it from the app's screens"
                                                                       : "Turn on the on-device AI in the AI pane",
                                      .child = toolkit::IconButton::make({
                                          .key = toolkit::makeKey("store-kit-draft-" + field),
                                          .icon = std::move(icon),
                                          .onPressed = canDraft ? std::function<void()>([this, field] { draft(field); })
                                                                : nullptr,
                                      }),
                                  })},
                 }),
                 kitGap(0, 4), counters(field)},
        }),
    });
}

WidgetPtr StoreKitSheetState::listingTab() {
    std::vector<SelectOption<std::string>> options;
    // The locale code serves as both the option's value and its label.
    for (const auto& [code, texts] : listing_.locales) options.push_back({code, code});
    toolkit::WidgetList toolbar = {
        TalvoSelect<std::string>::make(
            std::move(options), locale_, [this](const std::string& locale) { choose(locale); }, "Locale", true, {},
            toolkit::makeKey("store-kit-locale")),
        kitGap(8),
        toolkit::TextButton::make({.key = toolkit::makeKey("store-kit-add-locale"),
                                   .onPressed = [this] { addLanguage(); },
                                   .label = "Add a language"}),
        toolkit::Spacer::make({}),
    };
    if (!widget().args.drafter)
        toolbar.push_back(toolkit::Text::make({.text = "Drafts need the on-device AI (the AI pane).",
                                               .style = {.color = Talvo::textMuted(), .fontSize = 12}}));
    toolbar.push_back(kitGap(10));
    // Listens to dirty_ by itself, so the first edit enables Save without a rebuild of the sheet.
    // While nothing is pending the callback is null and the button is disabled.
    toolbar.push_back(toolkit::ListenableBuilder::make(
        {.listenable = &dirty_, .builder = [this](toolkit::BuildContext&, const WidgetPtr&) {
             return toolkit::FilledButton::make(
                 {.key = toolkit::makeKey("store-kit-save"),
                  .onPressed = dirty_.value() ? std::function<void()>([this] { save(); }) : nullptr,
                  .label = "Save"});
         }}));
    toolkit::WidgetList fields;
    for (const std::string& field : StoreListing::fields()) fields.push_back(fieldBlock(field));
    toolkit::WidgetList column = {toolkit::Row::make({.children = std::move(toolbar)})};
    if (note_) {
        column.push_back(kitGap(0, 6));
        column.push_back(toolkit::Text::make({.key = toolkit::makeKey("store-kit-note"),
                                              .text = *note_,
                                              .style = {.color = Talvo::textMuted(), .fontSize = 12}}));
    }
    column.push_back(kitGap(0, 10));
    // The list takes the height left under the toolbar and note, so the fields scroll while those
    // two stay in view.
    column.push_back(toolkit::Expanded::make({.child = toolkit::ListView::make({.children = std::move(fields)})}));
    return toolkit::Padding::make(
        {.padding = toolkit::EdgeInsets::all(16),
         .child = toolkit::Column::make(
             {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(column)})});
}

// Makes the page for a tab index. The cases must follow the order of StoreKitSheet::kTabs and
// kTabKeys, which build() reads by the same index; a tab put in between shifts the later cases and
// the review index in initState().
WidgetPtr StoreKitSheetState::page(int index) {
    const StoreKitSheetArgs& a = widget().args;
    switch (index) {
    // The first two pages are the same widget with another flag, and both borrow the one
    // StoreKitPictures owned by this state, so its busy flag and colour fields carry over between
    // them.
    case 0: return StorePicturesTab::make({.pictures = pictures_.get(), .graphic = false});
    case 1: return StorePicturesTab::make({.pictures = pictures_.get(), .graphic = true});
    case 2: return listingTab();
    case 3: return StoreShotsTab::make({.appFolder = a.appFolder, .kit = kit_, .entry = a.entry});
    case 4: return StoreAppInfoTab::make({.kit = kit_, .loadPassword = a.loadPassword, .savePassword = a.savePassword});
    // The upload page gets the wrapped source rather than the plain one, so that a store is asked
    // with the edits already on disk.
    case 5: return StoreUploadTab::make({.kit = kit_, .uploader = savingUploader()});
    default: return StoreReviewTab::make({.submitter = a.submitter});
    }
}

WidgetPtr StoreKitSheetState::build(toolkit::BuildContext&) {
    const toolkit::TextTheme text = Talvo::theme().data.textTheme;
    std::vector<toolkit::Tab> tabs;
    // Seven here must match the controller's length in initState() and the sizes of the two name
    // arrays.
    for (int i = 0; i < 7; ++i)
        tabs.push_back({.child = toolkit::Text::make(
                            {.key = toolkit::makeKey(std::string("store-kit-tab-") + StoreKitSheet::kTabKeys[i]),
                             .text = StoreKitSheet::kTabs[i]})});
    const int index = tabs_->index();
    return toolkit::Container::make({
        .key = toolkit::makeKey("store-kit"),
        .padding = toolkit::EdgeInsets::all(20),
        .color = Talvo::surface(),
        .child = toolkit::Column::make({
            .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
            .children =
                {toolkit::Text::make({.text = "Store kit · " + widget().args.appName, .style = text.titleLarge}),
                 kitGap(0, 6),
                 toolkit::Text::make({.text = "What the stores show: kept in the app's store folder, and uploaded with "
                                              "the build when you choose.",
                                      .style = {.color = Talvo::textMuted(), .fontSize = 12.5}}),
                 kitGap(0, 10),
                 toolkit::Align::make({.alignment = toolkit::Alignment::centerLeft(),
                                       .child = toolkit::TabBar::make(
                                           {.tabs = std::move(tabs), .controller = tabs_, .isScrollable = true})}),
                 toolkit::Expanded::make(
                     {.child = toolkit::KeyedSubtree::make(
                          toolkit::makeKey(std::string("store-kit-page-") + StoreKitSheet::kTabKeys[index]),
                          page(index))}),
                 kitGap(0, 10),
                 toolkit::Align::make({.alignment = toolkit::Alignment::centerRight(),
                                       .child = toolkit::TextButton::make({.key = toolkit::makeKey("store-kit-close"),
                                                                           .onPressed = [this] { close(); },
                                                                           .label = "Close"})})},
        }),
    });
}

} // namespace

StoreKitSheet::~StoreKitSheet() = default;

std::unique_ptr<toolkit::State<>> StoreKitSheet::createState() const { return std::make_unique<StoreKitSheetState>(); }

// Accepts two or three lower-case letters, optionally followed by "-" and two to four letters or
// digits, when the listing does not hold that locale yet. "fr-FR" passes with at = 2 and a rest of
// "FR", and so do "de" and "es-419"; "EN" fails with at = 0, and "zh-Hant-TW" because its rest has
// seven characters.
bool StoreKitSheet::acceptsLocale(std::string_view locale, const StoreListing& listing) {
    std::size_t at = 0;
    while (at < locale.size() && lowerLetter(locale[at])) ++at;
    if (at < 2 || at > 3) return false;
    if (at < locale.size()) {
        if (locale[at] != '-') return false;
        // With the "-" as the last character, at + 1 equals the size; substr() then gives an empty
        // view instead of throwing, and the length test rejects it.
        const std::string_view rest = locale.substr(at + 1);
        if (rest.size() < 2 || rest.size() > 4 || !std::all_of(rest.begin(), rest.end(), letterOrDigit)) return false;
    }
    return std::none_of(listing.locales.begin(), listing.locales.end(),
                        [&](const auto& entry) { return entry.first == locale; });
}

// These three pass the kit folder on to StoreKitPictures, so the paths are defined in one place.
std::string StoreKitSheet::appStoreIcon(const std::string& kit) { return StoreKitPictures::appStoreIcon(kit); }
std::string StoreKitSheet::playIcon(const std::string& kit) { return StoreKitPictures::playIcon(kit); }
std::string StoreKitSheet::featureGraphic(const std::string& kit) { return StoreKitPictures::featureGraphic(kit); }

// Opens the sheet as a dialog and calls `closed`, if one was given, when the dialog ends, whatever
// its result.
void StoreKitSheet::show(toolkit::BuildContext& context, StoreKitSheetArgs args, std::function<void()> closed) {
    toolkit::showDialog<bool>(
        context,
        {.builder =
             [args = std::move(args)](toolkit::BuildContext& dialog) {
                 // Read inside the builder, so the size comes from the dialog's own context when
                 // it is built.
                 const toolkit::Size screen = toolkit::MediaQuery::of(dialog).size;
                 // At most 900 wide, with 28 left free on either side of a smaller screen: a width
                 // of 1000 gives 900, a width of 800 gives 744. The height follows the same rule
                 // with 860.
                 const double width = std::min(900.0, screen.width - 56);
                 const double height = std::min(860.0, screen.height - 56);
                 return ScreenMark::mark(Screen::storeKit,
                                         toolkit::Center::make({.child = toolkit::ClipRRect::make({
                                                                    .borderRadius = toolkit::BorderRadius::circular(10),
                                                                    .child = toolkit::SizedBox::make({
                                                                        .width = width,
                                                                        .height = height,
                                                                        .child = StoreKitSheet::make(args),
                                                                    }),
                                                                })}));
             },
         .settings = {.name = "store-kit"}},
        [closed = std::move(closed)](std::optional<bool>) {
            if (closed) closed();
        });
}

} // namespace corvane
