#include "corvane/ui/apps/app_settings_pane.h"

#include "base/ascii.h"
#include "base/log.h"
#include "corvane/models/app_session.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/store/store_settings.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/preview/devices.h"
#include "talvo_core/src/install/install_engine.h"
#include "talvo_core/src/project/talvo_toml.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/switch.h"
#include "toolkit/focus/focus_manager.h"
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

#include <array>
#include <filesystem>

namespace corvane {

namespace {

using toolkit::WidgetPtr;

constexpr DeviceKind kToggleKinds[] = {DeviceKind::phone, DeviceKind::tablet, DeviceKind::watch, DeviceKind::desktop};

std::string kindWord(DeviceKind kind) { return base::toLowerAscii(labelOf(kind)); }

std::string fieldText(const RyxApp& app, SettingsField field) {
    switch (field) {
    case SettingsField::name: return app.name;
    case SettingsField::bundleId: return app.bundleId;
    case SettingsField::develop: return app.urls.develop;
    case SettingsField::staging: return app.urls.staging;
    case SettingsField::release: return app.urls.release;
    }
    return {};
}

/// One of the five fields: its text, its focus (a commit when it goes) and what it last saved.
struct SettingsText {
    SettingsField field;
    std::unique_ptr<toolkit::TextEditingController> controller = std::make_unique<toolkit::TextEditingController>();
    std::unique_ptr<toolkit::FocusNode> focus = std::make_unique<toolkit::FocusNode>();
    base::ListenerHandle focusListener;
    bool focused = false;
};

class AppSettingsPaneState final : public toolkit::State<AppSettingsPane> {
public:
    void initState() override {
        const RyxApp& app = widget().args.session->app();
        constexpr std::array<SettingsField, 5> fields = {SettingsField::name, SettingsField::bundleId,
                                                         SettingsField::develop, SettingsField::staging,
                                                         SettingsField::release};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            texts_[i].field = fields[i];
            texts_[i].controller->setText(fieldText(app, fields[i]));
            SettingsText* text = &texts_[i];
            text->focusListener = base::ListenerHandle(*text->focus, [this, text] {
                const bool now = text->focus->hasFocus();
                if (text->focused && !now) commit(*text);
                text->focused = now;
            });
        }
        sessionListener_ = base::ListenerHandle(*widget().args.session, [this] { setState(); });
        controllerListener_ = base::ListenerHandle(*widget().args.controller, [this] { setState(); });
    }
    void dispose() override {
        alive_.reset();
        sessionListener_.reset();
        controllerListener_.reset();
        for (SettingsText& text : texts_) text.focusListener.reset();
    }

    WidgetPtr build(toolkit::BuildContext&) override {
        const RyxApp& app = widget().args.session->app();
        toolkit::WidgetList column = {
            SectionLabel::make({.text = "Identity"}),
            TalvoCard::make({.body = identity(app)}),
            kitGap(0, 20),
            SectionLabel::make({.text = "Where the app loads from"}),
            TalvoCard::make({.body = addresses()}),
            kitGap(0, 20),
            SectionLabel::make({.text = "Store packaging"}),
            packaging(app),
            kitGap(0, 20),
            TalvoCard::make({.body = FieldRow::make(
                                 {.label = "Uses only standard encryption",
                                  .help = "HTTPS and the like, through the system: Apple exempts it, so iOS builds "
                                          "declare it (ITSAppUsesNonExemptEncryption = NO) and App Store Connect "
                                          "stops asking. Turn this off if your app adds other encryption.",
                                  .field = toolkit::Switch::make({.key = toolkit::makeKey("settings-exempt-encryption"),
                                                                  .value = !app.nonExemptEncryption,
                                                                  .onChanged = [this](bool on) { encryption(on); }}),
                                  .last = true,
                                  .fieldWidth = 360})}),
            kitGap(0, 20),
            SectionLabel::make({.text = "On disk"}),
            TalvoCard::make(
                {.body = toolkit::Row::make(
                     {.children = {talvoIcon("folder_outlined", 16, Talvo::textMuted()), kitGap(8),
                                   toolkit::Expanded::make({.child = toolkit::SelectableText::make(
                                                                {.key = toolkit::makeKey("settings-folder"),
                                                                 .text = app.dir,
                                                                 .style = {.color = Talvo::text(),
                                                                           .fontSize = 12,
                                                                           .fontFamily = "JetBrains Mono"}})})}})}),
            kitGap(0, 20),
            toolkit::Row::make(
                {.children =
                     {
                         toolkit::OutlinedButton::make({.key = toolkit::makeKey("app-duplicate"),
                                                        .onPressed = [this] { duplicate(); },
                                                        .label = "Duplicate app",
                                                        .icon = talvoIcon("content_copy_outlined", 16, Talvo::text())}),
                         kitGap(10),
                         toolkit::OutlinedButton::make(
                             {.key = toolkit::makeKey("app-delete"),
                              .onPressed = [this] { confirmDelete(); },
                              .style = {.foregroundColor =
                                            toolkit::WidgetStateProperty<toolkit::Color>(Talvo::danger())},
                              .label = app.linked ? "Remove from Corvane" : "Delete app",
                              .icon = talvoIcon(app.linked ? "link_off" : "delete_outlined", 16, Talvo::danger())}),
                     }}),
        };
        return ScreenMark::mark(Screen::appSettings,
                                PaneScaffold::make({.key = toolkit::makeKey("app-settings"),
                                                    .icon = "tune",
                                                    .title = "Settings",
                                                    .subtitle = "Who " + app.name + " is, and where it lives.",
                                                    .body = toolkit::Column::make(
                                                        {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                                         .children = std::move(column)}),
                                                    .scroll = true,
                                                    .maxWidth = 860}));
    }

private:
    SettingsText& text(SettingsField field) { return texts_[static_cast<std::size_t>(field)]; }

    WidgetPtr field(SettingsField which, const char* key, std::string hint) {
        SettingsText& t = text(which);
        toolkit::InputDecoration decoration = Talvo::fieldDecoration();
        decoration.hintText = std::move(hint);
        if (which == SettingsField::bundleId) decoration.errorText = bundleProblem_;
        return toolkit::TextField::make(
            {.key = toolkit::makeKey(key),
             .field = {.controller = t.controller.get(),
                       .focusNode = t.focus.get(),
                       .style = {.color = Talvo::text(), .fontSize = 13},
                       .onSubmitted = [this, which](const std::string&) { commit(text(which)); }},
             .decoration = decoration});
    }

    WidgetPtr identity(const RyxApp& app) {
        toolkit::WidgetList kinds;
        for (DeviceKind kind : kToggleKinds) {
            if (!kinds.empty()) kinds.push_back(kitGap(6));
            kinds.push_back(kindToggle(kind, app.targets.contains(kindWord(kind))));
        }
        return toolkit::Column::make(
            {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
             .children = {
                 toolkit::Row::make(
                     {.children =
                          {AppIcon::make({.app = app, .size = 40}), kitGap(12),
                           toolkit::Expanded::make(
                               {.child = toolkit::Column::make(
                                    {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                     .children = {kitLine(app.name, {.color = Talvo::strong(),
                                                                     .fontSize = 14,
                                                                     .fontWeight = toolkit::FontWeight::w600}),
                                                  kitGap(0, 2),
                                                  kitLine(
                                                      app.icon.empty()
                                                          ? "Icon: the monogram, until you add one in Build → Launch"
                                                          : "Icon: set in Build → Launch",
                                                      {.color = Talvo::textMuted(), .fontSize = 12})}})})}}),
                 kitGap(0, 12),
                 FieldRow::make({.label = "Name",
                                 .help = "Shown on the phone under the icon.",
                                 .field = field(SettingsField::name, "settings-name", "petBlue"),
                                 .fieldWidth = 360}),
                 FieldRow::make({.label = "Bundle id",
                                 .help = "Reverse-DNS. The stores know the app by this — pick it once and keep it.",
                                 .field = field(SettingsField::bundleId, "settings-bundle", "com.you.trailhead"),
                                 .fieldWidth = 360}),
                 FieldRow::make(
                     {.label = "Runs on",
                      .help = "Shown on its card. Pick the device to preview on in Build.",
                      .field = toolkit::Wrap::make({.spacing = 6, .runSpacing = 6, .children = std::move(kinds)}),
                      .last = true,
                      .fieldWidth = 360}),
             }});
    }

    WidgetPtr addresses() {
        return toolkit::Column::make(
            {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
             .children = {
                 toolkit::Text::make({.text = "A shipped player points at these. Leave them empty and the app carries "
                                              "its own files — all a personal app needs.",
                                      .style = {.color = Talvo::textMuted(), .fontSize = 12.5}}),
                 kitGap(0, 8),
                 FieldRow::make({.label = "Develop",
                                 .field = field(SettingsField::develop, "settings-develop", "http://192.168.1.20:8080"),
                                 .fieldWidth = 360}),
                 FieldRow::make(
                     {.label = "Staging",
                      .field = field(SettingsField::staging, "settings-staging", "https://staging.example.com"),
                      .fieldWidth = 360}),
                 FieldRow::make({.label = "Release",
                                 .field = field(SettingsField::release, "settings-release", "https://app.example.com"),
                                 .last = true,
                                 .fieldWidth = 360}),
             }});
    }

    WidgetPtr kindToggle(DeviceKind kind, bool on) {
        const toolkit::Color accent = Talvo::accent();
        return toolkit::GestureDetector::make(
            {.key = toolkit::makeKey("settings-kind-" + kindWord(kind)),
             .onTap = [this, kind, on] { toggle(kind, !on); },
             .child = toolkit::AnimatedContainer::make(
                 {.padding = toolkit::EdgeInsets::symmetric(6, 10),
                  .decoration = toolkit::BoxDecoration{.color = on ? accent.withOpacity(0.14) : Talvo::surfaceAlt(),
                                                       .border = toolkit::Border::all(on ? accent : Talvo::border(), 1),
                                                       .borderRadius = toolkit::BorderRadius::circular(6)},
                  .animation = {.duration = std::chrono::milliseconds(150)},
                  .child = toolkit::Row::make(
                      {.mainAxisSize = toolkit::MainAxisSize::min,
                       .children = {talvoIcon(iconOf(kind), 13, on ? accent : Talvo::textMuted()), kitGap(6),
                                    toolkit::Text::make({.text = labelOf(kind),
                                                         .style = {.color = on ? Talvo::text() : Talvo::textMuted(),
                                                                   .fontSize = 12.5}})}})})});
    }

    WidgetPtr packaging(const RyxApp& app) {
        const talvo_core::TalvoToml toml = storeTomlOf(app);
        const bool ready = AppSettingsPane::packagingReady(toml);
        const toolkit::Color tint = ready ? Talvo::accent() : Talvo::warn();
        toolkit::WidgetList lines = {toolkit::Text::make({.key = toolkit::makeKey("store-packaging-line"),
                                                          .text = AppSettingsPane::packagingLine(app, toml),
                                                          .style = {.color = Talvo::text(), .fontSize = 12.5}})};
        std::error_code error;
        if (std::filesystem::exists(toml.path(), error)) {
            lines.push_back(kitGap(0, 6));
            lines.push_back(kitLine("From " + toml.path(),
                                    {.color = Talvo::textMuted(), .fontSize = 11.5, .fontFamily = "JetBrains Mono"}));
            for (const std::string& problem : toml.problems()) {
                lines.push_back(kitGap(0, 4));
                lines.push_back(
                    toolkit::Text::make({.text = problem, .style = {.color = Talvo::warn(), .fontSize = 12}}));
            }
        }
        return TalvoCard::make(
            {.key = toolkit::makeKey("store-packaging"),
             .body = toolkit::Row::make(
                 {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                  .children = {talvoIcon("inventory_2_outlined", 18, tint), kitGap(10),
                               toolkit::Expanded::make({.child = toolkit::Column::make(
                                                            {.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                                             .children = std::move(lines)})})}}),
             .stripe = tint});
    }

    void say(const std::string& sentence) {
        if (widget().args.onMessage) {
            widget().args.onMessage(sentence);
        } else {
            kitSnack(context(), "AppSettings", sentence);
        }
    }

    /// Saves `changed` as the session's record; a failure is said, and the record stays.
    void save(RyxApp changed) {
        std::weak_ptr<bool> alive = alive_;
        base::spawn(
            [](std::shared_ptr<AppSession> session, RyxApp changed, std::weak_ptr<bool> alive,
               AppSettingsPaneState* self) -> base::Task<void> {
                const std::string name = session->app().name;
                try {
                    co_await session->updateApp(std::move(changed));
                } catch (const std::exception& failure) {
                    if (!alive.expired()) self->say("Could not save the settings of " + name + ": " + failure.what());
                }
            }(widget().args.session, std::move(changed), alive, this),
            "save settings");
    }

    void commit(SettingsText& t) {
        const RyxApp& current = widget().args.session->app();
        if (t.field == SettingsField::bundleId) {
            // An id the stores refuse is not saved: the field says the rule until it is mended.
            std::optional<std::string> problem = AppSettingsPane::bundleIdProblem(t.controller->text());
            if (problem != bundleProblem_) setState([&] { bundleProblem_ = problem; });
            if (problem) return;
        }
        RyxApp changed = AppSettingsPane::committed(current, t.field, t.controller->text());
        if (t.field == SettingsField::name && t.controller->text() != changed.name) t.controller->setText(changed.name);
        if (changed == current) return;
        save(std::move(changed));
    }

    void toggle(DeviceKind kind, bool on) {
        if (auto changed = AppSettingsPane::toggled(widget().args.session->app(), kindWord(kind), on)) {
            save(std::move(*changed));
        }
    }

    void encryption(bool standardOnly) {
        RyxApp::Changes changes;
        changes.nonExemptEncryption = !standardOnly;
        save(widget().args.session->app().copyWith(changes));
    }

    void duplicate() {
        std::weak_ptr<bool> alive = alive_;
        base::spawn(
            [](CorvaneController* controller, RyxApp app, std::weak_ptr<bool> alive,
               AppSettingsPaneState* self) -> base::Task<void> {
                try {
                    co_await controller->duplicateApp(app);
                } catch (const std::exception& failure) {
                    if (!alive.expired()) self->say("Could not duplicate " + app.name + ": " + failure.what());
                    co_return;
                }
                if (!alive.expired() && self->widget().args.onDuplicated) self->widget().args.onDuplicated();
            }(widget().args.controller, widget().args.session->app(), alive, this),
            "duplicate app");
    }

    void confirmDelete() {
        const RyxApp app = widget().args.session->app();
        const std::string title = app.linked ? "Remove " + app.name + " from Corvane?" : "Delete " + app.name + "?";
        const std::string text = app.linked ? "It leaves the Apps screen and Open Recent. The folder and every file in "
                                              "it stay exactly where they are (" +
                                                  app.dir + ")."
                                            : "The app folder, its files and its whole history are removed. This "
                                              "cannot be undone.";
        const std::string confirm = app.linked ? "Remove" : "Delete";
        std::weak_ptr<bool> alive = alive_;
        toolkit::showDialog<bool>(
            context(),
            {.builder =
                 [title, text, confirm](toolkit::BuildContext& context) {
                     auto answer = [&context](bool yes) {
                         if (auto* navigator = toolkit::Navigator::of(context)) navigator->pop(yes);
                     };
                     return toolkit::AlertDialog::make(
                         {.title = toolkit::Text::make({.text = title, .style = Talvo::theme().dialogTitle}),
                          .content = toolkit::SizedBox::make(
                              {.width = 420,
                               .child = toolkit::Text::make(
                                   {.text = text, .style = {.color = Talvo::text(), .fontSize = 13}})}),
                          .actions = {toolkit::TextButton::make({.key = toolkit::makeKey("delete-keep"),
                                                                 .onPressed = [answer] { answer(false); },
                                                                 .label = "Keep it"}),
                                      toolkit::FilledButton::make(
                                          {.key = toolkit::makeKey("delete-confirm"),
                                           .onPressed = [answer] { answer(true); },
                                           .style = {.backgroundColor =
                                                         toolkit::WidgetStateProperty<toolkit::Color>(Talvo::danger())},
                                           .label = confirm})}});
                 },
             .settings = {.name = "delete-app"}},
            [this, alive, app](std::optional<bool> yes) {
                if (alive.expired() || !yes || !*yes) return;
                base::spawn(remove(app, alive), "delete app");
            });
    }

    base::Task<void> remove(RyxApp app, std::weak_ptr<bool> alive) {
        CorvaneController* controller = widget().args.controller;
        std::function<void()> onDeleted = widget().args.onDeleted;
        std::function<void(const std::string&)> onMessage = widget().args.onMessage;
        try {
            co_await controller->deleteApp(app);
        } catch (const std::exception& failure) {
            const std::string sentence =
                std::string(app.linked ? "Could not remove " : "Could not delete ") + app.name + ": " + failure.what();
            if (onMessage) {
                onMessage(sentence);
            } else if (!alive.expired()) {
                say(sentence);
            } else {
                base::log("AppSettings", sentence);
            }
            co_return;
        }
        // The pane went with the app; the shell still shows the apps.
        if (onDeleted) onDeleted();
    }

    std::array<SettingsText, 5> texts_;
    std::optional<std::string> bundleProblem_; ///< the rule the last bundle id committed broke
    base::ListenerHandle sessionListener_;
    base::ListenerHandle controllerListener_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

AppSettingsPane::~AppSettingsPane() = default;

std::unique_ptr<toolkit::State<>> AppSettingsPane::createState() const {
    return std::make_unique<AppSettingsPaneState>();
}

RyxApp AppSettingsPane::committed(const RyxApp& current, SettingsField field, std::string_view text) {
    const std::string trimmed(base::trimAscii(text));
    RyxApp::Changes changes;
    AppUrls urls = current.urls;
    switch (field) {
    case SettingsField::name:
        if (!trimmed.empty()) changes.name = trimmed;
        break;
    case SettingsField::bundleId: changes.bundleId = trimmed; break;
    case SettingsField::develop: urls.develop = trimmed; break;
    case SettingsField::staging: urls.staging = trimmed; break;
    case SettingsField::release: urls.release = trimmed; break;
    }
    changes.urls = urls;
    return current.copyWith(changes);
}

std::optional<RyxApp> AppSettingsPane::toggled(const RyxApp& current, const std::string& kind, bool on) {
    std::set<std::string> targets = current.targets;
    if (on) {
        targets.insert(kind);
    } else {
        targets.erase(kind);
    }
    if (targets.empty()) return std::nullopt;
    RyxApp::Changes changes;
    changes.targets = std::move(targets);
    return current.copyWith(changes);
}

std::optional<std::string> AppSettingsPane::bundleIdProblem(std::string_view text) {
    const std::string_view id = base::trimAscii(text);
    // Google Play's rule is the narrower one (no "-"), so an id that passes it passes both stores.
    if (id.empty() || talvo_core::isAndroidApplicationId(id)) return std::nullopt;
    return "The stores take a bundle ID of two or more parts joined by \".\", each a letter followed by letters, "
           "digits or \"_\" (such as com.you.birdwatch).";
}

bool AppSettingsPane::packagingReady(const talvo_core::TalvoToml& toml) {
    const std::optional<std::string> id = toml["app.id"];
    return id && !id->empty();
}

std::string AppSettingsPane::packagingLine(const RyxApp& app, const talvo_core::TalvoToml& toml) {
    const std::string name = toml["app.name"].value_or(app.name);
    if (!packagingReady(toml)) return "Ship needs a bundle ID before it can build " + name + ".";
    const std::string prod = toml["env.prod"].value_or("");
    return "Ships as " + name + " (" + *toml["app.id"] + "). " +
           (prod.starts_with("https://") ? "It opens " + prod + "." : std::string("Its files are built in."));
}

} // namespace corvane
