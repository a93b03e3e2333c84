#pragma once

// The tag palette's catalogue: every markup tag as a card with a snippet, a diagram and a help
// line, in nine groups, and the text operations that insert a snippet into a file. Offsets are
// UTF-16 code units.

#include "toolkit/text_input/text_editing.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Where a snippet goes: at the caret, right after the first screen's opening tag, or just before
/// its closing tag.
enum class Placement { cursor = 0, screenStart = 1, screenEnd = 2 };

/// The illustration drawn for an entry; the drawings belong to the palette pane.
enum class Diagram : std::uint8_t {
    app,
    screen,
    appBar,
    drawer,
    bottomNav,
    tabBar,
    rail,
    main,
    box,
    section,
    row,
    column,
    stack,
    flex,
    grid,
    wrap,
    center,
    spacer,
    divider,
    fullscreen,
    carousel,
    list,
    sticky,
    dialog,
    bottomSheet,
    portal,
    snackbar,
    tooltip,
    menu,
    video,
    audio,
    scanner,
    mic,
    camera,
    map,
    chart,
    particles,
    water,
    pixels,
    qr,
    popover,
    masonry,
    canvas,
    filePicker,
    form,
    table,
    flipCard,
    markdown,
    ad,
    stepper,
    listTile,
    card,
    h1,
    h2,
    h3,
    h4,
    p,
    text,
    span,
    b,
    i,
    u,
    s,
    small,
    mark,
    code,
    pre,
    a,
    blockquote,
    br,
    input,
    textarea,
    button,
    select,
    toggle,
    checkbox,
    radio,
    slider,
    rangeSlider,
    searchBar,
    chip,
    fab,
    segmented,
    datePicker,
    timePicker,
    label,
    icon,
    badge,
    avatar,
    progress,
    indicator,
    skeleton,
    emptyState,
    countdown,
    expansion,
    img,
    lottie,
    rateApp,
    config,
    globals,
    styles,
    navigate,
    include,
    notification,
    shake,
    database,
    comment,
    banner,
};

struct TagEntry {
    std::string tag;
    std::string description;
    /// The text to insert; the first "|" marks the caret.
    std::string snippet;
    Diagram diagram = Diagram::box;
    /// A selection may be wrapped by the snippet.
    bool wraps = false;
    Placement placement = Placement::cursor;
    std::optional<std::string> help;

    std::string label() const { return "<" + tag + ">"; }
};

struct TagGroup {
    std::string title;
    std::string icon;
    std::vector<TagEntry> entries;
    bool startsOpen = false;
};

/// The new file text and a collapsed selection at the new caret.
struct Insertion {
    std::string text;
    toolkit::TextSelection selection;
};

/// The nine groups of the palette, built on first use.
const std::vector<TagGroup>& kTagGroups();

/// Inserts `entry`'s snippet into `text` at `selection` (wrapping the selected text when the entry
/// wraps), or in its place in the first screen.
Insertion insertTag(std::string_view text, toolkit::TextSelection selection, const TagEntry& entry);
/// Inserts ready markup at `selection`, the caret after it.
Insertion insertRyx(std::string_view text, toolkit::TextSelection selection, std::string_view snippet);

} // namespace corvane
