#include "corvane/ui/store/store_app_info_tab.h"

#include "base/ascii.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/log.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "talvo_core/src/store/kit/store_app_info.h"
#include "talvo_core/src/store/kit/store_file.h"
#include "toolkit/controls/divider.h"
#include "toolkit/controls/list_tile.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/text.h"

#include <map>
#include <memory>
#include <vector>

namespace corvane {

using talvo_core::StoreAppInfo;
using toolkit::WidgetPtr;

namespace {

struct InfoField {
    const char* key;
    const char* label;
};

const std::vector<InfoField>& appFields() {
    static const std::vector<InfoField> fields = {
        {"privacy_url", "Privacy policy URL"},
        {"support_url", "Support URL"},
        {"marketing_url", "Marketing URL (optional)"},
        {"category", "Category (e.g. ENTERTAINMENT)"},
        {"secondary_category", "Second category (optional)"},
        {"copyright", "Copyright (e.g. 2026 Your Name)"},
    };
    return fields;
}

const std::vector<InfoField>& reviewFields() {
    static const std::vector<InfoField> fields = {
        {"review.first_name", "First name"},
        {"review.last_name", "Last name"},
        {"review.phone", "Phone"},
        {"review.email", "Email"},
        {"review.notes", "Notes for App Review"},
        {"review.demo_user", "Demo account user"},
    };
    return fields;
}

constexpr const char* kReviewPrefix = "review.";
/// The export-compliance answer App Review asks of each build, when the project's settings give none.
constexpr const char* kEncryptionMember = "non_exempt_encryption";

/// A member's value as the editor shows it: a text as it is, anything else in its JSON form.
std::string shown(const base::Value& value) {
    if (value.isNone()) return {};
    if (value.isString()) return value.asString();
    return base::dumpJson(value);
}

/// A copy of the map under `value`, or an empty map when it is not one (nested values are shared,
/// and only ever replaced, never changed in place).
base::ValueMap mapCopy(const base::Value& value) {
    if (!value.isMap() || !value.asMap()) return {};
    return *value.asMap();
}

/// Sets `key` in `map`: none or a blank text removes it, a text is kept trimmed, anything else as it is.
void put(base::ValueMap& map, const std::string& key, const base::Value& value) {
    if (value.isNone() || (value.isString() && base::trimAscii(value.asString()).empty())) {
        map.remove(key);
    } else if (value.isString()) {
        map.set(key, std::string(base::trimAscii(value.asString())));
    } else {
        map.set(key, value);
    }
}

class StoreAppInfoTabState final : public toolkit::State<StoreAppInfoTab> {
public:
    void initState() override {
        base::ValueMap values;
        try {
            loaded_ = StoreAppInfo::load(widget().args.kit);
            values = loaded_.values();
        } catch (const std::exception& error) {
            loadNote_ = std::string("store/app.json or store/private.json can't be read (") + error.what() +
                        "): fix it by hand; nothing here is saved over it.";
        }
        for (const auto* table : {&appFields(), &reviewFields()}) {
            for (const InfoField& field : *table) {
                auto editor = std::make_unique<toolkit::TextEditingController>();
                editor->setText(shown(valueOf(values, field.key)));
                const std::string key = field.key;
                watching_.emplace_back(*editor, [this, key] { edited(key); });
                editors_[key] = std::move(editor);
            }
        }
        password_ = std::make_unique<toolkit::TextEditingController>();
        watching_.emplace_back(*password_, [this] {
            if (password_->text() == shownPassword_) return; // the caret moved
            shownPassword_ = password_->text();
            passwordTyped();
        });
        passwordFocus_ = std::make_unique<toolkit::FocusNode>();
        focusWatch_ = base::ListenerHandle(*passwordFocus_, [this] {
            if (!passwordFocus_->hasFocus()) keepPasswordNow();
        });
        info_ = with(values);
        if (widget().args.loadPassword) {
            base::spawn(
                [](StoreAppInfoTabState* self, std::weak_ptr<bool> shown, DemoPasswordLoader load) -> base::Task<void> {
                    std::optional<std::string> kept;
                    try {
                        kept = co_await load();
                    } catch (const std::exception& error) {
                        base::log("Store kit", std::string("The demo password could not be read: ") + error.what());
                    }
                    if (shown.expired() || !kept) co_return;
                    self->savedPassword_ = *kept;
                    self->shownPassword_ = *kept;
                    self->password_->setText(*kept);
                    self->setState([&] { self->info_ = self->with(self->info_.values()); });
                }(this, alive_, widget().args.loadPassword),
                "load the demo password");
        }
    }

    void dispose() override {
        // A password typed just before the tab went away is kept all the same: after the save that
        // runs, or at once when none runs.
        const bool pending = pause_.isActive() || password_->text() != savedPassword_;
        pause_.cancel();
        if (pending && widget().args.savePassword) {
            if (saving_) {
                *leftover_ = password_->text();
            } else {
                base::spawn(keep(nullptr, {}, widget().args.savePassword, password_->text(), leftover_),
                            "keep the demo password");
            }
        }
        focusWatch_ = {};
        watching_.clear();
        alive_.reset();
    }

    WidgetPtr build(toolkit::BuildContext& context) override;

private:
    static base::Value valueOf(const base::ValueMap& values, std::string_view key) {
        if (key.starts_with(kReviewPrefix)) return values.get("review").get(key.substr(7));
        return values.get(key);
    }

    /// A new info over `values`, with the published pages as loaded and the typed password only.
    StoreAppInfo with(base::ValueMap values) const {
        StoreAppInfo::Environment env{{StoreAppInfoTab::kPasswordVariable, password_->text()}};
        return StoreAppInfo(std::move(values), loaded_.pagesPrivacyUrl(), loaded_.pagesSupportUrl(), std::move(env));
    }

    /// Changes one member and writes both files; nothing while the files could not be read.
    void set(const std::string& key, const base::Value& value) {
        if (loadNote_) return;
        base::ValueMap values = info_.values();
        if (key.starts_with(kReviewPrefix)) {
            base::ValueMap review = mapCopy(values.get("review"));
            put(review, key.substr(7), value);
            if (review.empty()) {
                values.remove("review");
            } else {
                values.set("review", base::Value::map(std::move(review)));
            }
        } else {
            put(values, key, value);
        }
        info_ = with(std::move(values));
        try {
            info_.save(widget().args.kit);
            saveNote_.reset();
        } catch (const std::exception& error) {
            saveNote_ = std::string("store/app.json was not saved (") + error.what() + ").";
        }
        setState();
    }

    /// A field's editor changed: its text becomes the member unless only the caret moved.
    void edited(const std::string& key) {
        const std::string text(base::trimAscii(editors_[key]->text()));
        const base::Value stored = valueOf(info_.values(), key);
        if (stored.isString() ? stored.asString() == text : (stored.isNone() && text.empty())) return;
        set(key, base::Value(text));
    }

    void passwordTyped() {
        setState([&] { info_ = with(info_.values()); });
        if (!pause_.isActive()) {
            pause_ = base::Timer::once(StoreAppInfoTab::kPasswordPause, [this] { keepPasswordNow(); });
        } else {
            pause_.restart();
        }
    }

    /// Keeps the field's text: one save at a time, and after a save the newest text when it changed.
    void keepPasswordNow() {
        pause_.cancel();
        if (saving_ || !widget().args.savePassword) return;
        if (password_->text() == savedPassword_ && passwordKept_) return;
        saving_ = true;
        base::spawn(keep(this, alive_, widget().args.savePassword, password_->text(), leftover_),
                    "keep the demo password");
    }

    /// Saves `text`; while the tab is shown, then records it and names the variable in the files;
    /// once it is gone, saves what it left behind.
    static base::Task<void> keep(StoreAppInfoTabState* self, std::weak_ptr<bool> shown, DemoPasswordSaver save,
                                 std::string text, std::shared_ptr<std::optional<std::string>> leftover) {
        std::optional<std::string> failure;
        for (;;) {
            try {
                co_await save(text);
                failure.reset();
            } catch (const std::exception& error) {
                failure = error.what();
                base::log("Store kit", "The demo password was not kept: " + *failure);
            }
            if (!shown.expired() || !*leftover) break;
            text = std::move(**leftover);
            leftover->reset();
        }
        if (shown.expired()) co_return;
        self->saving_ = false;
        if (failure) {
            self->setState([&] { self->passwordNote_ = "The demo password was not kept (" + *failure + ")."; });
            co_return;
        }
        self->savedPassword_ = text;
        self->passwordKept_ = true;
        self->passwordNote_.reset();
        self->set("review.demo_password_env",
                  text.empty() ? base::Value() : base::Value(StoreAppInfoTab::kPasswordVariable));
        // Typing went on while this one was kept: keep the newest (unless its pause is still running).
        if (self->password_->text() != text && !self->pause_.isActive()) self->keepPasswordNow();
    }

    WidgetPtr field(const InfoField& spec, std::optional<std::string> hint = std::nullopt, bool notes = false) {
        toolkit::InputDecoration decoration = Talvo::fieldDecoration(spec.label);
        decoration.helperText = std::move(hint);
        const std::string key = spec.key;
        return toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::only(0, 0, 0, 10),
             .child = toolkit::TextFormField::make({
                 .key = toolkit::makeKey("store-app-" + key),
                 .controller = editors_[key].get(),
                 .decoration = decoration,
                 .enabled = !loadNote_,
                 .keyboardType = notes ? std::optional(toolkit::TextInputType::multiline) : std::nullopt,
                 .maxLines = notes ? 3 : 1,
                 .minLines = notes ? std::optional(3) : std::nullopt,
                 .style = toolkit::TextStyle{.color = Talvo::text(), .fontSize = 13},
             })});
    }

    /// A question with "Not said", "No" and "Yes": none, false or true under `member`.
    WidgetPtr yesNo(const std::string& key, std::string question, std::string member, std::optional<bool> answer,
                    bool open) {
        return toolkit::Row::make(
            {.children = {
                 toolkit::Expanded::make({.child = kitText(std::move(question), Talvo::text(), 13)}),
                 kitGap(10),
                 Choice<int>::make(
                     {{0, "Not said", ""}, {1, "No", ""}, {2, "Yes", ""}}, answer ? (*answer ? 2 : 1) : 0,
                     [this, open, member](const int& choice) {
                         if (!open) return;
                         set(member, choice == 0   ? base::Value()
                                     : choice == 2 ? base::Value(true)
                                                   : base::Value(false));
                     },
                     toolkit::makeKey(key), key + "-"),
             }});
    }

    WidgetPtr box(std::string key, std::string title, std::string subtitle, bool ticked, bool enabled,
                  std::function<void(bool)> onChanged) {
        return toolkit::CheckboxListTile::make({
            .key = toolkit::makeKey(std::move(key)),
            .value = ticked,
            .onChanged = enabled ? std::function<void(std::optional<bool>)>(
                                       [onChanged](std::optional<bool> on) { onChanged(on.value_or(false)); })
                                 : nullptr,
            .tile = {.title = kitText(std::move(title), Talvo::text(), 13),
                     // A long answer (the age questions it stands for) takes the lines it needs.
                     .subtitle = toolkit::Text::make({.text = std::move(subtitle),
                                                      .style = {.color = Talvo::textMuted(), .fontSize = 12},
                                                      .maxLines = 4}),
                     .dense = true,
                     .enabled = enabled,
                     .contentPadding = toolkit::EdgeInsets::zero()},
        });
    }

    StoreAppInfo loaded_;
    StoreAppInfo info_;
    std::optional<std::string> loadNote_;
    std::optional<std::string> saveNote_;
    std::optional<std::string> passwordNote_;
    std::map<std::string, std::unique_ptr<toolkit::TextEditingController>> editors_;
    std::unique_ptr<toolkit::TextEditingController> password_;
    std::unique_ptr<toolkit::FocusNode> passwordFocus_;
    base::ListenerHandle focusWatch_;
    std::vector<base::ListenerHandle> watching_;
    std::string shownPassword_;
    base::Timer pause_;
    bool saving_ = false;
    bool passwordKept_ = false; // a save ran, so `savedPassword_` is what the secret store holds
    std::string savedPassword_;
    std::shared_ptr<std::optional<std::string>> leftover_ = std::make_shared<std::optional<std::string>>();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

WidgetPtr StoreAppInfoTabState::build(toolkit::BuildContext&) {
    const base::ValueMap& values = info_.values();
    const bool open = !loadNote_;
    toolkit::WidgetList list;
    list.push_back(
        kitText("What App Review needs beyond the listing: kept in store/app.json (the contact and notes in "
                "store/private.json when the app has one, kept out of git), sent with \"Send to the stores\" "
                "(talvo listing --ios does the same). Left blank: left as App Store Connect has it.",
                Talvo::text(), 13));
    list.push_back(kitGap(0, 12));
    if (loadNote_) {
        list.push_back(kitText(*loadNote_, Talvo::danger(), 12.5, toolkit::makeKey("store-app-load-note")));
        list.push_back(kitGap(0, 10));
    }
    for (const InfoField& spec : appFields()) {
        std::optional<std::string> hint;
        const std::string key = spec.key;
        if (key == "privacy_url" && loaded_.pagesPrivacyUrl())
            hint = "Your published page: " + *loaded_.pagesPrivacyUrl();
        if (key == "support_url" && loaded_.pagesSupportUrl())
            hint = "Your published page: " + *loaded_.pagesSupportUrl();
        list.push_back(field(spec, std::move(hint)));
    }
    const std::optional<base::Value> age = info_.ageRating();
    const bool ageByHand = age && age->isMap();
    list.push_back(box("store-app-age-none", "Age rating: none of Apple's questions apply",
                       ageByHand ? "Answered one by one in store/app.json."
                                 : "No violence, mature or suggestive themes, gambling, contests, alcohol or drugs, "
                                   "horror, medical content, profanity, user content, chat, ads or unrestricted web "
                                   "access. Ticking it is your answer to each.",
                       age && age->isString() && age->asString() == "none", open && !ageByHand,
                       [this](bool on) { set("age_rating", on ? base::Value("none") : base::Value()); }));
    list.push_back(box("store-app-free", "Free", "Set when App Store Connect has no price yet.",
                       info_.price() == "free", open,
                       [this](bool on) { set("price", on ? base::Value("free") : base::Value()); }));
    list.push_back(box("store-app-everywhere", "Every country, and new ones as Apple adds them",
                       "Set when the app has no countries yet.", info_.availability() == "all", open,
                       [this](bool on) { set("availability", on ? base::Value("all") : base::Value()); }));
    const std::optional<bool> third = info_.thirdPartyContent();
    list.push_back(yesNo("store-app-third-party", "Does the app show content it doesn't own (third-party content)?",
                         "third_party_content", info_.thirdPartyContent(), open));
    list.push_back(kitGap(0, 8));
    const base::Value encryption = values.get(kEncryptionMember);
    list.push_back(yesNo("store-app-encryption",
                         "Export compliance: does the app use encryption beyond HTTPS and the system's own "
                         "(non-exempt encryption)? App Review asks this of every build.",
                         kEncryptionMember,
                         encryption.isBool() ? std::optional<bool>(encryption.asBool()) : std::nullopt, open));
    list.push_back(toolkit::Divider::make({.space = 28}));
    list.push_back(SectionLabel::make({.text = "App Review contact"}));
    list.push_back(kitGap(0, 8));
    for (const InfoField& spec : reviewFields()) {
        if (std::string_view(spec.key) == "review.demo_user") continue;
        list.push_back(field(spec, std::nullopt, std::string_view(spec.key) == "review.notes"));
    }
    const bool demo = values.get("review").get("demo_required") == base::Value(true);
    list.push_back(box("store-app-demo-required", "App Review needs to sign in",
                       "Give App Review an account it can use.", demo, open,
                       [this](bool on) { set("review.demo_required", on ? base::Value(true) : base::Value()); }));
    if (demo) {
        list.push_back(kitGap(0, 6));
        list.push_back(field(reviewFields().back()));
        toolkit::InputDecoration decoration = Talvo::fieldDecoration("Demo account password");
        decoration.helperText = "Kept in Corvane's secret store (~/.talvo/credentials.json, only you can read it), "
                                "not in the app's folder.";
        list.push_back(toolkit::TextFormField::make({
            .key = toolkit::makeKey("store-app-demo-password"),
            .controller = password_.get(),
            .focusNode = passwordFocus_.get(),
            .decoration = decoration,
            .obscureText = true,
            .style = toolkit::TextStyle{.color = Talvo::text(), .fontSize = 13},
        }));
        if (passwordNote_)
            list.push_back(kitText(*passwordNote_, Talvo::danger(), 12.5, toolkit::makeKey("store-app-password-note")));
    }
    if (saveNote_) list.push_back(kitText(*saveNote_, Talvo::danger(), 12.5, toolkit::makeKey("store-app-save-note")));
    const std::vector<std::string> problems = info_.problems();
    if (!problems.empty()) list.push_back(kitGap(0, 8));
    for (std::size_t i = 0; i < problems.size(); ++i)
        list.push_back(kitText("✗ " + problems[i], Talvo::danger(), 12.5,
                               toolkit::makeKey("store-app-problem-" + std::to_string(i))));
    list.push_back(kitGap(0, 24));
    return toolkit::ListView::make({.key = toolkit::makeKey("store-app-info"),
                                    .padding = toolkit::EdgeInsets::all(16),
                                    .children = std::move(list)});
}

} // namespace

StoreAppInfoTab::~StoreAppInfoTab() = default;

std::unique_ptr<toolkit::State<>> StoreAppInfoTab::createState() const {
    return std::make_unique<StoreAppInfoTabState>();
}

} // namespace corvane
