/*
 * Runs the install step of each group of chart, picture, input, camera, portal, glass and map
 * builders, one after the other. It keeps no state and returns nothing, so the calls listed here
 * are the whole of what it does.
 */
#include "talvoapps/src/charts/chart_tags.h"

#include "talvoapps/src/charts/camera/camera_builders.h"
#include "talvoapps/src/charts/camera/scanner_builders.h"
#include "talvoapps/src/charts/chart/chart_builders.h"
#include "talvoapps/src/charts/glass/glass_rim_program.h"
#include "talvoapps/src/charts/glass/water_builders.h"
#include "talvoapps/src/charts/inputs/color_picker_builders.h"
#include "talvoapps/src/charts/inputs/popover_builders.h"
#include "talvoapps/src/charts/inputs/zoom_builders.h"
#include "talvoapps/src/charts/map/map_builders.h"
#include "talvoapps/src/charts/paths/path_points.h"
#include "talvoapps/src/charts/pictures/image_builders.h"
#include "talvoapps/src/charts/pictures/lottie_builders.h"
#include "talvoapps/src/charts/pictures/pixels_builders.h"
#include "talvoapps/src/charts/pictures/qr_builders.h"
#include "talvoapps/src/charts/portal/portal_builders.h"

namespace talvoapps {

void ChartTags::install() {
    PathBuilders::install();
    ImageBuilders::install();
    ChartBuilders::install();
    ZoomBuilders::install();
    ColorPickerBuilders::install();
    PopoverBuilders::install();
    PixelsBuilders::install();
    QrBuilders::install();
    LottieBuilders::install();
    CameraBuilders::install();
    ScannerBuilders::install();
    // This one stores a shader program under its asset key, not a tag builder. GlassShader::load
    // asks for the same key, so the program has to be stored before a glass window attaches.
    GlassRimProgram::install();
    PortalBuilders::install();
    WaterBuilders::install();
    MapBuilders::install();
}

} // namespace talvoapps
