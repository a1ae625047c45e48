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

}  // namespace
