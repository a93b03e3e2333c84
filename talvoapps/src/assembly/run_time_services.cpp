#include "talvoapps/src/assembly/run_time_services.h"

#include "talvoapps/src/assembly/hypermedia_run.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/ryx_focus.h"
#include "talvoapps/src/controls/element/ryx_keys.h"
#include "talvoapps/src/controls/element/ryx_peek.h"
#include "talvoapps/src/controls/element/system_variables.h"
#include "talvoapps/src/controls/network/run_services.h"
#include "talvoapps/src/document/response_select.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/sensors/sensor_bridge.h"
#include "talvoapps/src/sensors/tap_strength.h"
#include "talvoapps/src/services/ad_service.h"
#include "talvoapps/src/services/auth_manager.h"
#include "talvoapps/src/streams/ryx_streams.h"
#include "talvoapps/src/styles/style_layout.h"
#include "talvoapps/src/tags/builders/external_launcher.h"
#include "talvoapps/src/tags/builders/link_services.h"
#include "talvoapps/src/tags/builders/ryx_snap.h"
#include "talvoapps/src/tags/tag_spec.h"

namespace talvoapps {

namespace {

void installStreams(TalvoRunHooks& hooks) {
    hooks.listenStream = [](std::string_view address, std::function<void(const RyxStreamEventRecord&)> onEvent,
                            std::function<void(bool)> onConnected) -> std::optional<std::function<void()>> {
        std::optional<RyxStreams::Cancel> cancel = RyxStreams::listen(
            address,
            [onEvent = std::move(onEvent)](const RyxStreamEvent& event) {
                onEvent(RyxStreamEventRecord{.event = event.event, .data = event.data});
            },
            std::move(onConnected));
        if (!cancel) return std::nullopt;
        return std::function<void()>(std::move(*cancel));
    };
    hooks.isStreamListened = [](std::string_view address) { return RyxStreams::isListened(address); };
    hooks.decodeStreamVars = [](std::string_view attribute, std::string_view data) {
        return RyxStreams::decodeVars(attribute, data);
    };
    hooks.splitStreamUpdates = [](std::string_view markup) { return ResponseSelect::splitUpdates(markup); };
    hooks.swapWith = [](TalvoWidgetState& state, toolkit::WidgetPtr view, std::string_view mode,
                        std::optional<std::string> sourceHtml) {
        HypermediaRun::swapWith(state, std::move(view), mode, {.sourceHtml = std::move(sourceHtml)});
    };
    hooks.findTarget = [](std::string_view id) { return HypermediaRun::findTargetAcrossContexts(id); };
}

base::Task<bool> launch(std::string uri) {
    if (ExternalLauncher::isWebAddress(uri)) co_return ExternalLauncher::openWebAddress(uri);
    if (ExternalLauncher::isDeviceAddress(uri)) co_return ExternalLauncher::openDeviceAddress(uri);
    co_return false;
}

void installDevice() {
    RyxRunServices& services = RyxRunServices::hook().get();
    services.device = [](std::string_view statement, const std::function<std::string(std::string_view)>& resolve,
                         const std::function<void(std::string_view, std::string_view)>& setVariable) {
        DeviceActions::handle(statement, resolve, setVariable);
    };
    services.isHostDeviceHead = [](std::string_view statement) { return DeviceActions::isHostHead(statement); };
    DeviceActions::keyPress().set([](std::string_view name) { return RyxKeys::press(name); });
    DeviceActions::externalLauncher().set([](std::string uri) { return launch(std::move(uri)); });
    DeviceActions::Host& host = DeviceActions::host().get();
    host.configValue = [](std::string_view key) { return Config::instance().getCustomVariable(key); };
    SensorBridge::install();
    TapStrength::install();
    AuthManager::install();
    AdService::install();
}

void installSystemVariables() {
    SystemVariableSources& sources = SystemVariableSources::hook().get();
    sources.darkMode = [] { return Config::instance().darkMode; };
    sources.darkEffective = [] { return Config::instance().darkModeEffective.value(); };
    sources.darkDark = [] { return Config::instance().darkModeDark.value(); };
    sources.onDarkChange = [](std::function<void()> changed) {
        Config::instance().darkModeEffective.addListener(changed);
        Config::instance().darkModeDark.addListener(changed);
    };
}

void installFocus() {
    RyxFocusServices::hook().set({
        .topInset = [](toolkit::BuildContext& context) { return BodyInsets::topOf(context); },
        .bottomInset = [](toolkit::BuildContext& context) { return BodyInsets::bottomOf(context); },
        .snapFollow = [](toolkit::BuildContext& context) { RyxSnap::follow(context); },
    });
    LinkServices::setHooks({.focusable = [](LinkFocusSpec spec, toolkit::WidgetPtr child) {
        return RyxFocusable::make({.onActivate = std::move(spec.onActivate),
                                   .child = std::move(child),
                                   .tabIndex = spec.tabOrder,
                                   .autofocus = spec.autofocus,
                                   .styledFocus = !spec.showRing,
                                   .ringRadius = spec.ringRadius});
    }});
}

} // namespace

void RunTimeServices::install() {
    installFocus();
    RyxPeek::markupParser().set([](std::string_view markup) { return TagManager::parseHtmlToTagData(markup); });
    installStreams(TalvoRunHooks::hook().get());
    installDevice();
    installSystemVariables();
    TalvoWidgetReadings::readingSpecs().set({
        .tagReadings =
            [](std::string_view tag) {
                std::vector<std::string> names;
                for (std::string_view name : TagSpec::declaredReadings(tag)) names.emplace_back(name);
                return names;
            },
        .readingName = [](std::string_view attribute) { return AttributeReadingsSpec::readingName(attribute); },
    });
}

} // namespace talvoapps
