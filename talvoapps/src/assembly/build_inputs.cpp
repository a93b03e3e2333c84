#include "talvoapps/src/assembly/build_inputs.h"

#include "talvoapps/src/configuration/apps_build_device.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/document/document_settings.h"
#include "talvoapps/src/scope/ryx_scope.h"
#include "talvoapps/src/styles/tag_defaults.h"

#include "toolkit/painting/font_registry.h"

namespace talvoapps {

BuildInputs::~BuildInputs() = default;

std::shared_ptr<const BuildInputs> BuildInputs::now() {
    auto inputs = std::make_shared<BuildInputs>();
    inputs->settings_ = DocumentSettings::Use::kept();
    Values& values = inputs->values_;
    values.darkMode = Config::instance().darkMode;
    values.tagDefaults = TagDefaults::generation();
    values.fonts = toolkit::FontRegistry::generation();
    const FileSettings files = FileSettings::processWide();
    const DocumentSource& source = DocumentSource::current();
    // Fields joined with a character no path, address or key holds.
    values.files = files.filesFolder + '\n' + files.baseUrl + '\n' + files.serverUrl + '\n' +
                   (files.runningFromFiles ? '1' : '0') + (files.serverMarkup ? '1' : '0') + '\n' + source.appKey +
                   '\n' + (source.remote ? '1' : '0') + '\n' +
                   std::to_string(reinterpret_cast<std::uintptr_t>(source.includes.get())) + '\n' +
                   RyxScope::current().id;
    const DeviceInfo::Description& device = DeviceInfo::description();
    values.platformWords = device.platformWords;
    values.windowShortestSide = device.windowShortestSide;
    values.watch = WearPlatform::watchMode();
    values.edgeScale = WearEdgeScale::enabled();
    for (const std::string& name : TalvoChangeScope::declaredGlobalNames()) {
        RyxVariablePtr variable = RyxPageVariables::find(name);
        inputs->globals_.emplace_back(name, variable ? variable->value() : base::Value());
    }
    return inputs;
}

bool BuildInputs::buildsAs(const ProgressiveInputs& earlier) const {
    const auto* other = dynamic_cast<const BuildInputs*>(&earlier);
    if (!other || !settings_ || !other->settings_ || !(values_ == other->values_) || globals_ != other->globals_)
        return false;
    if (settings_ == other->settings_) return true;
    if (!settings_->configuration || !other->settings_->configuration) return false;
    // The earlier document's configuration, compared with this one's in force.
    DocumentSettings::Resume resumed(settings_);
    return other->settings_->configuration->inForce();
}

} // namespace talvoapps
