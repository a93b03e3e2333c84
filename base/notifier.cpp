#include "base/notifier.h"

#include "base/guarded.h"
#include "base/log.h"

#include <algorithm>

namespace base {

Listenable::~Listenable() = default;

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

ChangeNotifier::~ChangeNotifier() = default;

ListenerId ChangeNotifier::addListener(std::function<void()> listener) {
    if (disposed_) {
        log("ChangeNotifier", "A listener was added to a disposed notifier.");
        return 0;
    }
    ListenerId id = nextId_++;
    listeners_.push_back({id, std::make_shared<std::function<void()>>(std::move(listener))});
    return id;
}

void ChangeNotifier::removeListener(ListenerId id) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const Entry& entry) { return entry.id == id; });
    if (it == listeners_.end()) return;
    // Tell a running round to skip it, without touching a function that may be running now.
    auto fn = std::move(it->fn);
    listeners_.erase(it);
    *fn = nullptr;
}

void ChangeNotifier::notifyListeners() {
    if (disposed_ || listeners_.empty()) return;
    std::vector<std::shared_ptr<std::function<void()>>> round;
    round.reserve(listeners_.size());
    for (const Entry& entry : listeners_) round.push_back(entry.fn);
    std::weak_ptr<void> alive = lifetime(); // a listener may destroy this notifier
    for (const auto& fn : round) {
        if (alive.expired()) return;
        if (!*fn) continue;
        // Copy, so a listener that removes itself keeps running.
        std::function<void()> call = *fn;
        guarded("ChangeNotifier", call);
    }
}

void ChangeNotifier::dispose() {
    for (Entry& entry : listeners_) *entry.fn = nullptr;
    listeners_.clear();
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
