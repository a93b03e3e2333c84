#pragma once

// The text-keyed widgets of a shown tree with their rectangles, as tests outside the process read
// them: a scenario drives the real window with X input and finds what to click by the program's
// own stable keys. Only widgets that are painted count: a subtree an Offstage hides, an
// IndexedStack does not show or a fully transparent opacity covers is left out, and so is a
// widget not laid out yet.
//
// The GtkHost writes the listing to the file named by CORVANE_WIDGET_KEYS after every frame
// that changed it; without the variable nothing is listed. Main-thread only.

#include "toolkit/foundation/geometry.h"

#include <string>
#include <vector>

namespace toolkit {

class Element;

struct KeyedWidget {
    std::string key;  ///< the text of the widget's string key
    Rect rect;        ///< where it is drawn in the window, through every transform: logical pixels
    bool cut = false; ///< a text inside it is cut (ShownTextRun::cut)
};

/// A painted paragraph, as a test reads whether it shows whole and at what size.
struct ShownTextRun {
    std::string key;      ///< the nearest text-keyed widget around it (empty when none is)
    std::string text;     ///< its whole text, every line break and tab written as a space
    Rect rect;            ///< where it is drawn in the window, through every transform: logical pixels
    double drawnSize = 0; ///< its smallest font size as drawn (scale and transforms applied): logical pixels
    /// Its box clips, fades or ends it with an ellipsis, or a clip around it (a tab's, a rounded
    /// card's) cuts its drawn lines. A scroll view cuts it only across its axis: along it the user
    /// scrolls the text into view, whatever clips it that way above the view.
    bool cut = false;
};

/// The smallest font size a run of the program's own text is drawn at for it to count as readable,
/// in logical pixels; the listing names every run drawn smaller.
inline constexpr double kSmallestReadableText = 11;

/// The toplevel window's property (a STRING) whose every new value the next frame writes to the
/// listing's file name with kInputMarkSuffix: a scenario sets it after its input to learn when
/// that input was handled (the X server delivers the change after the input).
inline constexpr const char* kInputMarkProperty = "_CORVANE_INPUT_MARK";
inline constexpr const char* kInputMarkSuffix = ".mark";

/// The painted widgets under `root` whose key is a text key, in tree order.
std::vector<KeyedWidget> keyedWidgets(Element& root);

/// The painted paragraphs under `root` that hold visible text, in tree order. A text made of icon
/// glyphs only (the private-use characters of the icon font) is not a run.
std::vector<ShownTextRun> shownTextRuns(Element& root);

/// Which paragraphs shownTree lists: none, all, or only the notable ones (isNotableRun).
enum class Runs { none, all, notable };

struct ShownTree {
    std::vector<KeyedWidget> widgets;
    std::vector<ShownTextRun> runs;
};

/// keyedWidgets and the `runs` asked for of shownTextRuns, from one walk of the tree.
ShownTree shownTree(Element& root, Runs runs);

/// Whether the listing names `run`: it is cut, or drawn under kSmallestReadableText.
bool isNotableRun(const ShownTextRun& run);

/// The listing's file form: a first line "size W H" (the view's logical size), a line "animating"
/// when another frame is already due (an animation runs), then one line a widget, "x y w h key"
/// with whole logical pixels, separated by tabs, and a last field "cut" for a widget whose text does
/// not fit; then one line for each notable run (isNotableRun), "text", "x y w h", its drawn size
/// in tenths of a logical pixel, "cut" or "whole", its key and its text, all separated by tabs.
std::string describeKeyedWidgets(Size viewSize, const std::vector<KeyedWidget>& widgets, bool animating = false,
                                 const std::vector<ShownTextRun>& runs = {});

} // namespace toolkit
