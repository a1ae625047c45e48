#include "platform/system/code_page.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct EncodeCase {
    uint32_t codePoint;
    int codePage;
    std::vector<uint8_t> bytes;  // empty: cannot be held
};

TEST(CodePage, CharactersBecomeCodePageBytes) {
    const EncodeCase cases[] = {
        {'A', 1252, {0x41}},
        {0xE9, 1252, {0xE9}},          // e acute
        {0x20AC, 1252, {0x80}},        // euro sign
        {0x0159, 1250, {0xF8}},        // r caron
        {0x0416, 1251, {0xC6}},        // Cyrillic Zhe
        {0x03A9, 1253, {0xD9}},        // Greek Omega
        {0x65E5, 932, {0x93, 0xFA}},   // lead byte first
        {0xAC00, 949, {0xB0, 0xA1}},
        {0x65E5, 1252, {}},
        {0x0416, 1252, {}},
        {'A', 437, {}},                // not one of ours
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.codePoint << " in " << std::dec << c.codePage);
        uint8_t out[2] = {};
        int n = platform::EncodeInCodePage(c.codePoint, c.codePage, out);
        ASSERT_EQ(n, static_cast<int>(c.bytes.size()));
        for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], c.bytes[i]);
    }
}

TEST(CodePage, Utf8DecodingReplacesMalformedBytes) {
    uint32_t points[8];
    int n = platform::DecodeUtf8("a\xC3\xA9\xE6\x97\xA5\xFF\xC0\xAF", points, 8);
    ASSERT_EQ(n, 6);
    EXPECT_EQ(points[0], 'a');
    EXPECT_EQ(points[1], 0xE9u);
    EXPECT_EQ(points[2], 0x65E5u);
    EXPECT_EQ(points[3], 0xFFFDu);  // a byte that starts nothing
    EXPECT_EQ(points[4], 0xFFFDu);  // an overlong '/' is no slash: both its bytes are refused
    EXPECT_EQ(points[5], 0xFFFDu);
    EXPECT_EQ(platform::DecodeUtf8("abc", points, 2), 2);
}

}  // namespace
