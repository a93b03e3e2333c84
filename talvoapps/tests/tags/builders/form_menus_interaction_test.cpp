// The menu and segment tags in use: markup shown by the engine in a headless host, driven by
// synthetic taps and keys.

#include "talvoapps/tests/assembly/markup_screen_test_support.h"

#include "toolkit/controls/dropdown_menu.h"
#include "toolkit/controls/popup_menu_button.h"
#include "toolkit/widgets/visibility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace talvoapps {
namespace {

using namespace toolkit;
using K = LogicalKeyboardKey;

class MenuInteractionTest : public MarkupScreenTest {
protected:
    /// Whether the dropdown field shows the entry (its unseen sizing labels aside).
    bool dropdownShows(const std::string& text) {
        auto found = find::text(host_, text);
        return std::any_of(found.begin(), found.end(), [](const FoundWidget& f) {
            return !f.element->findAncestorWidgetOfExactType<Visibility>();
        });
    }
    /// Taps an entry of the open menu (the field's unseen sizing labels come first in the tree).
    void tapEntry(const std::string& text) {
        auto found = find::text(host_, text);
        ASSERT_FALSE(found.empty()) << "no text " << text << "\n" << host_.dumpRenderTree();
        host_.tapAt(found.back().rect.center());
        settleRyxScreen(host_);
    }
    template <typename T>
    void tapFirst() {
        auto found = find::byType<T>(host_);
        ASSERT_FALSE(found.empty()) << host_.dumpRenderTree();
        host_.tapAt(found.front().rect.center());
        settleRyxScreen(host_);
    }
};

TEST_F(MenuInteractionTest, ChoosingAPopupItemFiresSelectBeforeTheItemsAction) {
    show(R"(<column var-log="">
      <popup-menu id="m" @on.select="$log = $log + 'select ' + $event.value">
        <menu-item action="$log = $log + ', action'">  Delete  </menu-item>
        <menu-item value="ren" @click="$log = $log + ', click'" action="">Rename</menu-item>
        <menu-item label="Share"></menu-item>
      </popup-menu>
      <text @text="log=$log">-</text>
      <text @text="event=$m.event">-</text>
    </column>)");
    EXPECT_TRUE(shows("event=")) << host_.dumpRenderTree();
    tapFirst<PopupMenuButton>();
    tap("Delete");
    EXPECT_TRUE(shows("log=select Delete, action")) << host_.dumpRenderTree();
    EXPECT_TRUE(shows("event=select"));
    EXPECT_FALSE(shows("Rename")); // the menu closed

    // By keys: Down to the second entry and Enter; its empty action runs nothing (not @click).
    show(R"(<column var-log="">
      <popup-menu @on.select="$log = $log + 'select ' + $event.value">
        <menu-item>Delete</menu-item>
        <menu-item value="ren" @click="$log = $log + ', click'" action="">Rename</menu-item>
      </popup-menu>
      <text @text="log=$log">-</text>
    </column>)");
    tapFirst<PopupMenuButton>();
    press(K::arrowDown);
    press(K::arrowDown);
    press(K::enter);
    EXPECT_TRUE(shows("log=select ren")) << host_.dumpRenderTree();
}

TEST_F(MenuInteractionTest, APopupMenuWithoutHandlersOnlySetsItsEventReading) {
    show(R"(<column>
      <popup-menu id="m" icon="settings"><menu-item>Only</menu-item></popup-menu>
      <text @text="event=$m.event">-</text>
    </column>)");
    tapFirst<PopupMenuButton>();
    tap("Only");
    EXPECT_TRUE(shows("event=select"));
    show(R"(<column><popup-menu><option>No items</option></popup-menu><text>after</text></column>)");
    EXPECT_TRUE(find::byType<PopupMenuButton>(host_).empty());
    EXPECT_FALSE(shows("No items"));
}

TEST_F(MenuInteractionTest, ASelectReportsItsFirstPickAndFollowsItsVariable) {
    show(R"(<column var-size="" var-log="">
      <select name="size" label="Size" @on.change="$log = $event.value + '|' + $event.previous">
        <option> Small </option>
        <option value="2">Medium</option>
        <option value="l">Large</option>
        <text>Not shown</text>
      </select>
      <text @text="size=$size log=$log">-</text>
      <box @click="$size = 2"><text>two</text></box>
      <box @click="$size = 'nope'"><text>nope</text></box>
      <box @click="$size = 'l'"><text>large</text></box>
    </column>)");
    EXPECT_TRUE(shows("Size"));
    EXPECT_FALSE(shows("Not shown"));
    EXPECT_FALSE(shows("Medium"));
    tapFirst<DropdownMenu>();
    tap(" Small "); // shown as written, chosen by its trimmed value
    EXPECT_TRUE(shows("size=Small log=Small|")) << host_.dumpRenderTree();

    tap("two"); // the number 2 chooses the option whose value is "2", unreported
    EXPECT_TRUE(shows("Medium"));
    EXPECT_TRUE(shows("size=2 log=Small|"));
    tap("nope"); // no option has it: the choice stays
    EXPECT_TRUE(shows("Medium"));
    tap("large");
    EXPECT_TRUE(shows("Large"));
    EXPECT_FALSE(shows("Medium"));

    // Keys in the open list pick; the report carries the previous choice.
    tapFirst<DropdownMenu>();
    press(K::arrowDown);
    press(K::enter);
    EXPECT_TRUE(shows("size=Small log=Small|l")) << host_.dumpRenderTree();
}

TEST_F(MenuInteractionTest, ASelectStartsAtItsLastSelectedOption) {
    show(R"(<column>
      <select placeholder="Pick one"><option value="a" selected="true">First</option>
        <option value="b" selected="true">Second</option></select>
      <select><option value="c" selected="yes">Third</option></select>
    </column>)");
    EXPECT_TRUE(shows("Second"));
    EXPECT_FALSE(shows("First"));
    EXPECT_FALSE(shows("Third"));
    EXPECT_TRUE(shows("Select an option")); // the second select's label, with nothing chosen
    show(R"(<column><option>Alone</option><text>after</text></column>)");
    EXPECT_FALSE(shows("Alone"));
}

TEST_F(MenuInteractionTest, TheDropdownPublishesValueLabelAndIndexTogether) {
    show(R"(<column>
      <dropdown id="d" label="Fruit" value="zzz">
        <menu-item value="a">Apple</menu-item>
        <menu-item value="b" icon="star">Banana</menu-item>
        <menu-item>Plain one</menu-item>
        <menu-item>Plain two</menu-item>
      </dropdown>
      <text @text="[$d.value|$d.label|$d.index]">-</text>
    </column>)");
    EXPECT_TRUE(shows("[||-1]")) << host_.dumpRenderTree();
    EXPECT_TRUE(shows("Fruit"));
    EXPECT_FALSE(dropdownShows("Apple"));
    tapFirst<DropdownMenu>();
    tapEntry("Banana");
    EXPECT_TRUE(shows("[b|Banana|1]")) << host_.dumpRenderTree();
    // Items without value share the empty one: the first of them is published.
    tapFirst<DropdownMenu>();
    tapEntry("Plain two");
    EXPECT_TRUE(shows("[|Plain one|2]"));
    EXPECT_TRUE(dropdownShows("Plain one"));
}

TEST_F(MenuInteractionTest, ADropdownWithoutIdWorksAndOneWithoutMenuItemsShowsNothing) {
    show(R"(<column>
      <dropdown value="b"><menu-item value="a">Apple</menu-item><menu-item value="b">Banana</menu-item></dropdown>
      <dropdown id="o"><option value="x">Option</option></dropdown>
      <text @text="[$o.value]">-</text>
    </column>)");
    EXPECT_TRUE(dropdownShows("Banana"));
    EXPECT_EQ(find::byType<DropdownMenu>(host_).size(), 1u);
    EXPECT_FALSE(dropdownShows("Option"));
    tapFirst<DropdownMenu>();
    tapEntry("Apple");
    EXPECT_TRUE(dropdownShows("Apple"));
    EXPECT_FALSE(dropdownShows("Banana"));
}

TEST_F(MenuInteractionTest, ANarrowDropdownFitsItsWidestEntryAndAnExpandedOneSpansTheLine) {
    show(R"(<column style="p-16">
      <dropdown id="narrow" label="Open on" value="inbox">
        <menu-item value="home" icon="home">Home</menu-item>
        <menu-item value="inbox" icon="inbox">Inbox</menu-item>
        <menu-item value="starred" icon="star">Starred</menu-item>
      </dropdown>
      <dropdown id="wide" value="starred" expanded="true">
        <menu-item value="inbox">Inbox</menu-item>
        <menu-item value="starred">Starred</menu-item>
      </dropdown>
    </column>)");
    auto fields = find::byType<DropdownMenu>(host_);
    ASSERT_EQ(fields.size(), 2u) << host_.dumpRenderTree();
    EXPECT_LT(fields[0].rect.width(), 200);
    EXPECT_NEAR(fields[1].rect.width(), 393 - 32, 1);
    // The narrow field's unseen "Starred" has all the room the wide field's shown one takes.
    auto starred = find::text(host_, "Starred");
    ASSERT_EQ(starred.size(), 2u); // the narrow field's sizing label, the wide field's shown one
    EXPECT_NEAR(starred.front().rect.width(), starred.back().rect.width(), 0.5);
    for (const char* text : {"Open on", "Inbox"})
        EXPECT_LT(find::text(host_, text).front().rect.height(), 24) << text; // one line
}

TEST_F(MenuInteractionTest, ASegmentedButtonWritesItsNamedVariableOnEachNewChoice) {
    show(R"(<column var-colour="" var-n="0">
      <segmented-button name="colour" @on.change="$n++">
        <segment value="r">Red</segment>
        <segment value="g" selected="true">Green</segment>
        <segment value="b" selected="true">Blue</segment>
      </segmented-button>
      <text @text="colour=$colour n=$n">-</text>
    </column>)");
    EXPECT_TRUE(shows("colour= n=0"));
    tap("Red");
    EXPECT_TRUE(shows("colour=r n=1")) << host_.dumpRenderTree();
    tap("Red"); // already chosen: nothing is reported
    EXPECT_TRUE(shows("colour=r n=1"));
    tap("Blue");
    EXPECT_TRUE(shows("colour=b n=2"));
    show(R"(<column><segmented-button><p>Not a segment</p></segmented-button><text>after</text></column>)");
    EXPECT_FALSE(shows("Not a segment"));
}

} // namespace
} // namespace talvoapps
