#include "talvoapps/src/controls/language/path_notifier.h"

#include <span>
#include <unordered_set>

namespace talvoapps {

namespace {

const void* identityOf(const base::Value& value) {
    if (value.isList()) return value.asList().get();
    if (value.isMap()) return value.asMap().get();
    return nullptr;
}

/// Whether `value` is `container` or holds it at any depth: storing it there would make a list or
/// map that holds itself, which no reader of values could walk to its end.
bool reaches(const base::Value& value, const void* container) {
    std::vector<const base::Value*> pending{&value};
    std::unordered_set<const void*> visited;
    while (!pending.empty()) {
        const base::Value* current = pending.back();
        pending.pop_back();
        const void* identity = identityOf(*current);
        if (!identity || !visited.insert(identity).second) continue;
        if (identity == container) return true;
        if (current->isList()) {
            for (const auto& item : *current->asList()) pending.push_back(&item);
        } else {
            for (const auto& [key, item] : *current->asMap()) pending.push_back(&item);
        }
    }
    return false;
}

} // namespace

PathNotifier::PathNotifier(RyxVariablePtr base, std::vector<std::string> segments)
    : base_(std::move(base)), segments_(std::move(segments)) {
    if (!base_) return;
    listener_ = base_->addListener([this] { recompute(); });
    recompute();
}

PathNotifier::~PathNotifier() { dispose(); }

void PathNotifier::dispose() {
    if (disposed_) return;
    disposed_ = true;
    if (base_) base_->removeListener(listener_);
}

void PathNotifier::recompute() {
    if (disposed_ || !base_) return;
    recomputing_ = true;
    struct ClearFlag {
        bool& flag;
        ~ClearFlag() { flag = false; }
    } clear{recomputing_};
    take(resolveRyxPath(base_->value(), std::span<const std::string>(segments_)));
}

RyxPathWrite PathNotifier::write(base::Value value) {
    if (recomputing_ || !base_ || segments_.empty()) {
        take(std::move(value));
        return RyxPathWrite::written;
    }
    const base::Value& root = base_->value();
    if (segments_.size() == 1 && root.isMap() && RyxPathHooks::rowFieldWriter) {
        switch (RyxPathHooks::rowFieldWriter(root.asMap(), segments_.front(), value)) {
        case RyxRowWrite::written: take(std::move(value)); return RyxPathWrite::written;
        case RyxRowWrite::refused: return RyxPathWrite::refused;
        case RyxRowWrite::notARow: break;
        }
    }
    base::Value container =
        segments_.size() == 1
            ? root
            : resolveRyxPath(root, std::span<const std::string>(segments_.data(), segments_.size() - 1));
    const std::string& last = segments_.back();
    if (reaches(value, identityOf(container))) return RyxPathWrite::refused;
    if (container.isMap()) {
        container.asMap()->set(last, value);
    } else if (container.isList()) {
        auto& items = *container.asList();
        auto index = ryxListIndex(last, items.size());
        if (!index) return RyxPathWrite::refused;
        items[*index] = value;
    } else {
        return RyxPathWrite::refused;
    }
    take(std::move(value));
    return RyxPathWrite::written;
}

} // namespace talvoapps
