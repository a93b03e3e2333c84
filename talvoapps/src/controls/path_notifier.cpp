#include "talvoapps/src/controls/path_notifier.h"

#include <span>

namespace talvoapps {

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

void ryxAssign(RyxVariable& variable, base::Value value)
{
    if (auto* path = dynamic_cast<PathNotifier*>(&variable)) {
        path->setValue(std::move(value));
        return;
    }
    variable.setValue(std::move(value));
}

} // namespace talvoapps
