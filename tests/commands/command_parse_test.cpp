// The command word, the parameter splitters and the word classifiers.
#include "commands/command_parse.h"

#include <gtest/gtest.h>

// Checks the text helpers under the commands: splitting a line into word and parameter, splitting
// a parameter into a number or character and a text, and sorting words into numbered classes. The
// functions work on plain buffers and return codes, so no interpreter or fixture is needed.
TEST(CommandWord, SplitsWordAndParameter) {
    const struct {
        const char* line;
        const char* word;
        const char* rest;
    } cases[] = {
        {"/fov=75", "fov", "75"},
        {"/FOV 75", "FOV", "75"},
        {"/run    a b ", "run", "a b "},
        {"/exit", "exit", ""},
        {"/say= x", "say", "x"},
        // Cut at 15 characters: the 16th is stepped over as if it were the delimiter.
        {"/abcdefghijklmnopqrst", "abcdefghijklmno", "qrst"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        char word[CommandWordSize];
        const char* rest = ExtractCommandWord(CommandWordSize, word, c.line);
        EXPECT_STREQ(word, c.word);
        EXPECT_STREQ(rest, c.rest);
    }
}

TEST(ParameterSplitters, NumberAndText) {
    int number = -5;
    char field[16];
    EXPECT_EQ(ParseNumberAndText("2 Steer", number, field, 16), 0);
    EXPECT_EQ(number, 2);
    EXPECT_STREQ(field, "Steer");
    EXPECT_EQ(ParseNumberAndText("99=throttle", number, field, 16), 0);
    EXPECT_EQ(number, 99);
    EXPECT_STREQ(field, "throttle");
    // 41 reports that the text after the number is missing.
    EXPECT_EQ(ParseNumberAndText("3", number, field, 16), 41);
    // A field of 8 bytes holds seven characters and the terminator, so the text is cut after "a
    // very " and still counts as success.
    EXPECT_EQ(ParseNumberAndText("4 a very long function name", number, field, 8), 0);
    EXPECT_STREQ(field, "a very ");
}

TEST(ParameterSplitters, CharAndText) {
    char c = 0;
    char field[16];
    EXPECT_EQ(ParseCharAndText("q steer_left", c, field), 0);
    // The character comes back in upper case.
    EXPECT_EQ(c, 'Q');
    EXPECT_STREQ(field, "steer_left");
    // 47 means that the first word is longer than one character, a different failure from the
    // missing text below.
    EXPECT_EQ(ParseCharAndText("qq steer_left", c, field), 47);
    EXPECT_EQ(ParseCharAndText("q", c, field), 41);
}

TEST(Classifiers, Words) {
    EXPECT_EQ(ClassifyRelayCommand("m"), 1);
    EXPECT_EQ(ClassifyRelayCommand("FIND"), 2);
    EXPECT_EQ(ClassifyRelayCommand("w"), 3);
    EXPECT_EQ(ClassifyRelayCommand("ws"), 4);
    EXPECT_EQ(ClassifyRelayCommand("i"), 5);
    // Whole words are compared: "me" is not taken for "m", nor "lap" for "laps".
    EXPECT_EQ(ClassifyRelayCommand("me"), 0);
    EXPECT_EQ(ClassifyRaceLengthCommand("qual"), 1);
    EXPECT_EQ(ClassifyRaceLengthCommand("Laps"), 2);
    EXPECT_EQ(ClassifyRaceLengthCommand("hours"), 3);
    EXPECT_EQ(ClassifyRaceLengthCommand("wind"), 4);
    EXPECT_EQ(ClassifyRaceLengthCommand("lap"), 0);
}
