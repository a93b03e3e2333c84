#include "talvo_core/src/store/proto/format_error.h"
#include "talvo_core/src/store/proto/proto_manifest.h"
#include "talvo_core/tests/tools/compiled_xml.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using talvo_core::kAndroidNamespace;
using talvo_core::ManifestElement;
using talvo_core::ProtoField;
using talvo_core::ProtoFormatException;
using talvo_core::ProtoManifest;
using talvo_core::ProtoMessage;
using talvo_core::testing::compiledXml;
using talvo_core::testing::XmlSpec;

XmlSpec shopManifest(const std::string& versionCode = "7", const std::string& label = "Shop") {
    return {.name = "manifest",
            .attributes = {{"package", "com.example.shop"}, {"versionCode", versionCode}},
            .children = {{.name = "uses-permission", .attributes = {{"name", "android.permission.CAMERA"}}},
                         {.name = "application",
                          .attributes = {{"label", label}},
                          .children = {{.name = "activity", .attributes = {{"name", ".Main"}}},
                                       XmlSpec::textNode("\n  "),
                                       {.name = "service", .attributes = {{"name", ".Sync"}}}}}}};
}

TEST(ProtoManifest, ReadsTheTreeAndItsAttributesByNamespace) {
    ProtoManifest manifest = ProtoManifest::parse(compiledXml(shopManifest()));
    EXPECT_EQ(manifest.package(), "com.example.shop");
    EXPECT_EQ(manifest.root->attr("versionCode"), "7");
    EXPECT_FALSE(manifest.root->attr("versionCode", "").has_value());
    EXPECT_FALSE(manifest.root->attr("package").has_value()); // not in the android namespace
    ASSERT_NE(manifest.application(), nullptr);
    EXPECT_EQ(manifest.application()->children.size(), 3u); // two elements and a text node
    EXPECT_EQ(manifest.application()->named("service").front()->attr("name"), ".Sync");
    std::vector<std::string> order;
    for (const ManifestElement* element : manifest.root->descendants()) order.push_back(element->name());
    EXPECT_EQ(order, (std::vector<std::string>{"uses-permission", "application", "activity", "service"}));
}

TEST(ProtoManifest, AnUneditedManifestLosesOnlyTheSourcePositionsOfElementNodes) {
    XmlSpec spec = shopManifest();
    EXPECT_EQ(ProtoManifest::parse(compiledXml(spec)).toBytes(), compiledXml(spec, /*childPositions=*/false));
}

TEST(ProtoManifest, ChildFieldsApartGatherAtTheFirstAndLongVarintsComeOutShort) {
    // An element whose children stand on both sides of an unknown varint field written in two bytes.
    ProtoMessage child;
    child.fields.push_back(ProtoField::ofBytes(3, "a"));
    ProtoMessage childNode;
    childNode.fields.push_back(ProtoField::ofBytes(1, child.toBytes()));
    std::string childField = "\x2a" + std::string(1, char(childNode.toBytes().size())) + childNode.toBytes();
    std::string element = "\x1a\x08manifest" + childField + std::string("\x78\x81\x00", 3) + childField;
    std::string input = "\x0a" + std::string(1, char(element.size())) + element;

    std::string expectedElement = "\x1a\x08manifest" + childField + childField + "\x78\x01";
    std::string expected = "\x0a" + std::string(1, char(expectedElement.size())) + expectedElement;
    EXPECT_EQ(ProtoManifest::parse(input).toBytes(), expected);
}

TEST(ProtoManifest, SetAttrFollowsTheCompiledInteger) {
    ProtoManifest manifest = ProtoManifest::parse(compiledXml(shopManifest("7")));
    EXPECT_TRUE(manifest.root->setAttr("versionCode", "12"));
    EXPECT_EQ(manifest.root->attr("versionCode"), "12");
    EXPECT_EQ(manifest.toBytes(), compiledXml(shopManifest("12"), false)); // text 12, compiled 12

    try {
        manifest.root->setAttr("versionCode", "1.2");
        ADD_FAILURE() << "1.2 was taken as a number";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "versionCode takes a number, not \"1.2\"");
    }
    EXPECT_EQ(manifest.toBytes(), compiledXml(shopManifest("12"), false)); // unchanged
    EXPECT_FALSE(manifest.root->setAttr("versionName", "1.0"));
}

TEST(ProtoManifest, SetAttrDropsACompiledReferenceAndKeepsAPlainText) {
    // label="@string/app_name": an item holding a reference (field 1) instead of a primitive.
    ProtoMessage reference;
    reference.fields.push_back(ProtoField::ofVarint(1, 0x7f010000));
    ProtoMessage item;
    item.fields.push_back(ProtoField::ofBytes(1, reference.toBytes()));
    ProtoMessage label =
        talvo_core::testing::compiledAttribute("label", "@string/app_name", std::string(kAndroidNamespace));
    label.fields.push_back(ProtoField::ofBytes(6, item.toBytes()));
    ProtoMessage application;
    application.fields.push_back(ProtoField::ofBytes(3, "application"));
    application.fields.push_back(ProtoField::ofBytes(4, label.toBytes()));
    application.fields.push_back(ProtoField::ofBytes(
        4, talvo_core::testing::compiledAttribute("name", ".App", std::string(kAndroidNamespace)).toBytes()));
    ProtoMessage node;
    node.fields.push_back(ProtoField::ofBytes(1, application.toBytes()));
    ProtoMessage root;
    root.fields.push_back(ProtoField::ofBytes(3, "manifest"));
    root.fields.push_back(ProtoField::ofBytes(5, node.toBytes()));
    ProtoMessage top;
    top.fields.push_back(ProtoField::ofBytes(1, root.toBytes()));

    ProtoManifest manifest = ProtoManifest::parse(top.toBytes());
    ManifestElement* app = manifest.application();
    ASSERT_TRUE(app->setAttr("label", "Shop"));
    ASSERT_TRUE(app->setAttr("name", ".Main"));
    EXPECT_EQ(ProtoMessage::parse(app->element.fields[1].bytes),
              talvo_core::testing::compiledAttribute("label", "Shop", std::string(kAndroidNamespace)));
    EXPECT_EQ(ProtoMessage::parse(app->element.fields[2].bytes),
              talvo_core::testing::compiledAttribute("name", ".Main", std::string(kAndroidNamespace)));
}

TEST(ProtoManifest, PutAndroidIntAddsAfterTheLastAttributeOrReplacesInPlace) {
    ProtoManifest manifest = ProtoManifest::parse(compiledXml(shopManifest()));
    ManifestElement* activity = manifest.application()->named("activity").front();
    activity->putAndroidInt("screenOrientation", "portrait", 1);
    ASSERT_EQ(activity->element.fields.size(), 3u); // name, the attribute, the new attribute
    ProtoMessage added = ProtoMessage::parse(activity->element.fields[2].bytes);
    ProtoMessage primitive;
    primitive.fields.push_back(ProtoField::ofVarint(6, 1));
    ProtoMessage item;
    item.fields.push_back(ProtoField::ofBytes(7, primitive.toBytes()));
    ProtoMessage expected;
    expected.fields = {ProtoField::ofBytes(1, std::string(kAndroidNamespace)),
                       ProtoField::ofBytes(2, "screenOrientation"), ProtoField::ofBytes(3, "portrait"),
                       ProtoField::ofVarint(5, 0x0101001E), ProtoField::ofBytes(6, item.toBytes())};
    EXPECT_EQ(added, expected);

    activity->putAndroidInt("screenOrientation", "sensorLandscape", 6);
    ASSERT_EQ(activity->element.fields.size(), 3u);
    primitive.fields = {ProtoField::ofVarint(6, 6)};
    item.fields = {ProtoField::ofBytes(7, primitive.toBytes())};
    expected.fields[2] = ProtoField::ofBytes(3, "sensorLandscape");
    expected.fields[4] = ProtoField::ofBytes(6, item.toBytes());
    EXPECT_EQ(ProtoMessage::parse(activity->element.fields[2].bytes), expected);
    EXPECT_EQ(activity->attr("screenOrientation"), "sensorLandscape");
}

TEST(ProtoManifest, RemovingAChildDropsExactlyThatNode) {
    ProtoManifest manifest = ProtoManifest::parse(compiledXml(shopManifest()));
    auto& children = manifest.application()->children;
    children.erase(children.begin() + 2); // the service
    XmlSpec expected = shopManifest();
    expected.children[1].children.pop_back();
    EXPECT_EQ(manifest.toBytes(), compiledXml(expected, false));
}

TEST(ProtoManifest, RefusesATopElementOtherThanManifestAndDeepNesting) {
    try {
        (void)ProtoManifest::parse(compiledXml({.name = "network-security-config"}));
        ADD_FAILURE();
    } catch (const ProtoFormatException& error) {
        EXPECT_EQ(error.message(), "not a proto XML AndroidManifest (no <manifest>)");
    }
    XmlSpec deep{.name = "manifest"};
    XmlSpec* at = &deep;
    for (int depth = 1; depth < 1000; ++depth) {
        at->children.push_back({.name = "x"});
        at = &at->children.back();
    }
    EXPECT_NO_THROW((void)ProtoManifest::parse(compiledXml(deep))); // 1000 elements deep
    at->children.push_back({.name = "x"});
    try {
        (void)ProtoManifest::parse(compiledXml(deep));
        ADD_FAILURE();
    } catch (const ProtoFormatException& error) {
        EXPECT_EQ(error.message(), "compiled XML nested deeper than 1000 elements");
    }
}

} // namespace
