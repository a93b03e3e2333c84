#include "base/notifier.h"

#include "base/guarded.h"
#include "base/log.h"

#include <algorithm>

namespace base {

Listenable::~Listenable() = default;

// ListenerHandle

ListenerHandle::ListenerHandle(Listenable& source, std::function<void()> listener)
    : m_source(&source), m_alive(source.lifetime()), m_id(source.addListener(std::move(listener)))
{
}

ListenerHandle::ListenerHandle(ListenerHandle&& other) noexcept
    : m_source(std::exchange(other.m_source, nullptr)), m_alive(std::move(other.m_alive)), m_id(std::exchange(other.m_id, 0))
{
}

ListenerHandle& ListenerHandle::operator=(ListenerHandle&& other) noexcept
{
    if (this != &other) {
        reset();
        m_source = std::exchange(other.m_source, nullptr);
        m_alive = std::move(other.m_alive);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void ListenerHandle::reset()
{
    if (m_source && !m_alive.expired())
        m_source->removeListener(m_id);
    m_source = nullptr;
    m_alive.reset();
    m_id = 0;
}

// ChangeNotifier

ChangeNotifier::~ChangeNotifier() = default;

ListenerId ChangeNotifier::addListener(std::function<void()> listener)
{
    if (m_disposed) {
        log("ChangeNotifier", "A listener was added to a disposed notifier.");
        return 0;
    }
    ListenerId id = m_nextId++;
    m_listeners.push_back({id, std::make_shared<std::function<void()>>(std::move(listener))});
    return id;
}

void ChangeNotifier::removeListener(ListenerId id)
{
    auto it = std::find_if(m_listeners.begin(), m_listeners.end(), [id](const Entry& entry) { return entry.id == id; });
    if (it == m_listeners.end())
        return;
    // Tell a running round to skip it, without touching a function that may be running now.
    auto fn = std::move(it->fn);
    m_listeners.erase(it);
    *fn = nullptr;
}

void ChangeNotifier::notifyListeners()
{
    if (m_disposed || m_listeners.empty())
        return;
    std::vector<std::shared_ptr<std::function<void()>>> round;
    round.reserve(m_listeners.size());
    for (const Entry& entry : m_listeners)
        round.push_back(entry.fn);
    std::weak_ptr<void> alive = lifetime(); // a listener may destroy this notifier
    for (const auto& fn : round) {
        if (alive.expired())
            return;
        if (!*fn)
            continue;
        // Copy, so a listener that removes itself keeps running.
        std::function<void()> call = *fn;
        guarded("ChangeNotifier", call);
    }
}

void ChangeNotifier::dispose()
{
    for (Entry& entry : m_listeners)
        *entry.fn = nullptr;
    m_listeners.clear();
    m_disposed = true;
}

// Merged listenables

namespace {

class MergedListenable final : public Listenable {
public:
    explicit MergedListenable(std::vector<Listenable*> sources)
    {
        for (Listenable* source : sources) {
            if (source)
                m_sources.push_back({source, source->lifetime()});
        }
    }
    ~MergedListenable() override
    {
        for (auto& [id, ids] : m_registered)
            removeFromSources(ids);
    }

    ListenerId addListener(std::function<void()> listener) override
    {
        ListenerId id = m_nextId++;
        auto shared = std::make_shared<std::function<void()>>(std::move(listener));
        std::vector<ListenerId> ids;
        for (const Source& source : m_sources)
            ids.push_back(source.alive.expired() ? 0 : source.listenable->addListener([shared] { (*shared)(); }));
        m_registered.push_back({id, std::move(ids)});
        return id;
    }

    void removeListener(ListenerId id) override
    {
        auto it = std::find_if(m_registered.begin(), m_registered.end(), [id](const auto& entry) { return entry.first == id; });
        if (it == m_registered.end())
            return;
        auto ids = std::move(it->second);
        m_registered.erase(it);
        removeFromSources(ids);
    }

private:
    struct Source {
        Listenable* listenable;
        std::weak_ptr<void> alive;
    };

    void removeFromSources(const std::vector<ListenerId>& ids)
    {
        for (std::size_t i = 0; i < ids.size() && i < m_sources.size(); ++i) {
            if (ids[i] != 0 && !m_sources[i].alive.expired())
                m_sources[i].listenable->removeListener(ids[i]);
        }
    }

    std::vector<Source> m_sources;
    std::vector<std::pair<ListenerId, std::vector<ListenerId>>> m_registered;
    ListenerId m_nextId = 1;
};

} // namespace

std::shared_ptr<Listenable> Listenable::merge(std::vector<Listenable*> sources)
{
    return std::make_shared<MergedListenable>(std::move(sources));
}

} // namespace base
