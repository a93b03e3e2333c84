/*
 * Keeps the listener bookkeeping that concrete players share, picks which concrete player gets
 * built, and turns playing and completed flags into element events. A subscription holds a weak
 * pointer and an id, while a concrete player calls the emit functions, which walk the matching
 * listener map. One counter numbers the listeners of all four maps, so the id alone is enough to
 * cancel. A shared pointer must own the player before it emits, because shared_from_this throws
 * otherwise.
 */
#include "talvoapps/src/media/audio_player.h"

#include "talvoapps/src/media/gst_audio_player.h"

#include "base/hook.h"

#include <utility>

namespace talvoapps {

// Zeroing the source's id turns its later cancel into a no-op, so the listener stays registered
// for the new holder.
PlayerSubscription::PlayerSubscription(PlayerSubscription&& other) noexcept
    : player_(std::move(other.player_)), id_(std::exchange(other.id_, 0)) {}

PlayerSubscription& PlayerSubscription::operator=(PlayerSubscription&& other) noexcept {
    if (this == &other) return *this;
    // Must come before the id is overwritten, or the old listener would stay registered with no
    // handle left to remove it.
    cancel();
    player_ = std::move(other.player_);
    id_ = std::exchange(other.id_, 0);
    return *this;
}

void PlayerSubscription::cancel() {
    if (id_ == 0) return;
    // When the lock fails the player is gone, and its listener maps with it.
    if (AudioPlayerPtr player = player_.lock()) player->cancelListener(id_);
    id_ = 0;
    player_.reset();
}

AudioPlayer::~AudioPlayer() = default;

PlayerSubscription AudioPlayer::onState(std::function<void(const AudioPlayerState&)> listener) {
    int id = nextId_++;
    state_listeners_.byId.emplace(id, std::move(listener));
    return {weak_from_this(), id};
}

PlayerSubscription AudioPlayer::onPosition(std::function<void(double)> listener) {
    int id = nextId_++;
    position_listeners_.byId.emplace(id, std::move(listener));
    return {weak_from_this(), id};
}

PlayerSubscription AudioPlayer::onDuration(std::function<void(std::optional<double>)> listener) {
    int id = nextId_++;
    duration_listeners_.byId.emplace(id, std::move(listener));
    return {weak_from_this(), id};
}

PlayerSubscription AudioPlayer::onFrame(std::function<void()> listener) {
    int id = nextId_++;
    frame_listeners_.byId.emplace(id, std::move(listener));
    return {weak_from_this(), id};
}

void AudioPlayer::cancelListener(int id) {
    frame_listeners_.byId.erase(id);
    state_listeners_.byId.erase(id);
    position_listeners_.byId.erase(id);
    duration_listeners_.byId.erase(id);
}

template <typename F, typename... A>
void AudioPlayer::emit(Listeners<F>& listeners, const A&... args) {
    // A listener may cancel itself or another one, or drop the player's last owner.
    AudioPlayerPtr keep = shared_from_this();
    // The ids are a snapshot: a listener added during the round waits for the next one, and one
    // cancelled during it is skipped by the lookup below.
    std::vector<int> ids;
    ids.reserve(listeners.byId.size());
    for (const auto& entry : listeners.byId) ids.push_back(entry.first);
    for (int id : ids) {
        auto it = listeners.byId.find(id);
        if (it == listeners.byId.end()) continue;
        // Calls a copy, because a listener that cancels itself erases its map entry and would
        // destroy the function while it runs.
        std::function<F> listener = it->second;
        listener(args...);
    }
}

void AudioPlayer::emitState(AudioPlayerState state) {
    state_ = state;
    emit(state_listeners_, state);
}

void AudioPlayer::emitPosition(double seconds) { emit(position_listeners_, seconds); }

void AudioPlayer::emitDuration(std::optional<double> seconds) { emit(duration_listeners_, seconds); }

void AudioPlayer::emitFrame(toolkit::Image frame) {
    // Stored first, since frame listeners get no argument and read the picture from the player.
    frame_ = std::move(frame);
    emit(frame_listeners_);
}

namespace {

base::Hook<AudioPlayerPtr()>& factory() {
    static base::Hook<AudioPlayerPtr()> hook("AudioPlayers factory");
    return hook;
}

base::Hook<AudioPlayerPtr()>& videoFactory() {
    static base::Hook<AudioPlayerPtr()> hook("AudioPlayers video factory");
    return hook;
}

} // namespace

AudioPlayerPtr AudioPlayers::make() {
    if (const Factory& made = factory().get()) return made();
    return std::make_shared<GstAudioPlayer>();
}

AudioPlayerPtr AudioPlayers::makeVideo() {
    if (const Factory& made = videoFactory().get()) return made();
    return std::make_shared<GstAudioPlayer>(GstAudioPlayer::Picture::decoded);
}

void AudioPlayers::setFactory(Factory made) { factory().set(std::move(made)); }

void AudioPlayers::setVideoFactory(Factory made) { videoFactory().set(std::move(made)); }

// Events come from changes in "playing and not completed", not from each call. For example, (true,
// false) gives "play", then (true, true) gives "complete", and a following (false, true) gives
// nothing because wasPlaying_ is already false.
AudioEventTracker::Outcome AudioEventTracker::onState(bool playing, bool completed) {
    Outcome out;
    out.playing = playing && !completed;
    if (out.playing && !wasPlaying_) {
        out.events.emplace_back("play");
        // Forgets a stop requested while nothing played, which would otherwise swallow this run's
        // "pause".
        stopRequested_ = false;
    } else if (!out.playing && wasPlaying_) {
        if (completed) out.events.emplace_back("complete");
        else if (!stopRequested_) out.events.emplace_back("pause");
        stopRequested_ = false;
    }
    wasPlaying_ = out.playing;
    return out;
}

} // namespace talvoapps
