#pragma once

// The `audio` tag: a sound played by the platform's player (GStreamer here), with an optional
// card of title, artist and control bar. With an `id` it publishes `playing`, `position`,
// `duration`, `event` and `speed` and the chapter and cue readings, takes `#id.verb:argument`
// commands and fires "play", "pause", "complete", "stop", "seek" and "speed" (and the trackers'
// "chapter" and "cue"). Where the platform has no audio playback it stays silent and shows the
// platform's sentence. See audio_builders.cpp for the element's queue and set-up.

#include "talvoapps/src/controls/records/tag_builder.h"

#include <string>

namespace talvoapps::AudioBuilders {

/// The element keyed "audio_" + `src`; "No audio source specified" without a source. Children are
/// ignored. Sibling players of one file share the key and are told apart by their place among
/// themselves (the toolkit's matching of equal keys), so each keeps its own player.
BuiltBuilder buildAudio(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// "05:09" below an hour (minutes within the hour and seconds, two digits each); "1:02:03" from an
/// hour on. Negative or non-finite times read as 0.
std::string formatDuration(double seconds);

void install();

} // namespace talvoapps::AudioBuilders
