#include "talvoapps/src/tags/builders/media_element_support.h"

#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"

#include "base/log.h"

#include <cmath>

namespace talvoapps {

bool MediaElements::exactlyTrue(const TagAttributes& attributes, std::string_view name) {
    const std::string* text = attributes.find(name);
    return text && *text == "true";
}

bool MediaElements::absentOrTrue(const TagAttributes& attributes, std::string_view name) {
    const std::string* text = attributes.find(name);
    return !text || *text == "true";
}

std::int64_t MediaElements::wholeSeconds(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? static_cast<std::int64_t>(seconds) : 0;
}

std::optional<double> MediaElements::seekTarget(std::string_view argument, double position) {
    const bool relative = argument.starts_with('+') || argument.starts_with('-');
    std::optional<double> value = StyleNumbers::decimal(relative ? argument.substr(1) : argument);
    if (!value) return std::nullopt;
    const double amount = std::round(*value * 1000) / 1000;
    if (!relative) return amount;
    return argument[0] == '+' ? position + amount : position - amount;
}

std::vector<std::string> MediaElements::attributeNames(const TagAttributes& attributes) {
    std::vector<std::string> names;
    names.reserve(attributes.size());
    for (const auto& entry : attributes) names.push_back(entry.first);
    return names;
}

void MediaElements::disposeQuietly(const AudioPlayerPtr& player) {
    if (!player) return;
    try {
        player->stop();
        player->dispose();
    } catch (const std::exception&) {}
}

base::Task<void> MediaElements::setSource(AudioPlayerPtr player, std::string src) {
    RyxMediaSource where = NetworkManager::resolveMediaSrc(src);
    if (where.isNetwork) co_await player->setUrl(where.path);
    else if (where.isFile) co_await player->setFilePath(where.path);
    else co_await player->setAsset(where.path);
}

base::Task<void> MediaElements::playLogged(AudioPlayerPtr player, std::string logPrefix) {
    std::optional<std::string> failure;
    try {
        co_await player->play();
    } catch (...) {
        failure = base::exceptionMessage(std::current_exception());
    }
    if (failure) base::logLine(logPrefix + "Play failed: " + *failure);
}

void MediaElements::MediaElementCore::redraw(const std::function<void()>& change) {
    if (mounted()) {
        view->rebuild(change);
        return;
    }
    if (change) change();
}

void MediaElements::MediaElementCore::fire(const std::string& name, const base::ValueMap* data) {
    if (!mounted()) return;
    toolkit::BuildContext& context = view->context();
    if (data) {
        TagEvents::fire(context, name, attributes, data);
        return;
    }
    ElementRunHooks::fireEvent(context, name, attributes);
}

void MediaElements::MediaElementCore::makeTrackers(const std::string& id, const std::string& src,
                                                   MediaTrackerHooks hooks) {
    std::vector<std::string> names = attributeNames(attributes);
    chapters =
        MediaChapters::create(attributes.text("chapters"), MediaChapters::hasHandler(names), hooks, id, this, src);
    cues = MediaCues::create(attributes.text("cues"), MediaCues::hasHandler(names), std::move(hooks), id, this);
}

void MediaElements::MediaElementCore::releaseState(const std::string& id) {
    if (chapters) std::exchange(chapters, nullptr)->dispose();
    if (cues) std::exchange(cues, nullptr)->dispose();
    if (!id.empty()) MediaStateRegistry::unregister(id, this);
    readings.clear();
}

void MediaElements::MediaElementCore::registerReadings(
    const std::string& id, const std::vector<std::pair<std::string, base::Value>>& initial) {
    readings.assign(initial.size(), nullptr);
    MediaStateRegistry::registerReadings(id, initial, this, [this](std::size_t at, const RyxVariablePtr& notifier) {
        if (at < readings.size()) readings[at] = notifier;
    });
}

void MediaElements::MediaElementCore::setReading(std::size_t index, base::Value value) {
    if (index < readings.size() && readings[index]) readings[index]->setValue(std::move(value));
}

void MediaElements::MediaElementCore::disposeCommon() {
    disposed = true;
    view.reset();
    startTimer.cancel();
    commands.release(this);
    releaseState(attributes.get("id"));
    if (lifecycleListener) RyxAppLifecycleNotices::stopListening(std::exchange(lifecycleListener, 0));
}

void MediaElements::SerialQueue::enqueue(Operation operation) {
    operations_.push_back(std::move(operation));
    if (std::exchange(draining_, true)) return;
    base::spawn(drain(shared_from_this()), "media element queue");
}

base::Task<void> MediaElements::SerialQueue::drain(std::shared_ptr<SerialQueue> self) {
    while (!self->operations_.empty()) {
        Operation operation = std::move(self->operations_.front());
        self->operations_.pop_front();
        if (self->skip_ && self->skip_()) continue;
        std::optional<std::string> failure;
        try {
            co_await operation();
        } catch (...) {
            failure = base::exceptionMessage(std::current_exception());
        }
        if (failure) base::logLine(self->logPrefix_ + *failure);
    }
    self->draining_ = false;
}

} // namespace talvoapps
