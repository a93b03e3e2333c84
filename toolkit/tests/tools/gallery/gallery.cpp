// toolkit-gallery: every control of the toolkit on one scrolling page, in a window, or rendered
// headless to a PNG file.
//
//   toolkit-gallery [--png OUT] [--dark] [--size WxH] [--ratio R]
//
// A height of 0 (--size 1280x0) renders the whole page: it is laid out once to find its height.

#include "toolkit/host/gtk_host.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/tests/tools/gallery/gallery_page.h"
#include "toolkit/widgets/theme.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace toolkit::gallery {

namespace {

// The parsed command line. The defaults open a light window of 1280 by 720; an empty `png` is what
// selects the window over the headless render.
struct Options {
    std::optional<std::string> png;
    bool dark = false;
    Size size{1280, 720};
    double ratio = 1;
};

// Reads the arguments from left to right, so a repeated option takes its last value. An unknown
// option, a value out of range or an option lacking its value gives nullopt, which main() answers
// with the usage text.
std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Guards the `++i` reads below. With `--png` as the last argument this is false, no branch
        // matches, and the final else rejects the command line.
        const bool hasValue = i + 1 < argc;
        if (arg == "--png" && hasValue) o.png = argv[++i];
        else if (arg == "--dark") o.dark = true;
        else if (arg == "--size" && hasValue) {
            double w = 0, h = 0;
            // Both numbers must be read. The width is 1 to 16384; the height is either exactly 0,
            // meaning the whole page, or 1 to 16384, so 1280x0 passes and 1280x0.5 does not.
            if (std::sscanf(argv[++i], "%lfx%lf", &w, &h) != 2 || w < 1 || h < 0 || (h > 0 && h < 1) || w > 16384 ||
                h > 16384)
                return std::nullopt;
            o.size = {w, h};
        } else if (arg == "--ratio" && hasValue) {
            o.ratio = std::atof(argv[++i]);
            // atof gives 0 for text that is not a number, which the lower bound refuses. The test
            // is negated as a whole so that NaN, which fails both comparisons, is refused too.
            if (!(o.ratio >= 0.5 && o.ratio <= 4)) return std::nullopt;
        } else return std::nullopt;
    }
    return o;
}

} // namespace
} // namespace toolkit::gallery

int main(int argc, char** argv) {
    using namespace toolkit;
    const auto options = gallery::parse(argc, argv);
    if (!options) {
        std::fputs("usage: toolkit-gallery [--png OUT] [--dark] [--size WxH] [--ratio R]\n", stderr);
        return 2;
    }
    const ThemeData theme = options->dark ? ThemeData::dark() : ThemeData::light();
    if (options->png) {
        const bool fullHeight = options->size.height == 0;
        // The 720 is just a starting height for the first layout; showPage() then resizes the host
        // to fit the content.
        HeadlessHost host(fullHeight ? Size{options->size.width, 720} : options->size, options->ratio);
        gallery::showPage(host, theme, fullHeight);
        if (const base::Status written = host.writePng(*options->png); !written.ok()) {
            std::fprintf(stderr, "toolkit-gallery: %s\n", written.error().message.c_str());
            return 1;
        }
        return 0;
    }
    // Unlike gtk_init(), this returns false when there is no display instead of ending the
    // program, so the hint about --png can be printed.
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("toolkit-gallery: no display; use --png OUT to render without one\n", stderr);
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Toolkit gallery");
    gtk_window_set_default_size(GTK_WINDOW(window), int(options->size.width), int(options->size.height));
    GtkHost* host = GtkHost::create();
    // A window cannot grow to the whole page, so a height of 0 falls back to 720 and the page
    // scrolls.
    if (options->size.height == 0) gtk_window_set_default_size(GTK_WINDOW(window), int(options->size.width), 720);
    gtk_container_add(GTK_CONTAINER(window), host->widget());
    host->setRoot(gallery::page(theme));
    // Closing the window ends gtk_main() and lets main() return 0. The plus sign turns the lambda
    // into a plain function pointer, which the G_CALLBACK cast needs.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
