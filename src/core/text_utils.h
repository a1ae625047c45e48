// Small text operations shared by every subsystem. Texts are 8-bit, zero-terminated, in one of ten code pages.
//
// Display escapes are a caret and one character: ^0..^7 colour (bit 1 red, 2 green, 4 blue), ^8 back to the
// starting colour and the text's own code page, ^9 back to the starting colour only, ^: Latin-1, ^L ^E ^T ^B
// ^J ^C ^G ^H ^S ^K a code page by position in "LETBJCGHSK", ^^ a caret.
// File-name escapes stand for the ten characters that may not appear in file names: a caret and the letter
// at the same position in "acdhlqrstv" stands for the character at that position in "*:\\#<?>/\"|".
//
// Buffers are always given with their size and every output is zero-terminated within it.
#pragma once

#include <cstddef>
#include <cstdint>

class BinaryStream;

constexpr char CodePageLetters[] = "LETBJCGHSK";  // ^L is code page 0 (Latin-1)
constexpr int CodePageCount = 10;

// State of the colour-text buffers and the one flag they read; cleared by ResetColourTextState (tests).
struct ColourTextState {
    static constexpr int ColourBufferSize = 32;
    bool translationNotLatin1 = false;  // the translation in use has another code page; kept by the interface
    char colourBuffers[2][ColourBufferSize] = {};
    int nextColourBuffer = 0;
};
extern ColourTextState gColourTextState;
void ResetColourTextState();

// Copies text into out[n] with the colour escapes removed: ^0..^7 and ^9 dropped, ^8 and ^: written as ^L,
// other escapes kept whole. At most n - 1 characters are written and the rest of out is zero; an escape that
// does not fit whole is left out. Returns the output index of input index position (a cursor following the
// text), or 0 when position lies beyond the text.
int CopyTextNoColours(char* out, const char* text, int n, int position = 0);
// The same conversion written to the stream as exactly n bytes.
void WriteTextNoColours(BinaryStream& stream, const char* text, int n);

// A display copy in one of the two alternating colour-text buffers: ^8 becomes ^:, a lone caret at the end is
// dropped, and when gColourTextState.translationNotLatin1 is set and the text needs it (NeedsCodePageEscape) the
// copy starts with ^L within its first 24 characters. The buffer stays valid until the next-but-one call.
const char* PrepareColourText(const char* text);
// PrepareColourText followed by ^8 (the text is cut when needed to make room for it).
const char* EndColourText(const char* text);

// True when flag is set and the text holds a backslash or a byte of 128 or more.
bool NeedsCodePageEscape(const char* text, bool flag);
// Shifts the text right by two within its size-byte field (the end falls off; the field ends with a zero) and
// puts a caret and the code page's letter in front. Does nothing for a field under 3 bytes or a code page
// outside 0..9.
void InsertCodePageEscape(char* text, int size, int codePage);
// For a code page other than Latin-1, inserts its escape when the text needs one; false when nothing was done.
bool AddCodePageEscape(char* text, int size, int codePage);

// The code page (0..9, the position of its letter) whose Windows number is given; -1 for another number.
int CodePageOfWindowsNumber(int number);
// The code page of the translation in use (its "tx_codepage" text), 0 when that names none of ours.
int TranslationCodePage();
inline bool IsJapaneseOrChineseCodePage(int codePage) { return codePage == 4 || codePage == 7 || codePage == 8; }

// File-name escapes.
char EscapeFileChar(char c);         // the escape letter of a forbidden character, 0 for an allowed one
char UnescapeFileChar(char letter);  // the forbidden character of an escape letter, 0 for another letter
bool IsValidFileName(const char* name);  // no forbidden character
void StripFileChars(char* name);          // removes the forbidden characters in place
// In place: ^letter becomes its forbidden character; a caret before anything else stays. The result may hold
// '/', '\\' or ':', so a name that will become part of a path must be checked again afterwards.
void UnescapeText(char* text);

// Player and host names: 0 good; 2 a character below 32, from 127 to 191, or one of "#$%&'*,/:;<>?\\^`| and
// the double quote; 1 shorter than 3 characters; 3 a blank at the start or end (tested in that order).
int CheckNameCharacters(const char* name);

// Copies at most n - 1 characters into the n-byte field and fills the rest with zeros; true when the text was
// cut to fit.
bool CopyFixedText(char* field, const char* text, int n);
void WriteFixedText(BinaryStream& stream, const char* text, int n);  // exactly n bytes
// Copies at most n characters leaving out every double quote, then a terminating zero (out holds n + 1 bytes).
// Returns the number of characters written.
int CopyWithoutQuotes(char* out, const char* text, int n);
// True when the 8-character short-name fields differ (compared up to a zero).
bool ShortNamesDiffer(const char* a, const char* b);

// The decimal integer at the start of the text (blanks, a sign, digits), saturated to the int range; 0 when
// there is none.
int ParseInt(const char* text);
// The decimal number at the start of the first 15 characters, a comma taken as the decimal point, whatever the
// process locale; 0 when there is none. Out-of-range values saturate.
float ParseFloat(const char* text);
bool IsHexDigit(char c);
bool StartsWithNoCase(const char* text, const char* prefix);
const char* PluralSuffix(int n);  // "" for 1, else "s"

// A time in hundredths of a second (negative counts as 0) as "m:ss.hh" or "h:mm:ss.hh" behind the prefix and
// an optional blank. A nonzero glyph shift g adds 16 g + 80 to every character (the HUD's digit glyphs).
void FormatLapTime(char* out, size_t outSize, const char* prefix, bool blank, int time, int glyphShift = 0);

// Local and universal time of day as "hh:mm" (local on a 12-hour clock as "h:mm" when bit 0x80 of the editor
// options is set), each character raised by 112 to draw with the clock glyphs.
struct ClockTexts {
    char local[8];
    char universal[8];
};
constexpr int EditorOptionTwelveHourClock = 0x80;
void FormatClockTime(ClockTexts& out, int editorOptions);
