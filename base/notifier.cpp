#include "base/notifier.h"

#include "base/guarded.h"
#include "base/log.h"

#include <algorithm>

namespace base {

Listenable::~Listenable() = default;

std::weak_ptr<void> Listenable::lifetime() const {
    if (!lifetime_) lifetime_ = std::make_shared<int>(0);
    return lifetime_;
}

// ListenerHandle

ListenerHandle::ListenerHandle(Listenable& source, std::function<void()> listener)
    : source_(&source), alive_(source.lifetime()), id_(source.addListener(std::move(listener))) {}

ListenerHandle::ListenerHandle(ListenerHandle&& other) noexcept
    : source_(std::exchange(other.source_, nullptr)), alive_(std::move(other.alive_)),
      id_(std::exchange(other.id_, 0)) {}

ListenerHandle& ListenerHandle::operator=(ListenerHandle&& other) noexcept {
    if (this != &other) {
        reset();
        source_ = std::exchange(other.source_, nullptr);
        alive_ = std::move(other.alive_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void ListenerHandle::reset() {
    if (source_ && !alive_.expired()) source_->removeListener(id_);
    source_ = nullptr;
    alive_.reset();
    id_ = 0;
}

// ChangeNotifier

ChangeNotifier::~ChangeNotifier() {
    // A listener destroyed the notifier: its rounds stop without touching it again.
    for (Round* round = round_; round; round = round->outer) round->destroyed = true;
}

void ChangeNotifier::push(Entry entry) {
    if (size_ < kInline) {
        inline_[size_] = std::move(entry);
    } else {
        // A notifier that outgrows its own places mostly keeps a few more listeners.
        if (more_.capacity() == 0) more_.reserve(kInline * 2);
        more_.push_back(std::move(entry));
    }
    ++size_;
}

void ChangeNotifier::popBack() {
    --size_;
    if (size_ < kInline) inline_[size_] = {};
    else more_.pop_back();
}

ListenerId ChangeNotifier::addListener(std::function<void()> listener) {
    if (disposed_) {
        log("ChangeNotifier", "A listener was added to a disposed notifier.");
        return 0;
    }
    ListenerId id = nextId_++;
    push({id, std::move(listener)});
    return id;
}

std::size_t ChangeNotifier::placeOf(ListenerId id) {
    std::size_t low = 0, high = size_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (at(middle).id < id) low = middle + 1;
        else high = middle;
    }
    return low < size_ && at(low).id == id ? low : size_;
}

void ChangeNotifier::removeListener(ListenerId id) {
    if (id == 0) return;
    const std::size_t place = placeOf(id);
    if (place == size_ || at(place).removed) return;
    // A running round calls its own copy of a listener, so the stored one goes at once; it is
    // destroyed last, after the notifier is in order again, as its destruction may call back.
    std::function<void()> fn = std::move(at(place).fn);
    at(place).fn = nullptr;
    at(place).removed = true;
    ++removed_;
    if (round_) return;
    while (size_ > 0 && at(size_ - 1).removed) {
        popBack();
        --removed_;
    }
    if (removed_ * 2 > size_) compact();
}

void ChangeNotifier::compact() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size_; ++i) {
        if (at(i).removed) continue;
        if (kept != i) at(kept) = std::move(at(i));
        ++kept;
    }
    while (size_ > kept) popBack();
    removed_ = 0;
}

void ChangeNotifier::notifyListeners() {
    if (disposed_ || !hasListeners()) return;
    Round round{round_};
    round_ = &round;
    // Listeners added during the round are called from the next one on.
    const std::size_t end = size_;
    for (std::size_t i = 0; i < end && i < size_; ++i) {
        const Entry& entry = at(i);
        if (entry.removed || !entry.fn) continue;
        guarded("ChangeNotifier", [&entry] {
            // A copy, so a listener that removes itself, adds listeners or destroys the notifier
            // keeps running.
            std::function<void()> call = entry.fn;
            call();
        });
        if (round.destroyed) return;
    }
    round_ = round.outer;
    if (!round_ && removed_ > 0) compact();
}

void ChangeNotifier::dispose() {
    for (std::size_t i = 0; i < size_; ++i) at(i) = {};
    more_.clear();
    size_ = 0;
    removed_ = 0;
    disposed_ = true;
}

// Merged listenables

namespace {

class MergedListenable final : public Listenable {
public:
    explicit MergedListenable(std::vector<Listenable*> sources) {
        for (Listenable* source : sources) {
            if (source) sources_.push_back({source, source->lifetime()});
        }
    }
    ~MergedListenable() override {
        for (auto& [id, ids] : registered_) removeFromSources(ids);
    }

    ListenerId addListener(std::function<void()> listener) override {
        ListenerId id = nextId_++;
        auto shared = std::make_shared<std::function<void()>>(std::move(listener));
        std::vector<ListenerId> ids;
        for (const Source& source : sources_)
            ids.push_back(source.alive.expired() ? 0 : source.listenable->addListener([shared] { (*shared)(); }));
        registered_.push_back({id, std::move(ids)});
        return id;
    }

    void removeListener(ListenerId id) override {
        auto it =
            std::find_if(registered_.begin(), registered_.end(), [id](const auto& entry) { return entry.first == id; });
        if (it == registered_.end()) return;
        auto ids = std::move(it->second);
        registered_.erase(it);
        removeFromSources(ids);
    }

private:
    struct Source {
        Listenable* listenable;
        std::weak_ptr<void> alive;
    };

    void removeFromSources(const std::vector<ListenerId>& ids) {
        for (std::size_t i = 0; i < ids.size() && i < sources_.size(); ++i) {
            if (ids[i] != 0 && !sources_[i].alive.expired()) sources_[i].listenable->removeListener(ids[i]);
        }
    }

    std::vector<Source> sources_;
    std::vector<std::pair<ListenerId, std::vector<ListenerId>>> registered_;
    ListenerId nextId_ = 1;
};

} // namespace

std::shared_ptr<Listenable> Listenable::merge(std::vector<Listenable*> sources) {
    return std::make_shared<MergedListenable>(std::move(sources));
}

} // namespace base
