/*
 * Tests the global text buffer, from loading and filtering to reading characters, lines and
 * blocks, and the handing of a block to a drawer. Text enters through LoadTextFile or
 * UseTextBuffer, and the read functions then move one shared position through it. The buffer and
 * the drawer pointer are global, so the fixture frees the text around each test and clears the
 * drawer afterwards. RecordDrawing takes the place of the real drawer and keeps its arguments in
 * gDrawCall.
 */
#include "core/text_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace {

class TextBufferTest : public ::testing::Test {
protected:
    void SetUp() override { FreeTextFile(); }
    void TearDown() override {
        FreeTextFile();
        gTextBlockDrawer = nullptr;
    }
    // Loads the text as a file through the normal path.
    void Load(const std::string& text) {
        ASSERT_TRUE(LoadTextFile(dir_.Write("text.txt", text).c_str()));
    }
    TempDir dir_;
};

struct DrawCall {
    int calls = 0;
    std::string text;
    TextBlockDrawing drawing{};
    int fitted = 1;
};
DrawCall gDrawCall;  // reset by the test that installs RecordDrawing

int RecordDrawing(const char* text, const TextBlockDrawing& drawing) {
    ++gDrawCall.calls;
    gDrawCall.text = text;
    gDrawCall.drawing = drawing;
    return gDrawCall.fitted;
}

}  // namespace

TEST_F(TextBufferTest, LoadingDropsControlCharactersButLineFeeds) {
    // The explicit length keeps the zero byte and what follows it; a plain literal would end after
    // "c". Of the 11 bytes, \r, \x01, \t and \0 are dropped, which leaves 7.
    Load(std::string("a\r\nb\x01\tc\0d\n\xe9", 11));
    EXPECT_EQ(std::string(gTextBuffer.text), "a\nbcd\n\xe9");
    EXPECT_EQ(gTextBuffer.length, 7);

    // Nothing is left after filtering, so loading fails, and the text loaded before is gone as
    // well.
    EXPECT_FALSE(LoadTextFile(dir_.Write("blank.txt", "\r\r\t").c_str()));
    EXPECT_EQ(gTextBuffer.text, nullptr);
    EXPECT_EQ(NextTextChar(), 0);
    EXPECT_FALSE(LoadTextFile(dir_.File("missing.txt").c_str()));
    EXPECT_FALSE(LoadTextFile(dir_.Path().c_str()));  // a folder
}

TEST_F(TextBufferTest, CharactersAndLines) {
    Load("first line\nsecond\n");
    EXPECT_EQ(PeekTextChar(), 'f');
    EXPECT_EQ(NextTextChar(), 'f');
    SkipTextLine();
    char line[6];
    std::memset(line, 'Z', sizeof line);
    // The return value is the character that ended the line: a line feed here, 0 at the end of the
    // text.
    EXPECT_EQ(ReadTextLine(line, sizeof line), '\n');
    EXPECT_EQ(std::string(line, 6), std::string("secon\0", 6));  // the rest of a long line is skipped
    EXPECT_EQ(ReadTextLine(line, sizeof line), 0);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(NextTextChar(), 0);
    EXPECT_EQ(NextTextChar(), 0);
    EXPECT_EQ(gTextBuffer.position, gTextBuffer.length);  // stays at the end
}

TEST_F(TextBufferTest, CallersTextIsFilteredInPlace) {
    char text[] = "one\r\ntwo\x1b";
    UseTextBuffer(text);
    EXPECT_STREQ(text, "one\ntwo");
    char line[8];
    EXPECT_EQ(ReadTextLine(line, sizeof line), '\n');
    EXPECT_STREQ(line, "one");
    // The array lives on the stack, so the buffer may only let go of it here.
    FreeTextFile();
    EXPECT_STREQ(text, "one\ntwo");  // not freed, still the caller's
}

TEST_F(TextBufferTest, BlocksSkipOneCommentAndEndAtABackslashLine) {
    Load("@ comment\n\n\nHello\nWorld \\ here\n\n\\next\nMore\n\n");
    TextBlock block;
    // Skips the comment and the blank lines, then reads up to the line that starts with a
    // backslash. A backslash inside a line is plain text, and line feeds at the end of the block
    // are dropped.
    ReadTextBlock(block, nullptr, 7);
    EXPECT_EQ(block.value, 7);
    EXPECT_STREQ(block.text, "Hello\nWorld \\ here");
    EXPECT_EQ(PeekTextChar(), '\\');
    // The read stops in front of the backslash line, so the caller has to step over it to reach
    // the next block.
    SkipTextLine();
    ReadTextBlock(block, "Topic", 2);
    EXPECT_STREQ(block.text, "Topic\nMore");
    ReadTextBlock(block, "Topic", 3);
    EXPECT_STREQ(block.text, "");  // nothing left: no title either
}

TEST_F(TextBufferTest, OnlyOneCommentLineIsSkipped) {
    Load("@one\n@two\nText");
    TextBlock block;
    ReadTextBlock(block, nullptr, 0);
    EXPECT_STREQ(block.text, "@two\nText");
}

TEST_F(TextBufferTest, ABackslashAtTheStartGivesAnEmptyBlock) {
    Load("\\topic\nText");
    TextBlock block;
    std::strcpy(block.text, "old");
    ReadTextBlock(block, "Title", 0);
    EXPECT_STREQ(block.text, "");
    EXPECT_EQ(PeekTextChar(), '\\');
}

TEST_F(TextBufferTest, LongBlocksEndAt2046Characters) {
    Load(std::string(3000, 'x'));
    TextBlock block;
    std::memset(block.text, 'Z', sizeof block.text);
    ReadTextBlock(block, "T", 0);
    EXPECT_EQ(std::strlen(block.text), 2046u);
    EXPECT_EQ(std::string(block.text, 2), "T\n");
    EXPECT_EQ(block.text[2047], 0);
    // The title and its line feed take 2 of the 2046 characters, so 2044 were read from the text.
    EXPECT_EQ(gTextBuffer.position, 2044);
}

TEST_F(TextBufferTest, DrawingNeedsTheInterfacesDrawer) {
    TextBlock block;
    block.value = 5;
    std::strcpy(block.text, "Hello");
    // Without a drawer the call returns 0.
    EXPECT_EQ(DrawTextBlock(block, -0.85f, 0.85f, -0.73f, 0.06f, 0xFFFFFF, 24), 0);

    gDrawCall = DrawCall{};
    gTextBlockDrawer = RecordDrawing;
    EXPECT_EQ(DrawTextBlock(block, -0.5f, 0.5f, 0.0f, 0.1f, 0x102030, 24), 1);
    ASSERT_EQ(gDrawCall.calls, 1);
    EXPECT_EQ(gDrawCall.text, "Hello");
    // Characters take 85% of the line height: 0.1 * 0.85 = 0.085. The remaining 0.015 is split
    // evenly above and below, so top is 0.0075.
    EXPECT_FLOAT_EQ(gDrawCall.drawing.charHeight, 0.085f);
    EXPECT_FLOAT_EQ(gDrawCall.drawing.top, 0.0075f);  // centred in the line
    EXPECT_FLOAT_EQ(gDrawCall.drawing.left, -0.5f);
    EXPECT_FLOAT_EQ(gDrawCall.drawing.wrapWidth, 1.0f);
    EXPECT_EQ(gDrawCall.drawing.colour, 0x102030u);
    EXPECT_EQ(gDrawCall.drawing.value, 5);
    EXPECT_EQ(gDrawCall.drawing.option, 24);
    gDrawCall.fitted = 0;
    // The drawer's result is passed back to the caller unchanged.
    EXPECT_EQ(DrawTextBlock(block, -0.5f, 0.5f, 0.0f, 0.1f, 0, 0), 0);
}
