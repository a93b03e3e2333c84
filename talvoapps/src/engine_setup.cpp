/*
 * Hands the folders and the font service from the settings to the engine's process-wide services,
 * then installs the engine's hooks and services.
 */
#include "talvoapps/src/engine_setup.h"

#include "talvoapps/src/apps_processor.h"
#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/ryx_scope.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "talvoapps/src/styles/font_cache.h"
#include "toolkit/painting/font_registry.h"

namespace talvoapps {

void EngineSetup::install(const EngineSettings& settings)
{
    RyxScope::setSupportFolder(settings.supportFolder);
    // Without a cache folder the registry's directory is left alone, as the joined path would be a
    // relative "fonts".
    if (!settings.cacheFolder.empty())
        toolkit::FontRegistry::setCacheDirectory((settings.cacheFolder / "fonts").string());
    ColorManager::installAsConfigResolver();
    // This drops icon tables already read or being preloaded, so a preload belongs after install.
    IconFontTable::setFontDirectory((settings.bundledDataFolder / "material-symbols").string());
    FontCacheManager::instance().configure({
        .cacheFolder = settings.cacheFolder,
        .supportFolder = settings.supportFolder,
        .cssApiBase = settings.webFontService,
    });
    FontCacheManager::installTextHooks();
    AppsProcessor::installEngineServices();
}

base::Result<std::vector<std::string>> EngineSetup::registerBundledFonts(const EngineSettings& settings)
{
    return toolkit::FontRegistry::registerBundledFonts(settings.bundledDataFolder.string());
}

} // namespace talvoapps
