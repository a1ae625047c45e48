/*
 * Checks the text helpers: removing and preparing colour escapes, code page and file name escapes,
 * fixed-size fields, number parsing, and lap and clock times. Most tests run a table of inputs
 * through one function. Where a function fills a fixed field, the buffer is first set to 'Z' and
 * Field and Padded compare all its bytes, so missing zero padding shows up. PrepareColourText and
 * its relatives use the global gColourTextState, which those tests reset first.
 */
#include "core/text_utils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cstring>
#include <string>

#include "core/binary_stream.h"
#include "platform/system/clock.h"
#include "support/temp_dir.h"

namespace {

// Keeps zero bytes, which a string built from the pointer alone would stop at.
std::string Field(const char* out, int n) { return std::string(out, static_cast<size_t>(n)); }

// The text must not be longer than n, since the unsigned subtraction would wrap around to a huge
// count.
std::string Padded(const std::string& text, int n) { return text + std::string(n - text.size(), '\0'); }

}  // namespace

TEST(TextUtils, CopyTextNoColoursRemovesColoursAndKeepsOtherEscapes) {
    struct Case {
        const char* text;
        int n;
        const char* expected;
    };
    // Colour escapes ^0 to ^7 and ^9 vanish, while ^8 and ^: turn into ^L. In "ab^Lc" with n = 4
    // only one character still fits after "ab", so the two-character escape is skipped whole and
    // "c" takes the place.
    const Case cases[] = {
        {"^1Hello ^7World", 32, "Hello World"},
        {"a^8b^:c^9d", 32, "a^Lb^Lcd"},         // back-to-start escapes become Latin-1
        {"x^^y^Jz^", 32, "x^^y^Jz^"},           // caret, code page, lone caret at the end
        {"^0^1^2^3^4^5^6^7", 32, ""},
        {"abcdef", 4, "abc"},                   // cut to n - 1, always terminated
        {"ab^Lc", 4, "abc"},                    // an escape that does not fit whole is left out
        {"ab^1c", 4, "abc"},
        {"", 8, ""},
    };
    for (const Case& c : cases) {
        char out[32];
        std::memset(out, 'Z', sizeof out);
        CopyTextNoColours(out, c.text, c.n);
        EXPECT_EQ(Field(out, c.n), Padded(c.expected, c.n)) << c.text;
    }
}

TEST(TextUtils, CopyTextNoColoursFollowsACursor) {
    const char* text = "^1ab^2cd";
    struct Case {
        int position;
        int expected;
    };
    // Maps a cursor in the coloured text to one in the plain text "abcd". Position 3 is behind
    // "^1a" and gives 1; position 5 lies inside "^2" and gives 2, like the positions on either
    // side of it. Position 8 is the end and gives 4, and anything beyond the end gives 0.
    const Case cases[] = {{0, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 2}, {6, 2}, {7, 3}, {8, 4}, {9, 0}, {40, 0}};
    for (const Case& c : cases) {
        char out[16];
        EXPECT_EQ(CopyTextNoColours(out, text, sizeof out, c.position), c.expected) << c.position;
    }
}

TEST(TextUtils, WriteTextNoColoursWritesExactlyNBytes) {
    TempDir dir;
    std::string path = dir.File("t.bin");
    BinaryStream out;
    ASSERT_TRUE(out.Create(nullptr, path.c_str(), "QZTTXT", 1));
    WriteTextNoColours(out, "^3Bob^8!", 10);
    WriteFixedText(out, "abcdef", 6);
    // Closed before the same file is opened again for reading.
    ASSERT_TRUE(out.Close());

    BinaryStream in;
    int version = 0;
    ASSERT_TRUE(in.OpenRead(nullptr, path.c_str(), "QZTTXT", version, 1));
    // 10 + 6 bytes: both calls write the full field size whatever the length of the text, so a
    // reader can rely on fixed offsets.
    ASSERT_EQ(in.Remaining(), 16u);
    char bytes[16];
    in.ReadBytes(bytes, sizeof bytes);
    EXPECT_EQ(Field(bytes, 10), Padded("Bob^L!", 10));
    // The last byte of a field is kept for the terminator, so a six-letter text loses its final
    // letter.
    EXPECT_EQ(Field(bytes + 10, 6), Padded("abcde", 6));
}

TEST(TextUtils, PrepareColourTextAlternatesBuffers) {
    ResetColourTextState();
    const char* first = PrepareColourText("one^8");
    const char* second = PrepareColourText("two^");
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, "one^:");  // still intact after the second call
    EXPECT_STREQ(second, "two");    // a lone caret at the end is dropped
    // There are two buffers, so a result holds until the second call after it; a third call
    // overwrites the first result.
    const char* third = PrepareColourText("three");
    EXPECT_EQ(third, first);
    // An earlier result handed back in while its buffer is the one being reused comes out whole.
    PrepareColourText("other");
    // third points into the buffer that this call is about to fill, so source and target are the
    // same memory.
    EXPECT_STREQ(PrepareColourText(third), "three");
}

TEST(TextUtils, PrepareColourTextAddsLatinEscapeOnlyForOtherTranslations) {
    ResetColourTextState();
    EXPECT_STREQ(PrepareColourText("Andr\xe9"), "Andr\xe9");
    // With this flag set, a text holding a byte above ASCII or a backslash gets ^L in front, and
    // plain ASCII text stays as it is.
    gColourTextState.translationNotLatin1 = true;
    EXPECT_STREQ(PrepareColourText("Andr\xe9"), "^LAndr\xe9");
    EXPECT_STREQ(PrepareColourText("a\\b"), "^La\\b");
    EXPECT_STREQ(PrepareColourText("plain"), "plain");
    // The escape goes in within the first 24 characters: the end of a long name falls off.
    const char* prepared = PrepareColourText("\xe9" "bcdefghijklmnopqrstuvwxyz0123");
    // The field holds 23 characters and a terminator: 2 for the escape, 1 for \xe9 and 20 letters
    // from b to u.
    EXPECT_STREQ(prepared, "^L\xe9" "bcdefghijklmnopqrstu");
    // The flag is global and would otherwise stay set for whatever runs next.
    ResetColourTextState();
}

TEST(TextUtils, EndColourTextAppendsTheDefaultColour) {
    ResetColourTextState();
    EXPECT_STREQ(EndColourText("^1Bob"), "^1Bob^8");
    // A ^8 already in the text becomes ^: first, so the only ^8 in the result is the appended one.
    EXPECT_STREQ(EndColourText("Bob^8"), "Bob^:^8");
    std::string longName(31, 'n');
    // The result holds 31 characters at most, and the suffix needs 2 of them, which leaves 29 for
    // the name.
    std::string expected(29, 'n');
    EXPECT_EQ(std::string(EndColourText(longName.c_str())), expected + "^8");
    // A cut never leaves half an escape in front of the suffix.
    std::string withEscape = std::string(28, 'n') + "^3xx";
    // A cut after 29 characters would keep the caret of "^3" and lose its digit, so the caret goes
    // too and 28 characters remain.
    EXPECT_EQ(std::string(EndColourText(withEscape.c_str())), std::string(28, 'n') + "^8");
}

TEST(TextUtils, CodePageEscapes) {
    char text[8] = "abcdefg";
    // The text moves two places to the right inside a field of 6 bytes: the escape, "abc" and a
    // terminator fit, and "def" is lost.
    InsertCodePageEscape(text, 6, 5);
    EXPECT_EQ(Field(text, 6), Padded("^Cabc", 6));
    EXPECT_EQ(text[6], 'g');  // nothing written beyond the field

    char small[3] = "ab";
    InsertCodePageEscape(small, 3, 10);  // no such code page
    EXPECT_STREQ(small, "ab");

    struct Case {
        const char* text;
        int codePage;
        bool changed;
        const char* result;
    };
    // An escape is added only when the text has a byte above ASCII or a backslash and the code
    // page is not 0. The return value tells whether the text was changed.
    const Case cases[] = {
        {"\xc4pfel", 0, false, "\xc4pfel"},  // Latin-1 needs no escape
        {"\xc4pfel", 2, true, "^T\xc4pfel"},
        {"a\\b", 4, true, "^Ja\\b"},
        {"plain", 4, false, "plain"},
    };
    for (const Case& c : cases) {
        char buffer[16] = {};
        std::strcpy(buffer, c.text);
        EXPECT_EQ(AddCodePageEscape(buffer, sizeof buffer, c.codePage), c.changed) << c.text;
        EXPECT_STREQ(buffer, c.result);
    }
    EXPECT_TRUE(NeedsCodePageEscape("\x80", true));
    EXPECT_FALSE(NeedsCodePageEscape("\x80", false));
}

TEST(TextUtils, FileNameEscapesPairUp) {
    // Both strings are matched by index, so '*' pairs with 'a' and '|' with 'v'. A new pair needs
    // an entry at the same place in each string and a higher loop count.
    const char forbidden[] = "*:\\#<?>/\"|";
    const char letters[] = "acdhlqrstv";
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(EscapeFileChar(forbidden[i]), letters[i]);
        EXPECT_EQ(UnescapeFileChar(letters[i]), forbidden[i]);
        char name[] = {'a', forbidden[i], 'b', 0};
        EXPECT_FALSE(IsValidFileName(name)) << name;
    }
    EXPECT_EQ(EscapeFileChar('a'), 0);
    EXPECT_EQ(UnescapeFileChar('b'), 0);
    // A search with strchr also finds the terminator, so 0 needs its own check to make sure it
    // maps to no character.
    EXPECT_EQ(EscapeFileChar(0), 0);
    EXPECT_EQ(UnescapeFileChar(0), 0);
    EXPECT_TRUE(IsValidFileName("my track-2.lyt"));

    char name[] = "a*b?c<>.txt";
    StripFileChars(name);
    EXPECT_STREQ(name, "abc.txt");
}

TEST(TextUtils, UnescapeText) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // An unknown letter, a doubled caret and a lone caret at the end stay as they are. Each escape
    // replaced makes the text one character shorter, so it can be rewritten in place.
    const Case cases[] = {
        {"a^sb", "a/b"}, {"a^xb", "a^xb"}, {"^c^d^^", ":\\^^"}, {"end^", "end^"}, {"^t^v^h", "\"|#"},
    };
    for (const Case& c : cases) {
        char buffer[32];
        std::strcpy(buffer, c.text);
        UnescapeText(buffer);
        EXPECT_STREQ(buffer, c.expected) << c.text;
    }
}

TEST(TextUtils, CheckNameCharacters) {
    struct Case {
        const char* name;
        int expected;
    };
    // Results: 0 is accepted, 1 is shorter than three characters, 2 is a forbidden character and 3
    // is a blank at either end. Characters are tested before the length, so "a:" gives 2 although
    // it is also too short. Bytes such as \x80 and \xbf are refused, while a Latin-1 letter such
    // as \xf6 passes.
    const Case cases[] = {
        {"Bob", 0},       {"J\xf6rg", 0},    {"Big Bob", 0}, {"", 1},           {"ab", 1},
        {"a:", 2},        {"Bob:", 2},       {"Bo\tb", 2},    {"Bo\x7f", 2},     {"Bo\xbf", 2},
        {"Bo\x80", 2},    {"a\"b", 2},       {"a#b", 2},      {"a$b", 2},        {"a%b", 2},
        {"a&b", 2},       {"a'b", 2},        {"a*b", 2},      {"a,b", 2},        {"a/b", 2},
        {"a;b", 2},       {"a<b", 2},        {"a>b", 2},      {"a?b", 2},        {"a\\b", 2},
        {"a^b", 2},       {"a`b", 2},        {"a|b", 2},      {"Bob ", 3},       {" Bob", 3},
        {" : ", 2},  // characters are tested before the blanks
    };
    for (const Case& c : cases) EXPECT_EQ(CheckNameCharacters(c.name), c.expected) << c.name;
}

TEST(TextUtils, FixedFieldsAndCopies) {
    char field[8];
    std::memset(field, 'Z', sizeof field);
    EXPECT_FALSE(CopyFixedText(field, "abc", 6));
    EXPECT_EQ(Field(field, 6), Padded("abc", 6));
    EXPECT_EQ(field[6], 'Z');
    // True means that the text was cut. Five letters and the terminator fill a field of 6 exactly,
    // so "abcde" is still reported as whole.
    EXPECT_TRUE(CopyFixedText(field, "abcdef", 6));
    EXPECT_EQ(Field(field, 6), Padded("abcde", 6));
    EXPECT_FALSE(CopyFixedText(field, "abcde", 6));

    char out[8];
    EXPECT_EQ(CopyWithoutQuotes(out, "\"a b\"", 7), 3);
    EXPECT_STREQ(out, "a b");
    // Here the limit counts characters without the terminator, unlike in CopyFixedText: with 7 the
    // buffer needs 8 bytes.
    EXPECT_EQ(CopyWithoutQuotes(out, "abcdefghij", 7), 7);
    EXPECT_STREQ(out, "abcdefg");

    const char a[] = "ABC\0xxxx";
    const char b[] = "ABC\0yyyy";
    // The comparison ends at the terminator, so leftover bytes behind a short name do not count.
    EXPECT_FALSE(ShortNamesDiffer(a, b));
    const char c[] = "ABCDEFGHx";
    const char d[] = "ABCDEFGHy";
    EXPECT_FALSE(ShortNamesDiffer(c, d));  // only 8 characters count
    EXPECT_TRUE(ShortNamesDiffer("ABCDEFGH", "ABCDEFGI"));
    EXPECT_TRUE(ShortNamesDiffer("AB", "ABC"));
}

TEST(TextUtils, ParseIntSaturates) {
    struct Case {
        const char* text;
        int expected;
    };
    // Leading blanks and one sign are accepted, and reading stops at the first character that is
    // not a digit. Values outside the int range end at INT_MAX or INT_MIN instead of wrapping; no
    // digits at all give 0.
    const Case cases[] = {
        {"42", 42},          {"  -17x", -17},          {"+5", 5},
        {"abc", 0},          {"", 0},                  {"-", 0},
        {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN}, {"-99999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text), c.expected) << c.text;
}

TEST(TextUtils, ParseFloatReadsCommasAndIgnoresTheLocale) {
    struct Case {
        const char* text;
        float expected;
    };
    // The result is a finite number in each case: overflow ends at FLT_MAX with its sign, and
    // "nan" and "inf" count as text without a number and give 0.
    const Case cases[] = {
        {"1,5", 1.5f},   {"1.5", 1.5f},       {" -0.25", -0.25f}, {"+2", 2.0f},   {".5", 0.5f},
        {"3.0e2", 300.0f}, {"7 km", 7.0f},    {"abc", 0.0f},      {"", 0.0f},     {"nan", 0.0f},
        {"inf", 0.0f},   {"-", 0.0f},         {"1e999", FLT_MAX}, {"-1e999", -FLT_MAX},
        {"1e-999", 0.0f},
        {"1234567890123456789", 123456789012345.0f},  // only the first 15 characters are read
    };
    // A locale with a decimal comma must change nothing (when the system has one).
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the next setlocale call may overwrite the returned string.
    std::string savedName = saved ? saved : "C";
    bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    for (const Case& c : cases) EXPECT_EQ(ParseFloat(c.text), c.expected) << c.text << (german ? " (de)" : "");
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, savedName.c_str());
}

TEST(TextUtils, SmallPredicates) {
    for (char c : std::string("09afAF")) EXPECT_TRUE(IsHexDigit(c)) << c;
    // Apart from the blank, these are the direct neighbours of the three valid ranges in ASCII,
    // such as '/' before '0' and ':' after '9', so a limit that is off by one is caught.
    for (char c : std::string("gG /:@`")) EXPECT_FALSE(IsHexDigit(c)) << c;
    EXPECT_TRUE(StartsWithNoCase("Editor Options 3", "editor options"));
    EXPECT_TRUE(StartsWithNoCase("abc", ""));
    EXPECT_FALSE(StartsWithNoCase("ab", "abc"));
    EXPECT_FALSE(StartsWithNoCase("xbc", "abc"));
    EXPECT_STREQ(PluralSuffix(0), "s");
    EXPECT_STREQ(PluralSuffix(1), "");
    EXPECT_STREQ(PluralSuffix(2), "s");
    EXPECT_STREQ(PluralSuffix(-1), "s");
}

TEST(TextUtils, FormatLapTime) {
    struct Case {
        const char* prefix;
        bool blank;
        int time;
        const char* expected;
    };
    // Times are in hundredths of a second: 6123 is 61.23 seconds, so 1:01.23. The hours appear
    // from 360000 on, and negative times count as zero. The flag puts a blank between prefix and
    // time.
    const Case cases[] = {
        {"", false, 6123, "1:01.23"},          {"", false, 3600000, "10:00:00.00"},
        {"", false, -5, "0:00.00"},            {"", false, 0, "0:00.00"},
        {"", false, 359999, "59:59.99"},       {"", false, 360000, "1:00:00.00"},
        {"Best", true, 6123, "Best 1:01.23"},  {"Lap:", false, 100, "Lap:0:01.00"},
    };
    for (const Case& c : cases) {
        char out[32];
        FormatLapTime(out, sizeof out, c.prefix, c.blank, c.time);
        EXPECT_STREQ(out, c.expected) << c.time;
    }
    char shifted[32];
    FormatLapTime(shifted, sizeof shifted, "", false, 6123, 1);
    std::string expected = "1:01.23";
    // The last argument asks for characters moved up by 96, so '1' (49) becomes 145. The cast
    // keeps the low eight bits whether char is signed or not.
    for (char& ch : expected) ch = static_cast<char>(ch + 96);
    EXPECT_EQ(std::string(shifted), expected);

    char tiny[5];
    FormatLapTime(tiny, sizeof tiny, "", false, 3600000);
    EXPECT_STREQ(tiny, "10:0");  // cut to the buffer, still terminated
}

TEST(TextUtils, FormatClockTimeUsesClockGlyphs) {
    platform::FakeClock fake;
    platform::ScopedClock use(fake);
    struct Case {
        int localHour, localMinute, universalHour, editorOptions;
        const char* local;
        const char* universal;
    };
    // The twelve-hour option changes the local time only: hour 0 becomes 12, hour 13 becomes 1,
    // and the leading zero is dropped. It is tested as a single bit, so it still works with other
    // bits set, and 0x7F without it keeps the 24-hour form.
    const Case cases[] = {
        {0, 5, 23, 0, "00:05", "23:05"},
        {0, 5, 23, EditorOptionTwelveHourClock, "12:05", "23:05"},
        {13, 7, 11, EditorOptionTwelveHourClock, "1:07", "11:07"},
        {12, 30, 12, EditorOptionTwelveHourClock | 1, "12:30", "12:30"},
        {9, 59, 8, 0x7F, "09:59", "08:59"},
    };
    for (const Case& c : cases) {
        platform::DateTime local, universal;
        local.hour = c.localHour;
        local.minute = c.localMinute;
        universal.hour = c.universalHour;
        universal.minute = c.localMinute;
        fake.SetLocalTime(local);
        fake.SetUniversalTime(universal);
        ClockTexts out;
        FormatClockTime(out, c.editorOptions);
        std::string l = out.local, u = out.universal;
        // The clock glyphs sit 112 above their ASCII characters, so '0' (48) is stored as 160.
        // Going through unsigned char avoids a negative value where char is signed.
        for (char& ch : l) ch = static_cast<char>(static_cast<unsigned char>(ch) - 112);
        for (char& ch : u) ch = static_cast<char>(static_cast<unsigned char>(ch) - 112);
        EXPECT_EQ(l, c.local);
        EXPECT_EQ(u, c.universal);
    }
}
