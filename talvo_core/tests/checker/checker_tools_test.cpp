#include "checker_listing.h"

#include <gtest/gtest.h>

namespace talvo_core {
namespace {

using testing::listing;

// The language spec's sandbox: the root <tool>, the pad alias "pad", the own variable "tool".
std::string part(std::string_view action, std::string_view more = "") {
    return "<tool name=\"pen\">" + std::string(more) + "<button @click=\"" + std::string(action) +
           "\">x</button></tool>";
}

TEST(CheckerTools, StatementsThatNeedAGrant) {
    const std::string hint = "  hint: A tool part may only command and read its pad (#pad, $pad), its own variables "
                             "($tool.*) and its own elements; the app that loads it grants the rest on its <canvas "
                             "allow=\"…\">.\n";
    EXPECT_EQ(listing(part("#player.play"), {"RYX702"}),
              "2:34 warning RYX702 commands: \"#player.play\" needs allow=\"commands:player\" on the host <canvas>.\n" +
                  hint);
    EXPECT_EQ(listing(part("$score = 1"), {"RYX702"}),
              "2:34 warning RYX702 globals: \"$score = 1\" needs allow=\"globals:score\" on the host <canvas>.\n" +
                  hint);
    for (std::string_view quiet : {"#pad.clear", "$tool.count = 2", "$pad.color = 'red'", "go:home", "post:/api/x"})
        EXPECT_EQ(listing(part(quiet), {"RYX702"}), "") << quiet;
    EXPECT_EQ(listing(part("#player.play", "<audio id=\"player\"></audio>"), {"RYX702"}), "");
    EXPECT_NE(listing(part("haptic:light"), {"RYX702"}).find("needs allow=\"haptic\""), std::string::npos);

    // Each statement of a compound action is judged at its own place in the value.
    EXPECT_EQ(listing(part("#pad.clear; if $ok then #player.play else $score = 1"), {"RYX702"}),
              "2:58 warning RYX702 commands: \"#player.play\" needs allow=\"commands:player\" on the host <canvas>.\n" +
                  hint +
                  "2:76 warning RYX702 globals: \"$score = 1\" needs allow=\"globals:score\" on the host <canvas>.\n" +
                  hint);

    RyxProject granted;
    for (const auto& grants :
         {RyxProject::Names{"commands"}, RyxProject::Names{"commands:player"}, RyxProject::Names{"all"}}) {
        granted.toolGrants = grants;
        EXPECT_EQ(listing(part("#player.play"), {"RYX702"}, &granted), "") << *grants.begin();
    }
}

TEST(CheckerTools, TheRootAndItsName) {
    EXPECT_EQ(listing("<tool name=\"pen\"></tool><block></block>", {"RYX701", "RYX702"}),
              "2:1 warning RYX701 <tool> has to be the file's only root: a pad loads nothing from this file.\n"
              "  hint: Keep one <tool name=\"…\"> as the whole file, with its <state>, <overlay> and <options> "
              "inside.\n");
    EXPECT_EQ(listing("<tool name=\"Pen\"></tool>", {"RYX701"}),
              "2:1 warning RYX701 <tool name=\"Pen\">: the name has to be a word (^[a-z][a-z0-9-]*$), or a pad loads "
              "nothing from it.\n  hint: A lower-case word, as #pad.tool:its-name selects it.\n");
    EXPECT_EQ(listing("<tool></tool>", {"RYX701"}),
              "2:1 warning RYX701 <tool> has no name=: a pad loads nothing from this file.\n"
              "  hint: A lower-case word, as #pad.tool:its-name selects it.\n");
    EXPECT_EQ(listing("<block></block>", {"RYX701", "RYX702"}), "");
}

TEST(CheckerTools, SurfacesThatLoadTools) {
    RyxProject project;
    project.toolFiles =
        RyxProject::ByName<std::string>{{"file:tools/pen.ryx", "is not in the app folder"}, {"file:tools/ok.ryx", ""}};
    EXPECT_EQ(
        listing(
            R"(<canvas tools="file:tools/pen.ryx, file:tools/ok.ryx" allow="fetch, storage, camera:front, x:y, bogus"></canvas>)",
            {"RYX701", "RYX703"}, &project),
        "2:9 warning RYX701 <canvas tools=\"…\">: file:tools/pen.ryx is not in the app folder, so the pad loads "
        "nothing from it.\n  hint: A tool file is one <tool name=\"…\"> (talvo guide, Tools as plugins).\n"
        "2:55 warning RYX703 <canvas allow=\"…\">: \"camera:front\" is not a grant, so it grants nothing.\n"
        "  hint: The grants: camera, clipboard, db, fetch, files, haptic, location, microphone, notify, share, "
        "sound, storage.\n"
        "2:55 warning RYX703 <canvas allow=\"…\">: \"x:y\" is not a grant, so it grants nothing.\n"
        "  hint: The grants: camera, clipboard, db, fetch, files, haptic, location, microphone, notify, share, "
        "sound, storage.\n"
        "2:55 warning RYX703 <canvas allow=\"…\">: \"bogus\" is not a grant, so it grants nothing.\n"
        "  hint: The grants: camera, clipboard, db, fetch, files, haptic, location, microphone, notify, share, "
        "sound, storage.\n");
}

} // namespace
} // namespace talvo_core
