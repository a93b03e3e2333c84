#include "talvoapps/src/tags/builder_reads.h"

#include <algorithm>

namespace talvoapps {

namespace {

constexpr std::string_view kReads_CompoundBuilders_buildScreen[] = {"autoscroll-delay",
                                                                    "autoscroll-loop",
                                                                    "autoscroll-speed",
                                                                    "autoscroll_delay",
                                                                    "autoscroll_loop",
                                                                    "autoscroll_speed",
                                                                    "background-color",
                                                                    "background_color",
                                                                    "bg-color",
                                                                    "bg_color",
                                                                    "height",
                                                                    "id",
                                                                    "mode",
                                                                    "status-bar",
                                                                    "status_bar",
                                                                    "style",
                                                                    "swipe-dismiss",
                                                                    "swipe_dismiss",
                                                                    "transparent"};
constexpr std::string_view kReads_CompoundBuilders_buildBottomNavigationBar[] = {"action",
                                                                                 "active-label-format",
                                                                                 "active_label_format",
                                                                                 "alignment",
                                                                                 "background_color",
                                                                                 "font_size",
                                                                                 "font_weight",
                                                                                 "height",
                                                                                 "icon_size",
                                                                                 "id",
                                                                                 "indicator",
                                                                                 "indicator-color",
                                                                                 "label",
                                                                                 "label-style",
                                                                                 "label_style",
                                                                                 "labels",
                                                                                 "lift",
                                                                                 "notch",
                                                                                 "notch-margin",
                                                                                 "notch_margin",
                                                                                 "padding",
                                                                                 "raised",
                                                                                 "ripple_size",
                                                                                 "selected",
                                                                                 "selected_color",
                                                                                 "style",
                                                                                 "target",
                                                                                 "unselected_color",
                                                                                 "variant"};
constexpr std::string_view kReads_CompoundBuilders_buildTabBar[] = {"action",
                                                                    "active-label-format",
                                                                    "active_label_format",
                                                                    "background-color",
                                                                    "density",
                                                                    "expand",
                                                                    "height",
                                                                    "icon",
                                                                    "id",
                                                                    "indicator",
                                                                    "indicator-color",
                                                                    "indicator-weight",
                                                                    "label",
                                                                    "label-color",
                                                                    "label-style",
                                                                    "label_style",
                                                                    "method",
                                                                    "scrollable",
                                                                    "source",
                                                                    "swap",
                                                                    "unselected-label-color"};
constexpr std::string_view kReads_CompoundBuilders_buildDatePicker[] = {"id", "label", "max", "min", "url", "value"};
constexpr std::string_view kReads_CompoundBuilders_buildTimePicker[] = {"id", "label", "value"};
constexpr std::string_view kReads_CompoundBuilders_buildNavigationRail[] = {
    "action", "background-color", "color",  "extended", "height", "icon", "id",
    "label",  "label-type",       "method", "selected", "source", "swap", "trigger"};
constexpr std::string_view kReads_CompoundBuilders_buildFlipCard[] = {
    "flip-anchor", "flip-axis",        "flip-delay",       "flip-depth", "flip-direction", "flip-mode", "flip-on",
    "flip-speed",  "flip-translate-x", "flip-translate-y", "id"};
constexpr std::string_view kReads_ParticleBuilders_buildParticles[] = {
    "action-birth", "action-death", "action-edge", "autostart", "ax",      "ay",     "blend",  "bounce",
    "burst",        "chance",       "color",       "count",     "drag",    "edge",   "height", "id",
    "lifetime",     "max",          "offscreen",   "on",        "opacity", "preset", "rate",   "rotation",
    "seed",         "shape",        "size",        "spawn",     "vx",      "vy",     "x",      "y"};
constexpr std::string_view kChildReads_ParticleBuilders_buildParticles[] = {
    "ax",      "ay",     "blend", "bounce",   "burst", "chance", "color", "count", "drag", "edge", "lifetime", "on",
    "opacity", "preset", "rate",  "rotation", "shape", "size",   "spawn", "vx",    "vy",   "x",    "y"};
constexpr std::string_view kReads_LayoutBuilders_buildAppBar[] = {
    "background_color", "bg_color", "elevation",   "fg_color",     "foreground_color", "leading_icon", "style",
    "text_color",       "title",    "title_image", "title_reveal", "title_style",      "transparent"};
constexpr std::string_view kReads_LayoutBuilders_buildDrawerLeft[] = {"mode"};
constexpr std::string_view kReads_LayoutBuilders_buildDrawerRight[] = {"mode"};
constexpr std::string_view kReads_LayoutBuilders_buildListTile[] = {
    "checked", "color", "icon", "label", "leading-icon", "selected", "subtitle", "trailing", "type", "value"};
constexpr std::string_view kReads_LayoutBuilders_buildCustomBottomNavItem[] = {"active_label_format",
                                                                               "badge-color",
                                                                               "font_size",
                                                                               "icon_size",
                                                                               "indicator-color",
                                                                               "label_style",
                                                                               "labels",
                                                                               "pad_h",
                                                                               "pad_v",
                                                                               "raised",
                                                                               "raised-color",
                                                                               "raised-icon-color",
                                                                               "raised-size",
                                                                               "selected",
                                                                               "selected_color",
                                                                               "unselected_color"};
constexpr std::string_view kReads_AdBuilders_buildAd[] = {
    "bg",         "collapsible",      "content-url", "cta-bg", "cta-color", "id",       "immersive",  "keywords",
    "max-height", "non-personalized", "placeholder", "radius", "size",      "template", "text-color", "type",
    "unit",       "user-id",          "verify"};
constexpr std::string_view kReads_NotificationBuilders_buildNotification[] = {
    "at",         "body",     "delay", "id",  "local",  "on-receive", "on-tap",
    "permission", "register", "swap",  "tag", "target", "title"};
constexpr std::string_view kReads_ReviewBuilders[] = {"delay",   "id",   "label",          "subject",       "to",
                                                      "trigger", "type", "when-available", "when_available"};
constexpr std::string_view kReads_SensorBuilders_buildShakeSensor[] = {"id", "precision"};
constexpr std::string_view kReads_LayoutBuilders_buildIcon[] = {"color", "icon", "name", "size", "style"};
constexpr std::string_view kReads_LayoutBuilders_buildSticky[] = {"max-height", "min-height", "mode"};
constexpr std::string_view kReads_LayoutBuilders_buildInlineContent[] = {"align", "horizontal-space", "run-spacing",
                                                                         "spacing", "vertical-space"};
constexpr std::string_view kReads_LayoutBuilders_buildIndicator[] = {"color", "type"};
constexpr std::string_view kReads_LayoutBuilders_buildBox[] = {"_has_inline_bnb",
                                                               "_stretched",
                                                               "autoscroll-delay",
                                                               "autoscroll-loop",
                                                               "autoscroll-restart",
                                                               "autoscroll-speed",
                                                               "autoscroll-target",
                                                               "display",
                                                               "style"};
constexpr std::string_view kReads_LayoutBuilders_buildColumn[] = {"style"};
constexpr std::string_view kReads_LayoutBuilders_buildCenter[] = {"horizontal", "vertical"};
constexpr std::string_view kReads_LayoutBuilders_buildStack[] = {"bottom", "clip",  "end",   "left", "parallax",
                                                                 "right",  "start", "style", "top"};
constexpr std::string_view kReads_LayoutBuilders_buildFullscreen[] = {"bounce", "scroll"};
constexpr std::string_view kReads_LayoutBuilders_buildFlex[] = {"column_widths", "columns", "style"};
constexpr std::string_view kReads_LayoutBuilders_buildRow[] = {"align",   "angle", "cross", "scroll", "shrink",
                                                               "spacing", "style", "type",  "width"};
constexpr std::string_view kReads_LayoutBuilders_buildDivider[] = {"angle",      "color",  "dir",    "direction",
                                                                   "end-indent", "height", "indent", "thickness"};
constexpr std::string_view kReads_LayoutBuilders_buildSpacer[] = {"size"};
constexpr std::string_view kReads_LayoutBuilders_buildWrap[] = {"align", "horizontal-space", "run-spacing", "spacing",
                                                                "vertical-space"};
constexpr std::string_view kReads_LayoutBuilders_buildGrid[] = {"aspect-ratio", "columns", "run-spacing", "spacing"};
constexpr std::string_view kReads_LayoutBuilders_buildAvatar[] = {"color", "icon", "size", "src", "text", "text-color"};
constexpr std::string_view kReads_LayoutBuilders_buildCarousel[] = {"height", "initial-page", "show-indicators"};
constexpr std::string_view kReads_LayoutBuilders_buildSkeleton[] = {"color", "height", "lines", "type", "width"};
constexpr std::string_view kReads_LayoutBuilders_buildEmptyState[] = {"icon", "icon-color", "subtitle", "title"};
constexpr std::string_view kReads_LayoutBuilders_buildBlockquote[] = {"border-width", "color"};
constexpr std::string_view kReads_FormBuilders_buildInput[] = {
    "autocapitalize", "defaults", "enterkeyhint", "error",       "helper",     "icon",      "id",   "input-mode",
    "inputmode",      "label",    "length",       "max",         "max-length", "maxlength", "min",  "min-length",
    "minlength",      "name",     "pattern",      "placeholder", "required",   "style",     "type", "value",
    "variant"};
constexpr std::string_view kReads_FormBuilders_buildButton[] = {"action", "color", "icon",    "size",   "style",
                                                                "swap",   "text",  "trigger", "variant"};
constexpr std::string_view kReads_FormBuilders_buildTextarea[] = {
    "autocapitalize", "defaults", "enterkeyhint", "error",     "helper", "icon",       "id",
    "label",          "max",      "max-length",   "maxlength", "min",    "min-length", "minlength",
    "name",           "pattern",  "placeholder",  "required",  "rows",   "style",      "type",
    "value",          "variant"};
constexpr std::string_view kReads_FormBuilders_buildSwitch[] = {"checked", "color", "label"};
constexpr std::string_view kReads_FormBuilders_buildCheckbox[] = {"checked", "color", "label"};
constexpr std::string_view kReads_FormBuilders_buildChip[] = {"color", "icon",     "id",     "label",
                                                              "name",  "selected", "variant"};
constexpr std::string_view kReads_FormBuilders_buildFab[] = {"color", "elevation", "icon", "icon-color", "icon-size",
                                                             "label", "shape",     "size", "tooltip"};
constexpr std::string_view kReads_FormBuilders_buildRadioGroup[] = {"checked", "selected", "value"};
constexpr std::string_view kReads_FormBuilders_buildRadio[] = {"checked", "color", "label", "selected", "value"};
constexpr std::string_view kReads_DismissibleBuilders_buildDismissible[] = {
    "confirm", "direction", "dismiss", "duration", "resize", "side", "swipe", "threshold"};
constexpr std::string_view kReads_FormBuilders_buildSlider[] = {"color", "divisions",   "label", "max",
                                                                "min",   "orientation", "value"};
constexpr std::string_view kReads_FormBuilders_buildRangeSlider[] = {"color", "divisions", "end",  "label",
                                                                     "max",   "min",       "start"};
constexpr std::string_view kReads_FormBuilders_buildSelect[] = {"icon",     "label", "placeholder",
                                                                "selected", "style", "value"};
constexpr std::string_view kReads_FormBuilders_buildOption[] = {"label", "selected", "value"};
constexpr std::string_view kReads_FormBuilders_buildDropdown[] = {"expanded", "icon", "id", "label", "value"};
constexpr std::string_view kReads_FormBuilders_buildPopupMenu[] = {"action", "color", "icon", "id", "label", "value"};
constexpr std::string_view kReads_FormBuilders_buildMenuItem[] = {"action", "icon", "label", "value"};
constexpr std::string_view kReads_FormBuilders_buildSegmentedButton[] = {"checked",  "icon", "label",
                                                                         "selected", "text", "value"};
constexpr std::string_view kReads_FormBuilders_buildSegment[] = {"checked",  "icon", "label",
                                                                 "selected", "text", "value"};
constexpr std::string_view kReads_FormBuilders_buildSearchBar[] = {"_name-initial", "placeholder", "value"};
constexpr std::string_view kReads_FormBuilders_buildDialog[] = {
    "action-cancel", "action-confirm", "action-label", "cancel-label", "confirm-label", "icon", "id", "title"};
constexpr std::string_view kReads_FormBuilders_buildBottomSheet[] = {"background", "drag-handle", "id", "title"};
constexpr std::string_view kReads_FormBuilders_buildSnackbar[] = {"action-label", "behavior", "close-icon", "color",
                                                                  "duration",     "id",       "message",    "text"};
constexpr std::string_view kReads_FormBuilders_buildDataTable[] = {"label"};
constexpr std::string_view kReads_FormBuilders_buildExpansionPanel[] = {"expanded", "icon",     "id",    "label",
                                                                        "open",     "subtitle", "title", "variant"};
constexpr std::string_view kReads_FormBuilders_buildStepper[] = {"id", "orientation", "state", "subtitle", "title"};
constexpr std::string_view kReads_AudioBuilders_buildAudio[] = {
    "artist", "autoplay", "background", "chapters", "color", "controls", "cues",   "id",
    "loop",   "muted",    "preload",    "speed",    "src",   "title",    "volume",
};
constexpr std::string_view kReads_FilePickerBuilders_buildFilePicker[] = {
    "camera-facing", "crop", "extensions", "keep", "max-height", "max-width", "multiple", "quality", "source", "type",
};
constexpr std::string_view kReads_MicBuilders_buildMic[] = {
    "color", "controls", "format", "id", "max-duration", "playback", "speed", "timer", "volume", "waveform",
};
constexpr std::string_view kReads_VideoBuilders_buildVideo[] = {
    "autoplay", "chapters", "controls", "cues",  "fit", "height", "id",
    "loop",     "muted",    "poster",   "speed", "src", "volume",
};
constexpr std::string_view kReads_LayoutBuilders_buildCountdown[] = {"action-done", "format", "on-done", "seconds",
                                                                     "style"};
constexpr std::string_view kReads_LayoutBuilders_buildCard[] = {"color",  "defaults", "elevation",
                                                                "radius", "style",    "variant"};
constexpr std::string_view kReads_LayoutBuilders_buildBadge[] = {"color", "count", "show-zero"};
constexpr std::string_view kReads_LayoutBuilders_buildTooltip[] = {"message"};
constexpr std::string_view kReads_LayoutBuilders_buildProgressBar[] = {"background-color", "color", "height", "max",
                                                                       "radius",           "value"};
constexpr std::string_view kReads_LayoutBuilders_buildProgressRing[] = {
    "animate", "background-color", "cap", "color", "loop", "max", "size", "stroke-width", "value"};
constexpr std::string_view kReads_LayoutBuilders_buildMasonry[] = {"columns", "run-spacing", "spacing"};
constexpr std::string_view kReads_TextBuilders_buildHeading[] = {"style"};
constexpr std::string_view kReads_TextBuilders_buildText[] = {"@template"};
constexpr std::string_view kReads_TextBuilders_buildMark[] = {"color", "style"};
constexpr std::string_view kReads_TextBuilders_buildAnchor[] = {"href", "style", "tabindex"};
constexpr std::string_view kReads_TextBuilders_buildAbbr[] = {"title"};

// Read by the element wrapper of every element: its dressing (focus, confirm dialog, accessible
// label, haptics, swipe threshold and direction), the device gate, its request (trigger, method,
// target, swap, select, source, the values it sends, its loading indicator, the wait and scroll
// after the reply), its stream, its transitions, and the page's control flow (loops written on an
// element).
constexpr std::string_view kElementWide[] = {"@@show",
                                             "@click",
                                             "@each",
                                             "@for",
                                             "@opacity",
                                             "@repeat",
                                             "@show",
                                             "@template",
                                             "@text",
                                             "action",
                                             "actions",
                                             "aria-label",
                                             "autofocus",
                                             "cancel-label",
                                             "checked",
                                             "class",
                                             "confirm",
                                             "confirm-icon",
                                             "confirm-label",
                                             "confirm-style",
                                             "confirm-title",
                                             "defaults",
                                             "delay",
                                             "device-ignore",
                                             "device-show",
                                             "device:ignore",
                                             "device:show",
                                             "disinherit",
                                             "dismiss",
                                             "dismiss-direction",
                                             "display",
                                             "focus-group",
                                             "haptic",
                                             "id",
                                             "include",
                                             "indicator",
                                             "key",
                                             "label",
                                             "loading",
                                             "method",
                                             "mode",
                                             "name",
                                             "parallax",
                                             "parallax-cover",
                                             "parallax_cover",
                                             "params",
                                             "persist",
                                             "preview",
                                             "remove-after",
                                             "remove_after",
                                             "scroll",
                                             "select",
                                             "show-ryx",
                                             "show_ryx",
                                             "source",
                                             "sse",
                                             "sse-swap",
                                             "stream",
                                             "stream-event",
                                             "style",
                                             "swap",
                                             "swipe-threshold",
                                             "tabindex",
                                             "tap-effect",
                                             "tap_effect",
                                             "target",
                                             "title",
                                             "transition",
                                             "transition-duration",
                                             "transition-enter",
                                             "transition-exit",
                                             "transition-in",
                                             "transition-out",
                                             "transition-shader",
                                             "trigger",
                                             "value",
                                             "with",
                                             "without"};

// What the bars and the tab bar read of their items and tabs.
constexpr std::string_view kChildReads_BottomNavigationBar[] = {"action", "label",    "lift",
                                                                "raised", "selected", "target"};
constexpr std::string_view kChildReads_TabBar[] = {"action", "icon", "label", "method", "source"};
constexpr std::string_view kChildReads_NavigationRail[] = {"action", "icon", "label", "method", "source", "trigger"};

// The surface keeps its whole attribute map; "allow", "tools", "rotate", "snap-angle" and "double-tap"
// are read from it by the tool parts and the two-pointer gestures.
constexpr std::string_view kReads_DrawBuilders_buildDraw[] = {"allow",
                                                              "ants",
                                                              "ants-color",
                                                              "ants-dash",
                                                              "ants-speed",
                                                              "background",
                                                              "canvas-height",
                                                              "canvas-width",
                                                              "colors",
                                                              "document",
                                                              "double-tap",
                                                              "eraser-alpha",
                                                              "eraser-flow",
                                                              "eraser-hardness",
                                                              "eraser-shape",
                                                              "eraser-width",
                                                              "export-scale",
                                                              "fill-grow",
                                                              "fill-threshold",
                                                              "id",
                                                              "initial",
                                                              "layer",
                                                              "layers",
                                                              "magnify",
                                                              "name",
                                                              "pen-alpha",
                                                              "pen-color",
                                                              "pen-dynamics",
                                                              "pen-flow",
                                                              "pen-hardness",
                                                              "pen-pressure-opacity",
                                                              "pen-shape",
                                                              "pen-smoothing",
                                                              "pen-spacing",
                                                              "pen-taper",
                                                              "pen-width",
                                                              "pen-width-max",
                                                              "pen-width-min",
                                                              "persist",
                                                              "rotate",
                                                              "snap-angle",
                                                              "tool",
                                                              "toolbar",
                                                              "tools",
                                                              "underlay",
                                                              "underlay-fit",
                                                              "underlay-opacity",
                                                              "widths",
                                                              "zoom-animate"};
constexpr std::string_view kChildReads_DrawLayer[] = {"blend",   "hidden",   "id",  "locked", "name",
                                                      "opacity", "position", "src", "visible"};

constexpr std::string_view kReads_PathBuilders_buildPath[] = {
    "cap", "closed", "d", "dash", "fill", "in", "join", "opacity", "points", "stroke", "stroke-width", "viewbox"};

constexpr std::string_view kReads_ImageBuilders_buildImage[] = {"alt", "fit", "height", "loading", "src", "width"};

constexpr std::string_view kReads_ChartBuilders_buildChart[] = {
    "animate", "axis",   "color", "data", "format", "grid",  "height", "highlight", "in",    "label", "labels",
    "limit",   "locale", "max",   "min",  "name",   "order", "tap",    "type",      "value", "where"};
constexpr std::string_view kChildReads_ChartSeries[] = {"color", "dashed", "data",  "fill",  "in",    "keep", "label",
                                                        "limit", "name",   "order", "value", "where", "width"};

constexpr std::string_view kReads_ZoomBuilders_buildZoom[] = {"double-tap", "max",        "min",
                                                              "rotate",     "snap-angle", "zoom-animate"};

constexpr std::string_view kReads_ColorPickerBuilders_buildColorPicker[] = {"mode", "palette", "recent", "size",
                                                                            "value"};

constexpr std::string_view kReads_PopoverBuilders_buildPopover[] = {"anchor", "arrow", "dismiss",
                                                                    "gap",    "open",  "placement"};

constexpr std::string_view kReads_PixelsBuilders_buildPixels[] = {"background", "bg", "color", "cols", "data"};
constexpr std::string_view kReads_QrBuilders_buildQr[] = {"background", "color", "size", "value"};

constexpr std::string_view kReads_LottieBuilders_buildLottie[] = {"autoplay", "fit", "height", "offscreen",
                                                                  "repeat",   "src", "width"};

constexpr std::string_view kReads_CameraBuilders_buildCamera[] = {"controls", "facing",  "flash",      "keep",
                                                                  "loading",  "name",    "on-capture", "on-error",
                                                                  "overlay",  "preview", "resolution", "shutter"};

constexpr std::string_view kReads_ScannerBuilders_buildScanner[] = {"cooldown", "facing", "frame", "on-scan", "torch"};

constexpr std::string_view kReads_PortalBuilders_buildPortal[] = {"action",
                                                                  "close",
                                                                  "close-duration",
                                                                  "close-ripple-amplitude",
                                                                  "close-ripple-gap",
                                                                  "close-ripple-life",
                                                                  "close-ripple-size",
                                                                  "close-ripple-speed",
                                                                  "close-ripple-width",
                                                                  "close-ripples",
                                                                  "closed-scale",
                                                                  "duration",
                                                                  "effect",
                                                                  "effect-zoom",
                                                                  "label",
                                                                  "press-overshoot",
                                                                  "rim",
                                                                  "rim-blur",
                                                                  "rim-color",
                                                                  "rim-dim",
                                                                  "rim-inner-color",
                                                                  "rim-zoom",
                                                                  "ripple-amplitude",
                                                                  "ripple-gap",
                                                                  "ripple-life",
                                                                  "ripple-size",
                                                                  "ripple-speed",
                                                                  "ripple-width",
                                                                  "ripples",
                                                                  "src"};

constexpr std::string_view kReads_WaterBuilders_buildWater[] = {"caustics", "chop",  "intensity", "ripples",
                                                                "scale",    "speed", "tint"};

constexpr std::string_view kReads_MapBuilders_buildMap[] = {
    "attribution", "attribution-text", "height",   "interactive", "lat",        "latitude", "lng",
    "longitude",   "markers",          "tile-url", "type",        "user-agent", "zoom"};

constexpr std::string_view kChildReads_MapPin[] = {"color", "label", "lat", "latitude", "lng", "longitude"};

constexpr BuilderReads::Row kRows[] = {
    {"CompoundBuilders::buildApp", {}},
    {"CompoundBuilders::buildScreen", kReads_CompoundBuilders_buildScreen},
    {"CompoundBuilders::buildBottomNavigationBar", kReads_CompoundBuilders_buildBottomNavigationBar,
     BuilderReads::Stage::built, "bottom-nav-item", kChildReads_BottomNavigationBar},
    {"CompoundBuilders::buildTabBar", kReads_CompoundBuilders_buildTabBar, BuilderReads::Stage::built, "tab",
     kChildReads_TabBar},
    {"CompoundBuilders::buildDatePicker", kReads_CompoundBuilders_buildDatePicker},
    {"CompoundBuilders::buildTimePicker", kReads_CompoundBuilders_buildTimePicker},
    {"CompoundBuilders::buildNavigationRail", kReads_CompoundBuilders_buildNavigationRail, BuilderReads::Stage::built,
     "rail-item", kChildReads_NavigationRail},
    {"CompoundBuilders::buildRailItem", {}},
    {"CompoundBuilders::buildFlipCard", kReads_CompoundBuilders_buildFlipCard},
    {"TagRegistry::buildTab", {}},
    {"TagRegistry::buildNothing", {}},
    {"LayoutBuilders::buildAppBar", kReads_LayoutBuilders_buildAppBar},
    {"LayoutBuilders::buildDrawerLeft", kReads_LayoutBuilders_buildDrawerLeft},
    {"LayoutBuilders::buildDrawerRight", kReads_LayoutBuilders_buildDrawerRight},
    {"LayoutBuilders::buildDrawerHeader", {}},
    {"LayoutBuilders::buildListTile", kReads_LayoutBuilders_buildListTile},
    {"LayoutBuilders::buildCustomBottomNavItem", kReads_LayoutBuilders_buildCustomBottomNavItem},
    {"LayoutBuilders::buildNavItem", {}},
    {"LayoutBuilders::buildMain", {}},
    {"LayoutBuilders::buildConfig", {}},
    {"LayoutBuilders::buildGlobals", {}},
    {"LayoutBuilders::buildStyles", {}},
    {"LayoutBuilders::buildRoot", {}},
    {"LayoutBuilders::buildIcon", kReads_LayoutBuilders_buildIcon},
    {"LayoutBuilders::buildSticky", kReads_LayoutBuilders_buildSticky},
    {"LayoutBuilders::buildInlineContent", kReads_LayoutBuilders_buildInlineContent},
    {"LayoutBuilders::buildIndicator", kReads_LayoutBuilders_buildIndicator},
    {"LayoutBuilders::buildSection", {}},
    {"LayoutBuilders::buildBox", kReads_LayoutBuilders_buildBox},
    {"LayoutBuilders::buildList", {}},
    {"LayoutBuilders::buildListItem", {}},
    {"LayoutBuilders::buildColumn", kReads_LayoutBuilders_buildColumn},
    {"LayoutBuilders::buildCenter", kReads_LayoutBuilders_buildCenter},
    {"LayoutBuilders::buildStack", kReads_LayoutBuilders_buildStack},
    {"LayoutBuilders::buildFullscreen", kReads_LayoutBuilders_buildFullscreen},
    {"LayoutBuilders::buildFlex", kReads_LayoutBuilders_buildFlex},
    {"LayoutBuilders::buildRow", kReads_LayoutBuilders_buildRow},
    {"LayoutBuilders::buildDivider", kReads_LayoutBuilders_buildDivider},
    {"LayoutBuilders::buildSpacer", kReads_LayoutBuilders_buildSpacer},
    {"LayoutBuilders::buildWrap", kReads_LayoutBuilders_buildWrap},
    {"LayoutBuilders::buildGrid", kReads_LayoutBuilders_buildGrid},
    {"LayoutBuilders::buildAvatar", kReads_LayoutBuilders_buildAvatar},
    {"LayoutBuilders::buildCarousel", kReads_LayoutBuilders_buildCarousel},
    {"LayoutBuilders::buildSkeleton", kReads_LayoutBuilders_buildSkeleton},
    {"LayoutBuilders::buildEmptyState", kReads_LayoutBuilders_buildEmptyState},
    {"LayoutBuilders::buildBlockquote", kReads_LayoutBuilders_buildBlockquote},
    {"LayoutBuilders::buildCountdown", kReads_LayoutBuilders_buildCountdown},
    {"LayoutBuilders::buildNavigate", {}},
    {"LayoutBuilders::buildCard", kReads_LayoutBuilders_buildCard},
    {"LayoutBuilders::buildBadge", kReads_LayoutBuilders_buildBadge},
    {"LayoutBuilders::buildTooltip", kReads_LayoutBuilders_buildTooltip},
    {"LayoutBuilders::buildProgressBar", kReads_LayoutBuilders_buildProgressBar},
    {"LayoutBuilders::buildProgressRing", kReads_LayoutBuilders_buildProgressRing},
    {"LayoutBuilders::buildMasonry", kReads_LayoutBuilders_buildMasonry},
    {"TextBuilders::buildParagraph", {}},
    {"TextBuilders::buildHeading", kReads_TextBuilders_buildHeading},
    {"TextBuilders::buildMarkdown", {}},
    {"FormBuilders::buildForm", {}},
    {"FormBuilders::buildInput", kReads_FormBuilders_buildInput},
    {"FormBuilders::buildButton", kReads_FormBuilders_buildButton},
    {"FormBuilders::buildTextarea", kReads_FormBuilders_buildTextarea},
    {"FormBuilders::buildSelect", kReads_FormBuilders_buildSelect},
    {"FormBuilders::buildOption", kReads_FormBuilders_buildOption},
    {"FormBuilders::buildLabel", {}},
    {"FormBuilders::buildSwitch", kReads_FormBuilders_buildSwitch},
    {"FormBuilders::buildCheckbox", kReads_FormBuilders_buildCheckbox},
    {"FormBuilders::buildChip", kReads_FormBuilders_buildChip},
    {"FormBuilders::buildFab", kReads_FormBuilders_buildFab},
    {"FormBuilders::buildRadioGroup", kReads_FormBuilders_buildRadioGroup},
    {"FormBuilders::buildRadio", kReads_FormBuilders_buildRadio},
    {"FormBuilders::buildSlider", kReads_FormBuilders_buildSlider},
    {"FormBuilders::buildRangeSlider", kReads_FormBuilders_buildRangeSlider},
    {"FormBuilders::buildSearchBar", kReads_FormBuilders_buildSearchBar},
    {"FormBuilders::buildExpansionPanel", kReads_FormBuilders_buildExpansionPanel},
    {"FormBuilders::buildSummary", {}},
    {"FormBuilders::buildSegmentedButton", kReads_FormBuilders_buildSegmentedButton},
    {"FormBuilders::buildSegment", kReads_FormBuilders_buildSegment},
    {"FormBuilders::buildStepper", kReads_FormBuilders_buildStepper},
    {"FormBuilders::buildStep", {}},
    {"FormBuilders::buildDataTable", kReads_FormBuilders_buildDataTable},
    {"FormBuilders::buildRow", {}},
    {"FormBuilders::buildCell", {}},
    {"FormBuilders::buildDialog", kReads_FormBuilders_buildDialog},
    {"FormBuilders::buildBottomSheet", kReads_FormBuilders_buildBottomSheet},
    {"FormBuilders::buildSnackbar", kReads_FormBuilders_buildSnackbar},
    {"FormBuilders::buildDropdown", kReads_FormBuilders_buildDropdown},
    {"FormBuilders::buildPopupMenu", kReads_FormBuilders_buildPopupMenu},
    {"FormBuilders::buildMenuItem", kReads_FormBuilders_buildMenuItem},
    {"VideoBuilders::buildVideo", kReads_VideoBuilders_buildVideo},
    {"AudioBuilders::buildAudio", kReads_AudioBuilders_buildAudio},
    {"MicBuilders::buildMic", kReads_MicBuilders_buildMic},
    {"FilePickerBuilders::buildFilePicker", kReads_FilePickerBuilders_buildFilePicker},
    {"NotificationBuilders::buildNotification", kReads_NotificationBuilders_buildNotification},
    {"SensorBuilders::buildShakeSensor", kReads_SensorBuilders_buildShakeSensor},
    {"DismissibleBuilders::buildDismissible", kReads_DismissibleBuilders_buildDismissible},
    {"AdBuilders::buildAd", kReads_AdBuilders_buildAd},
    {"ReviewBuilders::buildRateApp", kReads_ReviewBuilders},
    {"ReviewBuilders::buildFeedback", kReads_ReviewBuilders},
    {"DrawBuilders::buildDraw", kReads_DrawBuilders_buildDraw, BuilderReads::Stage::built, "layer",
     kChildReads_DrawLayer},
    {"DrawBuilders::buildDrawTool", {}},
    {"DrawBuilders::buildToolPart", {}},
    {"QrBuilders::buildQr", kReads_QrBuilders_buildQr},
    {"ColorPickerBuilders::buildColorPicker", kReads_ColorPickerBuilders_buildColorPicker},
    {"ChartBuilders::buildChart", kReads_ChartBuilders_buildChart, BuilderReads::Stage::built, "series",
     kChildReads_ChartSeries},
    {"PopoverBuilders::buildPopover", kReads_PopoverBuilders_buildPopover},
    {"WaterBuilders::buildWater", kReads_WaterBuilders_buildWater},
    {"PixelsBuilders::buildPixels", kReads_PixelsBuilders_buildPixels},
    {"CameraBuilders::buildCamera", kReads_CameraBuilders_buildCamera},
    {"ScannerBuilders::buildScanner", kReads_ScannerBuilders_buildScanner},
    {"PortalBuilders::buildPortal", kReads_PortalBuilders_buildPortal},
    {"MapBuilders::buildMap", kReads_MapBuilders_buildMap, BuilderReads::Stage::built, "pin", kChildReads_MapPin},
    {"MapBuilders::buildPin", {}},
    {"ImageBuilders::buildImage", kReads_ImageBuilders_buildImage},
    {"ZoomBuilders::buildZoom", kReads_ZoomBuilders_buildZoom},
    {"PathBuilders::buildPath", kReads_PathBuilders_buildPath},
    {"LottieBuilders::buildLottie", kReads_LottieBuilders_buildLottie},
    {"ParticleBuilders::buildParticles", kReads_ParticleBuilders_buildParticles, BuilderReads::Stage::built,
     "particles", kChildReads_ParticleBuilders_buildParticles},
    {"TextBuilders::buildSpan", {}},
    {"TextBuilders::buildBold", {}},
    {"TextBuilders::buildItalic", {}},
    {"TextBuilders::buildLineBreak", {}},
    {"TextBuilders::buildText", kReads_TextBuilders_buildText},
    {"TextBuilders::buildCode", {}},
    {"TextBuilders::buildMark", kReads_TextBuilders_buildMark},
    {"TextBuilders::buildAnchor", kReads_TextBuilders_buildAnchor},
    {"TextBuilders::buildUnderline", {}},
    {"TextBuilders::buildStrikethrough", {}},
    {"TextBuilders::buildPre", {}},
    {"TextBuilders::buildAbbr", kReads_TextBuilders_buildAbbr},
    {"TextBuilders::buildScript", {}},
};

// Exact words single builders read of their element's style rather than a family of the style
// system: a display word, a card's or a field's look, an icon size, a row's overflow, a stack's
// inset, a fixed layer, a scroller's snap axis and mode, a snap item's alignment, keep-words text.
constexpr std::string_view kStyleWords[] = {"block",
                                            "bold",
                                            "break-all",
                                            "break-words",
                                            "center",
                                            "elevated",
                                            "filled",
                                            "fixed",
                                            "flow",
                                            "inline-content",
                                            "inset-0",
                                            "lg",
                                            "md",
                                            "outlined",
                                            "overflow-hidden",
                                            "overflow-x-auto",
                                            "overflow-x-scroll",
                                            "plain",
                                            "sm",
                                            "snap-center",
                                            "snap-end",
                                            "snap-mandatory",
                                            "snap-proximity",
                                            "snap-start",
                                            "snap-x",
                                            "snap-y",
                                            "stretch",
                                            "text",
                                            "tonal",
                                            "underlined",
                                            "xl",
                                            "xs"};

} // namespace

std::span<const BuilderReads::Row> BuilderReads::all() { return kRows; }

const BuilderReads::Row* BuilderReads::find(std::string_view builder) {
    const auto it =
        std::find_if(std::begin(kRows), std::end(kRows), [&](const Row& row) { return row.builder == builder; });
    return it == std::end(kRows) ? nullptr : &*it;
}

std::vector<std::string_view> BuilderReads::readOfChild(std::string_view tag) {
    std::vector<std::string_view> names;
    for (const Row& row : kRows) {
        if (row.child == tag) names.insert(names.end(), row.childReads.begin(), row.childReads.end());
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

NameList BuilderReads::elementWide() { return kElementWide; }

NameList BuilderReads::styleWords() { return kStyleWords; }

} // namespace talvoapps
