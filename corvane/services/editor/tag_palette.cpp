/*
 * Holds the palette of markup tags offered in the editor and turns a pick from it, or a ready-made
 * snippet, into the new full text plus a caret position. The palette is a constant table whose
 * groups get their icons on the first request; after that the same list is handed out by
 * reference. An insertion first maps the editor's UTF-16 selection to byte offsets, then cuts the
 * `|` caret mark out of the snippet, indents it to match its surroundings and splices it in. All
 * searching and slicing works on bytes, and the caret returns to UTF-16 units in the last step.
 * Entries that belong directly under a screen are tried there first and fall back to the
 * selection. The insertion functions keep no state between calls and leave the given text
 * untouched.
 */
#include "corvane/services/editor/tag_palette.h"

#include "base/utf16.h"

#include <algorithm>
#include <map>

namespace corvane {

namespace {

// clang-format off
const std::vector<TagGroup> kSections = {
    {"Notes", "", {
        {"comment", "A comment: renders nothing, says why (⌘/ toggles one on a line)", "<!-- | -->", Diagram::comment, true, Placement::cursor, "Greyed out in the editor, invisible in the app. Explain a choice, mark a section, park a line you are not sure about."},
        {"banner", "A section banner comment that names a region of the file", "<!-- ===================== | ===================== -->", Diagram::banner, false, Placement::cursor, "One per screen or big region, in capitals: <!-- ===== HERO ===== -->. Numbered sections below it: <!-- 01 · Greeting -->."},
    }, true},
    {"Structure", "", {
        {"app", "The document: one per file, everything inside", "<app>\n    <screen>\n        <main>\n            |\n        </main>\n    </screen>\n</app>", Diagram::app, true, Placement::cursor, "One per file, the outermost tag. <config>, <screen> and <notification> go directly inside it."},
        {"screen", "One screen of the app", "<screen>\n    <main>\n        |\n    </main>\n</screen>", Diagram::screen, true, Placement::cursor, "Directly inside <app>. Holds <app-bar>, <drawer>, <main> and <bottom-navigation-bar> as direct children."},
        {"main", "The scrolling body of a screen", "<main>\n    |\n</main>", Diagram::main, true, Placement::cursor, "Directly inside <screen>. The body scrolls; there is exactly one."},
        {"app-bar", "Top bar with a title (goes inside <screen>)", "<app-bar title=\"|\"/>", Diagram::appBar, false, Placement::screenStart, "Must be a direct child of <screen>, not inside <main>. The palette puts it there for you. Its children become the action buttons on the right: <icon name=\"search\" action=\"/search\"/>. Never style= on it (blank screen): title_style and bg_color instead."},
        {"bottom-navigation-bar", "Tabs along the bottom, one screen each (goes inside <screen>)", "<bottom-navigation-bar>\n    <bottom-nav-item label=\"Home\" icon=\"home\" action=\"file:/home.ryx\"/>\n    <bottom-nav-item label=\"|\" icon=\"star\" action=\"file:/other.ryx\"/>\n</bottom-navigation-bar>", Diagram::bottomNav, false, Placement::screenEnd, "Must be a direct child of <screen>, not inside <main>: inside <main> it is ignored. The palette puts it there for you. Each item's action is the screen it opens."},
        {"tab-bar", "Tabs across the top, each with its own content", "<tab-bar>\n    <tab label=\"One\">|</tab>\n    <tab label=\"Two\"></tab>\n</tab-bar>", Diagram::tabBar, false, Placement::cursor, "Each <tab> holds what shows while it is chosen; its label is the text on the tab."},
        {"drawer", "A side panel that slides in (goes inside <screen>)", "<drawer>\n    <drawer-header title=\"|\"/>\n    <list-tile title=\"Item\" action=\"file:/home.ryx\"/>\n</drawer>", Diagram::drawer, false, Placement::screenStart, "Must be a direct child of <screen>. Open it with action=\"#id.open\" on any element once it has an id."},
        {"navigation-rail", "A vertical rail of destinations, for wide screens (needs two or more)", "<navigation-rail>\n    <rail-item label=\"Home\" icon=\"home\">|</rail-item>\n    <rail-item label=\"More\" icon=\"star\"></rail-item>\n</navigation-rail>", Diagram::rail, false, Placement::cursor, "For wide screens. Needs at least two <rail-item> children — one crashes the rail. Each item's content goes inside it."},
        {"list-tile", "A row with a title, a subtitle and an icon", "<list-tile title=\"|\" subtitle=\"\" icon=\"chevron_right\"/>", Diagram::listTile, false, Placement::cursor, "Give it an action to open a screen when tapped; a list of them makes a menu."},
    }, false},
    {"Layout", "", {
        {"block", "A box with padding, a background and borders", "<block style=\"p-16\">\n    |\n</block>", Diagram::box, true, Placement::cursor, std::nullopt},
        {"section", "A part of a screen with its own heading", "<section>\n    |\n</section>", Diagram::section, true, Placement::cursor, std::nullopt},
        {"row", "Children side by side", "<row spacing=\"8\">\n    |\n</row>", Diagram::row, true, Placement::cursor, "Children that do not fit overflow; use <wrap> when they should flow onto the next line."},
        {"column", "Children one below the other", "<column>\n    |\n</column>", Diagram::column, true, Placement::cursor, std::nullopt},
        {"stack", "Children on top of each other", "<stack>\n    |\n</stack>", Diagram::stack, true, Placement::cursor, std::nullopt},
        {"flex", "Columns that share the width by weight", "<flex column_widths=\"1 1\">\n    |\n</flex>", Diagram::flex, true, Placement::cursor, "One weight per child in column_widths: \"2 1\" gives the first child two thirds."},
        {"grid", "Children in a grid of equal columns", "<grid columns=\"2\" spacing=\"8\">\n    |\n</grid>", Diagram::grid, true, Placement::cursor, "Set columns for the number per row; each child fills one cell."},
        {"masonry", "Columns of children of different heights", "<masonry columns=\"2\" spacing=\"8\">\n    |\n</masonry>", Diagram::masonry, true, Placement::cursor, "Each child goes into the shortest column, like a photo wall."},
        {"wrap", "Children that flow onto the next line", "<wrap spacing=\"8\">\n    |\n</wrap>", Diagram::wrap, true, Placement::cursor, std::nullopt},
        {"center", "Its child in the middle", "<center>\n    |\n</center>", Diagram::center, true, Placement::cursor, "Centres both ways in the space it is given."},
        {"spacer", "Empty space of a fixed size", "<spacer size=\"16\"/>", Diagram::spacer, false, Placement::cursor, "Inside a row it is width, inside a column height."},
        {"divider", "A thin line between parts", "<divider/>", Diagram::divider, false, Placement::cursor, "Use it between groups of a list or sections of a form."},
        {"fullscreen", "Fills the whole screen, edge to edge", "<fullscreen>\n    |\n</fullscreen>", Diagram::fullscreen, true, Placement::cursor, "Behind the status bar too; keep text away from the edges."},
        {"zoom", "A pinch-to-zoom area", "<zoom id=\"|\" style=\"h-400\" max=\"4\">\n    \n</zoom>", Diagram::stack, true, Placement::cursor, "Give it a height; max is the deepest zoom."},
        {"carousel", "Pages that swipe sideways", "<carousel height=\"200\">\n    |\n</carousel>", Diagram::carousel, true, Placement::cursor, "Each child is one page."},
        {"ul", "A list with bullets", "<ul>\n    <li>|</li>\n</ul>", Diagram::list, false, Placement::cursor, "One <li> per item."},
        {"sticky", "Stays in view while the screen scrolls", "<sticky>\n    |\n</sticky>", Diagram::sticky, true, Placement::cursor, "Put it inside <main>; it sticks at the top once it reaches it."},
        {"card", "A raised card around its content", "<card>\n    |\n</card>", Diagram::card, true, Placement::cursor, "Cards look best in a column or a grid with spacing."},
    }, true},
    {"Text", "", {
        {"h1", "The largest heading", "<h1>|</h1>", Diagram::h1, true, Placement::cursor, std::nullopt},
        {"h2", "A second-level heading", "<h2>|</h2>", Diagram::h2, true, Placement::cursor, std::nullopt},
        {"h3", "A third-level heading", "<h3>|</h3>", Diagram::h3, true, Placement::cursor, std::nullopt},
        {"h4", "A fourth-level heading", "<h4>|</h4>", Diagram::h4, true, Placement::cursor, std::nullopt},
        {"p", "A paragraph", "<p>|</p>", Diagram::p, true, Placement::cursor, std::nullopt},
        {"text", "A line of plain text", "<text>|</text>", Diagram::text, true, Placement::cursor, std::nullopt},
        {"span", "Inline text with its own style", "<span>|</span>", Diagram::span, true, Placement::cursor, "Style a few words inside a paragraph."},
        {"b", "Bold text", "<b>|</b>", Diagram::b, true, Placement::cursor, "Inside a paragraph or a text."},
        {"i", "Italic text", "<i>|</i>", Diagram::i, true, Placement::cursor, "Inside a paragraph or a text."},
        {"u", "Underlined text", "<u>|</u>", Diagram::u, true, Placement::cursor, "Inside a paragraph or a text."},
        {"s", "Struck-through text", "<s>|</s>", Diagram::s, true, Placement::cursor, "Inside a paragraph or a text."},
        {"small", "Smaller text", "<small>|</small>", Diagram::small, true, Placement::cursor, "For fine print under a heading or a form."},
        {"mark", "Highlighted text", "<mark>|</mark>", Diagram::mark, true, Placement::cursor, "Marks a word the reader should not miss."},
        {"code", "Code in a fixed-width font", "<code>|</code>", Diagram::code, true, Placement::cursor, "For short names inside a sentence; <pre> for blocks."},
        {"pre", "Preformatted text, kept as written", "<pre>|</pre>", Diagram::pre, true, Placement::cursor, std::nullopt},
        {"a", "A link", "<a href=\"https://|\">link</a>", Diagram::a, true, Placement::cursor, "An address opens in the browser; file:/page.ryx opens a screen."},
        {"blockquote", "A quotation set apart", "<blockquote>|</blockquote>", Diagram::blockquote, true, Placement::cursor, std::nullopt},
        {"br", "A line break", "<br/>", Diagram::br, false, Placement::cursor, "Breaks a line inside a paragraph."},
        {"markdown", "Text written in Markdown", "<markdown>\n# |\n</markdown>", Diagram::markdown, true, Placement::cursor, "Headings, lists and links in Markdown; lines start at the left edge."},
    }, true},
    {"Forms", "", {
        {"form", "Fields sent together", "<form action=\"/submit\" method=\"post\">\n    |\n</form>", Diagram::form, true, Placement::cursor, "Every field with a name inside it is sent when a button submits it."},
        {"input", "A one-line text field", "<input name=\"|\" label=\"\" placeholder=\"\"/>", Diagram::input, false, Placement::cursor, "Its name is the key of what the user typed."},
        {"textarea", "A text field of several lines", "<textarea name=\"|\" label=\"\" rows=\"3\"/>", Diagram::textarea, false, Placement::cursor, "rows sets the height in lines."},
        {"button", "A button that runs an action", "<button variant=\"filled\" action=\"|\">Label</button>", Diagram::button, false, Placement::cursor, "The action opens a screen (file:/page.ryx), runs a command or submits its form."},
        {"select", "A choice from a list", "<select name=\"|\">\n    <option value=\"a\">A</option>\n    <option value=\"b\">B</option>\n</select>", Diagram::select, false, Placement::cursor, "One <option> per choice; its value is what is sent."},
        {"switch", "An on-off switch", "<switch name=\"|\" label=\"\"/>", Diagram::toggle, false, Placement::cursor, "Its value is true or false."},
        {"checkbox", "A box to tick", "<checkbox name=\"|\" label=\"\"/>", Diagram::checkbox, false, Placement::cursor, "Its value is true or false."},
        {"radio-group", "One choice of a few, all in view", "<radio-group name=\"|\">\n    <radio value=\"a\" label=\"A\"/>\n    <radio value=\"b\" label=\"B\"/>\n</radio-group>", Diagram::radio, false, Placement::cursor, "One <radio> per choice; the group's name holds the chosen value."},
        {"slider", "A number picked by sliding", "<slider name=\"|\" min=\"0\" max=\"100\" value=\"50\"/>", Diagram::slider, false, Placement::cursor, "min and max bound it; value is where it starts."},
        {"color-picker", "A colour picked from a disc", "<color-picker name=\"|\" mode=\"disc\"/>", Diagram::slider, false, Placement::cursor, "Its value is the colour as hexadecimal text."},
        {"range-slider", "A range picked with two handles", "<range-slider min=\"0\" max=\"100\" start=\"20\" end=\"80\"/>", Diagram::rangeSlider, false, Placement::cursor, "start and end are where the handles begin."},
        {"search-bar", "A field for searching", "<search-bar name=\"|\" placeholder=\"Search\"/>", Diagram::searchBar, false, Placement::cursor, "Its value changes with every key the user types."},
        {"chip", "A small rounded label or filter", "<chip>|</chip>", Diagram::chip, true, Placement::cursor, "A row of chips makes a set of filters."},
        {"fab", "A round button floating over the screen", "<fab icon=\"add\" action=\"|\"/>", Diagram::fab, false, Placement::cursor, "One per screen, for its main action."},
        {"segmented-button", "A few choices joined in one control", "<segmented-button name=\"|\">\n    <segment value=\"a\" label=\"A\"/>\n    <segment value=\"b\" label=\"B\"/>\n</segmented-button>", Diagram::segmented, false, Placement::cursor, "Two to five segments read best."},
        {"date-picker", "A date picked from a calendar", "<date-picker url=\"/by-date/*\"/>", Diagram::datePicker, false, Placement::cursor, "The chosen date replaces the * in the address."},
        {"time-picker", "A time picked from a clock", "<time-picker label=\"|\" value=\"09:00\"/>", Diagram::timePicker, false, Placement::cursor, "value is the time it starts at, in 24-hour form."},
        {"label", "A caption for a field", "<label>|</label>", Diagram::label, true, Placement::cursor, "Put it just above the field it names."},
    }, true},
    {"Components", "", {
        {"icon", "A symbol from the icon font", "<icon name=\"|\"/>", Diagram::icon, false, Placement::cursor, "The name is a Material Symbols name, such as home or search."},
        {"badge", "A count on the corner of its child", "<badge count=\"|\">\n</badge>", Diagram::badge, true, Placement::cursor, "Put the icon it counts for inside it."},
        {"avatar", "A round picture or initials", "<avatar text=\"|\" size=\"40\"/>", Diagram::avatar, false, Placement::cursor, "text shows when there is no picture."},
        {"progress-bar", "A bar that fills as work is done", "<progress-bar value=\"0.5\"/>", Diagram::progress, false, Placement::cursor, "value runs from 0 to 1."},
        {"progress-ring", "A ring that fills as work is done", "<progress-ring value=\"0.5\" size=\"64\"/>", Diagram::indicator, false, Placement::cursor, "value runs from 0 to 1."},
        {"indicator", "A spinner while something loads", "<indicator type=\"circular\"/>", Diagram::indicator, false, Placement::cursor, "Show it only while the wait lasts."},
        {"skeleton", "Grey shapes while content loads", "<skeleton type=\"text\" lines=\"3\"/>", Diagram::skeleton, false, Placement::cursor, "Shaped like what will appear."},
        {"empty-state", "What to show when a list has nothing", "<empty-state icon=\"inbox\" title=\"|\" subtitle=\"\"/>", Diagram::emptyState, false, Placement::cursor, "Say what the user can do to fill it."},
        {"countdown", "A timer counting down", "<countdown seconds=\"60\"/>", Diagram::countdown, false, Placement::cursor, "seconds is where it starts."},
        {"tooltip", "A hint shown on a long press", "<tooltip message=\"|\">\n</tooltip>", Diagram::tooltip, true, Placement::cursor, "Put the element it explains inside it."},
        {"popover", "A bubble pointing at an element", "<popover id=\"|\" anchor=\"#like\" arrow=\"true\">\n</popover>", Diagram::popover, true, Placement::cursor, "anchor is the id of the element it points at; open it with action=\"#id.open\"."},
        {"expansion-panel", "A title that opens to show more", "<expansion-panel title=\"|\">\n</expansion-panel>", Diagram::expansion, true, Placement::cursor, "What goes inside shows when it is open."},
        {"stepper", "Numbered steps of a task", "<stepper>\n    <step title=\"|\"/>\n    <step title=\"\"/>\n</stepper>", Diagram::stepper, false, Placement::cursor, "One <step> per stage, in order."},
        {"data-table", "Rows and columns of data", "<data-table>\n    <data-column>|</data-column>\n    <data-row><data-cell></data-cell></data-row>\n</data-table>", Diagram::table, false, Placement::cursor, "One <data-cell> per column in each row."},
        {"flip-card", "A card that turns over when tapped", "<flip-card>\n    <block>|</block>\n    <block></block>\n</flip-card>", Diagram::flipCard, false, Placement::cursor, "The first child is the front, the second the back."},
    }, false},
    {"Overlays", "", {
        {"dialog", "A box over the screen that asks or tells", "<dialog id=\"|\" title=\"\" confirm-label=\"OK\">\n</dialog>", Diagram::dialog, true, Placement::cursor, "Open it with action=\"#id.open\" once it has an id."},
        {"bottom-sheet", "A panel that slides up from the bottom", "<bottom-sheet id=\"|\">\n</bottom-sheet>", Diagram::bottomSheet, true, Placement::cursor, "Open it with action=\"#id.open\" once it has an id."},
        {"portal", "A window into another screen", "<portal id=\"|\" src=\"\" label=\"\" close=\"top-left\" style=\"h-220 rounded-3xl blur-10 dim-20\"/>", Diagram::portal, false, Placement::cursor, "src is the screen it shows."},
        {"snackbar", "A short message along the bottom", "<snackbar id=\"|\" message=\"\"/>", Diagram::snackbar, false, Placement::cursor, "Show it with action=\"#id.open\"; it goes by itself."},
        {"dropdown", "A menu that drops down", "<dropdown>\n    <menu-item value=\"a\">|</menu-item>\n</dropdown>", Diagram::menu, false, Placement::cursor, "One <menu-item> per choice."},
        {"popup-menu", "A menu that pops up from a button", "<popup-menu>\n    <menu-item value=\"a\">|</menu-item>\n</popup-menu>", Diagram::menu, false, Placement::cursor, "One <menu-item> per choice."},
    }, false},
    {"Media & device", "", {
        {"img", "A picture (an image)", "<img src=\"|\" fit=\"cover\"/>", Diagram::img, false, Placement::cursor, "src is a file of the app or an address."},
        {"lottie", "A Lottie animation", "<lottie src=\"|\" width=\"200\" height=\"200\"/>", Diagram::lottie, false, Placement::cursor, "src is a Lottie JSON file."},
        {"video", "A video with controls", "<video src=\"|\" controls=\"true\"/>", Diagram::video, false, Placement::cursor, "src is a file of the app or an address."},
        {"audio", "A sound with controls", "<audio src=\"|\" controls=\"true\"/>", Diagram::audio, false, Placement::cursor, "src is a file of the app or an address."},
        {"mic", "Records from the microphone", "<mic id=\"|\"/>", Diagram::mic, false, Placement::cursor, "The phone asks the user first."},
        {"camera", "Takes a photo", "<camera on-capture=\"|\"/>", Diagram::camera, false, Placement::cursor, "on-capture runs with the photo; the phone asks the user first."},
        {"scanner", "Reads barcodes and QR codes", "<scanner on-scan=\"|\"/>", Diagram::scanner, false, Placement::cursor, "on-scan runs with the code read."},
        {"chart", "A chart of numbers", "<chart type=\"line\" labels=\"Mon,Tue,Wed,Thu,Fri\">\n    <series data=\"|\" color=\"blue-600\"/>\n</chart>", Diagram::chart, false, Placement::cursor, "One <series> per line; data holds one number per label."},
        {"particles", "Snow, confetti and other particles", "<particles preset=\"|snow\" style=\"w-full h-full\"/>", Diagram::particles, false, Placement::cursor, "Put it in a <stack> behind the content."},
        {"water", "Ripples over its content", "<water intensity=\"0.4\" style=\"rounded-xl\">\n    |\n</water>", Diagram::water, false, Placement::cursor, "intensity runs from 0 to 1."},
        {"pixels", "A picture drawn in pixels", "<pixels cols=\"8\" data=\"|00111100/01000010/10100101/10000001/10111101/01000010/00111100\" color=\"teal\"/>", Diagram::pixels, false, Placement::cursor, "One row per slash, one digit per pixel."},
        {"qr", "A QR code", "<qr value=\"|https://example.com/join\" size=\"200\"/>", Diagram::qr, false, Placement::cursor, "value is the text or address it holds."},
        {"map", "A map with pins", "<map>\n    <pin lat=\"|\" lng=\"\" title=\"\"/>\n</map>", Diagram::map, false, Placement::cursor, "One <pin> per place."},
        {"canvas", "A surface to draw on", "<canvas name=\"|\"/>", Diagram::canvas, false, Placement::cursor, "Its name holds the drawing."},
        {"file-picker", "Picks a file from the phone", "<file-picker name=\"|\"/>", Diagram::filePicker, false, Placement::cursor, "Its name holds the chosen file."},
        {"ad", "An advertisement", "<ad size=\"banner\"/>", Diagram::ad, false, Placement::cursor, "Shown only in published apps."},
        {"rate-app", "Asks the user to rate the app", "<rate-app/>", Diagram::rateApp, false, Placement::cursor, "The store decides how often it shows."},
    }, false},
    {"Invisible", "", {
        {"config", "Settings of the app", "<config primary_color=\"indigo\" dark-mode=\"system\"/>", Diagram::config, false, Placement::cursor, "Directly inside <app>, once."},
        {"globals", "Values every screen can read", "<globals |=\"\"/>", Diagram::globals, false, Placement::cursor, "Each attribute is one value."},
        {"styles", "Named styles to reuse", "<styles |=\"\"/>", Diagram::styles, false, Placement::cursor, "Each attribute names a list of style classes."},
        {"navigate", "Opens another screen at once", "<navigate action=\"file:/|.ryx\"/>", Diagram::navigate, false, Placement::cursor, "Runs when the screen opens."},
        {"include", "The markup of another file, here", "<include file=\"|\"/>", Diagram::include, false, Placement::cursor, "file is a path inside the app."},
        {"notification", "Notifications from the app", "<notification permission=\"ask\" on-tap=\"|\"/>", Diagram::notification, false, Placement::cursor, "Directly inside <app>; on-tap runs when one is tapped."},
        {"shake", "Reacts when the phone is shaken", "<shake id=\"|\"/>", Diagram::shake, false, Placement::cursor, "Give it an id and an action."},
        {"database", "Data kept on the phone", "<database name=\"|\">\n    <model name=\"\">\n        <field name=\"title\"/>\n    </model>\n</database>", Diagram::database, false, Placement::cursor, "One <model> per kind of record, one <field> per value."},
    }, false},
};
// clang-format on

const std::map<std::string, std::string, std::less<>> kGroupIcons = {
    {"Notes", "notes"},
    {"Structure", "web_asset_outlined"},
    {"Layout", "dashboard_outlined"},
    {"Text", "text_fields"},
    {"Forms", "edit_note"},
    {"Components", "now_widgets_outlined"},
    {"Overlays", "layers_outlined"},
    {"Media & device", "perm_media_outlined"},
    {"Invisible", "visibility_off_outlined"},
};

// A snippet without its caret mark, and the mark's byte offset (the end without one).
struct Marked {
    std::string text;
    // A byte offset into `text`, from 0 up to and including `text.size()`. Code that inserts into
    // `text` at or before this point has to move it by the number of bytes added.
    std::size_t caret = 0;
    // Tells a real mark from the default caret at the end. insertTag needs the difference: without
    // a mark there is no place inside the snippet where a selection could go.
    bool hadMark = false;
};

// The first `|` is taken as the mark and any later one stays in the text as an ordinary character.
// For `<h1>|</h1>` the mark is at byte 4, so the result is `<h1></h1>` with caret 4.
Marked unmarked(std::string_view snippet) {
    const std::size_t mark = snippet.find('|');
    // A snippet such as `<br/>` has no mark, so the caret goes behind its last byte, here 5.
    if (mark == std::string_view::npos) return {std::string(snippet), snippet.size(), false};
    std::string text(snippet);
    text.erase(mark, 1);
    // Removing the one-byte mark shifts what followed it down by one, so the mark's old offset is
    // now the offset of the character behind it, or the end of the text.
    return {std::move(text), mark, true};
}

// Returns the run of spaces and tabs at `lineStart` as a view into `text`, so it is valid only as
// long as the caller's text is. It is empty when the line starts with anything else or when
// `lineStart` is the end of the text; a larger offset makes substr throw.
std::string_view indentationAt(std::string_view text, std::size_t lineStart) {
    std::size_t end = lineStart;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    return text.substr(lineStart, end - lineStart);
}

// Finds the first byte of the line holding `offset` by looking backwards for a line feed. In
// "ab\ncd", offsets 0 to 2 give 0 and offsets 3 to 5 give 3.
std::size_t lineStartOf(std::string_view text, std::size_t offset) {
    // The search starts one byte before `offset`, so a caret standing right before a line feed
    // still belongs to the line that the feed ends. Offset 0 is handled apart because subtracting
    // 1 from it would wrap to the largest value, and rfind would then search the whole text from
    // its end.
    const std::size_t feed = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
    return feed == std::string_view::npos ? 0 : feed + 1;
}

// `snippet` with `indent` after each line feed (and before the first line with `first`), the
// caret moved along with the lines it passes.
Marked indented(const Marked& snippet, std::string_view indent, bool first) {
    // The result is built in a second string, so the offsets of `snippet` stay valid during the
    // loop. `snippet.caret` counts bytes of the old text and `out.caret` bytes of the new one; the
    // two must not be mixed.
    Marked out;
    out.hadMark = snippet.hadMark;
    // Room for about eight indented lines. This affects allocation alone; longer snippets simply
    // make the string grow.
    out.text.reserve(snippet.text.size() + indent.size() * 8);
    if (first) out.text += indent;
    // npos stands for "not reached yet". The loop visits the characters of the snippet but not the
    // position behind the last one, so a caret at the very end is still npos afterwards.
    std::size_t caret = std::string::npos;
    for (std::size_t i = 0; i < snippet.text.size(); ++i) {
        // Recorded before the character is appended but after any indent added with the previous
        // line feed, so a caret at the start of a line ends up behind that line's indent. Take
        // `<ul>`, a line feed, four spaces and `<li>`, with the caret at 13: an indent of two
        // spaces moves it to 15.
        if (i == snippet.caret) caret = out.text.size();
        out.text += snippet.text[i];
        // Blank lines and the last, empty line of a snippet that ends in a line feed get the
        // indent too.
        if (snippet.text[i] == '\n') out.text += indent;
    }
    // Covers the caret at the end of the snippet, which is the usual case for snippets without a
    // mark and for those passed to insertRyx.
    out.caret = caret == std::string::npos ? out.text.size() : caret;
    return out;
}

// Replaces the bytes from `start` up to `end` with `added` and puts a collapsed caret inside the
// added part; with `start` equal to `end` it is a pure insertion. It needs `start <= end <=
// text.size()`, as the length is computed by unsigned subtraction and substr throws past the end.
// `index` must have been built from this same `text`.
Insertion replaced(std::string_view text, const base::Utf16Index& index, std::size_t start, std::size_t end,
                   std::string_view added, std::size_t caretInAdded) {
    Insertion insertion;
    insertion.text.reserve(text.size() - (end - start) + added.size());
    // The three parts are copied into a new string, so `added` and the views taken from `text`
    // need to live only until this call returns.
    insertion.text.append(text.substr(0, start)).append(added).append(text.substr(end));
    // The text is counted in bytes but the selection in UTF-16 units, so the part before the
    // insertion and the part of `added` before the caret are converted separately. With "é" (two
    // bytes, one unit) in front and a caret 4 bytes into an ASCII snippet, the result is 1 + 4 =
    // 5, where byte arithmetic would give 6.
    const auto caret = index.utf16Offset(start) + base::utf16Length(added.substr(0, caretInAdded));
    insertion.selection = toolkit::TextSelection::collapsed(static_cast<int>(caret));
    return insertion;
}

// A half-open range of byte offsets into the text. Equal ends mean a plain caret with nothing
// selected.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Converts the editor's selection from UTF-16 units to bytes. The other functions slice the text
// by bytes, so a raw selection offset must not reach them.
ByteRange rangeOf(const base::Utf16Index& index, toolkit::TextSelection selection) {
    // A negative offset marks a selection that points nowhere, for instance when the field has had
    // no caret yet. The insertion then goes to the end of the text. The check has to come before
    // the casts below, which would turn a negative number into a huge unsigned one.
    if (selection.baseOffset < 0 || selection.extentOffset < 0) return {index.byteLength(), index.byteLength()};
    return {index.byteOffset(static_cast<std::size_t>(selection.start())),
            index.byteOffset(static_cast<std::size_t>(selection.end()))};
}

// Shared last step of insertTag and insertRyx for anything placed at the selection. It decides
// between inserting in place and opening a new line, and matches the snippet to the indentation of
// the line where the range starts. `emptySelection` is passed in by the callers and must agree
// with `range`.
Insertion insertAt(std::string_view text, const base::Utf16Index& index, ByteRange range, const Marked& snippet,
                   bool emptySelection) {
    const std::size_t lineStart = lineStartOf(text, range.start);
    const std::string_view indent = indentationAt(text, lineStart);
    // Just the part of the line left of the insertion point. What stands to the right of it has no
    // influence on the choice below.
    const std::string_view before = text.substr(lineStart, range.start - lineStart);
    // A new line is opened only for a plain caret with something other than spaces and tabs before
    // it on its line. On a blank or merely indented line the snippet can start where the caret is,
    // and a real selection is replaced in place so that the text around it keeps its line.
    const bool onNewLine =
        emptySelection && range.start != 0 && before.find_first_not_of(" \t") != std::string_view::npos;
    // The first line gets no indent here: in place it continues a line that already exists, and on
    // a new line the indent is added by hand below. Indenting it here as well would double it.
    Marked body = indented(snippet, indent, /*first=*/false);
    if (!onNewLine) return replaced(text, index, range.start, range.end, body.text, body.caret);
    // With "  ab", the caret at 4 and `<h1></h1>` with caret 4, this gives a line feed, two spaces
    // and the tag. The caret is 1 + 2 + 4 = 7 bytes into the added text, so 11 in the result. No
    // line feed is added behind the snippet, so whatever stood right of the caret follows it
    // directly.
    std::string added = "\n" + std::string(indent) + body.text;
    return replaced(text, index, range.start, range.end, added, 1 + indent.size() + body.caret);
}

// Tells whether a byte would continue a tag name, so that inScreen can reject names that merely
// begin with "screen". The ranges are spelled out because the <cctype> functions depend on the
// locale and are undefined for negative char values.
bool isWordByte(char c) {
    // In UTF-8, bytes from 0x80 up belong to characters outside ASCII and count as part of a word.
    // The cast is needed where char is signed: such bytes are negative there and the comparison
    // would never hold.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Places an entry as a direct child of the first `<screen>` in the text, whatever the selection
// is, and removes nothing. Returns nullopt when it finds no complete opening tag followed by a
// closing one; insertTag then uses the selection instead. It must not be called for
// Placement::cursor, which would be treated like screenEnd.
std::optional<Insertion> inScreen(std::string_view text, const base::Utf16Index& index, const TagEntry& entry) {
    std::size_t open = std::string_view::npos;
    std::size_t openEnd = 0;
    for (std::size_t at = text.find("<screen"); at != std::string_view::npos; at = text.find("<screen", at + 1)) {
        // 7 is the length of `<screen`, so this is the offset of the byte that decides whether the
        // name ends here.
        const std::size_t after = at + 7;
        // Skips tags such as `<screens>` and goes on to the next match. At the end of the text
        // there is no byte to test; the search for `>` below then fails and ends the attempt.
        if (after < text.size() && isWordByte(text[after])) continue;
        const std::size_t close = text.find('>', after);
        // No `>` follows anywhere behind this tag, so the markup is still being typed. Later
        // matches would fail the same way, so the search stops here.
        if (close == std::string_view::npos) return std::nullopt;
        open = at;
        openEnd = close + 1;
        break;
    }
    if (open == std::string_view::npos) return std::nullopt;
    // The search starts behind the opening tag, so a stray closing tag earlier in the text is not
    // matched. The closing tag is required for screenStart too, although only screenEnd uses its
    // position.
    const std::size_t closing = text.find("</screen>", openEnd);
    if (closing == std::string_view::npos) return std::nullopt;
    // One level of four spaces deeper than the line that holds `<screen>`, matching the step used
    // inside the snippets. The copy into a string is needed because indentationAt returns a view
    // that cannot be extended.
    const std::string indent = std::string(indentationAt(text, lineStartOf(text, open))) + "    ";
    // Unlike in insertAt, the first line is indented as well, because in both cases below the
    // snippet starts on a line of its own.
    const Marked body = indented(unmarked(entry.snippet), indent, /*first=*/true);
    // The leading line feed ends the line of the opening tag, and the feed that normally follows
    // that tag then ends the snippet. In `<screen>`, a line feed and `</screen>`, the app-bar
    // snippet has its caret at 16, which becomes 20 with the indent and 21 with the feed; the tag
    // ends at 8, so the caret lands at 29.
    if (entry.placement == Placement::screenStart)
        return replaced(text, index, openEnd, openEnd, "\n" + body.text, 1 + body.caret);
    // Inserting at the start of the line, and not right before the closing tag, leaves that line's
    // own indentation with the tag. With `</screen>` on its own line, the snippet becomes the last
    // child and the trailing line feed pushes the tag down unchanged. Nothing precedes the body,
    // so its caret needs no correction.
    const std::size_t lineStart = lineStartOf(text, closing);
    return replaced(text, index, lineStart, lineStart, body.text + "\n", body.caret);
}

} // namespace

// Builds the list on the first call and returns the same object from then on, so references to its
// groups and entries stay valid while the program runs. Initialisation of a local static is
// guarded by the language, so simultaneous first calls build it once.
const std::vector<TagGroup>& kTagGroups() {
    static const std::vector<TagGroup> groups = [] {
        // A copy is needed because kSections is const and its groups carry an empty icon that is
        // filled in below.
        std::vector<TagGroup> built = kSections;
        for (TagGroup& group : built) {
            // The group title is the key, so it must match the icon table to the letter. A group
            // that is renamed or added without an entry there still appears, with the general
            // label icon.
            auto icon = kGroupIcons.find(group.title);
            group.icon = icon == kGroupIcons.end() ? "label_outline" : icon->second;
        }
        return built;
    }();
    return groups;
}

// Inserts a palette entry and returns the complete new text; `text` itself is not changed. The
// order matters: placement inside the screen is tried first and ignores the selection, and after
// that come wrapping and insertion at the selection.
Insertion insertTag(std::string_view text, toolkit::TextSelection selection, const TagEntry& entry) {
    // Built once for the unchanged text and shared by all the steps below. It serves both
    // directions: selection to bytes at the start and caret to UTF-16 at the end.
    const base::Utf16Index index(text);
    if (entry.placement != Placement::cursor) {
        // Without a usable screen the entry is not dropped: control falls through and it is
        // treated like any other tag at the selection.
        if (auto placed = inScreen(text, index, entry)) return std::move(*placed);
    }
    const ByteRange range = rangeOf(index, selection);
    const bool empty = range.start == range.end;
    Marked snippet = unmarked(entry.snippet);
    // Wrapping needs three things: a selection, an entry that allows it and a mark saying where
    // the content goes. If the entry does not wrap, the selected text is replaced by the snippet
    // and is gone from the result.
    if (!empty && entry.wraps && snippet.hadMark) {
        const std::string_view selected = text.substr(range.start, range.end - range.start);
        // The selected text takes the place of the mark: "Hi" in `<h1></h1>` at caret 4 gives
        // `<h1>Hi</h1>`. This happens before insertAt indents the snippet, so line feeds inside
        // the selection get the indent as well, on top of any spaces their lines already had.
        snippet.text.insert(snippet.caret, selected);
        // Moves the caret behind the wrapped text, here from 4 to 6, so typing continues after the
        // content and still inside the tag.
        snippet.caret += selected.size();
    }
    return insertAt(text, index, range, snippet, empty);
}

// Inserts ready-made markup by the same line and indentation rules as insertTag, but always at the
// selection and without wrapping: selected text is replaced.
Insertion insertRyx(std::string_view text, toolkit::TextSelection selection, std::string_view snippet) {
    const base::Utf16Index index(text);
    const ByteRange range = rangeOf(index, selection);
    // The snippet does not pass through unmarked, so a `|` in it is kept as ordinary text. The
    // caret is set to the snippet's length, which places it behind the last inserted character
    // once the indentation is in.
    return insertAt(text, index, range, Marked{std::string(snippet), snippet.size(), false}, range.start == range.end);
}

} // namespace corvane
