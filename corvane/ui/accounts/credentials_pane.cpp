/*
 * Builds the Accounts pane: a card that checks the build tools, then one card per Google
 * credential kind, where its fields and secret are typed, saved and validated. The pane's body
 * listens to the controller and rebuilds on its notifications, while a card reads its credential
 * row afresh in build, so stored data lives in the controller and unsaved typing lives in the
 * card. Slow work runs in static coroutines that get a raw pointer to the state and a weak token;
 * dispose drops the token, and a coroutine must test it after an await before touching the state.
 * What an action reports back lands in the card's one message line.
 */
#include "corvane/ui/accounts/credentials_pane.h"

#include "base/ascii.h"
#include "base/log.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/platform/desktop.h"
#include "corvane/platform/open_panel.h"
#include "corvane/services/program/env_doctor.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/text_input/selectable_text.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <ctime>
#include <filesystem>
#include <map>
#include <utility>

namespace corvane {

namespace {

using toolkit::WidgetPtr;

// One input of a card. The key names the value in the credential's stored fields and is also part
// of the widget key, so renaming it would stop values saved earlier from being found.
struct CredField {
    std::string key;
    std::string label;
    // Multiline inputs are drawn in a monospaced font, three to six lines tall.
    bool multiline = false;
    bool obscure = false;
};

// The fixed texts and inputs of one credential kind. Plain fields are saved trimmed and shown
// again later; the secret goes to the controller separately, and what is stored is not put back in
// the box.
struct CredConfig {
    CredentialKind kind;
    std::string what;
    std::string why;
    std::string how;
    std::string link;
    std::vector<CredField> fields;
    // Empty for a kind with nothing secret, such as the team ID; the card then leaves out the
    // secret box and ignores it on save.
    std::optional<CredField> secret;
};

// The table the cards are built from. It is made on first use and never changed afterwards, so
// cards may keep plain pointers into it for the life of the program. It also holds the Apple
// kinds, which the pane's body skips.
const std::vector<CredConfig>& credConfigs() {
    static const std::vector<CredConfig> configs = {
        {CredentialKind::appleTeamId,
         "Your 10-character Apple Developer Team ID.",
         "Identifies your team for signing and App Store Connect API calls.",
         "developer.apple.com/account → Membership details → Team ID.",
         "https://developer.apple.com/account",
         {{"teamId", "Team ID"}},
         std::nullopt},
        {CredentialKind::ascApiKey,
         "An App Store Connect API key: Issuer ID + Key ID + the .p8 file.",
         "Mints the ES256 JWT every ASC call needs (upload, versions, status).",
         "Press \"Get a key from App Store Connect\": generate a key with App Manager access and download it; "
         "Corvane takes the Key ID and the key from the download. Paste the Issuer ID from the top of that page.",
         "https://appstoreconnect.apple.com/access/integrations/api",
         {{"issuerId", "Issuer ID"}, {"keyId", "Key ID"}},
         CredField{"p8", "API key (.p8 contents)", true, false}},
        {CredentialKind::androidKeystore,
         "Your upload keystore (.jks) + alias + password.",
         "Signs the Android App Bundle before upload.",
         "Generate with keytool; keep the .jks out of any git working tree.",
         "https://developer.android.com/studio/publish/app-signing",
         {{"keystorePath", "Keystore path (.jks)"}, {"alias", "Key alias"}},
         CredField{"password", "Keystore password", false, true}},
        {CredentialKind::playServiceAccount,
         "A Google Play Developer service-account JSON.",
         "Authenticates to the Play Developer API (upload, tracks, status).",
         "Play Console → Setup → API access → create a service account, grant it access, and download its JSON "
         "key.",
         "https://play.google.com/console",
         {},
         CredField{"json", "Service account JSON", true, false}},
    };
    return configs;
}

toolkit::TextStyle hintStyle(double size = 12) { return {.color = Talvo::textMuted(), .fontSize = size}; }

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a status is added. A value outside the enumeration falls through to neutral.
PillKind pillKindOf(ValidationStatus status) {
    switch (status) {
    case ValidationStatus::unknown: return PillKind::neutral;
    case ValidationStatus::checking: return PillKind::warn;
    case ValidationStatus::valid: return PillKind::ok;
    case ValidationStatus::invalid: return PillKind::danger;
    }
    return PillKind::neutral;
}

/// A bold label, two blanks, then the text.
WidgetPtr labelledLine(const std::string& label, const std::string& text) {
    // The outer span is empty and merely joins its two children, so the label can be bold while
    // both take size and colour from the style given to the whole text.
    return toolkit::Text::make(
        {.span =
             toolkit::TextSpan("", toolkit::TextStyle{},
                               {toolkit::TextSpan(label, toolkit::TextStyle{.fontWeight = toolkit::FontWeight::w700}),
                                toolkit::TextSpan("  " + text)}),
         .style = {.color = Talvo::text(), .fontSize = 12.5}});
}

/// A tonal button that carries its key (the kit's builder leaves keys to its callers).
WidgetPtr tonalButton(toolkit::BuildContext& context, toolkit::ButtonArgs args) {
    // Taken out before args goes to the builder, so the key sits on the outer box alone and not on
    // two widgets at once.
    toolkit::KeyPtr key = std::move(args.key);
    return toolkit::SizedBox::make(
        {.key = std::move(key), .child = toolkit::buildButton(context, toolkit::ButtonKind::tonal, args)});
}

/// "java" of "Java (JDK)": the tool's first word in small letters.
std::string toolKey(const std::string& name) { return base::toLowerAscii(name.substr(0, name.find(' '))); }

WidgetPtr smallSpinner(toolkit::Color color) {
    return toolkit::SizedBox::make(
        {.width = 14,
         .height = 14,
         .child = toolkit::CircularProgressIndicator::make({.color = color, .strokeWidth = 2})});
}

// Starts the opening and returns at once; the tap handler doesn't wait for the browser. The
// address is taken by value so that the task doesn't depend on the caller's string.
void openCredentialPage(std::string address) {
    base::spawn(Desktop::current().openUrl(std::move(address)), "open credential page");
}

// ---- Environment doctor ------------------------------------------------------------------------

struct EnvDoctorCardArgs {
    toolkit::KeyPtr key;
    // Borrowed, and used by a check that may still be running when the card goes, so it has to
    // outlive that check and not just the card.
    EnvDoctor* doctor = nullptr;
};

class EnvDoctorCard final : public toolkit::StatefulWidgetOf<EnvDoctorCard, EnvDoctorCardArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~EnvDoctorCard() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

EnvDoctorCard::~EnvDoctorCard() = default;

// Runs the check when the card appears and again on Re-check. Earlier results stay on screen
// during a repeat, because checks_ is replaced only when new ones arrive; the progress bar shows
// just before the first result.
class EnvDoctorCardState final : public toolkit::State<EnvDoctorCard> {
public:
    // The first build comes after this, so it already sees running_ as true and draws Re-check
    // disabled.
    void initState() override { run(); }
    // Expires the weak tokens held by a check in flight, so its result is dropped instead of
    // written to a state that is gone.
    void dispose() override { alive_.reset(); }

    WidgetPtr build(toolkit::BuildContext&) override {
        toolkit::WidgetList column = {toolkit::Row::make(
            {.children = {talvoIcon("health_and_safety_outlined", 18, Talvo::accent()), kitGap(8),
                          toolkit::Expanded::make(
                              {.child = kitLine("Environment doctor", {.color = Talvo::strong(),
                                                                       .fontSize = 14,
                                                                       .fontWeight = toolkit::FontWeight::w700})}),
                          toolkit::TextButton::make({.key = toolkit::makeKey("env-doctor-recheck"),
                                                     .onPressed = running_ ? std::function<void()>()
                                                                           : std::function<void()>([this] { run(); }),
                                                     .label = "Re-check",
                                                     .icon = talvoIcon("refresh", 16, Talvo::accent())})}})};
        column.push_back(kitGap(0, 8));
        // An empty list is not the same as no list: a check that returned no tools ends the
        // progress bar and simply draws no rows.
        if (!checks_) {
            column.push_back(toolkit::LinearProgressIndicator::make({.minHeight = 2}));
        } else {
            for (const ToolCheck& check : *checks_) {
                column.push_back(kitGap(0, 6));
                column.push_back(toolRow(check));
            }
        }
        return TalvoCard::make(
            {.key = toolkit::makeKey("env-doctor"),
             .body = toolkit::Column::make(
                 {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(column)})});
    }

private:
    // One tool's row: the icon follows the status, and the line under the name tells what the tool
    // is for when it is fine, or how to put it right when it isn't.
    static WidgetPtr toolRow(const ToolCheck& check) {
        WidgetPtr icon;
        switch (check.status) {
        case ToolStatus::ok: icon = talvoIcon("check_circle", 18, Talvo::ok()); break;
        case ToolStatus::missing: icon = talvoIcon("cancel", 18, Talvo::danger()); break;
        case ToolStatus::error: icon = talvoIcon("error_outline", 18, Talvo::warn()); break;
        }
        std::string title = check.name;
        // The version is optional; without one the title is the bare name. "Java (JDK)" with
        // version "17" reads "Java (JDK)  ·  17".
        if (check.version) title += "  ·  " + *check.version;
        toolkit::WidgetList lines = {
            kitLine(title, {.color = Talvo::text(), .fontSize = 13, .fontWeight = toolkit::FontWeight::w600}),
            kitGap(0, 2),
            toolkit::Text::make(
                {.text = check.status == ToolStatus::ok ? check.purpose : check.fixHint, .style = hintStyle()})};
        // The raw detail helps only with a tool that needs attention. The check for an empty
        // string keeps a blank line and its gap out of the row.
        if (check.status != ToolStatus::ok && check.detail && !check.detail->empty()) {
            lines.push_back(kitGap(0, 2));
            lines.push_back(kitLine(*check.detail,
                                    {.color = Talvo::textMuted(), .fontSize = 11, .fontFamily = "JetBrains Mono"}, 3));
        }
        // "Java (JDK)" gives the key env-tool-java. Two tools whose names start with the same word
        // would get the same key, so first words have to differ within the list.
        return toolkit::Row::make(
            {.key = toolkit::makeKey("env-tool-" + toolKey(check.name)),
             .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
             .children = {icon, kitGap(10),
                          toolkit::Expanded::make(
                              {.child = toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                                               .children = std::move(lines)})})}});
    }

    // Static, with its inputs passed by value, so the coroutine keeps its own copies and has no
    // hidden use of the state. The self pointer may dangle after the await and is good only while
    // alive has not expired.
    static base::Task<void> checkAll(EnvDoctor* doctor, std::weak_ptr<bool> alive, EnvDoctorCardState* self) {
        std::vector<ToolCheck> checks = co_await doctor->check();
        // Has to come before the first use of self: the card may have been disposed of while the
        // tools were being checked.
        if (alive.expired()) co_return;
        self->checks_ = std::move(checks);
        self->running_ = false;
        self->setState();
    }

    // Shared by initState and the Re-check button. The flag is set before the rebuild so that the
    // button is disabled while the check runs and a second one can't be started from it.
    void run() {
        running_ = true;
        if (mounted()) setState();
        base::spawn(checkAll(widget().args.doctor, alive_, this), "environment doctor");
    }

    // Empty until the first check has finished; kept during later ones so the rows don't vanish.
    std::optional<std::vector<ToolCheck>> checks_;
    bool running_ = false;
    // The sole owner of the token; coroutines get weak pointers to it. Copying this shared pointer
    // elsewhere would keep the token alive past dispose and defeat their checks. The bool's value
    // is not read.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<toolkit::State<>> EnvDoctorCard::createState() const { return std::make_unique<EnvDoctorCardState>(); }

// ---- Credential card ---------------------------------------------------------------------------

struct CredentialCardArgs {
    // The card is given a key by the pane's body, so that its state, with any half-typed input,
    // stays with the same credential kind across rebuilds.
    toolkit::KeyPtr key;
    CorvaneController* controller = nullptr;
    // Points into the static table from credConfigs, so it needs no owner.
    const CredConfig* config = nullptr;
};

class CredentialCard final : public toolkit::StatefulWidgetOf<CredentialCard, CredentialCardArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~CredentialCard() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

CredentialCard::~CredentialCard() = default;

/// The upload key shown for safekeeping.
struct ShownKey {
    // Where the key itself is stored, not where a copy was saved; the copy's place is in
    // copyPath_.
    std::string path;
    std::string alias;
    std::string password;
};

// Holds one card's unsaved input and the progress of its actions. The stored row is not cached
// here: it is asked of the controller again whenever it is needed, so a rebuild after a
// notification shows the new status.
class CredentialCardState final : public toolkit::State<CredentialCard> {
public:
    // Fills the boxes from the stored row once. Later changes to the row do not flow into them, so
    // typing isn't overwritten, and code that changes the stored values, such as makeNow, has to
    // set the boxes itself.
    void initState() override {
        const std::optional<Credential> row = controller().credentialOfKind(kind());
        for (const CredField& field : config().fields) {
            auto text = std::make_unique<toolkit::TextEditingController>();
            // A missing row or a field the row lacks leaves the box empty, which pendingInput also
            // treats as the saved value.
            if (row) text->setText(row->fields.textAt(field.key).value_or(""));
            texts_[field.key] = std::move(text);
        }
        // Validate follows what is typed: it is offered as soon as there is something to check.
        secretListener_ = base::ListenerHandle(secret_, [this] { setState(); });
        // Attached after the boxes have been filled, so that setting their first text doesn't ask
        // for a rebuild from within initState.
        for (auto& [key, text] : texts_) textListeners_.emplace_back(*text, [this] { setState(); });
        // The search for a key file is worth starting only when nothing is connected yet; build
        // also hides its result as soon as a row exists.
        if (!row && kind() == CredentialKind::playServiceAccount) {
            base::spawn(pickUp(&controller(), alive_, this), "play key pickup");
        }
    }
    // The token goes first, then the listeners, so that neither a finishing task nor a change of
    // text can call setState on a disposed card.
    void dispose() override {
        alive_.reset();
        secretListener_.reset();
        textListeners_.clear();
    }

    // Lays out the parts that the kind and the stored row call for: help texts first, then any
    // shortcut for getting the credential, then the inputs, the buttons and the last message.
    WidgetPtr build(toolkit::BuildContext& context) override {
        const std::optional<Credential> row = controller().credentialOfKind(kind());
        // With no row the pill reads "Not validated", the same as for a row that has not been
        // checked.
        const ValidationStatus status = row ? row->status : ValidationStatus::unknown;
        const std::string name(nameOf(kind()));
        toolkit::WidgetList column = {
            toolkit::Row::make(
                {.children = {toolkit::Expanded::make({.child = kitLine(std::string(labelOf(kind())),
                                                                        {.color = Talvo::strong(),
                                                                         .fontSize = 14,
                                                                         .fontWeight = toolkit::FontWeight::w700})}),
                              StatusPill::make({.key = toolkit::makeKey("credential-status-" + name),
                                                .label = CredentialsPane::pillText(status),
                                                .kind = pillKindOf(status)})}}),
            kitGap(0, 8),
            labelledLine("What", config().what),
            kitGap(0, 3),
            labelledLine("Why", config().why),
            kitGap(0, 3),
            labelledLine("How", config().how),
            kitGap(0, 6),
            link(),
        };
        if (kind() == CredentialKind::playServiceAccount && !row) {
            // A null result means there is nothing to offer, and then the gap above it is left out
            // too.
            if (WidgetPtr pickup = playPickup(context)) {
                column.push_back(kitGap(0, 10));
                column.push_back(pickup);
            }
        }
        // Unlike the pickup above, this stays once a row exists, so that the user can sign in
        // again with the same or another account.
        if (kind() == CredentialKind::playServiceAccount && controller().credentialTools().signInConfigured()) {
            column.push_back(kitGap(0, 10));
            column.push_back(googleSignIn(context, row));
        }
        // Shown in each state of the upload key; uploadKey itself picks between making one,
        // backing it up and the finished line.
        if (kind() == CredentialKind::androidKeystore) {
            column.push_back(kitGap(0, 10));
            column.push_back(uploadKey(context, row));
        }
        for (const CredField& field : config().fields) {
            column.push_back(kitGap(0, 10));
            column.push_back(plainField(field));
        }
        if (config().secret) {
            column.push_back(kitGap(0, 10));
            column.push_back(secretField(*config().secret, row));
        }
        column.push_back(kitGap(0, 12));
        column.push_back(buttons(row));
        // Used by every action of the card, not just Save, although its widget key names saving.
        if (message_) {
            column.push_back(kitGap(0, 8));
            column.push_back(toolkit::Text::make({.key = toolkit::makeKey("credential-save-error-" + name),
                                                  .text = *message_,
                                                  .style = {.color = Talvo::danger(), .fontSize = 12.5}}));
        }
        return TalvoCard::make(
            {.key = toolkit::makeKey("credential-card-" + name),
             .body = toolkit::Column::make(
                 {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(column)})});
    }

private:
    CorvaneController& controller() const { return *widget().args.controller; }
    const CredConfig& config() const { return *widget().args.config; }
    CredentialKind kind() const { return config().kind; }

    // The handler captures its own copy of the address, so it doesn't refer back to the card's
    // state.
    WidgetPtr link() {
        const std::string address = config().link;
        return toolkit::GestureDetector::make(
            {.key = toolkit::makeKey("credential-link-" + std::string(nameOf(kind()))),
             .onTap = [address] { openCredentialPage(address); },
             .child = toolkit::Row::make(
                 {.mainAxisSize = toolkit::MainAxisSize::min,
                  .children = {
                      talvoIcon("link", 14, Talvo::accent()), kitGap(6),
                      toolkit::Text::make({.text = address,
                                           .style = {.color = Talvo::accent(),
                                                     .fontSize = 12.5,
                                                     .decoration = toolkit::TextDecoration::underline()}})}})});
    }

    // The entry in texts_ was made by initState for the same config, so the lookup finds a live
    // controller. The widget key holds the field's key but not the kind, so field keys must differ
    // between cards as well as within one.
    WidgetPtr plainField(const CredField& field) {
        toolkit::InputDecoration decoration = Talvo::fieldDecoration(field.label);
        decoration.isDense = true;
        return toolkit::TextField::make(
            {.key = toolkit::makeKey("credential-field-" + field.key),
             .field = {.controller = texts_[field.key].get(), .style = {.color = Talvo::text(), .fontSize = 13}},
             .decoration = decoration});
    }

    // The box starts empty even when a secret is stored, and the label says so. Leaving it blank
    // makes save() pass no secret at all, rather than an empty one.
    WidgetPtr secretField(const CredField& field, const std::optional<Credential>& row) {
        std::string label = field.label;
        if (row && row->secretRef) label += " (stored — leave blank to keep)";
        toolkit::InputDecoration decoration = Talvo::fieldDecoration(label);
        decoration.isDense = true;
        toolkit::EditableTextArgs args{
            .controller = &secret_,
            .style = {.color = Talvo::text(), .fontSize = 13, .fontFamily = field.multiline ? "JetBrains Mono" : ""}};
        if (field.multiline) {
            args.minLines = 3;
            args.maxLines = 6;
            args.keyboardType = toolkit::TextInputType::multiline;
        }
        // Set per field: the keystore password is hidden while typed, but a pasted key or JSON
        // stays readable so that it can be checked by eye.
        args.obscureText = field.obscure;
        return toolkit::TextField::make({.key = toolkit::makeKey("credential-secret-" + field.key),
                                         .field = std::move(args),
                                         .decoration = decoration});
    }

    // An empty function as the handler is what disables a button here. Both are disabled during a
    // save, so the card can't start two at once.
    WidgetPtr buttons(const std::optional<Credential>& row) {
        const std::string name(nameOf(kind()));
        // With no row and empty boxes there is nothing to check. A row alone is enough, since the
        // stored credential can be checked again; without a row, a single typed field is enough,
        // because validate() saves it first.
        const bool canValidate = !saving_ && (row || pendingInput(row));
        toolkit::WidgetList children = {
            toolkit::FilledButton::make(
                {.key = toolkit::makeKey("credential-save-" + name),
                 .onPressed = saving_ ? std::function<void()>() : std::function<void()>([this] { save(); }),
                 .label = "Save"}),
            kitGap(8),
            toolkit::OutlinedButton::make(
                {.key = toolkit::makeKey("credential-validate-" + name),
                 .onPressed = canValidate ? std::function<void()>([this] { validate(); }) : std::function<void()>(),
                 .label = "Validate",
                 // The icon is drawn in its own colour: a disabled button greys it as it greys the label.
                 .icon = talvoIcon("verified_outlined", 16,
                                   canValidate ? Talvo::text() : Talvo::text().withOpacity(0.38))}),
        };
        if (row && row->statusDetail) {
            // Takes the rest of the row's width, so a long detail wraps beside the buttons and is
            // cut after four lines instead of pushing them out.
            children.push_back(kitGap(12));
            children.push_back(toolkit::Expanded::make(
                {.child = toolkit::Text::make({.key = toolkit::makeKey("credential-detail-" + name),
                                               .text = *row->statusDetail,
                                               .style = hintStyle(12),
                                               .overflow = toolkit::TextOverflow::ellipsis,
                                               .maxLines = 4})}));
        }
        return toolkit::Row::make({.children = std::move(children)});
    }

    // ---- Save and Validate

    static base::Task<void> saveNow(CorvaneController* controller, base::ValueMap fields, CredentialKind kind,
                                    std::optional<std::string> secret, std::weak_ptr<bool> alive,
                                    CredentialCardState* self) {
        // Empty means the save worked; text means it failed and is what the user reads.
        std::optional<std::string> message;
        try {
            message = co_await controller->saveCredential(std::move(fields), kind, std::move(secret));
        } catch (const std::exception& error) {
            message = "It couldn't be saved (" + std::string(error.what()) + "). Try Save again.";
        }
        // The save itself has already been done and stands; only the card's share of the work is
        // skipped when it is gone.
        if (alive.expired()) co_return;
        self->saving_ = false;
        // The exchange comes first in the condition, so the flag is cleared even when the save
        // failed. Otherwise a later plain Save would start a check that nobody asked for.
        const bool check = std::exchange(self->validateAfterSave_, false) && !message;
        self->message_ = std::move(message);
        // The text is stored now. Left in the box, it would count as pending input and the next
        // Validate would save it again.
        if (check) self->secret_.clear();
        self->setState();
        // Comes last because self is not touched after it, so no further test of the token is
        // needed. The status reaches the card through the controller's row.
        if (check) co_await controller->validateCredential(kind);
    }

    // Collects the inputs, then hands copies to saveNow, so typing during the save doesn't change
    // what is being stored.
    void save() {
        saving_ = true;
        message_.reset();
        base::ValueMap fields;
        for (const CredField& field : config().fields) {
            // Pasted IDs and paths often carry stray blanks: " upload " is saved as "upload".
            // pendingInput trims the same way, and the two must agree or a saved field would go on
            // looking changed.
            fields.set(field.key, std::string(base::trimAscii(texts_[field.key]->text())));
        }
        // Stays empty when nothing was typed or picked, which leaves the decision about a stored
        // secret to the controller.
        std::optional<std::string> secret;
        if (config().secret && !secret_.text().empty()) {
            secret = secret_.text(); // secrets are kept as typed
        } else if (pickedPlayKey_) {
            secret = pickedPlayKey_->json;
        }
        setState();
        base::spawn(saveNow(&controller(), std::move(fields), kind(), std::move(secret), alive_, this),
                    "save credential");
    }

    /// Whether the card holds what is not saved yet: a pasted secret, a picked key or a changed field.
    bool pendingInput(const std::optional<Credential>& row) const {
        // Any text in the box counts, even when it equals the stored secret, as the stored one is
        // not at hand for comparison.
        if ((config().secret && !secret_.text().empty()) || pickedPlayKey_) return true;
        for (const CredField& field : config().fields) {
            const std::string typed(base::trimAscii(texts_.at(field.key)->text()));
            // Without a row each saved value counts as empty, so a first entry is pending as soon
            // as it holds more than blanks. With "upload" saved, typing "upload " is no change,
            // but "upload2" is.
            const std::string saved = row ? row->fields.textAt(field.key).value_or("") : std::string();
            if (typed != saved) return true;
        }
        return false;
    }

    /// Checks what the card shows: a pasted key is saved first, so the check is of it and not of
    /// the key stored before (a save that fails says why, and nothing is checked).
    void validate() {
        // Asks for the row again instead of using the one from the last build, which may be out of
        // date by the time the button is pressed.
        if (!pendingInput(controller().credentialOfKind(kind()))) {
            base::spawn(controller().validateCredential(kind()), "validate credential");
            return;
        }
        // Set before save() starts its task, because saveNow reads it when the save is done.
        validateAfterSave_ = true;
        save();
    }

    // ---- Service-account pickup

    static base::Task<void> pickUp(CorvaneController* controller, std::weak_ptr<bool> alive,
                                   CredentialCardState* self) {
        std::optional<talvo_core::PlayKey> found =
            co_await controller->credentialTools().bestPlayKey(controller->home());
        // Finding nothing is not an error: the card just doesn't offer the shortcut.
        if (alive.expired() || !found) co_return;
        self->foundPlayKey_ = std::move(found);
        self->setState();
    }

    // Has three outcomes: a note once a key is picked, a button when one was found, and null
    // otherwise. The picked case is tested first, since picking moves the key out of
    // foundPlayKey_.
    WidgetPtr playPickup(toolkit::BuildContext& context) {
        const std::string& home = controller().home();
        if (pickedPlayKey_) {
            // For "/home/me/Downloads/play.json" the note reads "Using play.json from Downloads",
            // followed by the client's email.
            const std::string file = std::filesystem::path(pickedPlayKey_->path).filename().string();
            return toolkit::Text::make({.key = toolkit::makeKey("play-pickup-note"),
                                        .text = "Using " + file + " from " +
                                                CredentialsPane::folderShown(pickedPlayKey_->path, home) + " (" +
                                                pickedPlayKey_->clientEmail +
                                                "). Save, then Validate asks Google whether it can release your apps.",
                                        .style = hintStyle(12.5)});
        }
        if (!foundPlayKey_) return nullptr;
        return toolkit::Row::make(
            {.children = {tonalButton(context, {.key = toolkit::makeKey("play-use-found"),
                                                .onPressed =
                                                    [this] {
                                                        pickedPlayKey_ = std::move(foundPlayKey_);
                                                        // Moving from an optional leaves it holding a hollow
                                                        // value, so it has to be emptied by hand or the card
                                                        // would still believe a key is on offer.
                                                        foundPlayKey_.reset();
                                                        // save() prefers typed text to the picked key, so
                                                        // the box is cleared to let the picked one through.
                                                        // Nothing is stored until the user presses Save or
                                                        // Validate.
                                                        secret_.setText("");
                                                        setState();
                                                    },
                                                .label = "Use " + foundPlayKey_->clientEmail,
                                                .icon = talvoIcon("key", 16, Talvo::accent())}),
                          kitGap(10),
                          toolkit::Flexible::make(
                              {.child = kitLine("Found in " + CredentialsPane::folderShown(foundPlayKey_->path, home),
                                                hintStyle())})}});
    }

    // ---- Google sign-in

    WidgetPtr googleSignIn(toolkit::BuildContext& context, const std::optional<Credential>& row) {
        // Empty when there is no row or the row names no account; the button then invites a first
        // sign-in and the "Signed in as" text is left out.
        const std::string account = row ? row->fields.textAt("account").value_or("") : "";
        toolkit::WidgetList buttonRow = {
            tonalButton(context, {.key = toolkit::makeKey("play-sign-in"),
                                  .onPressed = [this] { signInWithGoogle(); },
                                  .label = account.empty() ? "Sign in with Google" : "Sign in again",
                                  .icon = talvoIcon("login", 16, Talvo::accent())})};
        if (!account.empty()) {
            buttonRow.push_back(kitGap(10));
            buttonRow.push_back(toolkit::Flexible::make(
                {.child = toolkit::Text::make({.key = toolkit::makeKey("play-signed-in-as"),
                                               .text = "Signed in as " + account,
                                               .style = {.color = Talvo::text(), .fontSize = 12.5}})}));
        }
        return toolkit::Column::make(
            {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
             .children = {toolkit::Row::make({.children = std::move(buttonRow)}), kitGap(0, 6),
                          toolkit::Text::make(
                              {.text = "Google asks you to allow Corvane to manage your Play Console apps (the "
                                       "\"Google Play Android Developer\" permission): it uploads your builds and "
                                       "checks their status, nothing else. Or use a service account JSON below.",
                               .style = hintStyle()})}});
    }

    /// What one sign-in shares between its dialog and its wait.
    struct SignIn {
        talvo_core::SignInCancel cancel;
        // Set by the Cancel button. It tells signInNow that the dialog has been closed already and
        // that the outcome should not be shown.
        bool cancelled = false;
        toolkit::RoutePtr dialog;
        // Completed by the dialog's closing callback, whichever side closed it, so that signInNow
        // can wait for the dialog to be gone.
        base::Completer<void> dialogGone;
    };

    // Waits for the sign-in, closes the dialog, and puts the outcome on the card. The shared
    // SignIn keeps the dialog's data alive even if the card is disposed of meanwhile, so the
    // dialog is closed before the token is tested.
    static base::Task<void> signInNow(CorvaneController* controller, std::shared_ptr<SignIn> signIn,
                                      std::weak_ptr<bool> alive, CredentialCardState* self) {
        std::optional<std::string> message;
        try {
            message = co_await controller->connectGoogleBySignIn(signIn->cancel);
        } catch (const std::exception& error) {
            // Not one of the sign-in's own sentences (the network, say): still one sentence, and
            // the waiting dialog still closes.
            message = "The Google sign-in did not finish (" + std::string(error.what()) + "). Try again.";
        }
        // After a cancel the button's handler has closed it already, and closing it a second time
        // is avoided.
        if (!signIn->cancelled && signIn->dialog) signIn->dialog->close();
        // The message is set only once the dialog has gone, so the card doesn't change underneath
        // it.
        if (signIn->dialog) co_await signIn->dialogGone.task();
        // A user who pressed Cancel knows why the sign-in ended, so whatever it returned is
        // dropped.
        if (alive.expired() || signIn->cancelled) co_return;
        self->message_ = std::move(message);
        self->setState();
    }

    // Opens the waiting dialog first and starts the sign-in second. signInNow needs signIn->dialog
    // to be set, or an early failure would find nothing to close and leave the dialog up.
    void signInWithGoogle() {
        auto signIn = std::make_shared<SignIn>();
        message_.reset();
        // For the dialog's builder and its Cancel button. SignIn holds the route, so a strong
        // pointer in the builder would have the two keep each other alive.
        std::weak_ptr<SignIn> weak = signIn;
        signIn->dialog = toolkit::showDialog<bool>(
            context(),
            {.builder =
                 [weak](toolkit::BuildContext&) {
                     return toolkit::AlertDialog::make(
                         {.key = toolkit::makeKey("play-sign-in-waiting"),
                          .title =
                              toolkit::Text::make({.text = "Sign in with Google", .style = Talvo::theme().dialogTitle}),
                          .content = toolkit::SizedBox::make(
                              {.width = 380,
                               .child = toolkit::Row::make(
                                   {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                    .children = {smallSpinner(Talvo::accent()), kitGap(12),
                                                 toolkit::Expanded::make(
                                                     {.child = toolkit::Text::make(
                                                          {.text = "Finish in your browser: pick "
                                                                   "the Google account that owns "
                                                                   "your Play Console, then Allow.",
                                                           .style = {.color = Talvo::text(), .fontSize = 13}})})}})}),
                          .actions = {toolkit::TextButton::make({.key = toolkit::makeKey("play-sign-in-cancel"),
                                                                 .onPressed =
                                                                     [weak] {
                                                                         auto signIn = weak.lock();
                                                                         // The sign-in may be over, or Cancel pressed before;
                                                                         // in both cases there is nothing left to stop.
                                                                         if (!signIn || signIn->cancelled) return;
                                                                         // Raised before cancel() so that signInNow, if it
                                                                         // resumes straight away, already sees it and neither
                                                                         // closes the dialog again nor shows a message.
                                                                         signIn->cancelled = true;
                                                                         signIn->cancel.cancel();
                                                                         if (signIn->dialog) signIn->dialog->close();
                                                                     },
                                                                 .label = "Cancel"})}});
                 },
             .barrierDismissible = false},
            [signIn](std::optional<bool>) { signIn->dialogGone.complete(); });
        // Comes after showDialog has stored the route; see the order needed above.
        base::spawn(signInNow(&controller(), signIn, alive_, this), "google sign-in");
    }

    // ---- Upload key

    WidgetPtr uploadKey(toolkit::BuildContext& context, const std::optional<Credential>& row) {
        if (!row) {
            return toolkit::Column::make(
                {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                 .children = {tonalButton(context, {.key = toolkit::makeKey("upload-key-make"),
                                                    .onPressed = making_ ? std::function<void()>()
                                                                         : std::function<void()>([this] { makeKey(); }),
                                                    .label = "Make one for me",
                                                    .icon = making_ ? smallSpinner(Talvo::accent())
                                                                    : talvoIcon("key", 16, Talvo::accent())}),
                              kitGap(0, 6),
                              toolkit::Text::make(
                                  {.text = "Corvane makes the key in your .talvo/keys folder and keeps its password in "
                                           "~/.talvo/credentials.json, readable only by you. Or connect a key you "
                                           "already have below.",
                                   .style = hintStyle()})}});
        }
        if (controller().uploadKeyBackedUp()) {
            // The step's record supplies the date. It may be missing or have no time, and then the
            // line stands without one.
            std::optional<SetupStep> step = controller().storeGuide().record("android-key-backup");
            return toolkit::Text::make({.key = toolkit::makeKey("upload-key-backed-up"),
                                        .text = CredentialsPane::backedUpLine(step ? step->at : std::nullopt),
                                        .style = {.color = Talvo::ok(), .fontSize = 12.5}});
        }
        toolkit::WidgetList box = {
            kitLine("Back up your upload key",
                    {.color = Talvo::strong(), .fontSize = 13, .fontWeight = toolkit::FontWeight::w700}),
            kitGap(0, 4),
            toolkit::Text::make({.text = "Every update to your apps on Google Play must be signed with this key. Keep "
                                         "a copy of it, and its password, somewhere other than this computer.",
                                 .style = {.color = Talvo::text(), .fontSize = 12.5}}),
            kitGap(0, 4),
            toolkit::Text::make(
                {.text = "With Play App Signing, which Google turns on for new apps, Google keeps the key that signs "
                         "what people download. If this upload key is ever lost, the account owner can ask Google for "
                         "a new one in Play Console (App integrity); until Google says yes, updates wait.",
                 .style = hintStyle()}),
            kitGap(0, 10),
        };
        // Nothing secret is on screen until the user asks for it by one of these two buttons; both
        // end in showStoredKey, which switches the box to its second step.
        if (!shownKey_) {
            box.push_back(toolkit::Row::make(
                {.children = {tonalButton(context, {.key = toolkit::makeKey("upload-key-save-copy"),
                                                    .onPressed = [this] { saveCopy(); },
                                                    .label = "Save a copy…",
                                                    .icon = talvoIcon("save_outlined", 16, Talvo::accent())}),
                              kitGap(8),
                              toolkit::OutlinedButton::make({.key = toolkit::makeKey("upload-key-in-manager"),
                                                             .onPressed = [this] { showKey(); },
                                                             .label = "Put it in my password manager"})}}));
        } else {
            box.push_back(toolkit::Text::make(
                {.key = toolkit::makeKey("upload-key-copied"),
                 .text = copyPath_ ? "Saved a copy to " + *copyPath_ + ". Keep its password with it:"
                                   : "Put the file and its password in your password manager (most keep files too):",
                 .style = {.color = Talvo::text(), .fontSize = 12.5}}));
            box.push_back(kitGap(0, 6));
            box.push_back(keyRow("File", shownKey_->path, nullptr));
            box.push_back(keyRow("Alias", shownKey_->alias, nullptr));
            box.push_back(keyRow("Password", shownKey_->password, toolkit::makeKey("upload-key-password")));
            box.push_back(kitGap(0, 8));
            box.push_back(toolkit::FilledButton::make({.key = toolkit::makeKey("upload-key-saved"),
                                                       .onPressed =
                                                           [this] {
                                                               // Only this press counts as a backup; saving a copy
                                                               // does not, as the password still has to be kept.
                                                               // Marking comes before the rebuild so that uploadKey
                                                               // takes its backed-up branch.
                                                               controller().markUploadKeyBackedUp();
                                                               // Lets go of the password, which is held here only
                                                               // for display.
                                                               shownKey_.reset();
                                                               setState();
                                                           },
                                                       .label = "I've kept it"}));
        }
        return toolkit::Container::make(
            {.key = toolkit::makeKey("upload-key-backup"),
             .padding = toolkit::EdgeInsets::all(12),
             .decoration = toolkit::BoxDecoration{.border = toolkit::Border::all(Talvo::warn().withOpacity(0.5), 1),
                                                  .borderRadius = toolkit::BorderRadius::circular(8)},
             .child = toolkit::Column::make(
                 {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(box)})});
    }

    // One line with a copy button. The handler captures the value by copy, because the argument
    // refers into shownKey_, which may be reset while the handler still exists.
    static WidgetPtr keyRow(const std::string& label, const std::string& value, toolkit::KeyPtr key) {
        return toolkit::Row::make(
            {.children = {
                 toolkit::SizedBox::make({.width = 80, .child = kitLine(label, hintStyle(12.5))}),
                 toolkit::Expanded::make(
                     {.child = toolkit::SelectableText::make(
                          {.key = std::move(key),
                           .text = value,
                           .style = {.color = Talvo::text(), .fontSize = 12, .fontFamily = "JetBrains Mono"}})}),
                 toolkit::IconButton::make({.icon = talvoIcon("content_copy", 16, Talvo::textMuted()),
                                            .onPressed = [value] { toolkit::Clipboard::instance().setText(value); },
                                            .tooltip = "Copy"})}});
    }

    // Makes the key, then reads it back from the store to learn its path and alias.
    static base::Task<void> makeNow(CorvaneController* controller, std::weak_ptr<bool> alive,
                                    CredentialCardState* self) {
        std::optional<std::string> message = co_await controller->makeUploadKey();
        if (alive.expired()) co_return;
        std::optional<talvo_core::AndroidUploadKey> entry;
        // The store may be absent; then there is no entry and the boxes are left as they are.
        if (controller->storeKeys()) entry = co_await controller->storeKeys()->android();
        // Tested again because the second await is another chance for the card to go away.
        if (alive.expired()) co_return;
        self->making_ = false;
        self->message_ = std::move(message);
        // initState read the row before this key existed, so the boxes would stay empty if they
        // weren't filled here. The names must match the field keys of the keystore config.
        if (entry) {
            self->texts_["keystorePath"]->setText(entry->path);
            self->texts_["alias"]->setText(entry->alias);
        }
        self->setState();
    }

    // The flag disables the button and swaps its icon for a spinner, so that a second key can't be
    // started from it while the first is being made.
    void makeKey() {
        making_ = true;
        message_.reset();
        setState();
        base::spawn(makeNow(&controller(), alive_, this), "make upload key");
    }

    // Reads the key from the store and opens the second step of the backup box. Serves both
    // buttons: with a path after a copy was saved, without one for the password manager. If there
    // is no entry, the card stays as it is.
    static base::Task<void> showStoredKey(CorvaneController* controller, std::optional<std::string> copyPath,
                                          std::weak_ptr<bool> alive, CredentialCardState* self) {
        std::optional<talvo_core::AndroidUploadKey> entry;
        if (controller->storeKeys()) entry = co_await controller->storeKeys()->android();
        if (alive.expired() || !entry) co_return;
        if (copyPath) self->copyPath_ = std::move(copyPath);
        self->shownKey_ = ShownKey{entry->path, entry->alias, entry->password};
        self->setState();
    }

    void showKey() { base::spawn(showStoredKey(&controller(), std::nullopt, alive_, this), "show upload key"); }

    // Asks for a place, writes the copy there, then shows the password that must go with it. The
    // password step is reached only after a copy that worked.
    static base::Task<void> copyNow(CorvaneController* controller, std::weak_ptr<bool> alive,
                                    CredentialCardState* self) {
        std::optional<std::string> place = co_await OpenPanel::chooseSaveLocation();
        // No place means the user closed the panel, so it ends quietly without a message.
        if (alive.expired() || !place) co_return;
        std::optional<std::string> message = co_await controller->backUpUploadKey(*place);
        if (alive.expired()) co_return;
        // A message means the copy failed. Returning here keeps the box on its first step, so the
        // user can try again and isn't told of a copy that doesn't exist.
        if (message) {
            self->message_ = std::move(message);
            self->setState();
            co_return;
        }
        // Clears the words of an earlier failed attempt, which would otherwise stay below the
        // success text.
        self->message_.reset();
        // Passes the same token on, since showStoredKey has an await of its own to guard.
        co_await showStoredKey(controller, std::move(place), alive, self);
    }

    void saveCopy() { base::spawn(copyNow(&controller(), alive_, this), "save upload key copy"); }

    // One controller per plain field, by the field's key. Held by pointer because the text fields
    // and listeners refer to the controllers themselves, which must not move.
    std::map<std::string, std::unique_ptr<toolkit::TextEditingController>> texts_;
    toolkit::TextEditingController secret_;
    // Declared after the controllers they listen to: members are destroyed in reverse order, so
    // the handles go first.
    base::ListenerHandle secretListener_;
    std::vector<base::ListenerHandle> textListeners_;
    // True from save() until saveNow has its answer, including a failed one.
    bool saving_ = false;
    bool validateAfterSave_ = false; ///< Validate saved what was typed: the check follows the save
    bool making_ = false;
    // The last outcome worth telling, shared by saving, signing in, making a key and copying it.
    // Empty means no line is drawn.
    std::optional<std::string> message_;
    // An offer not yet accepted; accepting it moves the key to pickedPlayKey_, and save() looks
    // only there.
    std::optional<talvo_core::PlayKey> foundPlayKey_;
    std::optional<talvo_core::PlayKey> pickedPlayKey_;
    std::optional<std::string> copyPath_;
    // Set while the key's details are on screen, and at the same time the switch between the two
    // steps of the backup box.
    std::optional<ShownKey> shownKey_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<toolkit::State<>> CredentialCard::createState() const {
    return std::make_unique<CredentialCardState>();
}

// ---- The pane ----------------------------------------------------------------------------------

struct CredentialsBodyArgs {
    toolkit::KeyPtr key;
    CorvaneController* controller = nullptr;
    EnvDoctor* doctor = nullptr;
};

/// The pane's content, rebuilt on every notification of the controller.
class CredentialsBody final : public toolkit::StatefulWidgetOf<CredentialsBody, CredentialsBodyArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~CredentialsBody() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
};

CredentialsBody::~CredentialsBody() = default;

// Turns controller notifications into rebuilds for the whole column. The cards need no listener of
// their own for the stored rows, as they read them again in build.
class CredentialsBodyState final : public toolkit::State<CredentialsBody> {
public:
    void initState() override {
        listener_ = base::ListenerHandle(*widget().args.controller, [this] { setState(); });
    }
    // Ends the subscription with the widget, so a later notification can't call setState on a
    // disposed state.
    void dispose() override { listener_.reset(); }

    WidgetPtr build(toolkit::BuildContext&) override {
        toolkit::WidgetList column = {EnvDoctorCard::make({.doctor = widget().args.doctor}), kitGap(0, 16)};
        for (const CredConfig& config : credConfigs()) {
            // Apple's accounts are set up on a Mac, where iOS builds run.
            if (config.kind == CredentialKind::appleTeamId || config.kind == CredentialKind::ascApiKey) continue;
            // The doctor card and its gap are the first two entries, so the first credential card
            // adds no second gap. It makes the size 3, and the next card then gets its own gap,
            // for five entries in all with two cards.
            if (column.size() > 2) column.push_back(kitGap(0, 16));
            // The key names the kind, so a card keeps its state by kind and not by its place in
            // the column. The config's address stays valid because the table is static.
            column.push_back(
                CredentialCard::make({.key = toolkit::makeKey(std::string("card-") + std::string(nameOf(config.kind))),
                                      .controller = widget().args.controller,
                                      .config = &config}));
        }
        return toolkit::Column::make(
            {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(column)});
    }

private:
    base::ListenerHandle listener_;
};

std::unique_ptr<toolkit::State<>> CredentialsBody::createState() const {
    return std::make_unique<CredentialsBodyState>();
}

} // namespace

CredentialsPane::~CredentialsPane() = default;

WidgetPtr CredentialsPane::build(toolkit::BuildContext&) const {
    // A doctor given in the args takes precedence, and the controller's own is the fallback. The
    // controller must be set in either case, because the body listens to it.
    EnvDoctor* doctor = args.doctor ? args.doctor : &args.controller->doctor();
    return ScreenMark::mark(
        Screen::accounts,
        PaneScaffold::make(
            {.key = toolkit::makeKey("accounts"),
             .icon = "key",
             .title = "Accounts",
             .subtitle = "Google: what each needs, why, how to get it, and live validation. Secrets live in "
                         "~/.talvo/credentials.json, readable only by you. Apple accounts are set up on a Mac, where "
                         "iOS builds run.",
             .body = CredentialsBody::make({.controller = args.controller, .doctor = doctor}),
             .scroll = true,
             .maxWidth = 900}));
}

// Shortens the folder of a file for display. With home "/home/me", a file in "/home/me/Downloads"
// gives "Downloads", one in "/home/me/keys" gives "~/keys", and one in "/srv" gives "/srv". It
// works on the text of the paths alone, so the file need not exist and links are not followed.
std::string CredentialsPane::folderShown(std::string_view file, std::string_view home) {
    const std::filesystem::path folder = std::filesystem::path(file).parent_path().lexically_normal();
    // With no home to compare against, the folder is shown in full.
    if (!home.empty()) {
        const std::filesystem::path root = std::filesystem::path(home).lexically_normal();
        // Matches the folder itself; a folder inside it goes on to the general case, as in
        // "~/Downloads/old".
        if (folder == root / "Downloads") return "Downloads";
        const std::filesystem::path relative = folder.lexically_relative(root);
        // A first part of ".." means the folder lies outside home: "/srv" seen from "/home/me" is
        // "../../srv". An empty result means the two can't be related, and "." is home itself. All
        // three fall through to the full path.
        if (!relative.empty() && *relative.begin() != ".." && relative != ".") return "~/" + relative.string();
    }
    return folder.string();
}

std::string CredentialsPane::pillText(ValidationStatus status) {
    switch (status) {
    case ValidationStatus::unknown: return "Not validated";
    case ValidationStatus::checking: return "Checking…";
    case ValidationStatus::valid: return "Valid";
    case ValidationStatus::invalid: return "Invalid";
    }
    // Reached only by a value outside the enumeration; the pill then has no text.
    return {};
}

// Gives the finished line, with the day added when the time is known.
std::string CredentialsPane::backedUpLine(std::optional<std::chrono::sys_time<std::chrono::microseconds>> at) {
    std::string line = "✓ Backed up";
    if (!at) return line;
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(*at));
    std::tm fields{};
    // Uses the computer's time zone, so the day is the user's own: 23:30 UTC falls on the next day
    // at UTC+2. This form writes to the local struct rather than to a buffer shared with other
    // callers.
    localtime_r(&seconds, &fields);
    // The format needs ten characters and a closing zero for a four-digit year, so sixteen leaves
    // room to spare. A longer format would need a larger array.
    char date[16];
    std::strftime(date, sizeof(date), "%Y-%m-%d", &fields);
    return line + " on " + date;
}

} // namespace corvane
