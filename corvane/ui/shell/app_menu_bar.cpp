/*
 * Builds the program's menus as a model and draws them as a bar at the top of the window.
 * AppMenuBar::build returns a private stateful view, whose state listens to the five hubs and
 * makes the bar anew when one notifies. For each build LinuxMenuBar::menus asks
 * AppMenuBar::menusFor for the model, drops the menus it does not draw and turns the others into
 * toolkit entries. Actions travel inside the model, and an entry without one comes out disabled.
 * Cut, copy, paste and select all go through toFocus to whichever control holds the focus when the
 * entry is chosen.
 */
#include "corvane/ui/shell/app_menu_bar.h"

#include "base/ascii.h"
#include "corvane/platform/desktop.h"
#include "corvane/services/editor/code_actions.h"
#include "corvane/services/editor/edit_spark_settings.h"
#include "corvane/services/program/updates.h"
#include "corvane/ui/kit/appearance.h"
#include "corvane/ui/kit/chrome_services.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/shell/update_bar.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/focus/shortcuts.h"
#include "toolkit/widgets/flex.h"

namespace corvane {

// ---- the model -----------------------------------------------------------------------------

MenuChild MenuChild::item(std::string label, std::function<void()> action) {
    return {.kind = Kind::item, .label = std::move(label), .action = std::move(action)};
}

MenuChild MenuChild::group(std::vector<MenuChild> children) {
    return {.kind = Kind::group, .children = std::move(children)};
}

MenuChild MenuChild::submenu(std::string label, std::vector<MenuChild> children) {
    return {.kind = Kind::submenu, .label = std::move(label), .children = std::move(children)};
}

MenuChild MenuChild::systemEntry(SystemEntry entry) { return {.kind = Kind::system, .system = entry}; }

MenuHubs MenuHubs::processWide() {
    return {.code = &CodeActions::instance(),
            .appearance = Appearance::instance().get(),
            .files = &FileActions::instance(),
            .sparks = &EditSparkSettings::instance(),
            .updates = &Updates::instance()};
}

namespace {

// Fills only the empty fields, so a caller can replace one hub and keep the process-wide others.
// With just `files` set, the result holds that pointer and four process-wide ones. The menu
// builders below dereference their hubs without a check and rely on this step; filling twice, as
// menus and menusFor do in turn, changes nothing.
MenuHubs filled(MenuHubs hubs) {
    const MenuHubs all = MenuHubs::processWide();
    if (!hubs.code) hubs.code = all.code;
    if (!hubs.appearance) hubs.appearance = all.appearance;
    if (!hubs.files) hubs.files = all.files;
    if (!hubs.sparks) hubs.sparks = all.sparks;
    if (!hubs.updates) hubs.updates = all.updates;
    return hubs;
}

/// "✓ " before the chosen entry of a list, four spaces and a blank before the others.
std::string checked(bool chosen, std::string_view label) { return (chosen ? "✓ " : "     ") + std::string(label); }

/// Runs a code action when the editor has bound it; none keeps the entry disabled.
std::function<void()> codeAction(const std::function<void()>& action) {
    // An empty function must stay empty on its way into the entry, because LinuxMenuBar::item
    // reads emptiness as disabled. Wrapping the action in a lambda here would enable the entry
    // whether or not the editor had bound it.
    if (!action) return nullptr;
    return action;
}

/// Undo and redo try the editor first; a step it does not take goes to the focused control.
std::function<void()> editStep(std::function<bool()> hook, AppMenuBar::TextCommand command) {
    // The returned lambda is never empty, so Undo and Redo stay enabled even with no editor bound.
    // The hook is held by value, as it was bound when the menu was built. A hook that returns true
    // ends the step, so that it is not taken twice.
    return [hook = std::move(hook), command] {
        if (hook && hook()) return;
        AppMenuBar::toFocus(command);
    };
}

// These entries go into both the Corvane and the Help menu, in each case only when there is a
// self-updater. The lambdas keep a plain pointer to the hub, which therefore has to outlive the
// menus built from it.
std::vector<MenuChild> updateItems(Updates& updates) {
    std::vector<MenuChild> group;
    Updates* state = &updates;
    group.push_back(MenuChild::item("Check for Updates…", [state] { state->check(); }));
    const SelfUpdater* updater = updates.selfUpdater();
    if (updater && updater->phase() == UpdatePhase::staged)
        group.push_back(
            MenuChild::item("Restart to Update to " + updater->version(), [state] { state->restartNow(); }));
    // Read once, for the mark as well as for the action, so choosing the entry sets the opposite
    // of what the user saw. Drawn with a check mark, it calls setAutomatic(false), even if the
    // setting changed while the menu was open.
    const bool automatic = updates.automatic();
    group.push_back(MenuChild::item(std::string(automatic ? "✓" : "    ") + " Download Updates in the Background",
                                    [state, automatic] { state->setAutomatic(!automatic); }));
    return group;
}

} // namespace

std::vector<AppMenu> AppMenuBar::menusFor(const MenuHubs& given) {
    const MenuHubs hubs = filled(given);
    // A reference into the hub, read while the menus are built; the entries copy the functions out
    // of it. An action bound later therefore reaches a menu only with the next build.
    const CodeActionSet& code = hubs.code->actions();
    std::vector<AppMenu> menus;

    std::vector<MenuChild> app = {MenuChild::systemEntry(SystemEntry::about),
                                  MenuChild::item("Licenses…", [] { AppMenuBar::showLicenses(); })};
    if (hubs.updates->hasSelfUpdater()) app.push_back(MenuChild::group(updateItems(*hubs.updates)));
    app.push_back(
        MenuChild::group({MenuChild::systemEntry(SystemEntry::hide), MenuChild::systemEntry(SystemEntry::hideOthers),
                          MenuChild::systemEntry(SystemEntry::showAll)}));
    app.push_back(MenuChild::systemEntry(SystemEntry::quit));
    menus.push_back({"Corvane", std::move(app)});

    std::vector<MenuChild> recent;
    for (const RecentEntry& entry : hubs.files->recent()) recent.push_back(MenuChild::item(entry.label, entry.open));
    menus.push_back({"File",
                     {MenuChild::item("All Apps    ⇧⌘A", hubs.files->allApps()),
                      MenuChild::group({MenuChild::item("Open…    ⌘O", hubs.files->open()),
                                        MenuChild::submenu("Open Recent", std::move(recent))})}});

    menus.push_back(
        {"Edit",
         {MenuChild::group({MenuChild::item("Undo    ⌘Z", editStep(code.undo, TextCommand::undo)),
                            MenuChild::item("Redo    ⇧⌘Z", editStep(code.redo, TextCommand::redo))}),
          MenuChild::group({MenuChild::item("Cut    ⌘X", [] { toFocus(TextCommand::cut); }),
                            MenuChild::item("Copy    ⌘C", [] { toFocus(TextCommand::copy); }),
                            MenuChild::item("Paste    ⌘V", [] { toFocus(TextCommand::paste); }),
                            MenuChild::item("Select All    ⌘A", [] { toFocus(TextCommand::selectAll); })})}});

    menus.push_back(
        {"Code",
         {MenuChild::group({MenuChild::item("Tidy    ⌘⇧F", codeAction(code.tidy)),
                            MenuChild::item("Comment / Uncomment    ⌘/", codeAction(code.comment)),
                            MenuChild::item("Indent    ⌘]", codeAction(code.indent)),
                            MenuChild::item("Outdent    ⌘[", codeAction(code.outdent))}),
          MenuChild::group({MenuChild::item("Select Next Occurrence    ⌘D", codeAction(code.selectNext))}),
          MenuChild::group({MenuChild::item("Full-Screen Preview    ⌘⇧P", codeAction(code.fullScreenPreview)),
                            MenuChild::item("Run    ⌘R", codeAction(code.run))})}});

    std::vector<MenuChild> modes;
    Appearance* appearance = hubs.appearance;
    for (AppearanceMode mode : kAppearanceModes)
        modes.push_back(MenuChild::item(checked(mode == appearance->mode(), appearanceModeLabel(mode)),
                                        [appearance, mode] { appearance->set(mode); }));
    std::vector<MenuChild> levels;
    EditSparkSettings* sparks = hubs.sparks;
    for (SparkLevel level : kSparkLevels)
        levels.push_back(MenuChild::item(checked(level == sparks->level(), sparkLevelLabel(level)),
                                         [sparks, level] { sparks->set(level); }));
    // The wording follows the preview's state: collapsed gives "Show Preview", otherwise "Hide
    // Preview". Both forms keep the four spaces before the shortcut, since that is where
    // LinuxMenuBar::item cuts the label.
    const std::string preview = std::string(hubs.code->previewCollapsed() ? "Show" : "Hide") + " Preview    ⌥⌘P";
    menus.push_back(
        {"View",
         {MenuChild::group({MenuChild::item("Bigger Code    ⌘+", codeAction(code.biggerCode)),
                            MenuChild::item("Smaller Code    ⌘−", codeAction(code.smallerCode)),
                            MenuChild::item("Actual Size    ⌘0", codeAction(code.actualSize))}),
          MenuChild::group({MenuChild::item(preview, codeAction(code.togglePreview))}),
          MenuChild::submenu("Appearance", std::move(modes)), MenuChild::submenu("Animations", std::move(levels))}});

    menus.push_back({"Window",
                     {MenuChild::systemEntry(SystemEntry::minimise), MenuChild::systemEntry(SystemEntry::zoom),
                      MenuChild::systemEntry(SystemEntry::toggleFullScreen)}});

    // The licences and the update entries stand here as well as in the Corvane menu, because the
    // drawn bar leaves that menu out and Help is then their only place in it.
    std::vector<MenuChild> help = {
        MenuChild::item(
            "Community (Discord)",
            [] { ChromeServices::openUrl()(std::string(ServiceLinks::communityInvite), UrlSource::program); }),
        MenuChild::item("Licenses…", [] { AppMenuBar::showLicenses(); })};
    if (hubs.updates->hasSelfUpdater()) help.push_back(MenuChild::group(updateItems(*hubs.updates)));
    menus.push_back({"Help", std::move(help)});
    return menus;
}

void AppMenuBar::showLicenses() {
    toolkit::NavigatorState* navigator = appNavigator()->currentState();
    if (!navigator || !navigator->mounted()) return;
    navigator->push(toolkit::PageRoute::make(
        {.settings = {.name = "licenses"}, .builder = [](toolkit::BuildContext&) { return licensePage(); }}));
}

bool AppMenuBar::toFocus(TextCommand command) {
    toolkit::FocusNode* focused = toolkit::FocusManager::instance().primaryFocus();
    // Without a focused node that has a context there is nowhere to start looking for an action,
    // so the command is dropped and the caller learns that nothing took it.
    if (!focused || !focused->context()) return false;
    const toolkit::BuildContext& context = *focused->context();
    switch (command) {
    case TextCommand::undo: return toolkit::Actions::invoke(context, toolkit::UndoTextIntent{});
    case TextCommand::redo: return toolkit::Actions::invoke(context, toolkit::RedoTextIntent{});
    case TextCommand::cut: return toolkit::Actions::invoke(context, toolkit::CutSelectionTextIntent{});
    case TextCommand::copy: return toolkit::Actions::invoke(context, toolkit::CopySelectionTextIntent{});
    case TextCommand::paste: return toolkit::Actions::invoke(context, toolkit::PasteTextIntent{});
    case TextCommand::selectAll: return toolkit::Actions::invoke(context, toolkit::SelectAllTextIntent{});
    }
    return false;
}

// ---- the drawn bar -------------------------------------------------------------------------

namespace {

/// The stable key of a drawn entry: "menu-" and its text, with "-disabled" while it is disabled.
toolkit::KeyPtr entryKey(const std::string& label, bool enabled) {
    return toolkit::makeKey("menu-" + label + (enabled ? "" : "-disabled"));
}

} // namespace

toolkit::MenuItem LinuxMenuBar::item(const std::string& label, std::function<void()> action) {
    toolkit::MenuItem entry;
    // The whole label, trimmed, is the answer unless a shortcut is found. That also serves the
    // unchosen entries of a list, whose label opens with blanks: for "     Dark" the search stops
    // at 0, and once ctrlKeys returns nothing for the text, "Dark" remains.
    entry.label = std::string(base::trimAscii(label));
    const std::size_t spaces = label.find("    ");
    if (spaces != std::string::npos) {
        // "Undo    ⌘Z" is cut at byte 4: ctrlKeys gets the trimmed "⌘Z", and "Undo" becomes the
        // label. The cut waits for a non-empty answer, so text that merely contains four spaces in
        // a row keeps its whole label.
        std::string shortcut = ctrlKeys(base::trimAscii(std::string_view(label).substr(spaces)));
        if (!shortcut.empty()) {
            entry.label = label.substr(0, spaces);
            entry.shortcut = std::move(shortcut);
        }
    }
    entry.value = entry.label;
    // Read before the move on the next line, since a moved-from std::function has no specified
    // state. The key comes last because it is made of the final label and this flag, as in
    // "menu-Run-disabled".
    entry.enabled = static_cast<bool>(action);
    entry.onSelected = std::move(action);
    entry.key = entryKey(entry.label, entry.enabled);
    return entry;
}

std::vector<toolkit::MenuItem> LinuxMenuBar::items(const std::vector<MenuChild>& children) {
    std::vector<toolkit::MenuItem> out;
    for (const MenuChild& child : children) {
        switch (child.kind) {
        case MenuChild::Kind::system: break;
        case MenuChild::Kind::group: {
            // A group is flattened into the list of its parent. The divider goes in only when
            // something is already there, so the first group of a menu starts without one: Edit
            // gives Undo, Redo, a divider, then the other four entries.
            if (!out.empty()) out.push_back(toolkit::MenuItem::divider());
            std::vector<toolkit::MenuItem> group = items(child.children);
            out.insert(out.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
            break;
        }
        case MenuChild::Kind::submenu: {
            toolkit::MenuItem sub{.label = child.label, .value = child.label};
            sub.submenu = items(child.children);
            sub.enabled = !sub.submenu.empty();
            sub.key = entryKey(sub.label, sub.enabled);
            out.push_back(std::move(sub));
            break;
        }
        case MenuChild::Kind::item: out.push_back(item(child.label, child.action)); break;
        }
    }
    return out;
}

// Stands in for the File menu of the model, which has no entry for opening a single file or for
// quitting. Quit is needed here because the model has it only as a system entry of the Corvane
// menu, and system entries are not drawn.
std::vector<toolkit::MenuItem> LinuxMenuBar::fileMenu(const FileActions& files) {
    std::vector<toolkit::MenuItem> out;
    out.push_back(item("All Apps    ⇧⌘A", files.allApps()));
    out.push_back(toolkit::MenuItem::divider());
    out.push_back(item("Open Folder…    ⌘O", files.open()));
    out.push_back(item("Open File…", files.openFile()));
    toolkit::MenuItem recent{.label = "Open Recent", .value = "Open Recent", .key = entryKey("Open Recent", true)};
    for (const RecentEntry& entry : files.recent()) recent.submenu.push_back(item(entry.label, entry.open));
    // The disabled placeholder keeps the submenu from being empty, which suits the key above: that
    // one is made for an enabled entry whether or not anything was opened.
    if (recent.submenu.empty()) recent.submenu.push_back(item("Nothing opened yet", nullptr));
    out.push_back(std::move(recent));
    out.push_back(toolkit::MenuItem::divider());
    out.push_back(item("Quit    ⌘Q", [] { ChromeServices::quit()(); }));
    return out;
}

std::vector<toolkit::MenuBarMenu> LinuxMenuBar::menus(const MenuHubs& given) {
    const MenuHubs hubs = filled(given);
    std::vector<toolkit::MenuBarMenu> out;
    for (const AppMenu& menu : AppMenuBar::menusFor(hubs)) {
        // Window holds system entries only and would come out empty; what Corvane offers beyond
        // them is also in Help. The comparison is by title, so renaming one of these menus in
        // menusFor has to be repeated here, and the same goes for File below.
        if (menu.label == "Corvane" || menu.label == "Window") continue;
        const toolkit::KeyPtr title = toolkit::makeKey("menubar-" + menu.label);
        if (menu.label == "File") out.push_back({menu.label, fileMenu(*hubs.files), title});
        else out.push_back({menu.label, items(menu.children), title});
    }
    return out;
}

namespace {

class LinuxMenuBarView;

class LinuxMenuBarState final : public toolkit::State<LinuxMenuBarView> {
public:
    void initState() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) override;

private:
    std::vector<base::ListenerHandle> listeners_;
};

class LinuxMenuBarView final : public toolkit::StatefulWidget {
public:
    LinuxMenuBarView(MenuHubs hubs, toolkit::WidgetPtr child)
        : StatefulWidget(nullptr), hubs(filled(hubs)), child(std::move(child)) {}
    std::unique_ptr<toolkit::State<>> createState() const override { return std::make_unique<LinuxMenuBarState>(); }
    const MenuHubs hubs;
    const toolkit::WidgetPtr child;
};

// Ties each hub to the same rebuild, which leads to a new set of menus. The hubs were completed in
// the view's constructor, so the pointers can be dereferenced here. The handles are members of the
// state and go when it goes, which matters because `rebuild` captures `this`.
void LinuxMenuBarState::initState() {
    const MenuHubs& hubs = widget().hubs;
    const auto rebuild = [this] { setState(); };
    listeners_.emplace_back(*hubs.code, rebuild);
    listeners_.emplace_back(*hubs.appearance, rebuild);
    listeners_.emplace_back(*hubs.files, rebuild);
    listeners_.emplace_back(*hubs.sparks, rebuild);
    listeners_.emplace_back(*hubs.updates, rebuild);
}

// Nothing of the menus is kept between builds: marks, enabled flags and recent entries are read
// from the hubs again. Expanded gives the child whatever height the two bars leave.
toolkit::WidgetPtr LinuxMenuBarState::build(toolkit::BuildContext&) {
    toolkit::WidgetList column;
    column.push_back(toolkit::MenuBar::make({
        .menus = LinuxMenuBar::menus(widget().hubs),
        .height = 28,
        .background = Talvo::surface(),
        .border = Talvo::border(),
    }));
    column.push_back(UpdateBar::make({}));
    column.push_back(toolkit::Expanded::make({.child = widget().child}));
    return toolkit::Column::make(
        {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = std::move(column)});
}

} // namespace

AppMenuBar::~AppMenuBar() = default;

toolkit::WidgetPtr AppMenuBar::build(toolkit::BuildContext&) const {
    return std::make_shared<const LinuxMenuBarView>(args.hubs, args.child);
}

} // namespace corvane
