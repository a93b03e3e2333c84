#include "talvoapps/src/document/path_scope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

TEST(PathScopeTest, SetBasePathNormalises) {
    struct Row {
        std::optional<std::string> input;
        std::optional<std::string> stored;
    };
    const std::vector<Row> rows = {
        {"/app/", "/app"},
        {"/", "/"},
        {"'/app'", "/app"},
        {"\"/app\"", "/app"},
        {"//", "/"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
        {"  pages/ ", "pages"},
        {"\"\"", std::nullopt},
    };
    for (const Row& row : rows) {
        PathScope::setBasePath("/before");
        if (row.input) PathScope::setBasePath(std::string_view(*row.input));
        else PathScope::setBasePath(std::nullopt);
        EXPECT_EQ(PathScope::basePath(), row.stored) << (row.input ? *row.input : "none");
    }
}

TEST(PathScopeTest, ResolveAgainstBase) {
    struct Row {
        std::optional<std::string> base;
        bool sandbox;
        std::string reference;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"/app", false, "page.ryx", "/app/page.ryx"},
        {"/app", false, "./a/../b.ryx", "/app/b.ryx"},
        // ".." stops at the base instead of climbing out of it.
        {"/app", false, "../../x", "/app/x"},
        {"/app/sub", false, "../../../etc/passwd", "/app/sub/etc/passwd"},
        {"/app", false, "/abs.ryx", "/abs.ryx"},
        {"/app", true, "/abs.ryx", "/app/abs.ryx"},
        {"/app", true, "/../../etc", "/app/etc"},
        {"/", false, "a", "/a"},
        {"pages", false, "a/b", "pages/a/b"},
        {std::nullopt, false, "../a", "../a"},
        {std::nullopt, true, "/a", "/a"},
        {"/app", false, "", ""},
        {"/app", false, "https://x.y/a", "https://x.y/a"},
        {"/app", false, "file:/tmp/a", "file:/tmp/a"},
        {"/app", false, "data:text/plain,hi", "data:text/plain,hi"},
        {"/app", false, "mailto:x", "mailto:x"},
        {"/app", false, "tel:1", "tel:1"},
        {"/app", false, "myapp://cb", "myapp://cb"},
        {"/app", false, "x-y.z:rest", "x-y.z:rest"},
        {"/app", false, "1x:rest", "/app/1x:rest"},
        {"/app", false, "a:", "/app/a:"},
        // Percent-encoded dot segments are the dot segments a server decodes them to.
        {"/app", false, "%2e%2e/%2E%2E/etc/passwd", "/app/etc/passwd"},
        {"/app", false, "a/.%2e/.%2E/../b", "/app/b"},
        {"/app", false, "%2e/x", "/app/x"},
        {"/app", false, "%2e%2e%2e/x", "/app/%2e%2e%2e/x"},
    };
    for (const Row& row : rows) {
        PathScope::reset();
        if (row.base) PathScope::setBasePath(std::string_view(*row.base));
        PathScope::setBasePathSandbox(row.sandbox);
        EXPECT_EQ(PathScope::resolve(row.reference), row.expected) << row.reference;
    }
}

TEST(PathScopeTest, RemoteDocumentsCannotReachLocalAbsolutePaths) {
    struct Row {
        bool sandbox;
        std::string reference;
        std::optional<std::string> expected;
    };
    const std::vector<Row> rows = {
        {false, "/etc/passwd", std::nullopt},
        {false, "//host/share", std::nullopt},
        {false, "file:/etc/passwd", std::nullopt},
        {true, "file:///etc/passwd", std::nullopt},
        {true, "/data.json", "/app/data.json"},
        {false, "page.ryx", "/app/page.ryx"},
        {false, "https://x.y/a", "https://x.y/a"},
        {false, "FILE:/etc/passwd", std::nullopt},
        {true, "folder:/home/user", std::nullopt},
        {false, "\\\\host\\share", std::nullopt},
        {false, "\\etc\\passwd", std::nullopt},
        {true, "\\data.json", "/app/data.json"},
        {false, "a\\..\\..\\..\\etc\\passwd", "/app/etc/passwd"},
        {false, "%2e%2e/%2e%2e/etc/passwd", "/app/etc/passwd"},
    };
    for (const Row& row : rows) {
        PathScope::setBasePath("/app");
        PathScope::setBasePathSandbox(row.sandbox);
        EXPECT_EQ(PathScope::resolve(row.reference, ReferenceOrigin::remote), row.expected) << row.reference;
    }
    PathScope::setBasePathSandbox(false);
    EXPECT_EQ(PathScope::resolve("/etc/passwd", ReferenceOrigin::local), "/etc/passwd");
}

} // namespace
} // namespace talvoapps
