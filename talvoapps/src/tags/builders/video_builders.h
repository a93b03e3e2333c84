#pragma once

// The `video` tag: a video in a box of the full width, with an optional poster until playback
// starts, a play overlay and a control bar (progress with a scrub strip, play and pause, the
// clock, mute). Readings, commands, events and chapter and cue tracking work as the audio
// element's. Frames come from the player's app sink and are drawn as one image replaced per
// frame. Where the platform has no video playback the element is a placeholder.

#include "talvoapps/src/controls/records/tag_builder.h"

namespace talvoapps::VideoBuilders {

/// The element keyed "video_" + `src` + "|" + `fit`; the placeholder without a source or without
/// video playback. Children are ignored. Sibling players of one file and fit share the key and are
/// told apart by their place among themselves, as audio players are.
BuiltBuilder buildVideo(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

void install();

} // namespace talvoapps::VideoBuilders
