#include "talvoapps/src/controls/path_notifier.h"

#include <span>
#include <unordered_set>

namespace talvoapps {

namespace {

const void* identityOf(const base::Value& value)
{
    if (value.isList())
        return value.asList().get();
    if (value.isMap())
        return value.asMap().get();
    return nullptr;
}

/// Whether `value` is `container` or holds it at any depth: storing it there would make a list or
/// map that holds itself, which no reader of values could walk to its end.
bool reaches(const base::Value& value, const void* container)
{
    std::vector<const base::Value*> pending { &value };
    std::unordered_set<const void*> visited;
    while (!pending.empty()) {
        const base::Value* current = pending.back();
        pending.pop_back();
        const void* identity = identityOf(*current);
        if (!identity || !visited.insert(identity).second)
            continue;
        if (identity == container)
            return true;
        if (current->isList()) {
            for (const auto& item : *current->asList())
                pending.push_back(&item);
        } else {
            for (const auto& [key, item] : *current->asMap())
                pending.push_back(&item);
        }
    }
    return false;
}

} // namespace

PathNotifier::PathNotifier(RyxVariablePtr base, std::vector<std::string> segments)
    : m_base(std::move(base)), m_segments(std::move(segments))
{
    if (!m_base)
        return;
    m_listener = m_base->addListener([this] { recompute(); });
    recompute();
}

PathNotifier::~PathNotifier() { dispose(); }

void PathNotifier::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_base)
        m_base->removeListener(m_listener);
}

void PathNotifier::recompute()
{
    if (m_disposed || !m_base)
        return;
    m_recomputing = true;
    struct ClearFlag {
        bool& flag;
        ~ClearFlag() { flag = false; }
    } clear { m_recomputing };
    take(resolveRyxPath(m_base->value(), std::span<const std::string>(m_segments)));
}

RyxPathWrite PathNotifier::write(base::Value value)
{
    if (m_recomputing || !m_base || m_segments.empty()) {
        take(std::move(value));
        return RyxPathWrite::written;
    }
    const base::Value& root = m_base->value();
    if (m_segments.size() == 1 && root.isMap() && RyxPathHooks::rowFieldWriter) {
        switch (RyxPathHooks::rowFieldWriter(root.asMap(), m_segments.front(), value)) {
        case RyxRowWrite::written:
            take(std::move(value));
            return RyxPathWrite::written;
        case RyxRowWrite::refused:
            return RyxPathWrite::refused;
        case RyxRowWrite::notARow:
            break;
        }
    }
    base::Value container = m_segments.size() == 1
        ? root
        : resolveRyxPath(root, std::span<const std::string>(m_segments.data(), m_segments.size() - 1));
    const std::string& last = m_segments.back();
    if (reaches(value, identityOf(container)))
        return RyxPathWrite::refused;
    if (container.isMap()) {
        container.asMap()->set(last, value);
    } else if (container.isList()) {
        auto& items = *container.asList();
        auto index = ryxListIndex(last, items.size());
        if (!index)
            return RyxPathWrite::refused;
        items[*index] = value;
    } else {
        return RyxPathWrite::refused;
    }
    take(std::move(value));
    return RyxPathWrite::written;
}

} // namespace talvoapps
