#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/proto/format_error.h"
#include "talvo_core/src/store/proto/proto_manifest.h"
#include "talvo_core/src/store/proto/proto_xml.h"
#include "talvo_core/tests/tools/compiled_xml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using talvo_core::FormatError;
using talvo_core::ProtoField;
using talvo_core::ProtoManifest;
using talvo_core::ProtoMessage;
using talvo_core::ProtoXml;
using talvo_core::XmlElement;
using talvo_core::testing::compiledXml;
using talvo_core::testing::XmlSpec;

std::string decodeError(const std::string& bytes) {
    try {
        (void)ProtoXml::decode(bytes);
    } catch (const FormatError& error) {
        return error.what();
    }
    return "decoded";
}

TEST(ProtoXml, DecodesElementsAttributesByLocalNameAndTrimmedText) {
    XmlSpec spec{
        .name = "network-security-config",
        .children = {{.name = "domain-config",
                      .attributes = {{"cleartextTrafficPermitted", "true"}},
                      .children = {{.name = "domain",
                                    .children = {XmlSpec::textNode("  10.0.2.2"), XmlSpec::textNode("\n")}}}}}};
    XmlElement root = ProtoXml::decode(compiledXml(spec));
    EXPECT_EQ(root.name, "network-security-config");
    const XmlElement* config = root.child("domain-config");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->attribute("cleartextTrafficPermitted"), "true");
    EXPECT_EQ(config->child("domain")->text, "10.0.2.2");
    EXPECT_EQ(config->child("domain")->children.size(), 0u); // text children are no elements
    EXPECT_EQ(root.child("base-config"), nullptr);
}

TEST(ProtoXml, TheLaterOfTwoAttributesWithOneLocalNameWinsAndAnEmptyNameIsNotStored) {
    ProtoMessage element;
    element.fields.push_back(ProtoField::ofBytes(3, "application"));
    element.fields.push_back(
        ProtoField::ofBytes(4, talvo_core::testing::compiledAttribute("label", "A", "urn:a").toBytes()));
    element.fields.push_back(ProtoField::ofBytes(4, talvo_core::testing::compiledAttribute("", "lost", "").toBytes()));
    element.fields.push_back(
        ProtoField::ofBytes(4, talvo_core::testing::compiledAttribute("label", "B", "urn:b").toBytes()));
    ProtoMessage node;
    node.fields.push_back(ProtoField::ofBytes(1, element.toBytes()));
    node.fields.push_back(ProtoField::ofBytes(9, "\xff\xfe")); // unknown fields are passed over
    XmlElement decoded = ProtoXml::decode(node.toBytes());
    ASSERT_EQ(decoded.attributes.size(), 1u);
    EXPECT_EQ(decoded.attribute("label"), "B");
}

TEST(ProtoXml, MalformedTextIsReplacedNotRefused) {
    ProtoMessage element;
    element.fields.push_back(ProtoField::ofBytes(3, "a\xc3(b"));
    ProtoMessage node;
    node.fields.push_back(ProtoField::ofBytes(1, element.toBytes()));
    EXPECT_EQ(ProtoXml::decode(node.toBytes()).name, "a\xef\xbf\xbd(b");
}

TEST(ProtoXml, FixedFieldsAreSkippedAndLongVarintsRead) {
    // A fixed64 and a fixed32 before the element, and a twelve-byte varint field.
    std::string bytes = std::string("\x11", 1) + std::string(8, 'x') + "\x15" + std::string(4, 'y') + "\x18" +
                        std::string(11, '\xff') + "\x01" + compiledXml({.name = "manifest"});
    EXPECT_EQ(ProtoXml::decode(bytes).name, "manifest");
    // A skip past the end ends the walk: the element before it stands.
    EXPECT_EQ(ProtoXml::decode(compiledXml({.name = "manifest"}) + "\x11\x01").name, "manifest");
}

TEST(ProtoXml, RefusesWithItsOwnMessages) {
    EXPECT_EQ(decodeError(ProtoMessage{{ProtoField::ofBytes(2, "just text")}}.toBytes()), "Not a compiled XML file.");
    EXPECT_EQ(decodeError(""), "Not a compiled XML file.");
    EXPECT_EQ(decodeError("\x0a\x05\x1a"), "Truncated protobuf.");
    EXPECT_EQ(decodeError("\x08"), "Truncated protobuf.");
    EXPECT_EQ(decodeError("\x80"), "Truncated protobuf.");
    EXPECT_EQ(decodeError("\x0b"), "Unknown protobuf wire type 3.");
    EXPECT_EQ(decodeError("\x0e"), "Unknown protobuf wire type 6.");

    XmlSpec deep{.name = "x"};
    XmlSpec* at = &deep;
    for (int depth = 1; depth < 1000; ++depth) {
        at->children.push_back({.name = "x"});
        at = &at->children.back();
    }
    EXPECT_EQ(decodeError(compiledXml(deep)), "decoded");
    at->children.push_back({.name = "x"});
    EXPECT_EQ(decodeError(compiledXml(deep)), "compiled XML nested deeper than 1000 elements");
}

// Our reader and writer could agree on a wrong form; protoc's own reader of the wire format checks
// the writer once.
TEST(ProtoWireForm, AnEditedManifestReadsBackInProtocsRawDecoder) {
    std::optional<std::string> protoc = talvo_core::findOnPath("protoc");
    if (!protoc) {
        ADD_FAILURE() << "protoc is not installed (Debian package protobuf-compiler, in deps/debian.txt)";
        return;
    }
    ProtoManifest manifest = ProtoManifest::parse(
        compiledXml({.name = "manifest",
                     .attributes = {{"package", "com.example.shop"}, {"versionCode", "7"}},
                     .children = {{.name = "application",
                                   .children = {{.name = "activity", .attributes = {{"name", ".Main"}}}}}}}));
    ASSERT_TRUE(manifest.root->setAttr("versionCode", "12"));
    manifest.application()->named("activity").front()->putAndroidInt("screenOrientation", "portrait", 1);
    manifest.root->element.fields.push_back(ProtoField::ofVarint(15, -1));

    talvo_core::SystemProcessRunner runner;
    talvo_core::ProcessOptions options;
    options.standardInput = manifest.toBytes();
    talvo_core::ProcessRunResult result = base::runTask(runner.run(*protoc, {"--decode_raw"}, options));
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    // Element nodes below the top lose their source position; the top node keeps its own (3).
    EXPECT_EQ(result.standardOutput, "1 {\n"
                                     "  1 {\n"
                                     "    1: \"android\"\n"
                                     "    2: \"http://schemas.android.com/apk/res/android\"\n"
                                     "  }\n"
                                     "  3: \"manifest\"\n"
                                     "  4 {\n"
                                     "    2: \"package\"\n"
                                     "    3: \"com.example.shop\"\n"
                                     "  }\n"
                                     "  4 {\n"
                                     "    1: \"http://schemas.android.com/apk/res/android\"\n"
                                     "    2: \"versionCode\"\n"
                                     "    3: \"12\"\n"
                                     "    6 {\n"
                                     "      7 {\n"
                                     "        6: 12\n"
                                     "      }\n"
                                     "    }\n"
                                     "  }\n"
                                     "  5 {\n"
                                     "    1 {\n"
                                     "      3: \"application\"\n"
                                     "      5 {\n"
                                     "        1 {\n"
                                     "          3: \"activity\"\n"
                                     "          4 {\n"
                                     "            1: \"http://schemas.android.com/apk/res/android\"\n"
                                     "            2: \"name\"\n"
                                     "            3: \".Main\"\n"
                                     "          }\n"
                                     "          4 {\n"
                                     "            1: \"http://schemas.android.com/apk/res/android\"\n"
                                     "            2: \"screenOrientation\"\n"
                                     "            3: \"portrait\"\n"
                                     "            5: 16842782\n"
                                     "            6 {\n"
                                     "              7 {\n"
                                     "                6: 1\n"
                                     "              }\n"
                                     "            }\n"
                                     "          }\n"
                                     "        }\n"
                                     "      }\n"
                                     "    }\n"
                                     "  }\n"
                                     "  15: 18446744073709551615\n"
                                     "}\n"
                                     "3 {\n"
                                     "  1: 1\n"
                                     "  2: 4\n"
                                     "}\n");
}

} // namespace
