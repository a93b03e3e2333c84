#pragma once

// AppMenuBar: the menu bar the program draws at the top of its window, with the update bar
// under it and the rest of the program below. The menu model (`menusFor`) is built from the five
// hubs the menus talk through (code actions, file actions, appearance, edit sparks, updates);
// the drawn bar (`LinuxMenuBar`) rebuilds whenever any of them notifies. Labels carry their
// shortcut in symbol form after four spaces ("Undo    ⌘Z"); the drawn entries show it in this
// system's words at their trailing end. The keys themselves are bound elsewhere.

#include "toolkit/overlay/menus.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <string>
#include <vector>

namespace corvane {

class Appearance;
class CodeActions;
class EditSparkSettings;
class FileActions;
class Updates;

/// Entries that only a native menu bar shows.
enum class SystemEntry { about, hide, hideOthers, showAll, quit, minimise, zoom, toggleFullScreen };

struct MenuChild {
    enum class Kind { item, group, submenu, system };
    Kind kind = Kind::item;
    std::string label;
    std::function<void()> action; ///< items only; none: disabled
    std::vector<MenuChild> children;
    SystemEntry system = SystemEntry::about;

    static MenuChild item(std::string label, std::function<void()> action);
    static MenuChild group(std::vector<MenuChild> children);
    static MenuChild submenu(std::string label, std::vector<MenuChild> children);
    static MenuChild systemEntry(SystemEntry entry);
};

struct AppMenu {
    std::string label;
    std::vector<MenuChild> children;
};

/// The hubs the menus follow; the process-wide ones by default.
struct MenuHubs {
    CodeActions* code = nullptr;
    Appearance* appearance = nullptr;
    FileActions* files = nullptr;
    EditSparkSettings* sparks = nullptr;
    Updates* updates = nullptr;

    static MenuHubs processWide();
};

struct AppMenuBarArgs {
    toolkit::KeyPtr key;
    toolkit::WidgetPtr child;
    /// Empty fields take the process-wide hubs.
    MenuHubs hubs;
};

class AppMenuBar final : public toolkit::StatelessWidgetOf<AppMenuBar, AppMenuBarArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~AppMenuBar() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;

    /// The menu model, in order: Corvane, File, Edit, Code, View, Window, Help.
    static std::vector<AppMenu> menusFor(const MenuHubs& hubs);
    /// Opens the licence page on the root navigator; nothing when it is not mounted.
    static void showLicenses();

    /// The text commands the Edit menu hands to the focused control.
    enum class TextCommand { undo, redo, cut, copy, paste, selectAll };
    /// Delivers `command` to the focused control's actions; whether one took it.
    static bool toFocus(TextCommand command);
};

/// The drawing steps of the bar.
class LinuxMenuBar {
public:
    /// The drawn File menu.
    static std::vector<toolkit::MenuItem> fileMenu(const FileActions& files);
    /// The entries of a list of children: system entries skipped, a separator before a group
    /// that follows other entries, submenus nested.
    static std::vector<toolkit::MenuItem> items(const std::vector<MenuChild>& children);
    /// One entry: the label before its four spaces and the shortcut in this system's words, or
    /// the whole label trimmed when the shortcut converts to nothing; enabled with an action.
    static toolkit::MenuItem item(const std::string& label, std::function<void()> action);
    /// Every drawn menu, File first.
    static std::vector<toolkit::MenuBarMenu> menus(const MenuHubs& hubs);
};

} // namespace corvane
