/*
 * Exercises the binary stream and the small file helpers beside it, using files in a temporary
 * folder and blocks in memory. A stream file has an eight-byte header, six id characters and a
 * two-byte version, then a body read in order. Opening a file checks the header; after that a
 * failed read is sticky, so a caller can read on and ask Failed() once at the end. Direct files,
 * files loaded whole, plain memory and enciphered memory are read through the same calls.
 */
#include "core/binary_stream.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace {

// Exactly six id characters are copied whatever the text's length, so a shorter id must not be
// passed.
std::string Header(const char* id, int high, int low) {
    std::string h(id, 6);
    h += char(high);
    h += char(low);
    return h;
}

}  // namespace

// The header and the body differ in byte order: version bytes 1, 2 give 1 * 256 + 2 = 258, while
// body bytes 34 12 give 0x1234.
TEST(BinaryStream, VersionIsBigEndianAndBodyLittleEndian) {
    TempDir dir;
    std::string path = dir.Write("a.bin", Header("QZTABC", 1, 2) + std::string("\x34\x12\x78\x56\x34\x12", 6));
    for (bool direct : {false, true}) {
        BinaryStream s;
        int version = 0;
        ASSERT_TRUE(s.OpenRead(nullptr, path.c_str(), "QZTABC", version, 300, direct));
        EXPECT_EQ(version, 258);
        EXPECT_EQ(s.ReadShort(), 0x1234);
        EXPECT_EQ(s.ReadInt(), 0x12345678);
        EXPECT_TRUE(s.Ok());
        EXPECT_EQ(s.GetMode(), direct ? BinaryStream::ModeFile : BinaryStream::ModeWholeFile);
    }
}

// Open() returns null on success and otherwise the text of the error. The version limit is
// inclusive: version 258 is refused at a limit of 257 and accepted at 258.
TEST(BinaryStream, OpenFailures) {
    TempDir dir;
    std::string path = dir.Write("a.bin", Header("QZTABC", 1, 2));
    struct Case {
        const char* path;
        const char* id;
        int maxVersion;
        const char* text;
    } cases[] = {
        {"missing.bin", "QZTABC", 300, "Could not open file :"},
        {path.c_str(), "QZTABD", 300, "File failed header check :"},
        {path.c_str(), "QZTABC", 257, "File was created by a later version :"},
    };
    for (const Case& c : cases) {
        BinaryStream s;
        int version;
        std::string full = c.path[0] == '/' ? c.path : dir.File(c.path);
        const char* text = s.Open(full.c_str(), c.id, version, c.maxVersion);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        EXPECT_FALSE(s.IsOpen());
    }
    BinaryStream ok;
    int version;
    EXPECT_EQ(ok.Open(path.c_str(), "QZTABC", version, 258), nullptr);
}

TEST(BinaryStream, WholeFileReadIsBounded) {
    TempDir dir;
    // Sparse files: a valid header and a body of the bound, or one byte more, cost no disk space.
    struct Case {
        uint64_t body;
        bool opens;
    } cases[] = {{MaxWholeFileBody, true}, {MaxWholeFileBody + 1, false}, {uint64_t(1) << 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::string path = dir.Write("big.bin", Header("QZTBIG", 0, 1));
        // Lengthens the eight-byte file without writing the rest, so the body has exactly the
        // wanted length.
        ASSERT_EQ(truncate(path.c_str(), off_t(StreamHeaderSize + c.body)), 0);
        BinaryStream s;
        int version = 0;
        EXPECT_EQ(s.OpenRead(nullptr, path.c_str(), "QZTBIG", version, 1), c.opens);
        EXPECT_EQ(s.IsOpen(), c.opens);
        s.Close();
        // Read directly, any length opens: nothing is loaded at once.
        ASSERT_TRUE(s.OpenRead(nullptr, path.c_str(), "QZTBIG", version, 1, true));
        EXPECT_EQ(s.Remaining(), c.body);
    }
}

TEST(BinaryStream, ShortFileFailsHeaderCheck) {
    TempDir dir;
    std::string path = dir.Write("short.bin", "QZTAB");
    BinaryStream s;
    int version;
    EXPECT_STREQ(s.Open(path.c_str(), "QZTABC", version, 300), "File failed header check :");
}

TEST(BinaryStream, ReadPastEndGivesZerosAndFailsInEveryMode) {
    TempDir dir;
    std::string bytes = Header("QZTABC", 0, 1) + std::string("\x07\x08", 2);
    std::string path = dir.Write("a.bin", bytes);
    // Mode 0 reads the file directly, 1 loads it whole and 2 reads from memory.
    for (int mode = 0; mode < 3; ++mode) {
        BinaryStream s;
        int version;
        if (mode == 2)
            s.OpenMemory(bytes.data(), bytes.size(), version);
        else
            ASSERT_TRUE(s.OpenRead(nullptr, path.c_str(), "QZTABC", version, 1, mode == 0));
        EXPECT_EQ(s.ReadByte(), 7);
        // No partial value is built from the leftover 08, and the next ReadByte() does not deliver
        // it either.
        EXPECT_EQ(s.ReadInt(), 0) << mode;  // only one byte left
        EXPECT_TRUE(s.Failed());
        EXPECT_EQ(s.ReadByte(), 0) << "sticky: later reads give zeros too";
    }
}

// A count must be within the limit and its items must fit in the bytes left. Of 12 bytes, 3 items
// of 4 fit and 4 items (16 bytes) do not; 11 breaks the limit of 10 even at item size 0. Each case
// has its own stream because a failure sticks.
TEST(BinaryStream, CheckCountRefusesOverLimitAndOverLength) {
    std::string body(12, '\0');
    BinaryStream s;
    s.OpenBody(body.data(), body.size());
    EXPECT_TRUE(s.CheckCount(3, 10, 4));
    EXPECT_TRUE(s.Ok());
    BinaryStream t;
    t.OpenBody(body.data(), body.size());
    EXPECT_FALSE(t.CheckCount(4, 10, 4));
    EXPECT_TRUE(t.Failed());
    BinaryStream u;
    u.OpenBody(body.data(), body.size());
    EXPECT_FALSE(u.CheckCount(11, 10, 0));
}

// Three bytes are less than a header, so version is overwritten with 0 and does not keep the
// caller's 5.
TEST(BinaryStream, MemoryBlockShorterThanHeaderOpensFailed) {
    BinaryStream s;
    int version = 5;
    s.OpenMemory("QZT", 3, version);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(version, 0);
}

TEST(BinaryStream, WriteRoundTripAndFixedStrings) {
    TempDir dir;
    std::string path = dir.File("w.bin");
    BinaryStream w;
    ASSERT_TRUE(w.Create(nullptr, path.c_str(), "QZTWRT", 0x0102));
    w.WriteByte(9);
    w.WriteShort(-2);
    w.WriteInt(-100000);
    w.WriteFloat(1.5f);
    // A fixed string fills its field and ends in a zero: "abc" gets three zeros, and "abcdef"
    // loses its last letter to make room.
    w.WriteFixedString("abc", 6);
    w.WriteFixedString("abcdef", 6);
    w.WritePadding(6);
    ASSERT_TRUE(w.Close());
    BinaryStream r;
    int version;
    ASSERT_TRUE(r.OpenRead(nullptr, path.c_str(), "QZTWRT", version, 0x0102));
    EXPECT_EQ(version, 0x0102);
    EXPECT_EQ(r.ReadByte(), 9);
    EXPECT_EQ(r.ReadShort(), -2);
    EXPECT_EQ(r.ReadInt(), -100000);
    EXPECT_EQ(r.ReadFloat(), 1.5f);
    char a[6], b[6];
    r.ReadBytes(a, 6);
    r.ReadBytes(b, 6);
    EXPECT_EQ(std::memcmp(a, "abc\0\0\0", 6), 0);
    EXPECT_EQ(std::memcmp(b, "abcde\0", 6), 0);
    EXPECT_EQ(r.Remaining(), 4u) << "padding of 6 writes one word";
    EXPECT_EQ(r.ReadInt(), 0);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u);
}

// An id needs six characters and "SHORT" has five. Length 3 at the end is that of "old": creating
// and writing must not destroy the file being replaced.
TEST(BinaryStream, CreateRefusesBadIdAndDiscardKeepsOldFile) {
    TempDir dir;
    std::string path = dir.Write("keep.bin", "old");
    BinaryStream w;
    EXPECT_FALSE(w.Create(nullptr, path.c_str(), "SHORT", 1));
    ASSERT_TRUE(w.Create(nullptr, path.c_str(), "QZTNEW", 1));
    w.WriteInt(1);
    w.Discard();
    EXPECT_EQ(GetFileLength(path.c_str()), 3u);
}

// The cipher works on blocks of eight bytes, two words each. Reading 12 bytes stops in the middle
// of the second block, so the stream must keep its other word, 40, for the next read.
TEST(BinaryStream, EncipheredBlocksReadAsWords) {
    TeaKey key{{1, 2, 3, 4}};
    uint32_t plain[4] = {10, 20, 30, 40};
    unsigned char data[16];
    TeaEncipher(plain, data, key);
    TeaEncipher(plain + 2, data + 8, key);
    BinaryStream s;
    s.OpenEnciphered(data, sizeof data, key);
    uint32_t words[3];
    s.ReadBlock(words, 12);
    EXPECT_EQ(words[0], 10u);
    EXPECT_EQ(words[2], 30u);
    EXPECT_EQ(s.ReadInt(), 40);
    EXPECT_TRUE(s.Ok());
    s.ReadInt();
    EXPECT_TRUE(s.Failed());
}

// CompareFiles() gives 1 for equal files, 2 for different ones and 0 when one is missing, so its
// result must not be taken as a plain yes or no.
TEST(FileUtilities, LengthsMinutesCopyAndCompare) {
    TempDir dir;
    std::string a = dir.Write("a.bin", "hello");
    std::string b = dir.Write("b.bin", "hello!");
    EXPECT_EQ(GetFileLength(a.c_str()), 5u);
    EXPECT_EQ(GetFileMinutes(dir.File("missing").c_str()), 0u);
    EXPECT_GT(GetFileMinutes(a.c_str()), 11644473600u / 60);
    EXPECT_EQ(CompareFiles(a.c_str(), b.c_str()), 2);
    EXPECT_EQ(CompareFiles(a.c_str(), dir.File("missing").c_str()), 0);
    std::string c = dir.File("c.bin");
    ASSERT_TRUE(CopyDataFile(a.c_str(), c.c_str()));
    EXPECT_EQ(CompareFiles(a.c_str(), c.c_str()), 1);
    EXPECT_FALSE(CopyDataFile(dir.File("missing").c_str(), c.c_str()));
    EXPECT_FALSE(FileExists(dir.Path().c_str())) << "a folder is not a file";
}
