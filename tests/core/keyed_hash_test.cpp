// The keyed hashes shared by the program and korvane-master.
#include <gtest/gtest.h>

#include <cstring>

#include "core/keyed_hash.h"

namespace {

TEST(KeyedHash, IsHmacSha256CutToItsFirstFourBytes) {
    // RFC 4231, test cases 1 and 2.
    uint8_t key[20];
    std::memset(key, 0x0b, sizeof key);
    EXPECT_EQ(KeyedHash32(key, sizeof key, "Hi There", 8), 0x614c34b0u);
    EXPECT_EQ(KeyedHash32("Jefe", 4, "what do ya want for nothing?", 28), 0x46c1dc5bu);
}

TEST(KeyedHash, AccountKeysDependOnNameWithoutCaseAndOnPassword) {
    AccountKey a, b, c, d;
    ASSERT_TRUE(DeriveAccountKey("Driver", "correct horse", a));
    ASSERT_TRUE(DeriveAccountKey("DRIVER", "correct horse", b));
    ASSERT_TRUE(DeriveAccountKey("Driver2", "correct horse", c));
    ASSERT_TRUE(DeriveAccountKey("Driver", "correct horsf", d));
    EXPECT_EQ(std::memcmp(a.bytes, b.bytes, AccountKeyBytes), 0);
    EXPECT_NE(std::memcmp(a.bytes, c.bytes, AccountKeyBytes), 0);
    EXPECT_NE(std::memcmp(a.bytes, d.bytes, AccountKeyBytes), 0);
    EXPECT_TRUE(SameLoginHash(HostLoginProof(a, "Alpha", 7), HostLoginProof(b, "Alpha", 7)));
    EXPECT_FALSE(SameLoginHash(HostLoginProof(a, "Alpha", 7), HostLoginProof(d, "Alpha", 7)));
}

// Expected values from Python's hmac module: the first four bytes, little-endian, of HMAC-SHA-256 with the key
// 00 01 .. 1f over the domain text with its zero byte and the bound values.
TEST(KeyedHash, LoginProofsAreHmacsOverTheirDomainAndWhatTheyAreBoundTo) {
    AccountKey key;
    for (int i = 0; i < AccountKeyBytes; ++i) key.bytes[i] = uint8_t(i);
    const uint8_t nonce[MasterNonceBytes] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t request[76];
    for (int i = 0; i < 76; ++i) request[i] = uint8_t(i);
    std::memset(request + 68, 0, 4);  // the proof's own field
    EXPECT_EQ(MasterRequestProof(key, nonce, request, sizeof request), 0xb0409721u);
    // Over "alpha host" zero-filled to 32 bytes and the challenge's four bytes, low byte first.
    EXPECT_EQ(HostLoginProof(key, "Alpha Host", 0x12345678u), 0x9ef04d9cu);
    EXPECT_EQ(HostLoginProof(key, "ALPHA HOST", 0x12345678u), 0x9ef04d9cu);  // host names compare without case
    // Bound: another nonce, request byte, host name or challenge gives another proof.
    const uint8_t otherNonce[MasterNonceBytes] = {1, 2, 3, 4, 5, 6, 7, 9};
    EXPECT_NE(MasterRequestProof(key, otherNonce, request, sizeof request), 0xb0409721u);
    request[40] ^= 1;
    EXPECT_NE(MasterRequestProof(key, nonce, request, sizeof request), 0xb0409721u);
    EXPECT_NE(HostLoginProof(key, "Alpha Hosts", 0x12345678u), 0x9ef04d9cu);
    EXPECT_NE(HostLoginProof(key, "Alpha Host", 0x12345679u), 0x9ef04d9cu);
}

TEST(KeyedHash, SkinCheckValueIsTheHmacOfTheUpperCasedNameReadInOrder) {
    // Expected values from openssl: the first 8 hex digits of HMAC-SHA-256 with hexkey 000102...1f over the
    // upper-cased name's bytes.
    AccountKey key;
    for (int i = 0; i < AccountKeyBytes; ++i) key.bytes[i] = uint8_t(i);
    struct Case {
        const char* name;
        uint32_t check;
    };
    const Case cases[] = {
        {"Tester", 0x2305ba4bu},                      // "TESTER"
        {"TESTER", 0x2305ba4bu},
        {"j\xE9r\xF4me", 0x62f07c77u},                 // 4A C9 52 D4 4D 45
        {"\xFF\x9A\x9C\x9E\xD7\xF7", 0x3a4a247bu},     // 9F 8A 8C 8E D7 F7: the signs stay as they are
        {"abcdefghijklmnopqrstuvwxyz", 0x9c0a909au},  // cut to its first 23 letters
        {"", 0xd38b4209u},
    };
    for (const Case& c : cases) EXPECT_EQ(SkinCheckValue(key, c.name), c.check) << c.name;
    key.bytes[0] ^= 1;
    EXPECT_NE(SkinCheckValue(key, "Tester"), 0x2305ba4bu);
}

}  // namespace
