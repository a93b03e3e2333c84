#include "talvo_core/src/preview/preview_run.h"

#include "talvo_core/src/project/host_language.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using talvo_core::PreviewKind;
using talvo_core::TomlValues;
using talvo_core::testing::TempFolder;
using Paths = std::vector<std::string>;

TEST(PreviewRun, RunsTheDevelopmentAddressTheFilesOrNothingWithAReason) {
    TempFolder app;
    EXPECT_EQ(talvo_core::previewRun(app.path(), std::nullopt, {}).toString(),
              "none: No .ryx file yet: add one to see the app here.");
    EXPECT_EQ(talvo_core::previewRun(app / "missing", std::nullopt, {}).toString(),
              "none: No .ryx file yet: add one to see the app here.");

    app.write("index.blade.php", "<app>\n</app>");
    EXPECT_EQ(talvo_core::previewRun(app.path(), std::nullopt, {}).toString(),
              "none: index.blade.php is made by a server, so the preview needs that server's address: set the "
              "Develop URL in Settings.");

    app.write("home.ryx", "<a href=\"details.ryx\">x</a>");
    app.write("shop.ryx", "<screen/>");
    auto files = talvo_core::previewRun(app.path(), "shop.ryx", TomlValues{{"env.dev", "  "}});
    EXPECT_EQ(files.toString(), "files: shop.ryx");
    EXPECT_EQ(files.kind, PreviewKind::files);
    EXPECT_FALSE(files.singleFile);
    EXPECT_EQ(files.serverScreens, Paths{"details.ryx"});

    auto url = talvo_core::previewRun(app.path(), "shop.ryx", TomlValues{{"env.dev", " http://localhost:8000/ "}});
    EXPECT_EQ(url.toString(), "url: http://localhost:8000/");
    EXPECT_TRUE(url.serverScreens.empty());
}

TEST(PreviewRun, OneFileAlone) {
    TempFolder app;
    std::string home = app.write("home.ryx", "<a href='next.ryx'/>");
    auto run = talvo_core::previewRunOfFile(home);
    EXPECT_EQ(run.toString(), "files: home.ryx");
    EXPECT_TRUE(run.singleFile);
    EXPECT_EQ(run.folder, app.path());
    EXPECT_EQ(run.serverScreens, Paths{"next.ryx"});

    auto gone = talvo_core::previewRunOfFile(app / "gone.ryx");
    EXPECT_EQ(gone.toString(), "none: gone.ryx is not there any more.");
    EXPECT_TRUE(gone.singleFile);
    EXPECT_TRUE(gone.serverScreens.empty());
}

TEST(PreviewRun, ServerScreensAreLinkedScreensThatAreNoFiles) {
    TempFolder app;
    app.write("details.ryx", "");
    app.write("home.ryx", R"(
        <a href="details.ryx?id=3">there</a>
        <a href="missing.ryx#top">not there</a>
        <form action = 'file:pages/a.ryx'></form>
        <img src="/pages/a.ryx">
        <a href="https://example.org/x.ryx">web</a>
        <a href="$next.ryx">variable</a>
        <a href="@{page}.ryx">template</a>
        <a href="mailto:x.ryx">scheme</a>
        <a href="../outside.ryx">outside</a>
        <a href="./pages/../b.ryx">folded</a>
        <a hurl="c.ryx">a word that only ends in url</a>
        <a href="notes.txt">not markup</a>)");
    app.write("build/out.ryx", "<a href=\"built.ryx\"/>");
    app.write(".cache/hidden.ryx", "<a href=\"hidden-link.ryx\"/>");
    app.write("bad.ryx", "\xFF<a href=\"bad-link.ryx\"/>");
    EXPECT_EQ(talvo_core::serverScreensOf(app.path()).value(), (Paths{"b.ryx", "missing.ryx", "pages/a.ryx"}));
    EXPECT_TRUE(talvo_core::serverScreensOf(app / "missing").value().empty());
    EXPECT_EQ(talvo_core::serverScreenWords("shop", "pages/a.ryx"),
              "This screen comes from the app's server (shop/pages/a.ryx). Set a Develop URL in Settings to preview "
              "it.");
}

} // namespace
