#include "toolkit/painting/display_list.h"

#include "base/processors.h"
#include "toolkit/painting/cairo_util.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace toolkit {

namespace {

// A pause in a busy wait: the core runs its sibling thread meanwhile and wastes less power.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Threads kept for painting bands. A run hands out band numbers to the workers and the calling
// thread alike and returns when every band is done and no worker still holds the run.
class BandThreads {
public:
    static BandThreads& shared() {
        // Made on the heap and deleted at exit only by the process that made it. A forked child
        // that exits without exec (GLib's test bus watcher does) has none of the threads, and its
        // copies of the condition variables still count their waiters: destroying them would
        // wait for ever, so the child leaves the whole object be.
        struct Owner {
            BandThreads* threads = new BandThreads;
            ~Owner() {
                if (::getpid() == threads->owner_) delete threads;
            }
        };
        static Owner owner;
        return *owner.threads;
    }

    int count() const { return std::min(maxThreads_.load(), int(workers_.size()) + 1); }
    int computeCount() const { return maxSet_.load() ? count() : int(workers_.size()) + 1; }
    void setMax(int count) {
        maxThreads_ = count > 0 ? count : defaultThreads_;
        maxSet_ = count > 0;
    }

    /// On at most `threads` threads, the calling one included (`count()` when none is given).
    void run(int bands, const std::function<void(int)>& band, int threads = 0) {
        if (threads <= 0) threads = count();
        if (inBand) { // a band painting bands of its own paints them itself
            for (int i = 0; i < bands; ++i) band(i);
            return;
        }
        std::lock_guard serial(runMutex_);
        const int helpers = std::min({threads, int(workers_.size()) + 1, bands}) - 1;
        Job job{&band, bands, helpers};
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            ++generation_;
        }
        // As many workers as the run wants: the others sleep on.
        for (int i = 0; i < helpers; ++i) wake_.notify_one();
        work(job);
        {
            std::lock_guard lock(mutex_);
            job_ = nullptr;
        }
        // The last bands are usually a few tens of microseconds from done: waiting for them awake
        // costs less than a sleep and a wake-up, which also leave the core's caches cold.
        auto done = [&] { return job.finished == job.bands && job.users == 0; };
        const auto spinEnd = std::chrono::steady_clock::now() + kSpinBeforeSleep;
        while (!done() && std::chrono::steady_clock::now() < spinEnd) relax();
        if (!done()) {
            std::unique_lock lock(mutex_);
            done_.wait(lock, done);
        }
        std::lock_guard lock(mutex_); // the last worker's writes to the job
        if (job.error) std::rethrow_exception(job.error);
    }

    ~BandThreads() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

private:
    struct Job {
        const std::function<void(int)>* task;
        int bands;
        int helpers; // workers still wanted
        std::atomic<int> next{0};
        std::atomic<int> finished{0}; // changed under the mutex; read awake without it
        std::atomic<int> users{0};
        std::exception_ptr error;
    };

    // Two threads paint by default where there are two cores: more measured slower, taking turns
    // at Cairo's shared caches and at the text. Up to four may be asked for, and a single core
    // gets a worker too, idle unless asked for (tests paint in bands wherever they run). The cores
    // are those this process may use: a band's thread that has no core of its own keeps the
    // others waiting for its band.
    BandThreads() {
        int cores = base::usableProcessors();
        int workers = std::clamp(cores - 1, 1, 3);
        defaultThreads_ = std::min(cores, 2);
        maxThreads_ = defaultThreads_;
        for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { serve(); });
    }

    void serve() {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && job_ && job_->helpers > 0); });
            if (stopping_) return;
            seen = generation_;
            Job& job = *job_;
            --job.helpers;
            ++job.users;
            lock.unlock();
            work(job);
            lock.lock();
            if (--job.users == 0) done_.notify_all();
        }
    }

    // Takes bands until none is left.
    void work(Job& job) {
        for (;;) {
            int i = job.next.fetch_add(1);
            if (i >= job.bands) return;
            std::exception_ptr error;
            inBand = true;
            try {
                (*job.task)(i);
            } catch (...) {
                error = std::current_exception();
            }
            inBand = false;
            std::lock_guard lock(mutex_);
            if (error && !job.error) job.error = error;
            if (++job.finished == job.bands) done_.notify_all();
        }
    }

    static constexpr std::chrono::microseconds kSpinBeforeSleep{200};
    static thread_local bool inBand;
    std::mutex runMutex_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    const pid_t owner_ = ::getpid(); // the process the workers run in
    std::atomic<int> maxThreads_{1};
    std::atomic<bool> maxSet_{false}; // setMax was given a count
    int defaultThreads_ = 1;
    Job* job_ = nullptr;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

thread_local bool BandThreads::inBand = false;

// Bands are no shorter than this many rows: a band replays every state change of the list.
constexpr int kMinBandRows = 96;

// The covers a list keeps, and the least pixels one must hold to be kept.
constexpr std::size_t kMaxCovers = 256;
constexpr double kMinCoverPixels = 1024;

} // namespace

int DisplayList::threads() { return BandThreads::shared().count(); }

void DisplayList::setMaxThreads(int count) { BandThreads::shared().setMax(count); }

int DisplayList::computeThreads() { return BandThreads::shared().computeCount(); }

void DisplayList::runOnPaintingThreads(int tasks, const std::function<void(int)>& task, int threads) {
    if (tasks <= 0) return;
    if (threads <= 0) threads = DisplayList::threads();
    if (tasks == 1 || threads == 1) {
        for (int i = 0; i < tasks; ++i) task(i);
        return;
    }
    BandThreads::shared().run(tasks, task, threads);
}

void DisplayList::reach(double top, double bottom) {
    if (open_.empty()) return;
    Entry& group = entries_[std::size_t(open_.back())];
    group.top = std::min(group.top, top);
    group.bottom = std::max(group.bottom, bottom);
}

void DisplayList::addDraw(Op op, double top, double bottom, double left, double right) {
    if (!(top <= bottom)) top = -HUGE_VAL, bottom = HUGE_VAL; // NaN bounds reach everything
    if (!(left <= right)) left = -HUGE_VAL, right = HUGE_VAL;
    reach(top, bottom);
    entries_.push_back({Kind::draw, std::move(op), top, bottom, left, right});
}

void DisplayList::coverLast(int left, int top, int right, int bottom) {
    if (entries_.empty() || entries_.back().kind != Kind::draw || !(left < right && top < bottom)) return;
    // Covers spare pixel work where boxes are large; many small ones would cost more to look
    // through than they spare.
    if (covers_.size() >= kMaxCovers || double(right - left) * double(bottom - top) < kMinCoverPixels) return;
    covers_.push_back({entries_.size() - 1, left, top, right, bottom});
}

std::span<const DisplayList::Cover> DisplayList::coversFrom(std::size_t from) const {
    // A blur reads the pixels around it before a later drawing covers them.
    if (wholeTarget_) return {};
    auto byEntry = [](const Cover& c, std::size_t entry) { return c.entry < entry; };
    auto first = std::lower_bound(covers_.begin(), covers_.end(), from, byEntry);
    auto backdrop = std::lower_bound(backdrops_.begin(), backdrops_.end(), from);
    auto last =
        backdrop == backdrops_.end() ? covers_.end() : std::lower_bound(first, covers_.end(), *backdrop, byEntry);
    return {first, last};
}

void DisplayList::addBackdrop(Op op, double top, double bottom) {
    backdrops_.push_back(entries_.size());
    addDraw(std::move(op), top, bottom);
}

void DisplayList::addState(Op op) { entries_.push_back({Kind::state, std::move(op)}); }

void DisplayList::addSave(Op op, Group group) {
    if (group == Group::layer) layered_ = true;
    open_.push_back(int(entries_.size()));
    entries_.push_back({Kind::save, std::move(op), HUGE_VAL, -HUGE_VAL});
}

void DisplayList::addRestore(Op op) {
    entries_.push_back({Kind::restore, std::move(op)});
    if (open_.empty()) return;
    Entry& group = entries_[std::size_t(open_.back())];
    open_.pop_back();
    group.end = int(entries_.size());
    reach(group.top, group.bottom);
}

void DisplayList::play(Canvas& canvas, double top, double bottom) const {
    std::size_t next = 0;
    playRange(canvas, next, entries_.size(), top, bottom);
}

void DisplayList::playRange(Canvas& canvas, std::size_t& next, std::size_t stop, double top, double bottom) const {
    while (next < stop) {
        const Entry& e = entries_[next];
        bool outside = e.bottom <= top || e.top >= bottom;
        if (e.kind == Kind::save && e.end > 0 && outside) {
            next = std::size_t(e.end);
            continue;
        }
        if (!(e.kind == Kind::draw && outside)) {
            canvas.playingEntry_ = next;
            e.op(canvas);
        }
        ++next;
    }
}

cairo_region_t* DisplayList::inkedPixels(int width, int height) const {
    if (layered_ || wholeTarget_ || incomplete_) return nullptr;
    cairo_region_t* ink = cairo_region_create();
    auto pixel = [](double v, int limit) { return int(std::clamp(v, 0.0, double(limit))); };
    for (const Entry& e : entries_) {
        if (e.kind != Kind::draw) continue;
        const int left = pixel(std::floor(e.left), width), right = pixel(std::ceil(e.right), width);
        const int top = pixel(std::floor(e.top), height), bottom = pixel(std::ceil(e.bottom), height);
        if (left >= right || top >= bottom) continue;
        const cairo_rectangle_int_t box{left, top, right - left, bottom - top};
        cairo_region_union_rectangle(ink, &box);
    }
    if (cairo_region_status(ink) == CAIRO_STATUS_SUCCESS) return ink;
    cairo_region_destroy(ink);
    return nullptr;
}

namespace {

// One band of rows of a target played into, with its own context and canvas, kept from one
// stretch of the list to the next.
struct Band {
    int top = 0, bottom = 0;
    cairo_surface_t* rows = nullptr;
    cairo_t* cr = nullptr;
    std::unique_ptr<Canvas> canvas;
    std::size_t next = 0; // the entry it plays next

    Band() = default;
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;
    ~Band() { close(); }

    void open(unsigned char* data, cairo_format_t format, int width, int stride,
              const std::function<void(cairo_t*)>& setUp, TargetPixels pixels) {
        rows = cairo_image_surface_create_for_data(data + std::size_t(top) * std::size_t(stride), format, width,
                                                   bottom - top, stride);
        // The rows keep the whole target's device space: every drawing lands on the same device
        // pixels as it would painting at once.
        cairo_surface_set_device_offset(rows, 0, -top);
        cr = cairo_create(rows);
        setUp(cr);
        canvas = std::make_unique<Canvas>(cr, pixels);
    }

    void close() {
        canvas.reset();
        if (cr) cairo_destroy(cr);
        cr = nullptr;
        if (!rows) return;
        cairo_surface_flush(rows);
        cairo_surface_destroy(rows);
        rows = nullptr;
    }
};

} // namespace

void DisplayList::playInBands(Image& target, const std::function<void(cairo_t*)>& setUp, TargetPixels pixels) const {
    if (target.isNull()) return;
    cairo_surface_t* surface = target.cairoSurface();
    cairo_surface_flush(surface);
    const int width = target.width(), height = target.height();
    int threads = wholeTarget_ ? 1 : DisplayList::threads();
    int bands = std::clamp(height / kMinBandRows, 1, 2 * threads);
    if (threads == 1) bands = 1;
    // What the last play inked, taken off the target at once: should a band fail part way, the
    // target's pixels are unknown.
    cairo_region_t* before = nullptr;
    if (pixels == TargetPixels::clearFirst) {
        if (const cairo_region_t* known = cairo_util::knownInk(surface)) before = cairo_region_copy(known);
    }
    cairo_util::forgetInk(surface);
    struct Owned {
        cairo_region_t* region;
        ~Owned() {
            if (region) cairo_region_destroy(region);
        }
    } ownedBefore{before};
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    std::vector<Band> state(static_cast<std::size_t>(bands));
    for (int band = 0; band < bands; ++band) {
        state[std::size_t(band)].top = int(std::int64_t(height) * band / bands);
        state[std::size_t(band)].bottom = int(std::int64_t(height) * (band + 1) / bands);
    }
    auto eachBand = [&](const std::function<void(Band&)>& step) {
        auto one = [&](int band) {
            Band& b = state[std::size_t(band)];
            if (b.bottom > b.top) step(b);
        };
        if (bands == 1) one(0);
        else BandThreads::shared().run(bands, one);
    };
    // The bands play the stretches between backdrops side by side; at each backdrop they stop,
    // every band's rows settled, so that the bands at it read what the others painted before
    // it, and write only once all have read. A single band plays straight through.
    const std::size_t stretches = bands == 1 ? 0 : backdrops_.size();
    for (std::size_t k = 0; k <= stretches; ++k) {
        const std::size_t stop = k < stretches ? backdrops_[k] : entries_.size();
        eachBand([&](Band& b) {
            if (!b.canvas) {
                b.open(data, format, width, stride, setUp, pixels);
                b.canvas->playing_ = this;
                b.canvas->knownInk_ = before;
                if (bands > 1) b.canvas->backdropSource_ = surface;
            }
            playRange(*b.canvas, b.next, stop, b.top, b.bottom);
        });
        if (k == stretches) break;
        const Entry& backdrop = entries_[stop];
        auto at = [&](const Band& b) { return b.next == stop && backdrop.bottom > b.top && backdrop.top < b.bottom; };
        eachBand([&](Band& b) {
            // Nothing still to come may spare a pixel of a pending clear: the backdrop reads it.
            b.canvas->playingEntry_ = stop;
            b.canvas->settleTarget();
            if (!at(b)) return;
            b.canvas->backdropStep_ = Canvas::BackdropStep::read;
            b.canvas->backdropPieces_ = threads;
            backdrop.op(*b.canvas);
        });
        // The blur of each band's pieces, on all the threads: a backdrop often lies in one band.
        std::vector<std::pair<const Canvas*, std::size_t>> pieces;
        for (const Band& b : state)
            if (b.canvas && at(b))
                for (std::size_t i = 0; i < b.canvas->backdropPieces(); ++i) pieces.emplace_back(b.canvas.get(), i);
        if (!pieces.empty())
            BandThreads::shared().run(int(pieces.size()), [&](int i) {
                pieces[std::size_t(i)].first->blurBackdropPiece(pieces[std::size_t(i)].second);
            });
        eachBand([&](Band& b) {
            if (at(b)) {
                b.canvas->backdropStep_ = Canvas::BackdropStep::write;
                backdrop.op(*b.canvas);
                b.canvas->backdropStep_ = Canvas::BackdropStep::both;
            }
            if (b.next == stop) ++b.next;
        });
    }
    eachBand([&](Band& b) {
        // A band that drew nothing clears its rows as it closes: where the last play inked them.
        if (b.canvas) b.canvas->playingEntry_ = entries_.size();
        b.close();
    });
    cairo_surface_mark_dirty(surface);
    if (pixels == TargetPixels::clearFirst) cairo_util::setKnownInk(surface, inkedPixels(width, height));
}

} // namespace toolkit
