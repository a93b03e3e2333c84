/*
 * Carries a save to an upload: saved() restarts a short timer, the timer starts publishNow(), and
 * that runs publishOnce() one at a time, each ending in a state and a message that listeners read.
 * Switching on looks for a stored token first and pairs with a phone when there is none. The token
 * and the account's limits are cached after first use, belong to one link, and are dropped
 * together when that link changes. A weak pointer to alive_, held across the waits of switching,
 * publishing and pairing, shows whether the object is still there.
 */
#include "corvane/services/run/preview_publisher.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "corvane/platform/desktop.h"
#include "talvo_core/src/language/ryx_vocabulary.h"
#include "talvo_core/src/preview/preview_account.h"
#include "talvo_core/src/preview/preview_bundle.h"
#include "talvo_core/src/project/service_address.h"

#include <exception>
#include <filesystem>

namespace corvane {

// Lets the service send an id or a version as a text or a number: "7" and 7 both come out as 7,
// ready for a message or a request.
std::string publisherTextOf(const base::Value& value) {
    if (value.isString()) return value.asString();
    if (value.isNone()) return "";
    return base::dumpJson(value);
}

namespace {

/// The error's sentence, then its hint after a blank.
std::string sentenceOf(const talvo_core::PreviewError& error) {
    return error.hint && !error.hint->empty() ? error.message + " " + *error.hint : error.message;
}

/// The sentence of a failure to reach the service: the error's own text when it already names the
/// host it could not reach, else `lead` and the text.
std::string unreachedOf(const std::exception& error, const std::string& lead) {
    const std::string text = error.what();
    return text.starts_with("Could not reach ") ? text : lead + text;
}

} // namespace

// args_ is declared before flagPath_, so it is already filled when the flag path is built from it.
// Swapping the two members in the class would read args_ before it exists.
PreviewPublisher::PreviewPublisher(Args args)
    : args_(std::move(args)),
      flagPath_(args_.flagPath ? *args_.flagPath
                               : (std::filesystem::path(args_.dir) / ".talvo" / "preview.json").string()) {
    // Without a store there is no account: token() then gives none, and pair() fails with a
    // message.
    if (args_.store) account_ = std::make_unique<talvo_core::PreviewAccount>(*args_.store);
    // Only the switch is restored here; nothing is uploaded until a save or a direct call asks for
    // it.
    enabled_ = readFlag();
}

// Waiting coroutines and timers watch a weak pointer, so what tells them the object is gone is the
// release of alive_ after this body, not the value written here.
PreviewPublisher::~PreviewPublisher() { *alive_ = false; }

std::string PreviewPublisher::siteFrom(const std::map<std::string, std::string>& environment) {
    return talvo_core::ServiceAddress::site(environment);
}

// close() disposes the notifier while a publish or a pairing may still be waiting. The check keeps
// their later updates from reaching a disposed notifier.
void PreviewPublisher::changed() {
    if (!isDisposed()) notifyListeners();
}

talvo_core::PreviewApi PreviewPublisher::api(std::optional<std::string> token) const {
    // The client checks, before any request, that a token goes only over https or to this computer.
    talvo_core::PreviewApi client(args_.site, std::move(token),
                                  "corvane " + std::string(kClientName) + " on " + args_.hostName);
    // One value replaces both limits, so a time chosen for short calls also cuts off a long
    // upload.
    if (args_.timeoutMs) {
        client.timeoutMs = *args_.timeoutMs;
        client.uploadTimeoutMs = *args_.timeoutMs;
    }
    return client;
}

// A missing file, broken JSON, a non-map or any value but true reads as off, so a damaged flag
// leaves publishing unticked.
bool PreviewPublisher::readFlag() const {
    base::Result<std::string> text = base::readFile(flagPath_);
    if (!text) return false;
    base::Result<base::Value> flag = base::parseJson(*text);
    return flag && flag->isMap() && flag->get("publish") == base::Value(true);
}

// Failures to make the folder or write the file are dropped on purpose: the switch still works in
// this session, but the next start reads whatever the file held before.
void PreviewPublisher::writeFlag(bool value) const {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(flagPath_).parent_path(), ignored);
    (void)base::writeFileAtomic(flagPath_, base::dumpJson(base::Value::map({{"publish", base::Value(value)}})));
}

// Asks the account on each call. The cached token_ is filled only by publishOnce(), so listing and
// removing do not depend on an earlier publish.
base::Task<std::optional<std::string>> PreviewPublisher::token() {
    if (!account_) co_return std::nullopt;
    co_return co_await account_->token();
}

// State and message are both set before listeners are told, so none sees the failed state beside
// an older text.
bool PreviewPublisher::fail(std::string text) {
    state_ = PublishState::failed;
    message_ = std::move(text);
    changed();
    return false;
}

base::Task<void> PreviewPublisher::setEnabled(bool on) {
    std::weak_ptr<bool> alive = alive_;
    enabled_ = on;
    writeFlag(on);
    // Drops a publish still pending from an earlier save; switching on ends in a publish of its
    // own.
    timer_.cancel();
    if (!on) {
        state_ = PublishState::off;
        message_.clear();
        changed();
        co_return;
    }
    changed();
    auto stored = token();
    std::optional<std::string> held = co_await std::move(stored);
    if (alive.expired()) co_return;
    // A pairing that fails has already set its own state and message, so this path just ends.
    if (!held) {
        auto pairing = pair();
        bool linked = co_await std::move(pairing);
        if (alive.expired() || !linked) co_return;
    }
    co_await publishNow();
}

void PreviewPublisher::saved() {
    if (!enabled_) return;
    std::weak_ptr<bool> alive = alive_;
    // A new timer takes the place of the last one: saves at 0, 20 and 40 ms give one publish at
    // about 90 ms.
    timer_ = base::Timer::once(kDebounce, [this, alive] {
        if (alive.expired()) return;
        base::spawn(publishNow(), "PreviewPublisher.publish");
    });
}

// Calls made during an upload are merged: three of them set again_ three times but cause one
// further upload, which starts after the last of them and so includes its save.
base::Task<void> PreviewPublisher::publishNow() {
    if (!enabled_) co_return;
    if (running_) {
        again_ = true;
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    running_ = true;
    do {
        // Cleared before the upload, not after it, so a call that arrives meanwhile is still seen
        // by the loop's condition.
        again_ = false;
        co_await publishOnce();
        if (alive.expired()) co_return;
    } while (again_ && enabled_);
    running_ = false;
}

base::Task<void> PreviewPublisher::publishOnce() {
    std::weak_ptr<bool> alive = alive_;
    if (!token_) {
        auto reading = token();
        token_ = co_await std::move(reading);
        if (alive.expired()) co_return;
    }
    if (!token_) {
        fail(kNotLinked);
        co_return;
    }
    state_ = PublishState::publishing;
    message_ = "Publishing…";
    changed();
    // Checked before any upload, and only with both a bundle id and a home folder. A returned
    // owner is another folder that already holds this id, and its path goes into the message.
    if (args_.bundleId && !args_.home.empty()) {
        std::optional<std::string> owner = talvo_core::claimPreviewAppId(args_.home, *args_.bundleId, args_.dir);
        if (owner) {
            fail(*args_.bundleId + " is already the app in " + Desktop::current().shortenHome(*owner) +
                 ": two folders would be one app on the phone. Give this one its own ID.");
            co_return;
        }
    }
    // C++ does not allow co_await inside a catch block, so the handlers only note what happened
    // and the account is forgotten after them.
    std::string failure;
    bool unlinked = false;
    try {
        talvo_core::PreviewApi client = api(token_);
        // Asked once per link and then kept, so later saves go straight to the upload.
        if (!limits_) {
            auto asking = client.me();
            talvo_core::PreviewAccountInfo me = co_await std::move(asking);
            if (alive.expired()) co_return;
            limits_ = me.limits;
        }
        auto uploading =
            talvo_core::publishToPreview(client, args_.dir, args_.bundleId, talvo_core::kEngineIdentity(), args_.entry,
                                         *limits_, args_.name, talvo_core::slugOf(args_.name));
        base::Value answer = co_await std::move(uploading);
        if (alive.expired()) co_return;
        // An answer with number 12 shows "version 12"; one without a number still counts as
        // published and shows "version ?".
        base::Value number = answer.get("number");
        state_ = PublishState::published;
        message_ = "Published: version " + (number.isNone() ? std::string("?") : publisherTextOf(number)) +
                   " (Talvo Apps → My Apps)";
        changed();
        co_return;
    } catch (const talvo_core::PreviewError& error) {
        if (error.status == 401) {
            token_.reset();
            limits_.reset();
            unlinked = true;
        } else if (error.code == "ryx_errors") {
            failure = brokenSave(error);
        } else {
            failure = sentenceOf(error);
        }
    } catch (const std::exception& error) {
        failure = std::string("Could not publish: ") + error.what();
    }
    if (alive.expired()) co_return;
    // The service refused the token. The account forgets the link before the message appears, so
    // ticking again leads to a new pairing.
    if (unlinked) {
        if (account_) {
            auto forgetting = account_->forget();
            co_await std::move(forgetting);
            if (alive.expired()) co_return;
        }
        fail(kUnlinked);
        co_return;
    }
    fail(std::move(failure));
}

std::string PreviewPublisher::brokenSave(const talvo_core::PreviewError& error) const {
    std::string text = error.message;
    base::Value problems = error.body.get("error").get("problems");
    if (problems.isList() && !problems.asList()->empty()) {
        const base::Value& first = problems.asList()->front();
        text += " " + publisherTextOf(first.get("file")) + ", line " + publisherTextOf(first.get("line")) + ": " +
                publisherTextOf(first.get("message"));
    }
    return text;
}

base::Task<bool> PreviewPublisher::pair() {
    std::weak_ptr<bool> alive = alive_;
    state_ = PublishState::pairing;
    message_ = "Waiting for your phone…";
    phoneName_.reset();
    words_.reset();
    changed();
    std::optional<bool> linked;
    std::optional<std::string> failure;
    try {
        if (!account_) throw base::Exception("There is no secret store for the link.");
        auto reading = account_->token();
        std::optional<std::string> stored = co_await std::move(reading);
        if (alive.expired()) co_return false;
        talvo_core::PreviewApi client = api(stored);
        // Holds the pairing until decide() answers. decision_ keeps a second handle on the same
        // completer, and it is set before changed() so that a listener answering at once finds it.
        auto confirm = [this, alive](std::string phone, std::string words) -> base::Task<std::optional<bool>> {
            if (alive.expired()) co_return std::nullopt;
            phoneName_ = std::move(phone);
            words_ = std::move(words);
            base::Completer<std::optional<bool>> decision;
            decision_ = decision;
            changed();
            co_return co_await decision.task();
        };
        // Turning publishing off makes this false, which is how setEnabled(false) reaches a
        // pairing that is still waiting.
        auto keepGoing = [this, alive] { return !alive.expired() && enabled_; };
        auto started = [this, alive](const talvo_core::PairStart& start) {
            if (alive.expired()) return;
            code_ = start.code;
            qr_ = start.qr;
            if (start.existingAccount) message_ = "Linked before: your apps are still there";
            changed();
        };
        auto pairing = account_->pair(client, confirm, keepGoing, "Corvane on " + args_.hostName, started);
        talvo_core::AccountResult result = co_await std::move(pairing);
        if (alive.expired()) co_return false;
        // A new link brings its own token and limits; with the cached ones dropped, the next
        // publishOnce() reads both afresh.
        if (result.end == talvo_core::AccountEnd::done) {
            token_.reset();
            limits_.reset();
            linked = true;
        } else if (enabled_) {
            failure = result.end == talvo_core::AccountEnd::expired ? kExpired : "Not linked.";
        }
        // Publishing turned off while waiting is the user's cancel, not a failure: it ends off.
    } catch (const talvo_core::PreviewError& error) {
        failure = sentenceOf(error);
    } catch (const std::exception& error) {
        failure = unreachedOf(error, "Could not reach " + api(std::nullopt).host() + ": ");
    }
    if (alive.expired()) co_return false;
    if (failure) fail(*failure);
    // Clears the code and the phone's words but not state_ or message_, so a failure set just
    // above stays visible. After success the state remains pairing until a publish replaces it.
    endPair();
    co_return linked.value_or(false);
}

// The slot is emptied before the completer is completed, so a second answer, or the one endPair()
// gives, finds nothing left to complete.
void PreviewPublisher::decide(std::optional<bool> answer) {
    if (!decision_) return;
    base::Completer<std::optional<bool>> decision = *decision_;
    decision_.reset();
    if (!decision.isCompleted()) decision.complete(answer);
}

void PreviewPublisher::endPair() {
    words_.reset();
    phoneName_.reset();
    qr_.reset();
    code_.reset();
    // Releases a confirm() that is still suspended, with no answer, so its coroutine can end.
    decide(std::nullopt);
    changed();
}

base::Task<bool> PreviewPublisher::isLinked() {
    std::optional<std::string> held = co_await token();
    co_return held.has_value();
}

base::Task<std::optional<LinkedRecord>> PreviewPublisher::linked() {
    std::optional<std::string> held = co_await token();
    if (!held) co_return std::nullopt;
    talvo_core::PreviewApi client = api(held);
    LinkedRecord record;
    // An error in either request leaves as an exception, so the caller never gets a half-filled
    // record.
    record.devices = co_await client.devices();
    record.apps = co_await client.apps();
    co_return record;
}

base::Task<void> PreviewPublisher::removeApp(std::string slug) {
    std::optional<std::string> held = co_await token();
    if (!held) co_return;
    talvo_core::PreviewApi client = api(held);
    auto removing = client.removeApp(std::move(slug));
    co_await std::move(removing);
}

// The device is taken by value because it is read again after the waits. The link is forgotten
// only once the removal has succeeded, so a failed request can be tried again.
base::Task<void> PreviewPublisher::unpair(base::Value device) {
    std::optional<std::string> held = co_await token();
    if (!held) co_return;
    talvo_core::PreviewApi client = api(held);
    auto removing = client.removeDevice(publisherTextOf(device.get("id")));
    co_await std::move(removing);
    if (device.get("this") == base::Value(true)) co_await forget();
}

base::Task<void> PreviewPublisher::erase() {
    std::optional<std::string> held = co_await token();
    if (!held) co_return;
    talvo_core::PreviewApi client = api(held);
    std::vector<base::Value> apps = co_await client.apps();
    for (const base::Value& app : apps) {
        auto removing = client.removeApp(publisherTextOf(app.get("slug")));
        co_await std::move(removing);
    }
    std::vector<base::Value> devices = co_await client.devices();
    // Two passes over one list: the first skips this computer, the second takes only it, so A,
    // this, B go as A, B, this. A failure on the way leaves this computer linked and able to run
    // the erase again.
    for (bool thisOne : {false, true})
        for (const base::Value& device : devices) {
            if ((device.get("this") == base::Value(true)) != thisOne) continue;
            auto removing = client.removeDevice(publisherTextOf(device.get("id")));
            co_await std::move(removing);
        }
    co_await forget();
}

base::Task<void> PreviewPublisher::forget() {
    std::weak_ptr<bool> alive = alive_;
    token_.reset();
    limits_.reset();
    if (account_) co_await account_->forget();
    if (alive.expired()) co_return;
    // A save made just before must not publish over a forgotten link. Clearing enabled_ below also
    // ends the repeat loop in publishNow().
    timer_.cancel();
    if (enabled_) {
        enabled_ = false;
        writeFlag(false);
    }
    state_ = PublishState::off;
    message_.clear();
    changed();
}

void PreviewPublisher::close() {
    timer_.cancel();
    dispose();
}

} // namespace corvane
