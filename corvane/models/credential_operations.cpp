// CorvaneController's store credentials: saving a secret into the store keys and its row into the
// ledger, checking it, the start-up mirror of the store keys into rows, the upload key and the
// Google sign-in.

#include "base/ascii.h"
#include "base/log.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/platform/desktop.h"
#include "corvane/services/projects/ledger.h"
#include "corvane/services/store/store_settings.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/src/store/clients/play_tokens.h"

#include <filesystem>

namespace corvane {

namespace {

// uploadKeyBackedUp reads this step of the store guide and markUploadKeyBackedUp ticks it, so both
// must go through the same id.
constexpr const char* kBackupStep = "android-key-backup";
constexpr const char* kAppleDeveloperHost = "developer.apple.com";

// The Team ID and the App Store Connect key share the Apple entry, so two rows carry the same
// reference. The empty return after the switch is reached only by a value outside the enumerators.
std::string secretRefOf(CredentialKind kind) {
    switch (kind) {
    case CredentialKind::appleTeamId:
    case CredentialKind::ascApiKey: return std::string(talvo_core::kAppleEntry);
    case CredentialKind::playServiceAccount: return std::string(talvo_core::kGoogleEntry);
    case CredentialKind::androidKeystore: return std::string(talvo_core::kAndroidEntry);
    }
    return {};
}

std::string fieldOf(const base::ValueMap& fields, std::string_view key) { return fields.textAt(key).value_or(""); }

std::string trimmedField(const base::ValueMap& fields, std::string_view key) {
    return std::string(base::trimAscii(fieldOf(fields, key)));
}

// Turns an empty field into none, so adoptCorvane can tell "the ledger has nothing" from a value.
// The text is not trimmed first: a field of blanks counts as a value.
std::optional<std::string> noneIfEmpty(const base::ValueMap& fields, std::string_view key) {
    std::string value = fieldOf(fields, key);
    if (value.empty()) return std::nullopt;
    return value;
}

// Accepts exactly ten characters, each a capital ASCII letter or a digit: "AB12CD34EF" passes,
// "ab12cd34ef" and "AB12CD34E" do not.
bool isTeamId(const std::string& text) {
    if (text.size() != 10) return false;
    for (char c : text) {
        if (!(c >= 'A' && c <= 'Z') && !base::isAsciiDigit(c)) return false;
    }
    return true;
}

/// The check's sentence, with its hint after a blank.
std::string detailOf(const talvo_core::KeyCheck& check) {
    return check.fix ? check.message + " " + *check.fix : check.message;
}

// The id is the kind's name, which keeps the ledger at one row per kind. Status, detail and check
// time stay at their defaults, so a row built here carries no verdict of an earlier check.
Credential freshRow(CredentialKind kind, base::ValueMap fields, std::string secretRef) {
    Credential row;
    row.id = std::string(nameOf(kind));
    row.kind = kind;
    row.label = std::string(labelOf(kind));
    row.fields = std::move(fields);
    row.secretRef = std::move(secretRef);
    return row;
}

/// Whether `row` already holds every given field with an equal value and the given reference.
bool mirrors(const Credential& row, const base::ValueMap& fields, const std::string& secretRef) {
    if (row.secretRef != secretRef) return false;
    // Only the given fields are compared. A row with further fields still mirrors, and with no
    // fields given the reference alone decides.
    for (const auto& [key, value] : fields) {
        if (row.fields.get(key) != value) return false;
    }
    return true;
}

/// The reason a pasted or typed value cannot be a credential: far longer than any key.
std::optional<std::string> tooLong(const base::ValueMap& fields, const std::optional<std::string>& secret) {
    // Sizes are in bytes and the limit itself is allowed: 65536 bytes pass, 65537 are refused. An
    // absent secret counts as within the limit.
    bool over = secret && secret->size() > CorvaneController::kLongestCredentialValue;
    for (const auto& [key, value] : fields) {
        if (value.isString() && value.asString().size() > CorvaneController::kLongestCredentialValue) over = true;
    }
    if (!over) return std::nullopt;
    return std::string("That is far longer than any key (over 64 KB): check what was pasted, and Save again.");
}

} // namespace

// Gives a copy, not a pointer into credentials_, so a caller can hold the row across a co_await
// during which the loaded rows are replaced.
std::optional<Credential> CorvaneController::credentialOfKind(CredentialKind kind) const {
    for (const Credential& row : credentials_) {
        if (row.kind == kind) return row;
    }
    return std::nullopt;
}

// Writes the ledger only when the row disagrees with the store keys. The early return matters: the
// row written below comes from freshRow and has no status, so rewriting a matching row would throw
// away its last check.
base::Task<void> CorvaneController::mirrorKey(CredentialKind kind, base::ValueMap fields, std::string secretRef) {
    std::optional<Credential> existing = credentialOfKind(kind);
    if (existing && mirrors(*existing, fields, secretRef)) co_return;
    // Starts from the fields the row already has and lets the given ones win: a row with keyId "A"
    // and issuerId "X", given keyId "B", ends with keyId "B" and issuerId "X".
    base::ValueMap merged = existing ? existing->fields : base::ValueMap();
    for (const auto& [key, value] : fields) merged.set(key, value);
    co_await ledger_->upsertCredential(freshRow(kind, std::move(merged), std::move(secretRef)));
}

// Works in two directions. The identifiers in the ledger rows go to the store keys first, then the
// store keys are read back and mirrored into rows. Adopting must come before the reads, or what
// was just taken over would not reach the rows in this run.
base::Task<void> CorvaneController::syncStoreKeys() {
    if (!ledger_ || !storeKeys_) co_return;
    try {
        std::optional<Credential> asc = credentialOfKind(CredentialKind::ascApiKey);
        std::optional<Credential> team = credentialOfKind(CredentialKind::appleTeamId);
        std::optional<Credential> keystore = credentialOfKind(CredentialKind::androidKeystore);
        // Stands in for the fields of a row that does not exist, so each lookup below yields none
        // instead of needing its own branch.
        base::ValueMap none;
        talvo_core::CorvaneLedgerKeys ledgerKeys;
        ledgerKeys.issuerId = noneIfEmpty(asc ? asc->fields : none, "issuerId");
        ledgerKeys.keyId = noneIfEmpty(asc ? asc->fields : none, "keyId");
        ledgerKeys.keystoreAlias = noneIfEmpty(keystore ? keystore->fields : none, "alias");
        ledgerKeys.keystorePath = noneIfEmpty(keystore ? keystore->fields : none, "keystorePath");
        ledgerKeys.appleTeamId = noneIfEmpty(team ? team->fields : none, "teamId");
        co_await storeKeys_->adoptCorvane(std::move(ledgerKeys));

        std::optional<talvo_core::AscCredentials> apple = co_await storeKeys_->apple();
        std::optional<std::string> teamId = co_await storeKeys_->appleTeamId();
        // A token source is enough for a Google row. The sign-in read next only adds the account
        // name, so without one the row is mirrored with no fields and just its reference is
        // compared.
        std::unique_ptr<talvo_core::PlayTokenSource> play = co_await tools_.playTokens(*storeKeys_);
        std::optional<talvo_core::GoogleSignIn> signIn = co_await storeKeys_->googleOAuth();
        std::optional<talvo_core::AndroidUploadKey> android = co_await storeKeys_->android();

        const std::string appleRef(talvo_core::kAppleEntry);
        // From here on, a key the store does not have is skipped: its row, if there is one, stays
        // as it is and is not deleted.
        if (apple) {
            base::ValueMap fields;
            fields.set("issuerId", apple->issuerId);
            fields.set("keyId", apple->keyId);
            co_await mirrorKey(CredentialKind::ascApiKey, std::move(fields), appleRef);
        }
        if (teamId) {
            base::ValueMap fields;
            fields.set("teamId", *teamId);
            co_await mirrorKey(CredentialKind::appleTeamId, std::move(fields), appleRef);
        }
        if (play) {
            base::ValueMap fields;
            if (signIn) fields.set("account", signIn->account);
            co_await mirrorKey(CredentialKind::playServiceAccount, std::move(fields),
                               std::string(talvo_core::kGoogleEntry));
        }
        if (android) {
            base::ValueMap fields;
            fields.set("keystorePath", android->path);
            fields.set("alias", android->alias);
            co_await mirrorKey(CredentialKind::androidKeystore, std::move(fields),
                               std::string(talvo_core::kAndroidEntry));
        }
        // mirrorKey writes to the ledger but leaves credentials_ alone, so one refresh after the
        // last write brings the loaded rows up to date. No kind is mirrored twice above, so
        // reading the older rows in between does no harm.
        co_await refresh();
    } catch (const std::exception& error) {
        // The rows then show what the ledger held; the store keys are read again at the next start.
        base::log("Credentials", std::string("The store keys were not mirrored: ") + error.what());
    }
}

// The store keys are written before the ledger. A refused value or a failed store returns its
// sentence before the upsert, so no new row appears for a secret that was not kept.
base::Task<std::optional<std::string>> CorvaneController::saveCredential(base::ValueMap fields, CredentialKind kind,
                                                                         std::optional<std::string> secret) {
    if (!ledger_ || !storeKeys_) co_return std::optional<std::string>("There is no secret store on this computer.");
    if (auto refused = tooLong(fields, secret)) co_return refused;
    try {
        switch (kind) {
        // A Team ID is no secret, so `secret` is ignored here and never asked for.
        case CredentialKind::appleTeamId: co_await storeKeys_->saveAppleTeamId(trimmedField(fields, "teamId")); break;
        case CredentialKind::ascApiKey: {
            // None and empty differ: none means the user changed only the ids, so the stored .p8
            // is saved again with them, while an empty secret was given as such and is refused
            // below without looking at the stored one.
            if (!secret) {
                std::optional<talvo_core::AscCredentials> stored = co_await storeKeys_->apple();
                if (stored) secret = stored->p8;
            }
            if (!secret || secret->empty()) {
                co_return std::optional<std::string>(
                    "The .p8 key is needed: \"Get a key from App Store Connect\", or paste it.");
            }
            talvo_core::AscCredentials key{trimmedField(fields, "issuerId"), trimmedField(fields, "keyId"),
                                           std::move(*secret)};
            co_await storeKeys_->saveApple(std::move(key));
            break;
        }
        case CredentialKind::playServiceAccount: {
            // The same rule as for the .p8: only an absent secret falls back to the stored JSON.
            if (!secret) secret = co_await storeKeys_->google();
            if (!secret || secret->empty()) co_return std::optional<std::string>("The service account JSON is needed.");
            co_await storeKeys_->saveGoogle(std::move(*secret));
            break;
        }
        case CredentialKind::androidKeystore: {
            // Lets the path or alias be changed without typing the password again: the stored
            // password is joined to the new values.
            if (!secret) {
                std::optional<talvo_core::AndroidUploadKey> stored = co_await storeKeys_->android();
                if (stored) secret = stored->password;
            }
            if (!secret || secret->empty()) co_return std::optional<std::string>("The keystore password is needed.");
            talvo_core::AndroidUploadKey key{trimmedField(fields, "keystorePath"), trimmedField(fields, "alias"),
                                             std::move(*secret)};
            co_await storeKeys_->saveAndroid(std::move(key));
            break;
        }
        }
    } catch (const std::exception& error) {
        co_return "It couldn't be saved on this computer (" + std::string(error.what()) + "). Try Save again.";
    }
    // The row is replaced with the given fields, not merged as in mirrorKey, and starts without a
    // status, since an earlier verdict was about the earlier key. `secret` itself never enters the
    // row.
    co_await ledger_->upsertCredential(freshRow(kind, std::move(fields), secretRefOf(kind)));
    co_await refresh();
    co_return std::nullopt;
}

base::Task<void> CorvaneController::setStatus(Credential row, ValidationStatus status,
                                              std::optional<std::string> detail) {
    std::optional<std::string> stamp;
    // Only a pass is stamped; for any other status no time is handed on.
    if (status == ValidationStatus::valid) stamp = now_();
    // `detail` is copied, not moved, because the test below still needs to know whether one was
    // given.
    Credential changed = row.copyWith(std::move(stamp), status, detail);
    // A passing check says nothing more: the sentence of an earlier failure must not stay beside "Valid".
    if (status == ValidationStatus::valid && !detail) changed.statusDetail.reset();
    co_await ledger_->upsertCredential(std::move(changed));
    // Reloads the rows before returning, so that validateCredential finds the changed row when it
    // looks it up again.
    co_await refresh();
    // `checking` is followed by a final status, so the guide's look at the finished steps waits
    // for that one.
    if (status != ValidationStatus::checking) co_await storeGuide().refresh();
}

// Each path ends in one setStatus with the verdict. Exceptions are not caught here;
// validateCredential turns them into an invalid row. The row is taken by value because it must
// outlive the caller's temporary across suspensions.
base::Task<void> CorvaneController::checkCredential(Credential row) {
    switch (row.kind) {
    case CredentialKind::appleTeamId: {
        // Judged by shape alone, from the row's own field and without any request, so "valid" here
        // means well formed, not known to Apple.
        if (isTeamId(fieldOf(row.fields, "teamId"))) {
            co_await setStatus(row, ValidationStatus::valid, std::nullopt);
        } else {
            co_await setStatus(row, ValidationStatus::invalid,
                               "A Team ID is 10 letters and digits (" + std::string(kAppleDeveloperHost) +
                                   " → Membership details).");
        }
        co_return;
    }
    case CredentialKind::ascApiKey: {
        // The key comes from the store keys, since the row holds only its ids and a reference.
        std::optional<talvo_core::AscCredentials> key = co_await storeKeys_->apple();
        if (!key) {
            co_await setStatus(row, ValidationStatus::invalid,
                               std::string("No key saved yet: get or paste the .p8, add the Issuer ID, and Save."));
            co_return;
        }
        talvo_core::KeyCheck check = co_await tools_.checkApple(std::move(*key));
        // A detail is passed on success too, so the check's own sentence replaces the old one and
        // the clearing in setStatus does not apply.
        co_await setStatus(row, check.ok ? ValidationStatus::valid : ValidationStatus::invalid, detailOf(check));
        co_return;
    }
    case CredentialKind::androidKeystore: {
        std::optional<talvo_core::AndroidUploadKey> key = co_await storeKeys_->android();
        std::error_code error;
        // The error_code overload makes a path that cannot be examined count as "not a file"
        // instead of throwing. Directories fail as well.
        if (!key || key->alias.empty() || key->path.empty() || !std::filesystem::is_regular_file(key->path, error)) {
            co_await setStatus(row, ValidationStatus::invalid,
                               std::string("The keystore file, its alias and its password are all needed (the file "
                                           "must be where the path says)."));
            co_return;
        }
        // The password is tried, not only stored: a keystore that does not open with it is no key.
        std::optional<std::string> refused = co_await tools_.checkKeystore(std::move(*key));
        // `refused` serves as both verdict and detail: none means the keystore opened, and passing
        // none with `valid` clears an older failure sentence.
        co_await setStatus(row, refused ? ValidationStatus::invalid : ValidationStatus::valid, refused);
        co_return;
    }
    case CredentialKind::playServiceAccount: {
        std::unique_ptr<talvo_core::PlayTokenSource> tokens = co_await tools_.playTokens(*storeKeys_);
        if (!tokens) {
            co_await setStatus(row, ValidationStatus::invalid,
                               std::string("Not connected yet: sign in with Google, or add a service account JSON."));
            co_return;
        }
        // Stays none when no app is open; with an open app, the check is given the app id from its
        // store settings.
        std::optional<std::string> package;
        if (session_) package = storeTomlOf(session_->app()).values().trimmed("app.id");
        talvo_core::KeyCheck check = co_await tools_.checkPlay(*tokens, package);
        // Access alone is not enough: an account that answers (ok) but may not release (canRelease
        // false) is marked invalid, with the check's sentence as the reason.
        const bool valid = check.ok && check.canRelease;
        co_await setStatus(row, valid ? ValidationStatus::valid : ValidationStatus::invalid, detailOf(check));
        co_return;
    }
    }
}

// Marks the row `checking`, runs the check, and makes sure a final status follows even when the
// check throws, so the row does not stay at `checking`.
base::Task<void> CorvaneController::validateCredential(CredentialKind kind) {
    if (!ledger_ || !storeKeys_) co_return;
    std::optional<Credential> row = credentialOfKind(kind);
    if (!row) co_return;
    co_await setStatus(*row, ValidationStatus::checking, std::nullopt);
    // setStatus has reloaded the rows, so the current one is looked up again; the earlier copy
    // serves if the row has gone meanwhile.
    std::optional<Credential> checking = credentialOfKind(kind);
    // The message is carried out of the handler because C++ forbids co_await inside a catch block,
    // and setStatus has to be awaited.
    std::optional<std::string> failure;
    try {
        co_await checkCredential(checking ? *checking : *row);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        std::optional<Credential> current = credentialOfKind(kind);
        co_await setStatus(current ? *current : *row, ValidationStatus::invalid, failure);
    }
}

// Makes the key, keeps it through saveCredential and then checks it. None means the key was made
// and stored; the check's verdict is not returned but lands in the row.
base::Task<std::optional<std::string>> CorvaneController::makeUploadKey() {
    talvo_core::UploadKeyMade made = co_await tools_.makeUploadKey(home_);
    if (made.error) co_return made.error;
    if (!made.key) co_return std::optional<std::string>("The upload key was not made. Try again.");
    talvo_core::AndroidUploadKey key = std::move(*made.key);
    base::ValueMap fields;
    fields.set("keystorePath", key.path);
    fields.set("alias", key.alias);
    std::optional<std::string> saved =
        co_await saveCredential(std::move(fields), CredentialKind::androidKeystore, std::move(key.password));
    if (saved) co_return saved;
    co_await validateCredential(CredentialKind::androidKeystore);
    co_return std::nullopt;
}

// Hands over only the keystore's path, not its password. Copying does not tick the guide's step;
// that takes a separate call of markUploadKeyBackedUp.
base::Task<std::optional<std::string>> CorvaneController::backUpUploadKey(std::string destination) {
    std::optional<talvo_core::AndroidUploadKey> key;
    if (storeKeys_) key = co_await storeKeys_->android();
    if (!key) co_return std::optional<std::string>("No upload key is connected.");
    co_return co_await tools_.backUpUploadKey(key->path, std::move(destination));
}

// A step with no record counts as not done.
bool CorvaneController::uploadKeyBackedUp() {
    std::optional<SetupStep> step = storeGuide().record(kBackupStep);
    return step && step->done;
}

void CorvaneController::markUploadKeyBackedUp() {
    storeGuide().tick(kBackupStep);
    // Tells the controller's own listeners, who read the answer through uploadKeyBackedUp.
    notifyListeners();
}

// Stores a sign-in instead of a JSON secret, so it writes the store keys and the row itself rather
// than through saveCredential, in the same order: secret first, then row.
base::Task<std::optional<std::string>> CorvaneController::connectGoogleBySignIn(talvo_core::SignInCancel cancel) {
    if (!ledger_ || !storeKeys_) co_return std::optional<std::string>("There is no secret store on this computer.");
    talvo_core::GoogleSignIn signIn;
    try {
        CredentialTools::OpenUrl open = [](std::string address) {
            return Desktop::current().openUrl(std::move(address));
        };
        signIn = co_await tools_.signIn(std::move(cancel), std::move(open));
    } catch (const talvo_core::PlayOAuthException& failure) {
        co_return std::string(failure.what());
    }
    // Copied now because `signIn` is moved into the store keys before the row is built.
    const std::string account = signIn.account;
    try {
        co_await storeKeys_->saveGoogleOAuth(std::move(signIn));
    } catch (const std::exception& error) {
        co_return "Signed in, but it couldn't be saved on this computer (" + std::string(error.what()) +
            "). Try again.";
    }
    base::ValueMap fields;
    fields.set("account", account);
    co_await ledger_->upsertCredential(
        freshRow(CredentialKind::playServiceAccount, std::move(fields), std::string(talvo_core::kGoogleEntry)));
    // Must come before the check: validateCredential looks in the loaded rows and does nothing
    // when the kind has none, as on a first sign-in.
    co_await refresh();
    co_await validateCredential(CredentialKind::playServiceAccount);
    co_return std::nullopt;
}

} // namespace corvane
