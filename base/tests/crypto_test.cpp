/*
 * Checks the digests, signatures, sealing and text encodings against fixed vectors where the
 * output is determined, and by round trips where keys are random. Each round trip is paired with
 * inputs altered in one respect, which must be refused. The refusals come back as empty or false
 * results, not exceptions, so the tests can assert on them directly.
 */
#include "base/crypto.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Reads two hex digits per byte, so "0aff" gives 0x0a and 0xff. The bound `i + 1` ignores an odd
// last digit.
std::string unhex(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    return bytes;
}

TEST(Crypto, DigestsMatchTheStandardVectors) {
    EXPECT_EQ(base::hexOf(base::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(base::hexOf(base::sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(base::hexOf(base::sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // RFC 1321's test suite, and a byte string with zeros in it.
    EXPECT_EQ(base::md5Checksum(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(base::md5Checksum("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(base::md5Checksum("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
    EXPECT_EQ(base::md5Checksum(std::string(1, '\0')), "93b885adfe0da089cdf634904fd59f71");
    // Fed in pieces, the digest is that of the whole.
    base::Sha256Digest pieces;
    pieces.update("a");
    // An empty piece must leave the running digest unchanged.
    pieces.update("");
    pieces.update("bc");
    EXPECT_EQ(pieces.finish(), base::sha256("abc"));
}

TEST(Crypto, Ed25519MatchesRfc8032AndRefusesChangedMessages) {
    auto key = base::Ed25519Key::fromSeed(unhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
    ASSERT_TRUE(key);
    EXPECT_EQ(base::hexOf(key->publicKey), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // Ed25519 signing uses no randomness, so the signature can be compared with fixed bytes.
    std::string signature = key->sign("");
    EXPECT_EQ(base::hexOf(signature),
              "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
              "1cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(base::ed25519Verify(key->publicKey, "", signature));
    EXPECT_FALSE(base::ed25519Verify(key->publicKey, "x", signature));
    EXPECT_FALSE(base::ed25519Verify(key->publicKey, "", signature.substr(1)));
    EXPECT_FALSE(base::Ed25519Key::fromSeed("short"));

    auto fresh = base::Ed25519Key::generate();
    // The seed alone is enough to restore the key pair.
    EXPECT_EQ(base::Ed25519Key::fromSeed(fresh.seed)->publicKey, fresh.publicKey);
    EXPECT_TRUE(base::ed25519Verify(fresh.publicKey, "hello", fresh.sign("hello")));
}

TEST(Crypto, XChaChaOpensWhatItSealedAndNothingChanged) {
    std::string key = base::randomBytes(32), nonce = base::randomBytes(24);
    std::string sealed = base::XChaCha20Poly1305::seal(key, nonce, "plain text", "aad");
    // Ten bytes of text and a 16-byte tag. The nonce is not part of the output, so open has to be
    // given it again.
    EXPECT_EQ(sealed.size(), 10u + 16u);
    EXPECT_EQ(base::XChaCha20Poly1305::open(key, nonce, sealed, "aad"), "plain text");
    // The additional data is not in the sealed bytes, yet a change of one letter in it makes
    // opening fail.
    EXPECT_FALSE(base::XChaCha20Poly1305::open(key, nonce, sealed, "aaD"));
    std::string flipped = sealed;
    flipped[0] = static_cast<char>(flipped[0] ^ 1);
    EXPECT_FALSE(base::XChaCha20Poly1305::open(key, nonce, flipped, "aad"));
    EXPECT_FALSE(base::XChaCha20Poly1305::open(base::randomBytes(32), nonce, sealed, "aad"));
    // Fifteen bytes cannot even hold the tag, so the length has to be checked before the tag is
    // split off.
    EXPECT_FALSE(base::XChaCha20Poly1305::open(key, nonce, sealed.substr(0, 15), "aad"));
}

TEST(Crypto, Base64UrlDropsAndRestoresPadding) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // One, two and three bytes cover each padding length. The last case has the six-bit values 62,
    // 63, 63, 62, which are the two characters where the URL alphabet differs from the standard
    // one.
    for (const Case& c :
         {Case{"", ""}, Case{"f", "Zg"}, Case{"fo", "Zm8"}, Case{"foo", "Zm9v"}, Case{"\xfb\xff\xfe", "-__-"}}) {
        EXPECT_EQ(base::b64u(c.bytes), c.text);
        EXPECT_EQ(base::unb64u(c.text), c.bytes) << c.text;
    }
    EXPECT_EQ(base::unb64u("Zg=="), "f");
    EXPECT_FALSE(base::unb64u("+/+/"));  // the standard alphabet
    EXPECT_FALSE(base::unb64u("Z"));     // no byte ends there
    EXPECT_FALSE(base::unb64u("Zm9v!")); // not base64 at all
    std::string seed = base::randomBytes(32);
    // 32 bytes are 256 bits, and at six bits a character that takes 43 characters without padding.
    EXPECT_EQ(base::b64u(seed).size(), 43u);
    EXPECT_EQ(base::unb64u(base::b64u(seed)), seed);
}

TEST(Crypto, UuidV4HasItsVersionAndVariant) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string id = base::uuidV4();
        ASSERT_EQ(id.size(), 36u);
        // Index 14 opens the third group and holds the version. Index 19 opens the fourth, where
        // the variant's top bits 10 allow just 8, 9, a or b.
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64u);
    // Formatting alone sets no version: the third group keeps its 6.
    EXPECT_EQ(base::uuidText(unhex("00112233445566778899aabbccddeeff")), "00112233-4455-6677-8899-aabbccddeeff");
}

} // namespace
