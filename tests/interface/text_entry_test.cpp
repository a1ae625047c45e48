// The text entry line: limits, code pages, colours, keys, clipboard, recall and the input method.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/main_window.h"
#include "interface/font_file.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/text_draw.h"
#include "interface/text_entry.h"
#include "interface/mini_font.h"
#include "support/screen_harness.h"

namespace {

// Drives the text entry line as a player would, key by key, and checks the text, cells, cursor and
// sounds that result. Except for name matching, each test opens a line with BeginTextEntry and
// then reads the shared gEntry. The keyboard code page and the Ctrl state are globals too, so
// tests set them before the keys they should affect. This string stands in for the system
// clipboard.
std::string gFakeClipboard;
bool FakeSet(const std::string& s) {
    gFakeClipboard = s;
    return true;
}
// An empty string counts as a failed read, so a test that copied nothing has nothing to paste.
bool FakeGet(std::string& s) {
    s = gFakeClipboard;
    return !s.empty();
}

class TextEntry : public ::testing::Test {
protected:
    void SetUp() override {
        MiniFont font;
        gFont.tables = font.tables;
        gFont.usableTableCount = 10;
        // gClipboard is global, so TearDown must put these functions back or the fakes would
        // outlive the test.
        saved_ = gClipboard;
        gClipboard = {FakeSet, FakeGet};
        gFakeClipboard.clear();
        gText.keyboardCodepage = 0;
    }
    void TearDown() override {
        gClipboard = saved_;
        gFont.tables.clear();
        gText.keyboardCodepage = 0;
    }
    void Keys(const char* text) {
        // The cast keeps bytes above 127 positive where char is signed; as negative numbers they
        // would not be the intended key codes.
        for (size_t i = 0; text[i]; ++i) HandleTextEntryKey(static_cast<uint8_t>(text[i]));
    }
    // Googletest builds a new fixture for each test, so a comparison with the whole sound list
    // also proves that no earlier key was refused.
    ScreenHarness h_;
    ClipboardAccess saved_;
};

TEST_F(TextEntry, AFullLineRefusesTheNextCharacter) {
    BeginTextEntry(96, nullptr, 0, EntryText);
    // The size of 96 includes the terminator, so 95 characters fill the line.
    Keys(std::string(95, 'a').c_str());
    EXPECT_EQ(std::strlen(gEntry.text), 95u);
    EXPECT_TRUE(h_.sounds.empty());
    HandleTextEntryKey('b');
    EXPECT_EQ(std::strlen(gEntry.text), 95u);
    EXPECT_EQ(h_.sounds, std::vector<int>{3});
}

TEST_F(TextEntry, CommandsStopAt63CharactersButMeLinesDoNot) {
    BeginTextEntry(96, nullptr, 0, EntryText);
    Keys(("/" + std::string(62, 'c')).c_str());
    EXPECT_EQ(std::strlen(gEntry.text), 63u);
    HandleTextEntryKey('c');
    EXPECT_EQ(std::strlen(gEntry.text), 63u);
    EXPECT_EQ(h_.sounds, std::vector<int>{3});
    BeginTextEntry(96, nullptr, 0, EntryText);
    // Four characters of "/me " and 91 more make 95, the limit of the whole line rather than the
    // 63 of a command.
    Keys(("/me " + std::string(91, 'c')).c_str());
    EXPECT_EQ(std::strlen(gEntry.text), 95u);
}

TEST_F(TextEntry, TypingInTwoCodePagesWritesTheSwitchOnlyWhereTheGlyphDiffers) {
    BeginTextEntry(96, nullptr, 0, EntryText);
    Keys("ab");
    gText.keyboardCodepage = 1;  // Central European: only 'x' looks different there
    Keys("ax");
    EXPECT_STREQ(gEntry.text, "aba^Ex");
    gText.keyboardCodepage = 0;
    Keys("ax");  // the 'a' looks the same in both pages, the 'x' does not
    EXPECT_STREQ(gEntry.text, "aba^Exa^Lx");
    // Decoding gives the cells back in the code pages their glyphs come from.
    RebuildEntryCells(0);
    // The switches ^E and ^L take no cell: the six cells are a, b, a, x, a, x, so the two x are at
    // 3 and 5.
    EXPECT_EQ(gEntry.cells[3].codePage, 1);
    EXPECT_EQ(gEntry.cells[3].character, 'x');
    EXPECT_EQ(gEntry.cells[5].codePage, 0);
}

TEST_F(TextEntry, ATwoByteCharacterTypedAsTwoBytes) {
    gText.keyboardCodepage = 4;  // Japanese: 0x81 is a lead byte
    BeginTextEntry(96, nullptr, 0, EntryText);
    HandleTextEntryKey(0x81);
    // A lead byte alone waits here and makes no cell; the next byte completes the character.
    EXPECT_EQ(gEntry.pendingLead, 0x81);
    EXPECT_EQ(EntryCellCountUsed(), 0);
    HandleTextEntryKey(0x40);
    ASSERT_EQ(EntryCellCountUsed(), 1);
    EXPECT_EQ(gEntry.cells[0].trail, 0x40);
    EXPECT_STREQ(gEntry.text, "^J\x81\x40");
    // One-byte mode refuses it.
    BeginTextEntry(96, nullptr, 0, EntryOneByte);
    // The refusal comes at the lead byte already, before any second byte is typed.
    HandleTextEntryKey(0x81);
    EXPECT_EQ(EntryCellCountUsed(), 0);
    EXPECT_EQ(h_.sounds.back(), 3);
}

TEST_F(TextEntry, ColoursAddTwoCharactersEach) {
    BeginTextEntry(96, nullptr, 0, EntryText);
    Keys("ab");
    gMainWindow.ctrlHeld = 1;
    HandleTextEntryKey('1');
    gMainWindow.ctrlHeld = 0;
    Keys("c d");
    // The colour outlasts the blank, so "d" needs no second ^1: five cells and one two-character
    // code make seven characters.
    EXPECT_STREQ(gEntry.text, "ab^1c d");  // the blank keeps no colour of its own
}

TEST_F(TextEntry, NoLeadingBlankAfterTheProtectedPart) {
    BeginTextEntry(96, "/", -1, EntryText);
    // The length given as -1 protects the whole starting text, here one character, and Home then
    // stops at 1 instead of 0.
    EXPECT_EQ(gEntry.protectedLength, 1);
    HandleTextEntryKey(' ');
    EXPECT_STREQ(gEntry.text, "/");
    HandleTextEntryKey(8);  // the protected "/" stays
    EXPECT_STREQ(gEntry.text, "/");
    HandleTextEntryKey(KeyHome);
    EXPECT_EQ(gEntry.cursor, 1);
}

TEST_F(TextEntry, CtrlBackspaceRemovesTheLastWordAndKeepsTheBlank) {
    BeginTextEntry(96, nullptr, 0, EntryText);
    Keys("one two");
    HandleTextEntryKey(127);
    EXPECT_STREQ(gEntry.text, "one ");
}

TEST_F(TextEntry, CursorKeysAndDelete) {
    BeginTextEntry(96, nullptr, 0, EntryText);
    Keys("one two three");
    gMainWindow.ctrlHeld = 1;
    HandleTextEntryKey(KeyArrowLeft);
    EXPECT_EQ(gEntry.cursor, 8);  // the start of "three"
    HandleTextEntryKey(KeyArrowLeft);
    EXPECT_EQ(gEntry.cursor, 4);
    // With Ctrl held, Delete removes from the cursor at 4 up to the next word at 8.
    HandleTextEntryKey(KeyDelete);  // "two" and its blank
    gMainWindow.ctrlHeld = 0;
    EXPECT_STREQ(gEntry.text, "one three");
    HandleTextEntryKey(KeyEnd);
    HandleTextEntryKey(KeyArrowLeft);
    HandleTextEntryKey(KeyDelete);
    EXPECT_STREQ(gEntry.text, "one thre");
}

TEST_F(TextEntry, CopyAndPasteKeepColoursAndCodePages) {
    BeginTextEntry(96, nullptr, 0, EntryText);
    gMainWindow.ctrlHeld = 1;
    HandleTextEntryKey('2');
    gMainWindow.ctrlHeld = 0;
    Keys("ab");
    gText.keyboardCodepage = 1;
    Keys("x");
    gText.keyboardCodepage = 0;
    // Copied into a string, because the next BeginTextEntry overwrites gEntry.text.
    const std::string before = gEntry.text;
    HandleTextEntryKey(KeyCopy);
    // The clipboard gets the bare characters without codes, so the paste below can only restore
    // colours and code pages that were kept outside it.
    EXPECT_EQ(gFakeClipboard, "abx");
    BeginTextEntry(96, nullptr, 0, EntryText);
    HandleTextEntryKey(KeyPaste);
    EXPECT_EQ(std::string(gEntry.text), before);
}

TEST_F(TextEntry, PastingForeignTextUsesTheKeyboardCodePageAndColour) {
    gFakeClipboard = "caf\xC3\xA9";  // café from another program
    BeginTextEntry(96, nullptr, 0, EntryText);
    HandleTextEntryKey(KeyPaste);
    // The two UTF-8 bytes C3 A9 become the single byte E9 of code page 0, hence four cells for
    // five clipboard bytes.
    EXPECT_STREQ(gEntry.text, "caf\xE9");
    ASSERT_EQ(EntryCellCountUsed(), 4);
    EXPECT_EQ(gEntry.cells[3].codePage, 0);
    EXPECT_EQ(gEntry.cells[3].colour, DefaultEntryColour);
}

TEST_F(TextEntry, APasteStopsAtTheLengthLimit) {
    gFakeClipboard = std::string(50, 'p');
    BeginTextEntry(16, nullptr, 0, EntryText);
    HandleTextEntryKey(KeyPaste);
    EXPECT_EQ(std::strlen(gEntry.text), 15u);
    EXPECT_EQ(h_.sounds.back(), 3);
}

TEST_F(TextEntry, FileNameModeEscapesForbiddenCharacters) {
    BeginTextEntry(96, nullptr, 0, EntryFileName);
    Keys(".a?b");
    EXPECT_STREQ(gEntry.text, "a^qb");  // a leading dot is ignored
}

TEST_F(TextEntry, UpRecallsTheNewestLineWithoutTheSendersName) {
    gInterfaceServices.connectionCount = [] { return 2; };
    gInterfaceServices.connectionPlayerName = [](int) { return "Sam"; };
    AddMessageLine("hello there", ColourChat, 1);
    BeginTextEntry(96, nullptr, 0, EntryText);
    HandleTextEntryKey(KeyArrowUp);
    EXPECT_STREQ(gEntry.text, "hello there");
    // Going down past the newest line returns to the empty line the entry started with.
    HandleTextEntryKey(KeyArrowDown);
    EXPECT_STREQ(gEntry.text, "");
}

TEST_F(TextEntry, AFinalLeadByteDoesNotTakeTheTerminator) {
    gText.keyboardCodepage = 4;
    BeginTextEntry(96, "^Jab\x81", 0, EntryText);
    // ^J takes no cell, so the cells are a, b and the lone lead byte. Pairing that byte with the
    // terminator would carry the decoding past the end of the string.
    ASSERT_EQ(EntryCellCountUsed(), 3);
    EXPECT_EQ(gEntry.cells[2].trail, 0);
}

TEST_F(TextEntry, FinishRemovesLeadingAndTrailingBlanks) {
    BeginTextEntry(96, "ABC_", 4, EntryFileName);
    // Written straight into the cells, since a leading dot typed in this mode would be ignored.
    // FinishTextEntry must rebuild the text from them, dropping the dot after the protected "ABC_"
    // and the blank at the end.
    gEntry.cells[4] = EntryCell{'.', 0, 8, 0};
    gEntry.cells[5] = EntryCell{'n', 0, 8, 0};
    gEntry.cells[6] = EntryCell{' ', 0, 8, 0};
    FinishTextEntry();
    EXPECT_STREQ(gEntry.text, "ABC_n");
}

TEST_F(TextEntry, ACompositionFromTheInputMethodIsHeldInTheKeyboardCodePage) {
    gText.keyboardCodepage = 4;
    BeginTextEntry(96, nullptr, 0, EntryText);
    UpdateComposition("\xE3\x81\x82\xE3\x81\x84", 1);  // two hiragana, the cursor between them
    EXPECT_TRUE(gEntry.composing);
    EXPECT_STREQ(gEntry.composition, "\x82\xA0\x82\xA2");
    // The cursor comes in as one character and is kept as a byte offset: the first hiragana takes
    // two bytes here.
    EXPECT_EQ(gEntry.compositionCursor, 2);
    EXPECT_TRUE(h_.sounds.empty());
    UpdateComposition("", 0);
    EXPECT_FALSE(gEntry.composing);
    // A composition longer than the room left plays the refusal sound.
    BeginTextEntry(3, nullptr, 0, EntryText);
    // A size of 3 leaves room for two bytes, while the two hiragana need four.
    UpdateComposition("\xE3\x81\x82\xE3\x81\x84", 2);
    EXPECT_EQ(h_.sounds, std::vector<int>{3});
}

TEST_F(TextEntry, NamesMatchWithoutEscapesAndCase) {
    SetNameToMatch("^1Bo^7B");
    EXPECT_EQ(MatchName("bob"), 1);
    EXPECT_EQ(MatchName("^Lbob"), 1);
    // The whole name must match; a shared beginning is not enough.
    EXPECT_EQ(MatchName("bobby"), 0);
}

}  // namespace
