#pragma once

// Painting: a DisplayList holds what a recording Canvas was asked to do, to be played into
// another canvas later. A large frame is recorded once and then played in horizontal bands by
// several threads at once, each band into its own rows of the target; a band skips the drawings,
// and the saved groups of them, that cannot reach its rows. Playing in bands gives the same
// pixels as painting at once: every drawing is rasterized from its own geometry, and only where
// the band lies (a scaled image is sampled from where the band's part of it starts, so a sample
// may round one level the other way).

#include <cmath>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_region cairo_region_t;

namespace toolkit {

class Canvas;
class Image;
enum class TargetPixels;

class DisplayList {
public:
    using Op = std::function<void(Canvas&)>;

    /// A drawing that can change device rows [top, bottom), and columns [left, right), of the
    /// recording's target only.
    void addDraw(Op op, double top, double bottom, double left = -HUGE_VAL, double right = HUGE_VAL);
    /// Whole device pixels [left, right) x [top, bottom) that the drawing just added covers with
    /// an opaque colour: what lay under them before is never seen.
    void coverLast(int left, int top, int right, int bottom);
    /// A change of transform or clip: played by every band.
    void addState(Op op);
    /// A save (or a layer) and its restore: what lies between is skipped whole by a band that
    /// none of its drawings reach.
    enum class Group { save, layer };
    void addSave(Op op, Group group = Group::save);
    void addRestore(Op op);

    /// A drawing that reads what lies painted around rows [top, bottom) and rewrites those rows
    /// (a backdrop blur). Played in bands, every band paints what comes before it, then every
    /// band at it reads (`Canvas::backdropSource_` is the whole target), then writes.
    void addBackdrop(Op op, double top, double bottom);
    /// The list reads pixels around what it draws within a layer (a layer blur, or a backdrop
    /// blur inside one): it is played into the whole target at once.
    void requireWholeTarget() { wholeTarget_ = true; }
    /// Something drew past the recording (straight through the Cairo context): the list does not
    /// hold the picture and must not be played.
    void markIncomplete() { incomplete_ = true; }
    bool isComplete() const { return !incomplete_; }
    bool empty() const { return entries_.empty(); }

    /// Plays the list into `canvas`, skipping what cannot reach device rows [top, bottom).
    void play(Canvas& canvas, double top, double bottom) const;

    /// Plays the list into `target` in bands of rows on the shared painting threads, each band
    /// through a canvas on its own rows, in the target's device space: `setUp` gives each band's
    /// context the transform the recording started from. Played with TargetPixels::clearFirst,
    /// the target remembers the pixels this list drew: the next such play into it clears only
    /// those, the rest being transparent already.
    void playInBands(Image& target, const std::function<void(cairo_t*)>& setUp, TargetPixels pixels) const;

    struct Cover {
        std::size_t entry; // the drawing's place in the list
        int left, top, right, bottom;
    };
    /// The pixels covered by the drawings from entry `from` on, up to the next backdrop (which
    /// reads what lies under them first): a clear made before them may leave those pixels as
    /// they are. None while the list reads pixels around what it draws in a layer.
    std::span<const Cover> coversFrom(std::size_t from) const;

    /// Threads painting bands (the calling thread included); 1 paints on the calling thread only.
    static int threads();
    /// Sets the painting threads, up to four (1 paints on the calling thread; 0 is back to the
    /// default: two where there are two cores); for measurements and tests.
    static void setMaxThreads(int count);
    /// Threads for work that takes no turns at Cairo's shared caches or at the text (the calling
    /// thread included): every painting thread there is, up to four, where painting takes two;
    /// what `setMaxThreads` set, while it is set.
    static int computeThreads();
    /// Runs `task(0)` … `task(tasks − 1)` on the painting threads (the calling thread included)
    /// and returns when all are done; for pixel work split into independent parts. On at most
    /// `threads` of them: `threads()` unless given (`computeThreads()` for work that paints nothing).
    static void runOnPaintingThreads(int tasks, const std::function<void(int)>& task, int threads = 0);

private:
    enum class Kind { draw, state, save, restore };
    struct Entry {
        Kind kind = Kind::state;
        Op op;
        double top = 0, bottom = 0;                // device rows reached (a save: by everything up to its restore)
        double left = -HUGE_VAL, right = HUGE_VAL; // a drawing: device columns reached
        int end = -1;                              // a save: the entry after its restore
    };
    void reach(double top, double bottom);
    // The device pixels of a `width` × `height` target that playing the list may have drawn on
    // (the caller destroys it), or null when it cannot tell.
    cairo_region_t* inkedPixels(int width, int height) const;
    // Plays entries from `next` up to `stop` (a skipped group may move `next` past it).
    void playRange(Canvas& canvas, std::size_t& next, std::size_t stop, double top, double bottom) const;

    std::vector<Entry> entries_;
    std::vector<Cover> covers_;          // in the order of their drawings
    std::vector<int> open_;              // saves not yet restored
    std::vector<std::size_t> backdrops_; // the entries of addBackdrop, in order
    bool wholeTarget_ = false;
    bool incomplete_ = false;
    bool layered_ = false; // a layer is composited through its paint: its reach is not its drawings'
};

} // namespace toolkit
