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
    EXPECT_NE(LoginHash(a, 1), LoginHash(a, 2));
    EXPECT_EQ(LoginHash(a, 1), LoginHash(b, 1));
    EXPECT_TRUE(SameLoginHash(LoginHash(a, 7), LoginHash(b, 7)));
    EXPECT_FALSE(SameLoginHash(LoginHash(a, 7), LoginHash(d, 7)));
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
