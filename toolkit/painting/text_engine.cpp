/*
 * Builds, on first use, one Pango font map tied to its own Fontconfig configuration, and a
 * left-to-right and a right-to-left context from that map. The accessors hand these out as
 * borrowed pointers, which callers must not free. After fonts are added to the configuration, the
 * change function has to run, so that Pango looks again and the generation moves on.
 */
#include "toolkit/painting/text_engine.h"

#include <pango/pangofc-fontmap.h>

#include <cassert>

namespace toolkit::text_engine {

namespace {

struct Engine {
    PangoFontMap* map = nullptr;
    FcConfig* fc = nullptr;
    PangoContext* ltr = nullptr;
    PangoContext* rtl = nullptr;
    std::uint64_t generation = 1;
};

PangoContext* makeContext(PangoFontMap* map, PangoDirection dir) {
    PangoContext* ctx = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    // Needed along with the unrounded glyph positions set below: either rounding left on could
    // snap advances to whole pixels.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(ctx, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(ctx, 96);
    pango_context_set_round_glyph_positions(ctx, FALSE);
    pango_context_set_base_dir(ctx, dir);
    return ctx;
}

Engine& engine() {
    static Engine e = [] {
        Engine made;
        made.fc = FcInitLoadConfigAndFonts();
        made.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(made.map), 96);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(made.map), made.fc);
        made.ltr = makeContext(made.map, PANGO_DIRECTION_LTR);
        made.rtl = makeContext(made.map, PANGO_DIRECTION_RTL);
        return made;
    }();
    return e;
}

} // namespace

PangoFontMap* fontMap() { return engine().map; }
FcConfig* config() { return engine().fc; }

PangoContext* context(TextDirection direction) { return direction == TextDirection::rtl ? engine().rtl : engine().ltr; }

void fontsChanged() {
    Engine& e = engine();
    // The map drops what it cached from the configuration, then both contexts are marked changed
    // so that layouts using them know to recompute. The first call takes the generation from 1 to
    // 2.
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(e.map));
    pango_context_changed(e.ltr);
    pango_context_changed(e.rtl);
    ++e.generation;
}

std::uint64_t fontGeneration() { return engine().generation; }

} // namespace toolkit::text_engine
