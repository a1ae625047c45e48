/*
 * Pins two checksums and a block cipher to fixed results, so that a change of byte order, starting
 * value or sign handling shows up at once.
 */
#include "core/checksums.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Crc, TableEntriesAreTheMsbFirstPolynomial) {
    EXPECT_EQ(CrcTableEntry(0), 0u);
    EXPECT_EQ(CrcTableEntry(1), 0x04C11DB7u);
    EXPECT_EQ(CrcTableEntry(255), 0xB1F740B4u);
}

TEST(Crc, StandardCheckValues) {
    EXPECT_EQ(Crc32OfString("123456789"), 0xCBF43926u);
    EXPECT_EQ(ComputeCrc("123456789", 9), 0x74527081u);
}

// Four bytes come back as they are: table steps begin to matter only with the fifth.
TEST(Crc, ComputeCrcOfFourBytesIsTheBytesBigEndian) {
    const unsigned char b[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(ComputeCrc(b, 4), 0x12345678u);
}

TEST(Crc, ComputeCrcOfFewerThanFourBytesIsZero) {
    EXPECT_EQ(ComputeCrc("abc", 3), 0u);
    EXPECT_EQ(ComputeCrc(nullptr, 0), 0u);
}

// A signed char holding 200 is -56, which widens to 0xFFFFFFC8; CrcAddByte() takes the same value
// as 0xC8.
TEST(Crc, HighCharactersAreSignExtendedInStrings) {
    const char text[2] = {char(200), 0};
    EXPECT_EQ(CrcAddString(0, text), 0xFFFFFFC8u);
    EXPECT_EQ(CrcAddByte(0, 200), 0xC8u);
}

TEST(Crc, ShortAndIntAddLowByteFirst) {
    EXPECT_EQ(CrcAddShort(7, 0xA1B2), CrcAddByte(CrcAddByte(7, 0xB2), 0xA1));
    EXPECT_EQ(CrcAddInt(7, 0x01020304u), CrcAddBytes(7, "\x04\x03\x02\x01", 4));
}

TEST(Tea, ZeroKeyZeroBlockVector) {
    TeaKey key{{0, 0, 0, 0}};
    unsigned char block[8] = {};
    // Source and destination are the same buffer, so the cipher must read its input before it
    // writes.
    TeaEncipher(block, block, key);
    uint32_t y, z;
    std::memcpy(&y, block, 4);
    std::memcpy(&z, block + 4, 4);
    EXPECT_EQ(y, 0x41EA3A0Au);
    EXPECT_EQ(z, 0x94BAA940u);
}

TEST(Tea, DecipherUndoesEncipher) {
    TeaKey key{{0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u}};
    const unsigned char plain[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char cipher[8], back[8];
    TeaEncipher(plain, cipher, key);
    // Without this check two functions that only copy would pass.
    EXPECT_NE(std::memcmp(plain, cipher, 8), 0);
    TeaDecipher(cipher, back, key);
    EXPECT_EQ(std::memcmp(plain, back, 8), 0);
}
