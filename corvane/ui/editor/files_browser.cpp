/*
 * Turns a flat list of paths into an indented tree of folders and files and draws it under a
 * header with a file count and a button for a new file. folderTreeRows() works out the rows
 * without any widgets, from the listing, the collapsed folders and the workspace's paths; build()
 * then draws each row by its kind. The widget changes nothing itself: taps leave through the
 * callbacks in its args, and the result shows when it is built with new args. takeFolderListing()
 * prepares the listing and the collapsed set that the caller keeps.
 */
#include "corvane/ui/editor/files_browser.h"

#include "corvane/ui/code/code_font.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <cstdio>
#include <filesystem>

namespace corvane {

namespace {

using toolkit::Color;
using toolkit::EdgeInsets;
using toolkit::WidgetPtr;

constexpr double kIndentStep = 12; // logical pixels per folder level
constexpr double kInset = 8;       // inside a row, before its first icon
constexpr double kIconSize = 14;

// Splits at each slash: "src/ui/a.ryx" gives "src", "ui" and "a.ryx". The parts are views into
// `path`, so its characters must outlive them. There is always at least one part, an empty one for
// an empty path, so callers can take the last without a test.
std::vector<std::string_view> partsOf(std::string_view path) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// The first `count` parts of `path`.
std::string_view folderOf(std::string_view path, const std::vector<std::string_view>& parts, std::size_t count) {
    // Measures from the start of `path` to the end of the last wanted part, which works only if
    // `parts` are views into the same characters and `count` is at least 1. For "src/ui/a.ryx" and
    // a count of 2, "ui" ends at offset 6, giving "src/ui".
    return path.substr(0, static_cast<std::size_t>(parts[count - 1].data() + parts[count - 1].size() - path.data()));
}

std::string countText(std::size_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

toolkit::TextStyle codeLabel(Color color, toolkit::FontWeight weight = toolkit::FontWeight::w500) {
    toolkit::TextStyle style;
    style.fontFamily = kCodeFontFamily;
    style.fontSize = Talvo::theme().data.textTheme.bodySmall.fontSize;
    style.fontWeight = weight;
    style.color = color;
    return style;
}

// One line that takes the width left in its row and ends in an ellipsis when that is too little.
// Being an Expanded, it has to be a direct child of a Row or Column.
WidgetPtr label(const std::string& text, const toolkit::TextStyle& style) {
    return toolkit::Expanded::make({.child = toolkit::Text::make({.text = text,
                                                                  .style = style,
                                                                  .softWrap = false,
                                                                  .overflow = toolkit::TextOverflow::ellipsis,
                                                                  .maxLines = 1})});
}

// What a greyed row is drawn in: the theme's disabled tone of its text.
Color disabledColor() { return Talvo::text().withOpacity(0.38); }

WidgetPtr changedDot() {
    const Color color = Talvo::accentSoft();
    return toolkit::Padding::make({
        .padding = EdgeInsets::only(6, 0, 0, 0),
        .child = toolkit::Container::make({
            .decoration = toolkit::BoxDecoration{.color = color,
                                                 .boxShadow = {toolkit::BoxShadow{.color = color.withOpacity(0.6),
                                                                                  .blurRadius = 6}},
                                                 .shape = toolkit::BoxShape::circle},
            .width = 6,
            .height = 6,
        }),
    });
}

// `text` is what is shown and `path` is what identifies the file: the tree passes only the last
// part as text, the flat list the whole path. The indent lies outside the tap area, so the
// highlight of the open file starts at its own level rather than at the pane's edge.
WidgetPtr fileRow(const FilesBrowserArgs& args, const std::string& path, const std::string& text, double indent) {
    const bool open = args.openFile && *args.openFile == path;
    const Color primary = Talvo::theme().data.colorScheme.primary;
    const Color color = open ? primary : Talvo::theme().hint;
    toolkit::WidgetList children{talvoIcon("description_outlined", kIconSize, color)};
    if (args.changedPaths.contains(path)) children.push_back(changedDot());
    children.push_back(toolkit::SizedBox::make({.width = 6}));
    children.push_back(label(text, codeLabel(color, open ? toolkit::FontWeight::w700 : toolkit::FontWeight::w500)));
    return toolkit::Padding::make({
        .padding = EdgeInsets::only(indent, 0, 0, 0),
        .child = toolkit::MouseRegion::make({
            .cursor = toolkit::MouseCursor::click,
            .child = toolkit::GestureDetector::make({
                .key = toolkit::makeKey("file-row-" + path),
                .onTap =
                    [onOpen = args.onOpen, path] {
                        // The callback and the path are copied into the closure, since the
                        // references this function was given need not last until a tap. An unset
                        // callback makes the tap do nothing.
                        if (onOpen) onOpen(path);
                    },
                .behavior = toolkit::HitTestBehavior::opaque,
                .child = toolkit::Container::make({
                    .padding = EdgeInsets::symmetric(5, kInset),
                    .color = open ? std::optional<Color>(primary.withOpacity(0.12)) : std::nullopt,
                    .child = toolkit::Row::make({.children = std::move(children)}),
                }),
            }),
        }),
    });
}

// Here the indent is inside the tap area, unlike in a file row, so a click to the left of a nested
// folder toggles it too. The tap only reports the path; the arrow follows `row.closed`, which
// comes from the collapsed set at the next build.
WidgetPtr folderRow(const FilesBrowserArgs& args, const FolderTreeRow& row) {
    const Color color = Talvo::theme().hint;
    return toolkit::MouseRegion::make(
        {
            .cursor = toolkit::MouseCursor::click,
            .child =
                toolkit::GestureDetector::make(
                    {
                        .key = toolkit::makeKey("folder-" + row.path),
                        .onTap =
                            [toggle = args.onToggleFolder, folder = row.path] {
                                if (toggle) toggle(folder);
                            },
                        .behavior = toolkit::HitTestBehavior::opaque,
                        .child =
                            toolkit::Padding::make(
                                {
                                    .padding = EdgeInsets::only(kIndentStep * row.depth + kInset, 5, kInset, 5),
                                    .child =
                                        toolkit::Row::make({.children =
                                                                {
                                                                    talvoIcon(row.closed ? "chevron_right"
                                                                                         : "expand_more",
                                                                              kIconSize, color),
                                                                    talvoIcon("folder_outlined", kIconSize, color),
                                                                    toolkit::SizedBox::make({.width = 6}),
                                                                    label(row.name, codeLabel(color)),
                                                                }}),
                                }),
                    }),
        });
}

// Has no gesture detector, so the row cannot be opened; the tooltip gives the reason instead.
WidgetPtr greyedRow(const FolderTreeRow& row) {
    const Color color = disabledColor();
    return toolkit::Padding::make(
        {
            .padding = EdgeInsets::only(kIndentStep * row.depth, 0, 0, 0),
            .child =
                toolkit::Tooltip::make(
                    {
                        .message = row.reason,
                        .child =
                            toolkit::Container::make(
                                {
                                    .key = toolkit::makeKey("file-greyed-" + row.path),
                                    .padding = EdgeInsets::symmetric(5, kInset),
                                    .child = toolkit::Row::make({.children =
                                                                     {
                                                                         talvoIcon("unknown_document_outlined",
                                                                                   kIconSize, color),
                                                                         toolkit::SizedBox::make({.width = 6}),
                                                                         label(row.name, codeLabel(color)),
                                                                     }}),
                                }),
                    }),
        });
}

// The label takes the free width, which pushes the "New file" button to the right edge. The 24
// pixel box makes its tap area larger than the 16 pixel icon.
WidgetPtr header(const FilesBrowserArgs& args) {
    toolkit::TextStyle style = Talvo::theme().data.textTheme.labelSmall;
    style.color = Talvo::theme().hint;
    return toolkit::Padding::make({
        .padding = EdgeInsets::symmetric(0, kInset),
        .child = toolkit::Row::make({.children =
                                         {
                                             label(filesHeaderText(args.workspacePaths.size(), args.listing,
                                                                   args.onlyFile, args.appFolder),
                                                   style),
                                             toolkit::Tooltip::make({
                                                 .message = "New file",
                                                 .child = toolkit::GestureDetector::make({
                                                     .key = toolkit::makeKey("file-add"),
                                                     .onTap =
                                                         [onNewFile = args.onNewFile] {
                                                             if (onNewFile) onNewFile();
                                                         },
                                                     .behavior = toolkit::HitTestBehavior::opaque,
                                                     .child = toolkit::SizedBox::make({
                                                         .width = 24,
                                                         .height = 24,
                                                         .child = toolkit::Center::make(
                                                             {.child = talvoIcon("add", 16, Talvo::theme().hint)}),
                                                     }),
                                                 }),
                                             }),
                                         }}),
    });
}

} // namespace

// Without a listing the text is the workspace's count alone, such as "1 file". With one, a name
// goes in front: the single file's if `onlyFile` is given and not empty, otherwise the last part
// of the folder's path. A folder "/work/app/" with three entries reads "app · 3 files".
std::string filesHeaderText(std::size_t workspaceFiles, const std::optional<std::vector<FolderEntry>>& listing,
                            const std::optional<std::string>& onlyFile, std::string_view appFolder) {
    if (!listing) return countText(workspaceFiles);
    std::string name;
    if (onlyFile && !onlyFile->empty()) {
        name = *onlyFile;
    } else {
        // Trailing slashes are dropped first, as the part after the last slash would otherwise be
        // empty. The loop leaves at least one character.
        std::string_view folder = appFolder;
        while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
        const std::size_t slash = folder.rfind('/');
        name = std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
    }
    // A linked folder that has gone since it was opened is missing, not an app without files.
    std::error_code error;
    // The disk is asked only when the listing is empty. With the error code, a failing check does
    // not throw but answers false, so the folder then counts as missing.
    if (listing->empty() && !std::filesystem::exists(appFolder, error)) return name + " · missing";
    return name + " · " + countText(listing->size());
}

// Decides by size alone: a file within the limit is called not text, whatever the caller greyed it
// for. Above the limit the size is given in decimal megabytes, so 12,340,000 bytes reads "12.3 MB"
// if that is over the limit.
std::string greyedReason(std::uint64_t size) {
    if (size <= FolderFiles::kMaxTextBytes) return "Not a text file";
    char megabytes[32];
    // The largest 64-bit size prints as 18446744073709.6, which is 16 characters, so the buffer
    // holds every value.
    std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(size) / 1'000'000.0);
    return std::string("Too big to edit here (") + megabytes + " MB)";
}

// Chooses the folders a long listing starts with collapsed: all but those leading to the open
// file. With "src/ui/a.ryx" open, "src" and "src/ui" stay open while "src/util" is closed.
std::set<std::string> foldersClosedAtFirst(const std::vector<FolderEntry>& listing,
                                           const std::optional<std::string>& openFile) {
    std::set<std::string> closed;
    // A listing of exactly the limit still starts with everything open.
    if (listing.size() <= kOpenListingLimit) return closed;
    for (const FolderEntry& entry : listing) {
        const std::vector<std::string_view> parts = partsOf(entry.path);
        // Starts at 1 and stops before the number of parts, so it visits each folder above the
        // entry but not the entry itself. A file at the top level adds nothing.
        for (std::size_t i = 1; i < parts.size(); ++i) {
            // The slash added for the comparison keeps whole names apart; without it "src" would
            // count as leading to "src2/a.ryx".
            const std::string folder(folderOf(entry.path, parts, i));
            // Keep the folders on the way to the open file.
            if (openFile && openFile->starts_with(folder + "/")) continue;
            closed.insert(folder);
        }
    }
    return closed;
}

// Only the first listing chooses collapsed folders. Later ones replace the entries and leave
// `closed` alone, so a refresh does not undo what the user has folded or opened. The test must
// come before the assignment, which ends the "no listing yet" state.
void takeFolderListing(std::optional<std::vector<FolderEntry>>& folder, std::set<std::string>& closed,
                       std::vector<FolderEntry> listing, const std::optional<std::string>& openFile) {
    if (!folder) closed.merge(foldersClosedAtFirst(listing, openFile));
    folder = std::move(listing);
}

// Makes the visible rows in one pass, placing each folder just before the first entry below it.
// Take "a/b.ryx" and "a/c/d.ryx" with "a/c" collapsed: the rows are folder "a" at depth 0, "b.ryx"
// at depth 1 and the closed folder "a/c" at depth 1, while "d.ryx" is left out. Nothing is sorted
// here, so the listing has to keep the entries of one folder together.
std::vector<FolderTreeRow> folderTreeRows(const std::vector<FolderEntry>& listing, const std::set<std::string>& closed,
                                          const std::set<std::string>& workspacePaths) {
    std::vector<FolderTreeRow> rows;
    // Folders already dealt with, so that one with many entries gets a single row.
    std::set<std::string, std::less<>> shown;
    for (const FolderEntry& entry : listing) {
        const std::vector<std::string_view> parts = partsOf(entry.path);
        const std::size_t n = parts.size();
        // The first collapsed folder of the entry: the folders below it and the entry are hidden.
        std::optional<std::size_t> firstClosed;
        // Goes from the outermost folder inwards and stops at the first collapsed one, because
        // that one decides what is hidden.
        for (std::size_t i = 1; i < n && !firstClosed; ++i)
            if (closed.contains(std::string(folderOf(entry.path, parts, i)))) firstClosed = i;
        // The collapsed folder itself still gets its row, or there would be nothing to click to
        // open it again; only the levels below it are skipped.
        for (std::size_t i = 1; i < n; ++i) {
            const std::string folder(folderOf(entry.path, parts, i));
            // A folder counts as shown in this pass even where a collapsed one above hides it.
            if (!shown.insert(folder).second || (firstClosed && i > *firstClosed)) continue;
            rows.push_back({FolderTreeRow::Kind::folder,
                            folder,
                            std::string(parts[i - 1]),
                            static_cast<int>(i - 1),
                            closed.contains(folder),
                            {}});
        }
        if (firstClosed) continue;
        FolderTreeRow file{FolderTreeRow::Kind::file, entry.path, std::string(parts[n - 1]),
                           static_cast<int>(n - 1),   false,      {}};
        // Text alone is not enough: a file that the workspace does not hold is greyed as well, so
        // only files in the workspace get a row that can be tapped.
        if (!entry.isText || !workspacePaths.contains(entry.path)) {
            file.kind = FolderTreeRow::Kind::greyed;
            file.reason = greyedReason(entry.size);
        }
        rows.push_back(std::move(file));
    }
    return rows;
}

FilesBrowser::~FilesBrowser() = default;

// Chooses between three contents. A listing gives the tree; without one, an app that is not a
// linked folder shows its workspace paths flat and unindented; a linked folder still without a
// listing shows an empty list under the header.
WidgetPtr FilesBrowser::build(toolkit::BuildContext&) const {
    toolkit::WidgetList rows;
    if (args.listing) {
        // folderTreeRows() looks up each text file here, so the paths go into a set once instead
        // of being searched from the start for every entry.
        const std::set<std::string> workspace(args.workspacePaths.begin(), args.workspacePaths.end());
        for (const FolderTreeRow& row : folderTreeRows(*args.listing, args.closedFolders, workspace)) {
            switch (row.kind) {
            case FolderTreeRow::Kind::folder: rows.push_back(folderRow(args, row)); break;
            case FolderTreeRow::Kind::file:
                rows.push_back(fileRow(args, row.path, row.name, kIndentStep * row.depth));
                break;
            case FolderTreeRow::Kind::greyed: rows.push_back(greyedRow(row)); break;
            }
        }
    } else if (!args.linkedFolder) {
        for (const std::string& path : args.workspacePaths) rows.push_back(fileRow(args, path, path, 0));
    }
    // The header stays in place while the list scrolls in the height left below it, so the column
    // needs a bounded height from its parent.
    return toolkit::Column::make({
        .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
        .children =
            {
                header(args),
                toolkit::SizedBox::make({.height = 4}),
                toolkit::Expanded::make({.child = toolkit::ListView::make(
                                             {.key = toolkit::makeKey("file-list"), .children = std::move(rows)})}),
            },
    });
}

} // namespace corvane
