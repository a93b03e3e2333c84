// The offline router: targets from the request's words and the workspace alone.

#include "corvane/services/ai/planner/workspace_router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Checks which files a request would create or edit, and with what instruction, by comparing whole
// routing results as text. A table row becomes a small in-memory workspace, passes through
// routeMany and comes back as one line such as "create about.ryx: an about screen", with targets
// joined by " | " so that their order and number are compared too. Separate tests cover questions,
// the wording for new files and large input.
std::string routed(const std::vector<TargetFile>& targets) {
    std::string out;
    for (const TargetFile& target : targets)
        out += (out.empty() ? "" : " | ") + std::string(target.op == FileOp::create ? "create " : "edit ") +
               target.path + ": " + target.instruction;
    return out;
}

// Every file gets the same bare screen, then linkText replaces the content of the first, which
// plants links in the active file. Without paths the link text is dropped, because front() on an
// empty list is undefined.
Workspace workspaceOf(std::vector<std::string> paths, std::string linkText = "") {
    Workspace::Files files;
    for (std::string& path : paths) files.emplace_back(std::move(path), "<screen></screen>");
    if (!linkText.empty() && !files.empty()) files.front().second = linkText;
    return Workspace(files);
}

TEST(WorkspaceRouter, RoutesRequests) {
    struct Row {
        const char* name;
        std::vector<std::string> paths; // the first is active
        const char* request;
        const char* targets;
        std::string links = "";
    };
    // A name given as .html is routed as .ryx, and one that already exists becomes an edit. When
    // several files are named, an edit keeps the whole request while a new file gets a short
    // phrase. "new profile:" finds the name taken, so it yields profile-2.ryx, with the text after
    // the colon as instruction. In the missing screens row, cart.html and checkout.ryx have no
    // file and are created, while file:/home.ryx matches home.ryx and is left out.
    const Row rows[] = {
        {"two named files",
         {"home.ryx"},
         "Add about.html and contact.html files",
         "create about.ryx: an about screen | create contact.ryx: a contact screen"},
        {"named files that exist are edits",
         {"about.ryx"},
         "Add about.html and contact.html files",
         "edit about.ryx: Add about.html and contact.html files | create contact.ryx: a contact screen"},
        {"one named file takes the request",
         {"home.ryx"},
         "Create settings.ryx with a dark mode toggle",
         "create settings.ryx: Create settings.ryx with a dark mode toggle"},
        {"make and a file name is a create",
         {"home.ryx"},
         "Make settings.ryx darker",
         "create settings.ryx: Make settings.ryx darker"},
        {"a list of screens",
         {"home.ryx"},
         "Create the home, profile and settings screens",
         "edit home.ryx: Create the home, profile and settings screens | create profile.ryx: a profile screen | "
         "create settings.ryx: a settings screen"},
        {"the missing screens",
         {"home.ryx"},
         "Create the missing screens",
         "create cart.ryx: a cart screen | create checkout.ryx: a checkout screen",
         R"(<button action="cart.html"></button><a to="checkout.ryx"></a><b action="file:/home.ryx"></b>)"},
        {"nothing missing", {"home.ryx"}, "Create the missing screens", "edit home.ryx: Create the missing screens"},
        {"new name colon",
         {"profile.ryx"},
         "new profile: a page with the user's avatar",
         "create profile-2.ryx: a page with the user's avatar"},
        {"make it blue", {"home.ryx"}, "make it blue", "edit home.ryx: make it blue"},
        {"make it blue without files", {}, "make it blue", "create blue.ryx: make it blue"},
        {"make it big without files", {}, "make it big", "create home.ryx: make it big"},
        {"a named new screen",
         {"home.ryx"},
         "Add a login screen with two fields",
         "create login.ryx: Add a login screen with two fields"},
        {"a path out of the folder is ignored",
         {"home.ryx"},
         "Create ../x.ryx file",
         "edit home.ryx: Create ../x.ryx file"},
        {"a leading slash is dropped", {"home.ryx"}, "Create /x.ryx file", "create x.ryx: Create /x.ryx file"},
        {"a drive path is ignored", {"home.ryx"}, "Create C:\\x.ryx file", "edit home.ryx: Create C:\\x.ryx file"},
        {"a linked path is confined",
         {"home.ryx"},
         "Create the missing screens",
         "create shop/cart.ryx: a cart screen",
         R"(<b action="file:/../x.ryx"></b><b action="file://shop/cart.ryx"></b><b to="a//b.ryx"></b>)"},
    };
    for (const Row& row : rows) {
        const Workspace workspace = workspaceOf(row.paths, row.links);
        // The std::string on the left makes this a comparison of content, not of pointers. A
        // mismatch prints the row's name and the loop goes on.
        EXPECT_EQ(routed(HeuristicWorkspacePlanner::routeMany(row.request, workspace)), row.targets) << row.name;
    }
}

// A question must not fall back to editing the open file, as "make it blue" does.
TEST(WorkspaceRouter, AQuestionHasNoTargets) {
    const Workspace workspace = workspaceOf({"home.ryx"});
    const Plan plan = HeuristicWorkspacePlanner::planOf("how do tabs work?", workspace);
    EXPECT_TRUE(plan.question);
    EXPECT_TRUE(plan.targets.empty());
    EXPECT_FALSE(plan.fromBrain);
}

// Folder and extension are dropped, dashes and underscores become spaces, and a leading vowel
// selects "an". A name of dashes alone leaves no words, hence plain "a screen".
TEST(WorkspaceRouter, DescribesNewFiles) {
    EXPECT_EQ(HeuristicWorkspacePlanner::describeFile("order-history.ryx"), "an order history screen");
    EXPECT_EQ(HeuristicWorkspacePlanner::describeFile("settings.ryx"), "a settings screen");
    EXPECT_EQ(HeuristicWorkspacePlanner::describeFile("pages/team_roster.html"), "a team roster screen");
    EXPECT_EQ(HeuristicWorkspacePlanner::describeFile("--.ryx"), "a screen");
}

TEST(WorkspaceRouter, ALongRequestAndAManyFileWorkspace) {
    Workspace::Files files;
    // File s0 links to t0, s1 to t1 and so on; no t file exists, so the 500 links are 500 distinct
    // screens.
    for (int i = 0; i < 500; ++i)
        files.emplace_back("s" + std::to_string(i) + ".ryx",
                           "<button action=\"t" + std::to_string(i) + ".ryx\"></button>");
    const Workspace workspace(files);
    EXPECT_EQ(HeuristicWorkspacePlanner::referencedScreens(workspace).size(), 500u);
    const std::string request = "make " + std::string(100000, 'a') + " bold";
    const std::vector<TargetFile> targets = HeuristicWorkspacePlanner::routeMany(request, workspace);
    // Must stop the test on failure, since targets[0] is read next.
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].path, "s0.ryx");
}

} // namespace
} // namespace corvane
