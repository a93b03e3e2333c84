// Markup text to its first frame, through the render core in a small viewport: whatever the text,
// the engine parses, builds, lays out and paints it without crashing, hanging or running out of
// memory. Each input starts from the engine as set up, so what one document leaves behind (user
// tags, page variables, configuration) neither grows nor steers the next. Includes read an empty
// folder; web fonts are asked of a closed port on the loopback interface, and fonts that a
// configuration names by address are not fetched at all.

#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/log.h"
#include "base/task.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/config_appliers.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/user_tags.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace talvoapps;

namespace {

std::string& documentFolder() {
    static std::string folder;
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string folder = (std::filesystem::temp_directory_path() / "ryx-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data())) std::abort();
    documentFolder() = folder;
    ConfigAppliers::services().loadFont = [](FontLoad) -> base::Task<void> { co_return; };
    EngineSettings settings = ryxRenderSettings();
    settings.webFontService = "http://127.0.0.1:9";
    base::LogCapture quiet;
    prepareRyxRender(settings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Config::instance().reset();
    TagDefaults::reset();
    UserTags::reset();
    RyxPageVariables::reset();
    base::LogCapture quiet;
    RyxRenderInput input{documentFolder(), std::string(reinterpret_cast<const char*>(data), size)};
    (void)renderRyxScreen(input,
                          {.width = 160, .height = 240, .pixelRatio = 1, .keepImage = false, .keepRenderTree = false});
    base::cancelSpawnedTasks();
    return 0;
}
