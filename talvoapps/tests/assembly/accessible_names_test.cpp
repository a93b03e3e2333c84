#include "talvoapps/src/assembly/accessible_names.h"

#include "talvoapps/src/document/tag_manager.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

TagDataPtr parsed(std::string_view markup) {
    auto roots = TagManager::parseHtmlToTagData(markup);
    return roots.empty() ? nullptr : roots.front();
}

TEST(AccessibleNameTest, NamesFromLabelsAndIconOnlyButtons) {
    struct Row {
        std::string markup;
        std::optional<std::string> name;
    };
    const std::vector<Row> rows = {
        {R"(<card label="Profile"><p>x</p></card>)", "Profile"},
        {R"(<card label="  Padded  "></card>)", "Padded"},
        {R"(<input label="Email">)", std::nullopt},
        {R"(<input type="code" label=" Sign-in code " placeholder="6 digits">)", "Sign-in code"},
        {R"(<input type="code" placeholder="6 digits">)", "6 digits"},
        {R"(<input type="code">)", "Code"},
        {R"(<chart label="Sales"></chart>)", std::nullopt},
        {R"(<button><icon name="more_vert"></icon></button>)", "More"},
        {R"(<button><icon name="size-20 outlined:delete_outline"></icon></button>)", "Delete"},
        {R"(<button icon="arrow_back"></button>)", "Back"},
        {R"(<button><icon name="add"></icon>Save</button>)", std::nullopt},
        {R"(<button label="Close"><icon name="add"></icon>Save</button>)", "Close"},
        {"<button>   <icon name=\"home\"></icon>   </button>", "Home"},
        {R"(<button><icon name="add"><span>plus</span></icon></button>)", std::nullopt},
        {R"(<button><icon></icon></button>)", std::nullopt},
        {R"(<button></button>)", std::nullopt},
        {R"(<box><icon name="add"></icon></box>)", std::nullopt},
    };
    for (const Row& row : rows) {
        TagDataPtr record = parsed(row.markup);
        ASSERT_TRUE(record) << row.markup;
        EXPECT_EQ(AccessibleName::of(record->tag, *record), row.name) << row.markup;
    }
}

TEST(AccessibleNameTest, ReadableIconNames) {
    struct Row {
        std::string_view icon;
        std::optional<std::string> name;
    };
    const std::vector<Row> rows = {
        {"camera_alt", "Camera"},
        {"image_alt", "Image"},
        {"alt", "Alt"},
        {"shopping_cart", "Shopping cart"},
        {"delete_outline", "Delete"},
        {"account-circle-rounded", "Account circle"},
        {"size-20 text-red fill-1", std::nullopt},
        {"  ", std::nullopt},
        {"MIC", "Microphone"},
        {"material:favorite_border", "Favorite"},
        {"_outlined", std::nullopt},
        {"ümlaut_icon", "ümlaut icon"},
    };
    for (const Row& row : rows) EXPECT_EQ(AccessibleName::fromIcon(row.icon), row.name) << row.icon;
}

TEST(AccessibleNameTest, WrapPutsANamedNodeAroundTheElement) {
    TagDataPtr button = parsed(R"(<button><icon name="close"></icon></button>)");
    BuiltBuilder plain = [](std::vector<toolkit::WidgetPtr>) { return toolkit::SizedBox::shrink(); };
    toolkit::WidgetPtr wrapped = AccessibleName::wrap("button", *button, plain)({});
    auto* node = dynamic_cast<const AccessibleNode*>(wrapped.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->args.label, "Close");
    EXPECT_TRUE(node->args.button);
    EXPECT_TRUE(node->args.container);

    TagDataPtr card = parsed(R"(<card label="Profile"></card>)");
    toolkit::WidgetPtr wrappedCard = AccessibleName::wrap("card", *card, plain)({});
    auto* cardNode = dynamic_cast<const AccessibleNode*>(wrappedCard.get());
    ASSERT_NE(cardNode, nullptr);
    EXPECT_FALSE(cardNode->args.button);

    TagDataPtr unnamed = parsed("<card></card>");
    EXPECT_EQ(AccessibleName::wrap("card", *unnamed, plain)({})->debugName(), "SizedBox");

    // Through the tag table's dispatch, the node stands in the built tree.
    toolkit::HeadlessHost host({200, 200});
    host.pumpWidget(TagManager::processTag(button, 0, 1));
    EXPECT_EQ(toolkit::find::byType<AccessibleNode>(host).size(), 1u);
}

} // namespace
} // namespace talvoapps
