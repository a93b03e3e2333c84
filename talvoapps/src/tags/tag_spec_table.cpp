// The rows of the tag table: every tag of the markup, in table order (built, then data, then
// control tags). Constant data only; the lookups are in tag_spec.cpp.

#include "talvoapps/src/tags/tag_spec.h"

namespace talvoapps {

namespace {

// Holds the markup's vocabulary as constant data. Small arrays come first, each one belonging to a
// single tag and a single kind of list, then the rows of kTagSpecs pick those arrays up by name,
// and TagSpec::all() hands the finished table out as a read-only span. An array has to be declared
// above the row that names it. Everything here is constexpr at namespace scope, so it exists for
// the whole run and needs no setup call before first use. A new tag needs one row, plus arrays for
// the lists that are not empty.
constexpr AttrSpec kAttributes_app_bar[] = { { .name = "title", .type = AttrType::string } };
// Array names join the kind of list to the tag name, with hyphens turned into underscores:
// drawer-left becomes drawer_left. The short spelling drawer is listed for the left drawer alone,
// so markup that means the right one has to write drawer-right in full.
constexpr std::string_view kAliases_drawer_left[] = { "drawer" };
// Each drawer has its own copy of the same three commands, so a command added to one does not
// reach the other. Neither drawer lists any published state: their rows carry {} in that place,
// and a reader of the table finds nothing there that tells whether a drawer is open.
constexpr CommandSpec kCommands_drawer_left[] = { { .name = "close" }, { .name = "open" }, { .name = "toggle" } };
constexpr CommandSpec kCommands_drawer_right[] = { { .name = "close" }, { .name = "open" }, { .name = "toggle" } };
// The bottom bar, the tab bar and the navigation rail publish the same pair, a numeric index and a
// string label, from three separate arrays. State belongs to the container: the rows for the
// individual items, such as tab and rail-item, publish nothing. Designated initialisers must
// follow declaration order, so .name has to stay before .type.
constexpr StateSpec kPublishes_bottom_navigation_bar[]
    = { { .name = "index", .type = AttrType::number }, { .name = "label", .type = AttrType::string } };
constexpr StateSpec kPublishes_tab_bar[]
    = { { .name = "index", .type = AttrType::number }, { .name = "label", .type = AttrType::string } };
constexpr StateSpec kPublishes_navigation_rail[]
    = { { .name = "index", .type = AttrType::number }, { .name = "label", .type = AttrType::string } };
// Alias lists are in no sorted order, as box, div, container shows, whereas the attribute, command
// and state lists in this file are sorted by name in byte order. Code that searches an alias list
// therefore has to scan it, and a new entry in one of the sorted lists belongs at its sorted
// place.
constexpr std::string_view kAliases_block[] = { "box", "div", "container" };
constexpr std::string_view kAliases_section[] = { "article" };
// Commands and published state are separate sets of names and need not match. Here zoom appears in
// both, the command rotate has the state rotation as its counterpart, and reset has no state of
// its own.
constexpr CommandSpec kCommands_zoom[] = { { .name = "reset" }, { .name = "rotate" }, { .name = "zoom" } };
// The x and y values are published but have no command of the same name in the list above, so the
// table offers them for reading only. All four values are numbers, unlike most of the canvas state
// further down, where only rotation, x, y and zoom are numeric.
constexpr StateSpec kPublishes_zoom[]
    = { { .name = "rotation", .type = AttrType::number }, { .name = "x", .type = AttrType::number },
          { .name = "y", .type = AttrType::number }, { .name = "zoom", .type = AttrType::number } };
constexpr std::string_view kAliases_wrap[] = { "flow" };
constexpr std::string_view kAliases_spacer[] = { "gap" };
constexpr std::string_view kAliases_divider[] = { "hr" };
// No alias in this file repeats another alias or the main name of a row. Keep it that way when
// adding one: a spelling that occurs twice would make the answer of a lookup by name depend on
// which row is met first.
constexpr std::string_view kAliases_dismissible[] = { "swipe-row", "swipeable" };
constexpr std::string_view kAliases_span[] = { "inline" };
constexpr std::string_view kAliases_b[] = { "strong", "bold" };
// Spellings that share a row share everything in it: category, display word, attributes, commands
// and state. If cite, for example, ever needs an attribute that em must not have, it has to leave
// this list and get a row of its own.
constexpr std::string_view kAliases_i[] = { "em", "italic", "cite" };
constexpr std::string_view kAliases_code[] = { "kbd", "samp" };
constexpr std::string_view kAliases_mark[] = { "highlight" };
constexpr std::string_view kAliases_a[] = { "link" };
// Spellings with the ryx- prefix are kept apart from the aliases, in the row's sixth place instead
// of its fifth. This is the only one that belongs to a built tag; the other lists of this kind
// belong to the control tags at the end of the table.
constexpr std::string_view kInternal_a[] = { "ryx-link" };
constexpr std::string_view kAliases_blockquote[] = { "quote" };
constexpr std::string_view kAliases_u[] = { "ins" };
constexpr std::string_view kAliases_s[] = { "del", "strike" };
// Attributes are listed for few of the built tags, and title is the usual one. A built tag with {}
// in the attribute place, such as img or button, has none recorded here, so an empty list is a
// normal case for readers of the table.
constexpr AttrSpec kAttributes_abbr[] = { { .name = "title", .type = AttrType::string } };
// A command entry sets its name and nothing else; whatever other members CommandSpec may have take
// their defaults. A command that expects an argument therefore looks just like one that does not.
constexpr CommandSpec kCommands_input[] = { { .name = "blur" }, { .name = "clear" }, { .name = "focus" } };
// The text length and its limit are numbers, valid and focused are booleans, and both the text
// itself and the error are strings. The same six entries are written out again for textarea and
// search-bar, so a change meant for text entry in general has to be made in three places.
constexpr StateSpec kPublishes_input[]
    = { { .name = "error", .type = AttrType::string }, { .name = "focused", .type = AttrType::boolean },
          { .name = "length", .type = AttrType::number }, { .name = "max_length", .type = AttrType::number },
          { .name = "valid", .type = AttrType::boolean }, { .name = "value", .type = AttrType::string } };
constexpr CommandSpec kCommands_textarea[] = { { .name = "blur" }, { .name = "clear" }, { .name = "focus" } };
constexpr StateSpec kPublishes_textarea[]
    = { { .name = "error", .type = AttrType::string }, { .name = "focused", .type = AttrType::boolean },
          { .name = "length", .type = AttrType::number }, { .name = "max_length", .type = AttrType::number },
          { .name = "valid", .type = AttrType::boolean }, { .name = "value", .type = AttrType::string } };
// Pattern for controls that choose one of several options: count and index are numbers, label and
// value are strings. The radio group and the segmented button repeat it exactly. The dropdown has
// the same entries without count, so code that handles these controls alike cannot rely on count
// being there.
constexpr StateSpec kPublishes_select[]
    = { { .name = "count", .type = AttrType::number }, { .name = "index", .type = AttrType::number },
          { .name = "label", .type = AttrType::string }, { .name = "value", .type = AttrType::string } };
// The on or off state is the boolean checked, and value beside it is a string. Across this file a
// published value is a string for every tag that has one, even where the control is numeric or
// boolean, so a reader that wants a typed result should take the more specific entry.
constexpr StateSpec kPublishes_switch[]
    = { { .name = "checked", .type = AttrType::boolean }, { .name = "value", .type = AttrType::string } };
constexpr StateSpec kPublishes_checkbox[]
    = { { .name = "checked", .type = AttrType::boolean }, { .name = "value", .type = AttrType::string } };
constexpr std::string_view kAliases_radio_group[] = { "radios" };
constexpr StateSpec kPublishes_radio_group[]
    = { { .name = "count", .type = AttrType::number }, { .name = "index", .type = AttrType::number },
          { .name = "label", .type = AttrType::string }, { .name = "value", .type = AttrType::string } };
// A chip reports selected, where the switch and the checkbox report checked, and it has no value
// entry. Code that treats the three as toggles has to look for both names.
constexpr StateSpec kPublishes_chip[] = { { .name = "selected", .type = AttrType::boolean } };
// The limits min and max and the number of divisions are numeric, but the current value is
// declared as a string. Comparing value with max therefore needs a conversion first: as text, "9"
// sorts after "10".
constexpr StateSpec kPublishes_slider[] = { { .name = "divisions", .type = AttrType::number },
    { .name = "dragging", .type = AttrType::boolean }, { .name = "max", .type = AttrType::number },
    { .name = "min", .type = AttrType::number }, { .name = "value", .type = AttrType::string } };
constexpr std::string_view kAliases_color_picker[] = { "colour-picker" };
// Brightness, hue and saturation are separate numbers, while the colour as a whole is the string
// value. The recent entry is also one single string, since the attribute types used in this file
// include none for lists.
constexpr StateSpec kPublishes_color_picker[] = { { .name = "brightness", .type = AttrType::number },
    { .name = "hue", .type = AttrType::number }, { .name = "recent", .type = AttrType::string },
    { .name = "saturation", .type = AttrType::number }, { .name = "value", .type = AttrType::string } };
// Both ends of the range are available as the numbers start and end, and value gives a string
// besides. As with the single slider, dragging is a boolean.
constexpr StateSpec kPublishes_range_slider[] = { { .name = "divisions", .type = AttrType::number },
    { .name = "dragging", .type = AttrType::boolean }, { .name = "end", .type = AttrType::number },
    { .name = "max", .type = AttrType::number }, { .name = "min", .type = AttrType::number },
    { .name = "start", .type = AttrType::number }, { .name = "value", .type = AttrType::string } };
// Publishes the same state as input, but its row has {} for commands, so focus, blur and clear are
// declared for input and textarea and not for the search bar.
constexpr StateSpec kPublishes_search_bar[]
    = { { .name = "error", .type = AttrType::string }, { .name = "focused", .type = AttrType::boolean },
          { .name = "length", .type = AttrType::number }, { .name = "max_length", .type = AttrType::number },
          { .name = "valid", .type = AttrType::boolean }, { .name = "value", .type = AttrType::string } };
constexpr std::string_view kAliases_expansion_panel[] = { "accordion", "details" };
// One of the few rows that fills attributes, commands and published state together. The aliases
// accordion and details lead to this row, so title and the three commands belong to those
// spellings as well.
constexpr AttrSpec kAttributes_expansion_panel[] = { { .name = "title", .type = AttrType::string } };
constexpr CommandSpec kCommands_expansion_panel[] = { { .name = "close" }, { .name = "open" }, { .name = "toggle" } };
// Two booleans are published, expanded and open. Markup may use either name, so removing one of
// them changes the vocabulary even while the other stays.
constexpr StateSpec kPublishes_expansion_panel[]
    = { { .name = "expanded", .type = AttrType::boolean }, { .name = "open", .type = AttrType::boolean } };
constexpr StateSpec kPublishes_segmented_button[]
    = { { .name = "count", .type = AttrType::number }, { .name = "index", .type = AttrType::number },
          { .name = "label", .type = AttrType::string }, { .name = "value", .type = AttrType::string } };
// goto, next and prev move between steps and reset is separate; none of them has a state of the
// same name. The position is read through index below, and complete is a boolean of its own, so
// code need not compare index with a number of steps, which is not published.
constexpr CommandSpec kCommands_stepper[]
    = { { .name = "goto" }, { .name = "next" }, { .name = "prev" }, { .name = "reset" } };
constexpr StateSpec kPublishes_stepper[]
    = { { .name = "complete", .type = AttrType::boolean }, { .name = "index", .type = AttrType::number } };
// The title sits on the single step, not on the stepper around it. Commands and state are the
// other way round: the stepper has them and the step has none.
constexpr AttrSpec kAttributes_step[] = { { .name = "title", .type = AttrType::string } };
// The parts of the date are numbers and value is a string. The entries stand in name order, so
// day, month, value, year is not a date order; code should find the parts by name and not by
// position.
constexpr StateSpec kPublishes_date_picker[]
    = { { .name = "day", .type = AttrType::number }, { .name = "month", .type = AttrType::number },
          { .name = "value", .type = AttrType::string }, { .name = "year", .type = AttrType::number } };
constexpr StateSpec kPublishes_time_picker[] = { { .name = "hour", .type = AttrType::number },
    { .name = "minute", .type = AttrType::number }, { .name = "value", .type = AttrType::string } };
// Unlike the stepper, the carousel publishes its index but lists no commands, so the table gives
// no named way to move it.
constexpr std::string_view kAliases_carousel[] = { "swiper", "page-view" };
constexpr StateSpec kPublishes_carousel[] = { { .name = "index", .type = AttrType::number } };
constexpr std::string_view kAliases_skeleton[] = { "shimmer", "placeholder" };
// This alias is the plain word empty, while the control tag further down is @empty. The leading @
// is part of the name and keeps the two apart, so stripping it before a lookup would send the
// control tag to this display row.
constexpr std::string_view kAliases_empty_state[] = { "empty" };
constexpr AttrSpec kAttributes_empty_state[] = { { .name = "title", .type = AttrType::string } };
constexpr std::string_view kAliases_countdown[] = { "timer" };
// The bare word progress means the bar. The ring is reached only by its own name or by
// circular-progress.
constexpr std::string_view kAliases_progress_bar[] = { "progress" };
constexpr std::string_view kAliases_progress_ring[] = { "circular-progress" };
constexpr CommandSpec kCommands_flip_card[] = { { .name = "flip" }, { .name = "reset" } };
// All four entries describe a swipe and are numbers: an angle, two distances and a speed. Nothing
// here tells which side of the card is showing, although flip and reset are commands.
constexpr StateSpec kPublishes_flip_card[]
    = { { .name = "swipe_angle", .type = AttrType::number }, { .name = "swipe_dx", .type = AttrType::number },
          { .name = "swipe_dy", .type = AttrType::number }, { .name = "swipe_speed", .type = AttrType::number } };
constexpr std::string_view kAliases_ad[] = { "banner-ad" };
// The only package list in the table; every other row has {} in the eighth place. The entry uses
// an underscore, unlike tag names, which are written with hyphens, so it must not be normalised in
// the same way.
constexpr std::string_view kPackages_ad[] = { "talvoapps_admob" };
constexpr StateSpec kPublishes_ad[] = { { .name = "loaded", .type = AttrType::boolean } };
constexpr std::string_view kAliases_rate_app[] = { "rate-this-app" };
constexpr AttrSpec kAttributes_dialog[] = { { .name = "title", .type = AttrType::string } };
// Dialogs and bottom sheets use show and dismiss and have no toggle, while popovers, portals and
// expansion panels use open, close and toggle. The published boolean is called open in both
// groups, so the name of the state does not tell which commands apply.
constexpr CommandSpec kCommands_dialog[] = { { .name = "dismiss" }, { .name = "show" } };
constexpr StateSpec kPublishes_dialog[] = { { .name = "open", .type = AttrType::boolean } };
constexpr AttrSpec kAttributes_bottom_sheet[] = { { .name = "title", .type = AttrType::string } };
constexpr CommandSpec kCommands_bottom_sheet[] = { { .name = "dismiss" }, { .name = "show" } };
constexpr StateSpec kPublishes_bottom_sheet[] = { { .name = "open", .type = AttrType::boolean } };
constexpr CommandSpec kCommands_popover[] = { { .name = "close" }, { .name = "open" }, { .name = "toggle" } };
constexpr StateSpec kPublishes_popover[] = { { .name = "open", .type = AttrType::boolean } };
// The snackbar takes the same two commands as the dialog but publishes no state, so its row has an
// array in the command place and {} in the one after it.
constexpr CommandSpec kCommands_snackbar[] = { { .name = "dismiss" }, { .name = "show" } };
// Same entries as select without count. This tag lists no commands either, although it reports
// which entry is chosen.
constexpr StateSpec kPublishes_dropdown[] = { { .name = "index", .type = AttrType::number },
    { .name = "label", .type = AttrType::string }, { .name = "value", .type = AttrType::string } };
constexpr std::string_view kAliases_img[] = { "image" };
// Several names, among them chapter, cue and speed, are commands here and published state below.
// The others are not mirrored: mute and volume can be commanded but have no matching entry, and
// play, pause, stop and toggle are all reflected in the single boolean playing.
constexpr CommandSpec kCommands_video[]
    = { { .name = "chapter" }, { .name = "cue" }, { .name = "mute" }, { .name = "pause" }, { .name = "play" },
          { .name = "seek" }, { .name = "speed" }, { .name = "stop" }, { .name = "toggle" }, { .name = "volume" } };
// The singular and plural forms are different entries, chapter beside chapters and cue beside
// cues, and all four are strings. Position, duration and speed are numbers. The audio tag
// publishes the same nine entries from its own array, so keep the two in step.
constexpr StateSpec kPublishes_video[] = { { .name = "chapter", .type = AttrType::string },
    { .name = "chapters", .type = AttrType::string }, { .name = "cue", .type = AttrType::string },
    { .name = "cues", .type = AttrType::string }, { .name = "duration", .type = AttrType::number },
    { .name = "playing", .type = AttrType::boolean }, { .name = "position", .type = AttrType::number },
    { .name = "speed", .type = AttrType::number }, { .name = "word", .type = AttrType::string } };
constexpr AttrSpec kAttributes_audio[] = { { .name = "title", .type = AttrType::string } };
// This is the video list with src added, which makes audio the tag whose source can be changed by
// a command. Audio also declares a title attribute, which video does not.
constexpr CommandSpec kCommands_audio[] = { { .name = "chapter" }, { .name = "cue" }, { .name = "mute" },
    { .name = "pause" }, { .name = "play" }, { .name = "seek" }, { .name = "speed" }, { .name = "src" },
    { .name = "stop" }, { .name = "toggle" }, { .name = "volume" } };
constexpr StateSpec kPublishes_audio[] = { { .name = "chapter", .type = AttrType::string },
    { .name = "chapters", .type = AttrType::string }, { .name = "cue", .type = AttrType::string },
    { .name = "cues", .type = AttrType::string }, { .name = "duration", .type = AttrType::number },
    { .name = "playing", .type = AttrType::boolean }, { .name = "position", .type = AttrType::number },
    { .name = "speed", .type = AttrType::number }, { .name = "word", .type = AttrType::string } };
// Capabilities are listed for five rows: camera, scanner, file-picker, mic and notification. This
// one names location beside camera, while the scanner names camera alone, so the two tags do not
// ask for the same set.
constexpr std::string_view kCapabilities_camera[] = { "camera", "location" };
// What is described is a captured file: its name, type and value are strings and its size is a
// number. The file picker publishes the same four and adds count.
constexpr StateSpec kPublishes_camera[]
    = { { .name = "filename", .type = AttrType::string }, { .name = "size", .type = AttrType::number },
          { .name = "type", .type = AttrType::string }, { .name = "value", .type = AttrType::string } };
constexpr CommandSpec kCommands_portal[] = { { .name = "close" }, { .name = "open" }, { .name = "toggle" } };
constexpr StateSpec kPublishes_portal[] = { { .name = "open", .type = AttrType::boolean } };
constexpr std::string_view kAliases_scanner[] = { "qr-scanner" };
constexpr std::string_view kCapabilities_scanner[] = { "camera" };
// The light is commanded as torch and reported as the boolean torch. Pause and resume have no
// state of their own name; the boolean to watch for them is scanning.
constexpr CommandSpec kCommands_scanner[]
    = { { .name = "pause" }, { .name = "reset" }, { .name = "resume" }, { .name = "torch" } };
constexpr StateSpec kPublishes_scanner[] = { { .name = "scanning", .type = AttrType::boolean },
    { .name = "torch", .type = AttrType::boolean }, { .name = "value", .type = AttrType::string } };
// The map publishes where it is looking as three numbers but lists no commands. The pin row after
// it has only an alias, so positions of pins are not part of the published state declared here.
constexpr StateSpec kPublishes_map[] = { { .name = "lat", .type = AttrType::number },
    { .name = "lng", .type = AttrType::number }, { .name = "zoom", .type = AttrType::number } };
constexpr std::string_view kAliases_pin[] = { "marker" };
// Capability names use underscores, as in photo_library, and the list is not sorted. The camera
// entry means that a file picker needs the same capability as the camera tag, so a count of what a
// screen needs has to remove duplicates across its tags.
constexpr std::string_view kCapabilities_file_picker[] = { "photo_library", "camera" };
// The count sits beside entries that describe a single file, so filename, size and type cannot
// carry one result per file in separate entries when count is above one.
constexpr StateSpec kPublishes_file_picker[] = { { .name = "count", .type = AttrType::number },
    { .name = "filename", .type = AttrType::string }, { .name = "size", .type = AttrType::number },
    { .name = "type", .type = AttrType::string }, { .name = "value", .type = AttrType::string } };
constexpr std::string_view kAliases_lottie[] = { "animation" };
// Three commands and no published state: markup can start and stop the animation, but the table
// gives no entry from which to read whether it is running.
constexpr CommandSpec kCommands_lottie[] = { { .name = "play" }, { .name = "reset" }, { .name = "stop" } };
constexpr std::string_view kCapabilities_mic[] = { "microphone" };
// Recording and playback share one set of commands: record starts the one and play the other,
// while pause, resume, stop and toggle name neither of them.
constexpr CommandSpec kCommands_mic[]
    = { { .name = "effect" }, { .name = "pause" }, { .name = "play" }, { .name = "record" }, { .name = "resume" },
          { .name = "speed" }, { .name = "stop" }, { .name = "toggle" }, { .name = "volume" } };
// Because the commands are shared, recording, playing and paused are three separate booleans, and
// a reader has to combine them to learn what is going on. The recorded file is given as the string
// path, not under value as in the camera and file picker lists.
constexpr StateSpec kPublishes_mic[] = { { .name = "duration", .type = AttrType::number },
    { .name = "path", .type = AttrType::string }, { .name = "paused", .type = AttrType::boolean },
    { .name = "playing", .type = AttrType::boolean }, { .name = "recording", .type = AttrType::boolean } };
constexpr std::string_view kAliases_canvas_tool[] = { "draw-tool" };
constexpr std::string_view kAliases_canvas[] = { "draw", "sketch" };
constexpr AttrSpec kAttributes_canvas[] = { { .name = "persist", .type = AttrType::boolean } };
// Dots group the commands by what they act on, and the bare word is a command too: pen as well as
// pen.width, and pen.width as well as pen.width.max. A prefix match is therefore not enough to
// identify a command. Entries with {n} are patterns in which one part of the name varies, so a
// plain string comparison with a concrete name such as layer.2.hide would not find layer.{n}.hide.
// The select group precedes the selection group because a dot sorts before a letter.
constexpr CommandSpec kCommands_canvas[] = { { .name = "clear" }, { .name = "eraser" }, { .name = "eraser.alpha" },
    { .name = "eraser.flow" }, { .name = "eraser.hardness" }, { .name = "eraser.shape" }, { .name = "eraser.width" },
    { .name = "fill" }, { .name = "fill.grow" }, { .name = "fill.threshold" }, { .name = "layer" },
    { .name = "layer.{n}.blend" }, { .name = "layer.{n}.clear" }, { .name = "layer.{n}.hide" },
    { .name = "layer.{n}.opacity" }, { .name = "layer.{n}.show" }, { .name = "pan" }, { .name = "pen" },
    { .name = "pen.alpha" }, { .name = "pen.color" }, { .name = "pen.dynamics" }, { .name = "pen.flow" },
    { .name = "pen.hardness" }, { .name = "pen.pressure.opacity" }, { .name = "pen.shape" },
    { .name = "pen.smoothing" }, { .name = "pen.spacing" }, { .name = "pen.taper" }, { .name = "pen.width" },
    { .name = "pen.width.max" }, { .name = "pen.width.min" }, { .name = "redo" }, { .name = "reset-view" },
    { .name = "rotate" }, { .name = "select.add.path" }, { .name = "select.add.rect" }, { .name = "select.all" },
    { .name = "select.clear" }, { .name = "select.invert" }, { .name = "select.path" }, { .name = "select.rect" },
    { .name = "select.subtract.path" }, { .name = "select.subtract.rect" }, { .name = "selection.copy" },
    { .name = "selection.delete" }, { .name = "selection.fill" }, { .name = "selection.move" },
    { .name = "selection.paste" }, { .name = "selection.to-layer" }, { .name = "selection.transform" },
    { .name = "snapshot" }, { .name = "tool" }, { .name = "tool.options" }, { .name = "undo" }, { .name = "width" },
    { .name = "zoom" } };
constexpr StateSpec kPublishes_canvas[] = { { .name = "canredo", .type = AttrType::boolean },
    { .name = "canundo", .type = AttrType::boolean }, { .name = "drawing", .type = AttrType::boolean },
    { .name = "empty", .type = AttrType::boolean }, { .name = "eraser.alpha", .type = AttrType::string },
    { .name = "eraser.flow", .type = AttrType::string }, { .name = "eraser.hardness", .type = AttrType::string },
    { .name = "eraser.shape", .type = AttrType::string }, { .name = "eraser.width", .type = AttrType::string },
    { .name = "fill.grow", .type = AttrType::string }, { .name = "fill.threshold", .type = AttrType::string },
    { .name = "layer", .type = AttrType::string }, { .name = "layer.{id}.blend", .type = AttrType::string },
    { .name = "layer.{id}.index", .type = AttrType::string }, { .name = "layer.{id}.locked", .type = AttrType::string },
    { .name = "layer.{id}.name", .type = AttrType::string }, { .name = "layer.{id}.opacity", .type = AttrType::string },
    { .name = "layer.{id}.visible", .type = AttrType::string }, { .name = "layer.{n}.blend", .type = AttrType::string },
    { .name = "layer.{n}.locked", .type = AttrType::string }, { .name = "layer.{n}.name", .type = AttrType::string },
    { .name = "layer.{n}.opacity", .type = AttrType::string },
    { .name = "layer.{n}.visible", .type = AttrType::string }, { .name = "layer_id", .type = AttrType::string },
    { .name = "layer_name", .type = AttrType::string }, { .name = "layers", .type = AttrType::string },
    { .name = "pen.alpha", .type = AttrType::string }, { .name = "pen.color", .type = AttrType::string },
    { .name = "pen.dynamics", .type = AttrType::string }, { .name = "pen.flow", .type = AttrType::string },
    { .name = "pen.hardness", .type = AttrType::string }, { .name = "pen.pressure.opacity", .type = AttrType::string },
    { .name = "pen.shape", .type = AttrType::string }, { .name = "pen.smoothing", .type = AttrType::string },
    { .name = "pen.spacing", .type = AttrType::string }, { .name = "pen.taper", .type = AttrType::string },
    { .name = "pen.width", .type = AttrType::string }, { .name = "pen.width.max", .type = AttrType::string },
    { .name = "pen.width.min", .type = AttrType::string }, { .name = "rotation", .type = AttrType::number },
    { .name = "selection.empty", .type = AttrType::string }, { .name = "selection.h", .type = AttrType::string },
    { .name = "selection.path", .type = AttrType::string }, { .name = "selection.w", .type = AttrType::string },
    { .name = "selection.x", .type = AttrType::string }, { .name = "selection.y", .type = AttrType::string },
    { .name = "size.x", .type = AttrType::string }, { .name = "size.y", .type = AttrType::string },
    { .name = "strokes", .type = AttrType::string }, { .name = "thumbnail", .type = AttrType::string },
    { .name = "tool", .type = AttrType::string }, { .name = "tools", .type = AttrType::string },
    { .name = "x", .type = AttrType::number }, { .name = "y", .type = AttrType::number },
    { .name = "zoom", .type = AttrType::number } };
// Canvas and globals are the two tags with a persist attribute, a boolean in both. The globals row
// is one of the five whose thirteenth value is true; the others are state, config, styles and tag.
// The options row is also metadata but has false there, so the category cannot stand in for that
// flag.
constexpr AttrSpec kAttributes_globals[] = { { .name = "persist", .type = AttrType::boolean } };
// The capability is the plural word notifications, while the tag is the singular notification. The
// two strings belong to different vocabularies and must not be compared with each other.
constexpr std::string_view kCapabilities_notification[] = { "notifications" };
constexpr AttrSpec kAttributes_notification[] = { { .name = "title", .type = AttrType::string } };
constexpr std::string_view kAliases_shake[] = { "accelerometer" };
// Sixteen entries made of four groups of four: avg, max, total and value without a prefix, then
// the same four for x, y and z. In each group the first three are numbers and value is a string. A
// new measure therefore means four new entries, one for each group, each at its sorted place. No
// capability is listed for this tag, although accelerometer is one of its names.
constexpr StateSpec kPublishes_shake[]
    = { { .name = "avg", .type = AttrType::number }, { .name = "max", .type = AttrType::number },
          { .name = "total", .type = AttrType::number }, { .name = "value", .type = AttrType::string },
          { .name = "x.avg", .type = AttrType::number }, { .name = "x.max", .type = AttrType::number },
          { .name = "x.total", .type = AttrType::number }, { .name = "x.value", .type = AttrType::string },
          { .name = "y.avg", .type = AttrType::number }, { .name = "y.max", .type = AttrType::number },
          { .name = "y.total", .type = AttrType::number }, { .name = "y.value", .type = AttrType::string },
          { .name = "z.avg", .type = AttrType::number }, { .name = "z.max", .type = AttrType::number },
          { .name = "z.total", .type = AttrType::number }, { .name = "z.value", .type = AttrType::string } };
constexpr CommandSpec kCommands_particles[]
    = { { .name = "burst" }, { .name = "clear" }, { .name = "start" }, { .name = "stop" } };
// The three counts are numbers and over_budget is a boolean, so the budget itself is not published
// and cannot be worked out from this list.
constexpr StateSpec kPublishes_particles[]
    = { { .name = "alive", .type = AttrType::number }, { .name = "density", .type = AttrType::number },
          { .name = "over_budget", .type = AttrType::boolean }, { .name = "pending", .type = AttrType::number } };
// Data tags start here; they all share the category data and the display word none, and they list
// neither commands nor published state. The function is chosen by the string fn, where sum, avg,
// min and max below have it in their tag name instead. The condition where is an expression and
// not a string, while of, the thing to aggregate, is a plain string.
constexpr AttrSpec kAttributes_aggregate[]
    = { { .name = "fn", .type = AttrType::string }, { .name = "name", .type = AttrType::string },
          { .name = "of", .type = AttrType::string }, { .name = "where", .type = AttrType::expression } };
// The default is declared as a string whatever the type attribute says, so a default of 5 for a
// numeric attribute arrives as text and has to be converted according to type.
constexpr AttrSpec kAttributes_attr[]
    = { { .name = "bind", .type = AttrType::string }, { .name = "default", .type = AttrType::string },
          { .name = "name", .type = AttrType::string }, { .name = "type", .type = AttrType::string } };
constexpr AttrSpec kAttributes_avg[] = { { .name = "name", .type = AttrType::string },
    { .name = "of", .type = AttrType::string }, { .name = "where", .type = AttrType::expression } };
// Count has no of attribute, unlike the other aggregates: it takes a name and an optional-looking
// condition only, so code that reads of for every aggregate must cope with a tag that does not
// declare it.
constexpr AttrSpec kAttributes_count[]
    = { { .name = "name", .type = AttrType::string }, { .name = "where", .type = AttrType::expression } };
// The two intervals, backup-every and sync-every, are strings, so they are not read as plain
// numbers by type. The three addresses have the type url, and version is the single number. The
// entry sync is a string and not a boolean, so its mere presence is not the same as true.
constexpr AttrSpec kAttributes_database[]
    = { { .name = "backup-every", .type = AttrType::string }, { .name = "backup-url", .type = AttrType::url },
          { .name = "name", .type = AttrType::string }, { .name = "restore-url", .type = AttrType::url },
          { .name = "sync", .type = AttrType::string }, { .name = "sync-every", .type = AttrType::string },
          { .name = "sync-url", .type = AttrType::url }, { .name = "version", .type = AttrType::number } };
// The flags local and required are booleans, and the link to another model goes through the string
// references. The default is a string for every field type, just as for attr above.
constexpr AttrSpec kAttributes_field[]
    = { { .name = "default", .type = AttrType::string }, { .name = "local", .type = AttrType::boolean },
          { .name = "name", .type = AttrType::string }, { .name = "references", .type = AttrType::string },
          { .name = "required", .type = AttrType::boolean }, { .name = "type", .type = AttrType::string } };
// Both attributes have the type url, including file, so a path given in file goes through the same
// type as a full address. The table does not say that one excludes the other.
constexpr AttrSpec kAttributes_include[]
    = { { .name = "file", .type = AttrType::url }, { .name = "url", .type = AttrType::url } };
constexpr AttrSpec kAttributes_max[] = { { .name = "name", .type = AttrType::string },
    { .name = "of", .type = AttrType::string }, { .name = "where", .type = AttrType::expression } };
constexpr AttrSpec kAttributes_min[] = { { .name = "name", .type = AttrType::string },
    { .name = "of", .type = AttrType::string }, { .name = "where", .type = AttrType::expression } };
constexpr AttrSpec kAttributes_model[]
    = { { .name = "name", .type = AttrType::string }, { .name = "timestamps", .type = AttrType::boolean } };
// The key is a string and version a number. The control tags for loops below have an attribute
// that is also called seed, of type string; it shares nothing with this tag but the word.
constexpr AttrSpec kAttributes_seed[]
    = { { .name = "key", .type = AttrType::string }, { .name = "version", .type = AttrType::number } };
constexpr AttrSpec kAttributes_slot[] = { { .name = "name", .type = AttrType::string } };
constexpr AttrSpec kAttributes_sum[] = { { .name = "name", .type = AttrType::string },
    { .name = "of", .type = AttrType::string }, { .name = "where", .type = AttrType::expression } };
constexpr AttrSpec kAttributes_tag[]
    = { { .name = "attrs", .type = AttrType::string }, { .name = "name", .type = AttrType::string } };
// Control tags carry an @ in their name, which becomes at_ in the array names because @ cannot
// stand in an identifier. Each of the seven has at least one ryx- spelling, listed here and not
// among the aliases.
constexpr std::string_view kInternal_at_else[] = { "ryx-else" };
constexpr std::string_view kInternal_at_elseif[] = { "ryx-elseif" };
constexpr AttrSpec kAttributes_at_elseif[] = { { .name = "test", .type = AttrType::expression } };
constexpr std::string_view kAliases_at_empty[] = { "@none" };
// Where a control tag has an alias, the internal list has one spelling for the main name first and
// one for the alias after it: @empty gives ryx-empty and @none gives ryx-none. The lists for @for
// and @foreach follow the same pattern, so a new alias there should bring its own ryx- partner.
constexpr std::string_view kInternal_at_empty[] = { "ryx-empty", "ryx-none" };
constexpr std::string_view kAliases_at_for[] = { "@repeat" };
constexpr std::string_view kInternal_at_for[] = { "ryx-for", "ryx-repeat" };
// Covers several ways to loop: a numeric range through from, to and step, a number of rounds
// through times, and a collection through the expression each. The table records only the types
// and not which of them may be combined. The attribute each belongs to this tag, although @each is
// an alias of @foreach, whose collection attribute is called in.
constexpr AttrSpec kAttributes_at_for[]
    = { { .name = "as", .type = AttrType::string }, { .name = "each", .type = AttrType::expression },
          { .name = "from", .type = AttrType::number }, { .name = "key", .type = AttrType::string },
          { .name = "seed", .type = AttrType::string }, { .name = "step", .type = AttrType::number },
          { .name = "times", .type = AttrType::number }, { .name = "to", .type = AttrType::number } };
constexpr std::string_view kAliases_at_foreach[] = { "@each" };
constexpr std::string_view kInternal_at_foreach[] = { "ryx-foreach", "ryx-each" };
// Filtering and paging exist here and not on @for: where is an expression, limit and offset are
// numbers, and order is a string. Since in and where are expressions, they must not be treated as
// literal text, whereas as only names the loop variable and is a string.
constexpr AttrSpec kAttributes_at_foreach[]
    = { { .name = "as", .type = AttrType::string }, { .name = "in", .type = AttrType::expression },
          { .name = "key", .type = AttrType::string }, { .name = "limit", .type = AttrType::number },
          { .name = "offset", .type = AttrType::number }, { .name = "order", .type = AttrType::string },
          { .name = "seed", .type = AttrType::string }, { .name = "where", .type = AttrType::expression } };
constexpr std::string_view kInternal_at_if[] = { "ryx-if" };
// The condition has the type expression, the same as for @elseif, while @else declares no
// attributes at all. Giving one of the two another type would make the branches of a single chain
// read their conditions differently.
constexpr AttrSpec kAttributes_at_if[] = { { .name = "test", .type = AttrType::expression } };
constexpr std::string_view kInternal_at_one[] = { "ryx-one" };
// The same attributes as @foreach without limit and offset. The rest has matching types in both
// lists, so an attribute added to @foreach for choosing or ordering items probably has to be
// considered here too.
constexpr AttrSpec kAttributes_at_one[]
    = { { .name = "as", .type = AttrType::string }, { .name = "in", .type = AttrType::expression },
          { .name = "key", .type = AttrType::string }, { .name = "order", .type = AttrType::string },
          { .name = "seed", .type = AttrType::string }, { .name = "where", .type = AttrType::expression } };

// Rows are positional: name, kind, category, display word, aliases, internal spellings,
// capabilities, packages, a string, attributes, commands, published state, a flag and an optional.
// Places five to eight all take lists of strings, so an array put one place too far still compiles
// and lands in the wrong list; count the {} entries when editing. The ninth value is "" and the
// last is std::nullopt in every row. Inline is used only by text tags, and none by metadata, data
// and control tags plus layer and series.
constexpr TagSpec kTagSpecs[] = {
    { "app", TagKind::built, "structure", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "screen", TagKind::built, "structure", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "app-bar", TagKind::built, "structure", "block", {}, {}, {}, {}, "", kAttributes_app_bar, {}, {}, false,
        std::nullopt },
    { "main", TagKind::built, "structure", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "drawer-left", TagKind::built, "structure", "block", kAliases_drawer_left, {}, {}, {}, "", {},
        kCommands_drawer_left, {}, false, std::nullopt },
    { "drawer-right", TagKind::built, "structure", "block", {}, {}, {}, {}, "", {}, kCommands_drawer_right, {}, false,
        std::nullopt },
    { "drawer-header", TagKind::built, "structure", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "list-tile", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "navigate", TagKind::built, "navigation", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "root", TagKind::built, "structure", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "bottom-navigation-bar", TagKind::built, "navigation", "block", {}, {}, {}, {}, "", {}, {},
        kPublishes_bottom_navigation_bar, false, std::nullopt },
    { "bottom-nav-item", TagKind::built, "navigation", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "nav-item", TagKind::built, "navigation", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "tab-bar", TagKind::built, "navigation", "block", {}, {}, {}, {}, "", {}, {}, kPublishes_tab_bar, false,
        std::nullopt },
    { "tab", TagKind::built, "navigation", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "navigation-rail", TagKind::built, "navigation", "block", {}, {}, {}, {}, "", {}, {}, kPublishes_navigation_rail,
        false, std::nullopt },
    { "rail-item", TagKind::built, "navigation", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "content", TagKind::built, "structure", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "block", TagKind::built, "layout", "block", kAliases_block, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "section", TagKind::built, "layout", "block", kAliases_section, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "col", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "column", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "row", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "flex", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "center", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "stack", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "zoom", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, kCommands_zoom, kPublishes_zoom, false,
        std::nullopt },
    { "wrap", TagKind::built, "layout", "block", kAliases_wrap, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "grid", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "sticky", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "inline-content", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "spacer", TagKind::built, "layout", "block", kAliases_spacer, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "divider", TagKind::built, "layout", "block", kAliases_divider, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "card", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "header", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "footer", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "aside", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "nav", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "figure", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "ul", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "ol", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "li", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "address", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "dl", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "fixed", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "fullscreen", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "background", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "dismissible", TagKind::built, "layout", "block", kAliases_dismissible, {}, {}, {}, "", {}, {}, {}, false,
        std::nullopt },
    { "p", TagKind::built, "text", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "h1", TagKind::built, "text", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "h2", TagKind::built, "text", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "h3", TagKind::built, "text", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "h4", TagKind::built, "text", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "h5", TagKind::built, "text", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "h6", TagKind::built, "text", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "span", TagKind::built, "text", "inline", kAliases_span, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "text", TagKind::built, "text", "inline", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "b", TagKind::built, "text", "inline", kAliases_b, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "i", TagKind::built, "text", "inline", kAliases_i, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "br", TagKind::built, "text", "inline", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "code", TagKind::built, "text", "inline", kAliases_code, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "mark", TagKind::built, "text", "inline", kAliases_mark, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "a", TagKind::built, "text", "inline", kAliases_a, kInternal_a, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "markdown", TagKind::built, "text", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "blockquote", TagKind::built, "text", "block", kAliases_blockquote, {}, {}, {}, "", {}, {}, {}, false,
        std::nullopt },
    { "figcaption", TagKind::built, "text", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "u", TagKind::built, "text", "inline", kAliases_u, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "s", TagKind::built, "text", "inline", kAliases_s, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "small", TagKind::built, "text", "inline", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "pre", TagKind::built, "text", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "abbr", TagKind::built, "text", "inline", {}, {}, {}, {}, "", kAttributes_abbr, {}, {}, false, std::nullopt },
    { "sub", TagKind::built, "text", "inline", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "sup", TagKind::built, "text", "inline", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "dt", TagKind::built, "text", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "dd", TagKind::built, "text", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "form", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "input", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, kCommands_input, kPublishes_input, false,
        std::nullopt },
    { "textarea", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, kCommands_textarea, kPublishes_textarea,
        false, std::nullopt },
    { "button", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "label", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "select", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, kPublishes_select, false, std::nullopt },
    { "option", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "switch", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, kPublishes_switch, false, std::nullopt },
    { "checkbox", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, kPublishes_checkbox, false,
        std::nullopt },
    { "radio-group", TagKind::built, "form", "block", kAliases_radio_group, {}, {}, {}, "", {}, {},
        kPublishes_radio_group, false, std::nullopt },
    { "radio", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "chip", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, kPublishes_chip, false, std::nullopt },
    { "slider", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, kPublishes_slider, false, std::nullopt },
    { "color-picker", TagKind::built, "form", "block", kAliases_color_picker, {}, {}, {}, "", {}, {},
        kPublishes_color_picker, false, std::nullopt },
    { "range-slider", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, kPublishes_range_slider, false,
        std::nullopt },
    { "search-bar", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, kPublishes_search_bar, false,
        std::nullopt },
    { "fab", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "expansion-panel", TagKind::built, "display", "block", kAliases_expansion_panel, {}, {}, {}, "",
        kAttributes_expansion_panel, kCommands_expansion_panel, kPublishes_expansion_panel, false, std::nullopt },
    { "segmented-button", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, kPublishes_segmented_button,
        false, std::nullopt },
    { "segment", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "stepper", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, kCommands_stepper, kPublishes_stepper, false,
        std::nullopt },
    { "step", TagKind::built, "form", "block", {}, {}, {}, {}, "", kAttributes_step, {}, {}, false, std::nullopt },
    { "data-table", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "data-column", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "data-row", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "data-cell", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "date-picker", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, kPublishes_date_picker, false,
        std::nullopt },
    { "time-picker", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, kPublishes_time_picker, false,
        std::nullopt },
    { "summary", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "badge", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "tooltip", TagKind::built, "overlay", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "icon", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "avatar", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "qr", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "carousel", TagKind::built, "layout", "block", kAliases_carousel, {}, {}, {}, "", {}, {}, kPublishes_carousel,
        false, std::nullopt },
    { "skeleton", TagKind::built, "display", "block", kAliases_skeleton, {}, {}, {}, "", {}, {}, {}, false,
        std::nullopt },
    { "empty-state", TagKind::built, "display", "block", kAliases_empty_state, {}, {}, {}, "", kAttributes_empty_state,
        {}, {}, false, std::nullopt },
    { "countdown", TagKind::built, "display", "block", kAliases_countdown, {}, {}, {}, "", {}, {}, {}, false,
        std::nullopt },
    { "progress-bar", TagKind::built, "display", "block", kAliases_progress_bar, {}, {}, {}, "", {}, {}, {}, false,
        std::nullopt },
    { "progress-ring", TagKind::built, "display", "block", kAliases_progress_ring, {}, {}, {}, "", {}, {}, {}, false,
        std::nullopt },
    { "indicator", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "flip-card", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, kCommands_flip_card,
        kPublishes_flip_card, false, std::nullopt },
    { "table", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "tr", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "th", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "td", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "caption", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "thead", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "tbody", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "tfoot", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "ad", TagKind::built, "media", "block", kAliases_ad, {}, {}, kPackages_ad, "", {}, {}, kPublishes_ad, false,
        std::nullopt },
    { "rate-app", TagKind::built, "form", "block", kAliases_rate_app, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "feedback", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "dialog", TagKind::built, "overlay", "block", {}, {}, {}, {}, "", kAttributes_dialog, kCommands_dialog,
        kPublishes_dialog, false, std::nullopt },
    { "bottom-sheet", TagKind::built, "overlay", "block", {}, {}, {}, {}, "", kAttributes_bottom_sheet,
        kCommands_bottom_sheet, kPublishes_bottom_sheet, false, std::nullopt },
    { "pixels", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "update", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "water", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "popover", TagKind::built, "overlay", "block", {}, {}, {}, {}, "", {}, kCommands_popover, kPublishes_popover,
        false, std::nullopt },
    { "snackbar", TagKind::built, "overlay", "block", {}, {}, {}, {}, "", {}, kCommands_snackbar, {}, false,
        std::nullopt },
    { "dropdown", TagKind::built, "form", "block", {}, {}, {}, {}, "", {}, {}, kPublishes_dropdown, false,
        std::nullopt },
    { "popup-menu", TagKind::built, "overlay", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "menu-item", TagKind::built, "overlay", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "img", TagKind::built, "media", "block", kAliases_img, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "video", TagKind::built, "media", "block", {}, {}, {}, {}, "", {}, kCommands_video, kPublishes_video, false,
        std::nullopt },
    { "audio", TagKind::built, "media", "block", {}, {}, {}, {}, "", kAttributes_audio, kCommands_audio,
        kPublishes_audio, false, std::nullopt },
    { "camera", TagKind::built, "media", "block", {}, {}, kCapabilities_camera, {}, "", {}, {}, kPublishes_camera,
        false, std::nullopt },
    { "portal", TagKind::built, "overlay", "block", {}, {}, {}, {}, "", {}, kCommands_portal, kPublishes_portal, false,
        std::nullopt },
    { "scanner", TagKind::built, "media", "block", kAliases_scanner, {}, kCapabilities_scanner, {}, "", {},
        kCommands_scanner, kPublishes_scanner, false, std::nullopt },
    { "map", TagKind::built, "media", "block", {}, {}, {}, {}, "", {}, {}, kPublishes_map, false, std::nullopt },
    { "pin", TagKind::built, "media", "block", kAliases_pin, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "file-picker", TagKind::built, "form", "block", {}, {}, kCapabilities_file_picker, {}, "", {}, {},
        kPublishes_file_picker, false, std::nullopt },
    { "lottie", TagKind::built, "media", "block", kAliases_lottie, {}, {}, {}, "", {}, kCommands_lottie, {}, false,
        std::nullopt },
    { "mic", TagKind::built, "media", "block", {}, {}, kCapabilities_mic, {}, "", {}, kCommands_mic, kPublishes_mic,
        false, std::nullopt },
    { "canvas-tool", TagKind::built, "media", "block", kAliases_canvas_tool, {}, {}, {}, "", {}, {}, {}, false,
        std::nullopt },
    { "state", TagKind::built, "metadata", "none", {}, {}, {}, {}, "", {}, {}, {}, true, std::nullopt },
    { "overlay", TagKind::built, "overlay", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "options", TagKind::built, "metadata", "none", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "path", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "canvas", TagKind::built, "media", "block", kAliases_canvas, {}, {}, {}, "", kAttributes_canvas, kCommands_canvas,
        kPublishes_canvas, false, std::nullopt },
    { "layer", TagKind::built, "media", "none", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "config", TagKind::built, "metadata", "none", {}, {}, {}, {}, "", {}, {}, {}, true, std::nullopt },
    { "globals", TagKind::built, "metadata", "none", {}, {}, {}, {}, "", kAttributes_globals, {}, {}, true,
        std::nullopt },
    { "styles", TagKind::built, "metadata", "none", {}, {}, {}, {}, "", {}, {}, {}, true, std::nullopt },
    { "notification", TagKind::built, "structure", "block", {}, {}, kCapabilities_notification, {}, "",
        kAttributes_notification, {}, {}, false, std::nullopt },
    { "shake", TagKind::built, "media", "block", kAliases_shake, {}, {}, {}, "", {}, {}, kPublishes_shake, false,
        std::nullopt },
    { "particles", TagKind::built, "media", "block", {}, {}, {}, {}, "", {}, kCommands_particles, kPublishes_particles,
        false, std::nullopt },
    { "masonry", TagKind::built, "layout", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "chart", TagKind::built, "display", "block", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "series", TagKind::built, "display", "none", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "aggregate", TagKind::data, "data", "none", {}, {}, {}, {}, "", kAttributes_aggregate, {}, {}, false,
        std::nullopt },
    { "attr", TagKind::data, "data", "none", {}, {}, {}, {}, "", kAttributes_attr, {}, {}, false, std::nullopt },
    { "avg", TagKind::data, "data", "none", {}, {}, {}, {}, "", kAttributes_avg, {}, {}, false, std::nullopt },
    { "count", TagKind::data, "data", "none", {}, {}, {}, {}, "", kAttributes_count, {}, {}, false, std::nullopt },
    { "database", TagKind::data, "data", "none", {}, {}, {}, {}, "", kAttributes_database, {}, {}, false,
        std::nullopt },
    { "field", TagKind::data, "data", "none", {}, {}, {}, {}, "", kAttributes_field, {}, {}, false, std::nullopt },
    { "include", TagKind::data, "data", "none", {}, {}, {}, {}, "", kAttributes_include, {}, {}, false, std::nullopt },
    { "max", TagKind::data, "data", "none", {}, {}, {}, {}, "", kAttributes_max, {}, {}, false, std::nullopt },
    { "me", TagKind::data, "data", "none", {}, {}, {}, {}, "", {}, {}, {}, false, std::nullopt },
    { "min", TagKind::data, "data", "none", {}, {}, {}, {}, "", kAttributes_min, {}, {}, false, std::nullopt },
    { "model", TagKind::data, "data", "none", {}, {}, {}, {}, "", kAttributes_model, {}, {}, false, std::nullopt },
    { "seed", TagKind::data, "data", "none", {}, {}, {}, {}, "", kAttributes_seed, {}, {}, false, std::nullopt },
    { "slot", TagKind::data, "data", "none", {}, {}, {}, {}, "", kAttributes_slot, {}, {}, false, std::nullopt },
    { "sum", TagKind::data, "data", "none", {}, {}, {}, {}, "", kAttributes_sum, {}, {}, false, std::nullopt },
    { "tag", TagKind::data, "data", "none", {}, {}, {}, {}, "", kAttributes_tag, {}, {}, true, std::nullopt },
    { "@else", TagKind::control, "control", "none", {}, kInternal_at_else, {}, {}, "", {}, {}, {}, false,
        std::nullopt },
    { "@elseif", TagKind::control, "control", "none", {}, kInternal_at_elseif, {}, {}, "", kAttributes_at_elseif, {},
        {}, false, std::nullopt },
    { "@empty", TagKind::control, "control", "none", kAliases_at_empty, kInternal_at_empty, {}, {}, "", {}, {}, {},
        false, std::nullopt },
    { "@for", TagKind::control, "control", "none", kAliases_at_for, kInternal_at_for, {}, {}, "", kAttributes_at_for,
        {}, {}, false, std::nullopt },
    { "@foreach", TagKind::control, "control", "none", kAliases_at_foreach, kInternal_at_foreach, {}, {}, "",
        kAttributes_at_foreach, {}, {}, false, std::nullopt },
    { "@if", TagKind::control, "control", "none", {}, kInternal_at_if, {}, {}, "", kAttributes_at_if, {}, {}, false,
        std::nullopt },
    { "@one", TagKind::control, "control", "none", {}, kInternal_at_one, {}, {}, "", kAttributes_at_one, {}, {}, false,
        std::nullopt },
};

} // namespace

// The array converts to a span that takes its length from the type, so a new row is included
// without changing a count. Nothing is copied: callers get a view of the static table, and
// pointers to its rows stay valid for the whole run. The order seen by callers is the order of the
// rows above, which makes moving a row a visible change for anyone who iterates.
std::span<const TagSpec> TagSpec::all()
{
    return kTagSpecs;
}

} // namespace talvoapps
