/*
 * Holds the state behind the tag editor and keeps everything derived from the code in step with
 * it. The syntax controller owns the text; a change of it reaches onCodeChanged, which drops the
 * cached definition and issues, restarts the preview timer and then notifies the draft's
 * listeners. definition() and issues() work their values out again on the next read. Renames and
 * new attributes are written into the code itself, while icon, colour and category live beside it
 * and only notify.
 */
#include "corvane/ui/tags/tag_draft.h"

#include "base/utf16.h"
#include "corvane/services/editor/tag_palette.h"
#include "corvane/ui/code/syntax_runs.h"
#include "talvo_core/src/checker/component_markup.h"
#include "talvo_core/src/checker/user_tag_files.h"
#include "talvo_core/src/checker/user_tag_issues.h"
#include "talvo_core/src/preview/preview_api.h"

#include <algorithm>
#include <atomic>

namespace corvane {

namespace {

std::string_view trimmed(std::string_view text) { return base::trimUnicodeSpace(text); }

} // namespace

// The first row doubles as the fallback of componentIcon, so putting another row in front changes
// what unknown names show.
const std::vector<ComponentIconEntry>& componentIcons() {
    static const std::vector<ComponentIconEntry> rows = {
        {"widgets", "widgets_outlined"},
        {"view_agenda", "view_agenda_outlined"},
        {"dashboard", "dashboard_outlined"},
        {"view_carousel", "view_carousel_outlined"},
        {"grid_view", "grid_view"},
        {"table_rows", "table_rows_outlined"},
        {"list", "list"},
        {"title", "title"},
        {"notes", "notes"},
        {"format_quote", "format_quote_outlined"},
        {"image", "image_outlined"},
        {"photo_library", "photo_library_outlined"},
        {"smart_button", "smart_button_outlined"},
        {"touch_app", "touch_app_outlined"},
        {"link", "link"},
        {"input", "input"},
        {"checklist", "checklist"},
        {"tune", "tune"},
        {"search", "search"},
        {"person", "person_outline"},
        {"account_circle", "account_circle_outlined"},
        {"star", "star_outline"},
        {"favorite", "favorite_border"},
        {"shopping_cart", "shopping_cart_outlined"},
        {"sell", "sell_outlined"},
        {"payments", "payments_outlined"},
        {"event", "event_outlined"},
        {"schedule", "schedule"},
        {"place", "place_outlined"},
        {"mail", "mail_outline"},
        {"chat", "chat_bubble_outline"},
        {"notifications", "notifications_none"},
        {"campaign", "campaign_outlined"},
        {"info", "info_outline"},
        {"bolt", "bolt"},
        {"pets", "pets"},
    };
    return rows;
}

std::string_view componentIcon(std::string_view name) {
    for (const ComponentIconEntry& row : componentIcons())
        if (row.name == name) return row.symbol;
    return componentIcons().front().symbol;
}

const std::vector<ComponentColorEntry>& componentColors() {
    static const std::vector<ComponentColorEntry> rows = {
        {"teal", toolkit::Color(0xFF13B3A6)},    {"blue", toolkit::Color(0xFF3D7BFF)},
        {"magenta", toolkit::Color(0xFFE0318F)}, {"amber", toolkit::Color(0xFFFBC531)},
        {"orange", toolkit::Color(0xFFFF8A3D)},
    };
    return rows;
}

// Names are compared exactly, so "Blue" is not found and gets the first row's teal.
toolkit::Color componentColor(std::string_view name) {
    for (const ComponentColorEntry& row : componentColors())
        if (row.name == name) return row.color;
    return componentColors().front().color;
}

// Built on the first call and kept. The first entry is also the category a draft without a
// component starts in, so the two literals must stay equal for the category menu to tick it.
const std::vector<std::string>& tagCategories() {
    static const std::vector<std::string> categories = [] {
        std::vector<std::string> list{"Your tags"};
        for (const TagGroup& group : kTagGroups()) list.push_back(group.title);
        return list;
    }();
    return categories;
}

// Cuts the preview service's base down to its host: first the scheme, then the path, then the
// port, so a rest of "host:8080/api" gives "host".
std::string componentSiteHost() {
    const std::string site = talvo_core::PreviewApi::defaultBase();
    std::string_view base = site;
    if (const std::size_t scheme = base.find("://"); scheme != std::string_view::npos) base.remove_prefix(scheme + 3);
    base = base.substr(0, base.find('/'));
    // A bracketed IPv6 host has colons of its own, so it is cut after the closing bracket before
    // the port rule below could split it.
    if (base.starts_with('[')) return std::string(base.substr(0, base.find(']') + 1));
    return std::string(base.substr(0, base.find(':')));
}

std::string componentProblem(const std::exception& error) {
    const auto* failure = dynamic_cast<const talvo_core::ComponentError*>(&error);
    if (!failure) return "That didn't work. Try again.";
    using P = talvo_core::ComponentProblem;
    switch (failure->problem()) {
    case P::notFound: return "No component has that code.";
    case P::offline: return "Can't reach " + componentSiteHost() + ". Check your connection.";
    case P::rateLimited: return "Too many tries. Wait a minute, then try again.";
    case P::notSignedIn:
        return "Sharing needs this computer linked to " + componentSiteHost() +
               ". Turn on Publish to Talvo Apps under the preview to link it.";
    // Problems without a wording here show the error's own message, followed by its hint when
    // there is one.
    default: return failure->message() + (failure->hint() ? " " + *failure->hint() : std::string());
    }
}

// Takes the longest common start and end of both texts as unchanged and treats the rest as one
// changed run. From "abcXYZdef" to "abcQdef" both are 3 bytes long: offset 7, before "e", becomes
// 7 - 9 + 7 = 5, and offset 4, inside the run, becomes 4, just after "Q". A negative offset counts
// as byte 0 and comes back unchanged.
int offsetAfterRewrite(std::string_view before, std::string_view after, int offset) {
    const base::Utf16Index was(before), now(after);
    const std::size_t at = was.byteOffset(static_cast<std::size_t>(std::max(offset, 0)));
    const std::size_t prefix = base::commonPrefixLength(before, after);
    // The suffix may only use what the prefix left of the shorter text. From "aba" to "ababa" both
    // would otherwise claim the same 3 bytes.
    const std::size_t suffix = base::commonSuffixLength(before, after, std::min(before.size(), after.size()) - prefix);
    if (at <= prefix) return offset;
    if (at >= before.size() - suffix) return static_cast<int>(now.utf16Offset(at - before.size() + after.size()));
    return static_cast<int>(now.utf16Offset(after.size() - suffix)); // inside the change: after it
}

// ---- TagDraft ----------------------------------------------------------------------------------

const std::string& TagDraft::templateText() {
    // Text content is literal unless it is a template: "@{$title}" shows the prop's value.
    static const std::string text = "<tag name=\"my-tag\"\n"
                                    "     title=\"Title\">\n"
                                    "    <text style=\"font-bold\">@{$title}</text>\n"
                                    "</tag>\n";
    return text;
}

// A saved component wins over `text`, and the template is used when neither is given. `component`
// has been moved from by the time the body runs, so the body reads component_.
TagDraft::TagDraft(std::optional<std::string> text, std::vector<std::string> knownNames,
                   std::optional<talvo_core::UserComponent> component)
    : knownNames_(std::move(knownNames)), component_(std::move(component)) {
    std::string code = component_ ? component_->ryx : text ? std::move(*text) : templateText();
    code_ = std::make_unique<RyxSyntaxController>(code);
    code_->setLanguageId("ryx");
    icon_ = component_ ? component_->icon : "widgets";
    color_ = component_ ? component_->color : "teal";
    category_ = component_ ? component_->category : "Your tags";
    lastText_ = code_->text();
    preview_ = std::make_shared<base::ValueNotifier<std::string>>(talvo_core::tagPreviewDocument(definition()));
    // Attached last, so that setting up the controller does not reach onCodeChanged, and the first
    // preview above is made at once instead of after the delay.
    codeListener_ = base::ListenerHandle(*code_, [this] { onCodeChanged(); });
}

// The timer and the listener both hold `this`, so both are stopped before the members they use go
// away.
TagDraft::~TagDraft() {
    checkTimer_.cancel();
    codeListener_.reset();
}

const std::string& TagDraft::text() const { return code_->text(); }

const std::string& TagDraft::tabId() const {
    static std::atomic<int> next{1};
    // The id is kept even when savedAs() later brings in a component, so a draft first asked as
    // "new-1" stays "new-1" and its tab keeps its identity.
    if (!tabId_) tabId_ = component_ ? component_->id : "new-" + std::to_string(next++);
    return *tabId_;
}

// The reference points into the cache and is good only until the next text change, which resets
// it.
const talvo_core::TagDefinition& TagDraft::definition() const {
    if (!definition_) definition_ = talvo_core::TagDefinition::parse(code_->text());
    return *definition_;
}

std::string TagDraft::title() const {
    std::string title = talvo_core::title(definition());
    return title.empty() ? "New tag" : title;
}

const std::vector<talvo_core::TagIssue>& TagDraft::issues() const {
    if (!issues_) issues_ = talvo_core::tagIssues(code_->text(), knownNames_);
    return *issues_;
}

// The pointer leads into the cached issues, so it must not be kept across an edit.
const talvo_core::TagIssue* TagDraft::blocking() const {
    for (const talvo_core::TagIssue& issue : issues())
        if (issue.blocking) return &issue;
    return nullptr;
}

bool TagDraft::dirty() const {
    if (!component_) return true;
    // White space around the code does not count as a change, but any inside it does.
    return trimmed(code_->text()) != trimmed(component_->ryx) || icon_ != component_->icon ||
           color_ != component_->color || category_ != component_->category;
}

bool TagDraft::canSave() const { return !blocking() && !definition().name.empty(); }

void TagDraft::setName(std::string_view name) { rewrite(talvo_core::setTagName(code_->text(), trimmed(name))); }

// Stores the name unchecked and notifies even when it is the same. Code, caches and preview are
// left alone, as they do not depend on the look.
void TagDraft::setColor(std::string name) {
    color_ = std::move(name);
    notifyListeners();
}

void TagDraft::setIcon(std::string name) {
    icon_ = std::move(name);
    notifyListeners();
}

void TagDraft::setCategory(std::string name) {
    category_ = std::move(name);
    notifyListeners();
}

// Replaces only what dirty() compares with; the draft's own code and look stay as they are. The
// notice lets views show the new saved state.
void TagDraft::savedAs(talvo_core::UserComponent component) {
    component_ = std::move(component);
    notifyListeners();
}

void TagDraft::attributeFromSelection(std::string_view name) {
    const toolkit::TextSelection selection = code_->selection();
    if (selection.start() < 0 || selection.end() < 0 || selection.start() == selection.end()) return;
    const std::string& text = code_->text();
    const base::Utf16Index index(text);
    const std::size_t from = index.byteOffset(static_cast<std::size_t>(selection.start()));
    const std::size_t to = index.byteOffset(static_cast<std::size_t>(selection.end()));
    // The code is still untouched here, so when makeAttribute throws, the draft stays as it was.
    auto [attribute, rewritten] = talvo_core::makeAttribute(text, text.substr(from, to - from), name, from);
    // The caret goes right after the new "$name" that took the selection's place: the declaration
    // went in before it, so the reference stands that much further on.
    const std::string reference = "$" + attribute.name;
    // How much was added before the selection. With 100 bytes of code, 5 selected at 40, a 6-byte
    // reference and 116 bytes afterwards, it is 116 - 100 - 6 + 5 = 15, so the reference is
    // expected at 55 and the caret at 61.
    const auto grown = static_cast<std::ptrdiff_t>(rewritten.size()) - static_cast<std::ptrdiff_t>(text.size()) -
                       static_cast<std::ptrdiff_t>(reference.size()) + static_cast<std::ptrdiff_t>(to - from);
    std::size_t caret = rewritten.size();
    const auto at = static_cast<std::ptrdiff_t>(from) + grown;
    // The place is checked, not assumed. If the reference isn't there, the first one from the old
    // selection start is taken, and failing that the caret goes to the end.
    if (at >= 0 && rewritten.compare(static_cast<std::size_t>(at), reference.size(), reference) == 0)
        caret = static_cast<std::size_t>(at) + reference.size();
    else if (const std::size_t found = rewritten.find(reference, from); found != std::string::npos)
        caret = found + reference.size();
    const base::Utf16Index now(rewritten);
    code_->setValue(
        {std::move(rewritten), toolkit::TextSelection::collapsed(static_cast<int>(now.utf16Offset(caret)))});
}

void TagDraft::onCodeChanged() {
    // A notice that leaves the text equal, such as a caret move, must not drop the caches or put
    // off the preview.
    if (code_->text() == lastText_) return;
    lastText_ = code_->text();
    definition_.reset();
    issues_.reset();
    // Each edit starts the wait again: edits at 0, 100 and 200 ms give one new preview at 350 ms.
    checkTimer_.cancel();
    checkTimer_ =
        base::Timer::once(kPreviewDelay, [this] { preview_->setValue(talvo_core::tagPreviewDocument(definition())); });
    notifyListeners();
}

void TagDraft::rewrite(std::string text) {
    // Equal text is not written back, which would collapse the selection for nothing.
    if (text == code_->text()) return;
    const toolkit::TextSelection old = code_->selection();
    const int length = static_cast<int>(base::utf16Length(text));
    // A negative offset means the controller has no selection, and the caret then goes to the end.
    // A selected range collapses to where its base offset lands.
    const int caret = old.baseOffset < 0 || old.extentOffset < 0
                          ? length
                          : std::clamp(offsetAfterRewrite(code_->text(), text, old.baseOffset), 0, length);
    code_->setValue({std::move(text), toolkit::TextSelection::collapsed(caret)});
}

} // namespace corvane
