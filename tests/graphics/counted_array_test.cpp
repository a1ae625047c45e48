/*
 * Checks the counted list of 32-bit words against raw bytes, where the count goes first and the
 * words follow, all little-endian. The round trip writes through a BinaryStream to a temporary
 * file, compares what follows the stream header with bytes built by hand, and reads the same bytes
 * back from memory. Refusals run on bodies without a header: a bad count has to fail the stream
 * and leave the list empty.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/binary_stream.h"
#include "graphics/counted_array.h"
#include "support/temp_dir.h"

namespace {

// Lowest byte first by shifting, whatever the host's byte order: 5 becomes 05 00 00 00.
std::string LittleEndian(std::initializer_list<uint32_t> words) {
    std::string out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(w >> (8 * i)));
    return out;
}

}  // namespace

TEST(CountedArray, WordsRoundTripThroughWriterAndReader) {
    TempDir dir;
    std::string path = dir.File("words.bin");
    CountedArray original;
    original.words = {0, 1, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu};
    {
        BinaryStream out;
        ASSERT_TRUE(out.Create(nullptr, path.c_str(), "TESTCA", 1));
        EXPECT_TRUE(original.WriteWords(out, 16));
        ASSERT_TRUE(out.Close());
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(LittleEndian({5, 0, 1, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}), bytes.substr(StreamHeaderSize));

    BinaryStream s;
    int version = 0;
    s.OpenMemory(bytes.data(), bytes.size(), version);
    CountedArray read;
    read.words = {7};  // replaced, not appended to
    ASSERT_TRUE(read.ReadWords(s, 5));
    EXPECT_EQ(original.words, read.words);
    EXPECT_EQ(0u, s.Remaining());
}

TEST(CountedArray, BadCountsAreRefusedAndLeaveItEmpty) {
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t limit;
        bool ok;
        uint32_t count;
    };
    // "past the end" promises three words and holds two; 3 is within the limit of 100, so only the
    // missing bytes can refuse it. "no count" has two of the four bytes a count needs.
    const Case cases[] = {
        {"zero items", LittleEndian({0}), 4, true, 0},
        {"at the limit", LittleEndian({2, 10, 20}), 2, true, 2},
        {"above the limit", LittleEndian({3, 10, 20, 30}), 2, false, 0},
        {"negative", LittleEndian({0xFFFFFFFFu}), 100, false, 0},
        {"past the end", LittleEndian({3, 10, 20}), 100, false, 0},
        {"no count", std::string("\x01\x00", 2), 100, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryStream s;
        s.OpenBody(c.bytes.data(), c.bytes.size());
        CountedArray a;
        // Old content, so that a refusal which leaves the list alone shows in the count.
        a.words = {1, 2, 3};
        EXPECT_EQ(c.ok, a.ReadWords(s, c.limit));
        EXPECT_EQ(c.ok, s.Ok());
        EXPECT_EQ(c.count, a.Count());
    }
}

TEST(CountedArray, ReversingTheThirdByteLeavesTheOthersAndUndoesItself) {
    CountedArray a;
    // Bits 16 to 23 are mirrored: 01 becomes 80, 06 becomes 60, 0F becomes F0, and FF stays.
    a.words = {0x00010000u, 0x11062233u, 0xAA0FBBCCu, 0x12FF3456u, 0x00800000u};
    const std::vector<uint32_t> before = a.words;
    a.ReverseByte2Bits();
    EXPECT_EQ((std::vector<uint32_t>{0x00800000u, 0x11602233u, 0xAAF0BBCCu, 0x12FF3456u, 0x00010000u}), a.words);
    a.ReverseByte2Bits();
    EXPECT_EQ(before, a.words);
}

TEST(CountedArray, WriterRefusesAListAboveItsLimit) {
    TempDir dir;
    std::string path = dir.File("words.bin");
    CountedArray a;
    a.words.assign(3, 9);
    BinaryStream out;
    ASSERT_TRUE(out.Create(nullptr, path.c_str(), "TESTCA", 1));
    // The refusal sticks to the stream, so Close fails as well.
    EXPECT_FALSE(a.WriteWords(out, 2));
    EXPECT_FALSE(out.Close());
}
