#include "corvane/platform/bundled_licenses.h"

#include "base/files.h"
#include "base/log.h"
#include "base/tests/test_paths.h"
#include "corvane/platform/terms_agreement.h"
#include "corvane/tests/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

using corvane::LicenseNotice;
using corvane::LicenseRegistry;

TEST(BundledLicensesTest, EachNoticeIsItsNoteAndTheShippedText) {
    const std::string assets = std::string(base::testing::sourceDir()) + "/corvane/assets";
    corvane::registerBundledLicenses(assets);
    corvane::registerBundledLicenses(assets); // once per process
    auto notices = LicenseRegistry::notices();
    ASSERT_EQ(notices.size(), 3u); // the Mac-only notice is left out
    EXPECT_EQ(notices[0].packages, (std::vector<std::string>{"llama.cpp", "ggml"}));
    EXPECT_EQ(notices[1].packages, std::vector<std::string>{"JetBrains Mono"});
    EXPECT_EQ(notices[2].packages, std::vector<std::string>{"Qwen models"});
    EXPECT_TRUE(notices[0].text.starts_with("llama.cpp and ggml (https://github.com/ggml-org/llama.cpp, revision "
                                            "98d5e8b) run the on-device AI.\n\nMIT License\n"));
    EXPECT_TRUE(notices[1].text.starts_with("JetBrains Mono, the code font, under the SIL Open Font License 1.1.\n\n"));
    EXPECT_NE(notices[1].text.find("SIL OPEN FONT LICENSE"), std::string::npos);
    EXPECT_NE(notices[2].text.find("Apache License\n                           Version 2.0"), std::string::npos);
}

TEST(BundledLicensesTest, AMissingTextIsNamedAndLogged) {
    corvane::testing::TempFolder folder;
    base::LogCapture log;
    corvane::registerBundledLicenses(folder.string());
    auto notices = LicenseRegistry::notices();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_TRUE(notices[2].text.ends_with(
        "\n\n(The licence text is missing from this installation: assets/licenses/Apache-2.0.txt.)"));
    EXPECT_TRUE(log.contains("[Licenses]"));
}

TEST(CorvaneTerms, OverTheHomeFolderAndTheServiceWithoutTrailingSlash) {
    corvane::TermsAgreement& terms = corvane::corvaneTerms();
    EXPECT_EQ(&terms, &corvane::corvaneTerms());
    EXPECT_FALSE(terms.serviceBase().ends_with("/"));
    EXPECT_TRUE(terms.serviceBase().starts_with("https://"));
    EXPECT_TRUE(static_cast<bool>(terms.fetch()));
}

} // namespace
