/*
 * Converts, checks, parses and formats short 8-bit texts. The colour functions walk a text in
 * units, a caret and its next character counting as one, so that an escape is dropped, rewritten
 * or kept as a pair. PrepareColourText and EndColourText return pointers into the two buffers of
 * gColourTextState, whose flag also decides whether a code page escape is added. The file-name
 * functions share one pair of parallel tables, and the number parsers saturate instead of failing.
 */
#include "core/text_utils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/binary_stream.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "platform/system/clock.h"

ColourTextState gColourTextState;

void ResetColourTextState() { gColourTextState = ColourTextState{}; }

namespace {

// The two strings are matched by index and must stay equally long and in step: '?' and 'q' are
// both at index 5.
constexpr char FileChars[] = "*:\\#<?>/\"|";
constexpr char FileLetters[] = "acdhlqrstv";

// 8 is left out because ^8 also resets the code page, so CopyTextNoColours must turn it into ^L
// instead of dropping it.
bool IsColourDigit(char c) { return (c >= '0' && c <= '7') || c == '9'; }

}  // namespace

int CopyTextNoColours(char* out, const char* text, int n, int position) {
    if (n <= 0) return 0;
    std::memset(out, 0, static_cast<size_t>(n));
    if (!text) return 0;
    const int limit = n - 1;
    int o = 0;
    int i = 0;
    int result = 0;
    for (;;) {
        char c = text[i];
        int unit = (c == '^' && text[i + 1] != 0) ? 2 : 1;
        // Both bytes of an escape map to the same output index. For "^1Ab" and position 3, the
        // 'b', the result is 1. The test comes before the end check so that a cursor just behind
        // the last character is found too.
        if (position >= i && position < i + unit) result = o;
        if (c == 0) break;
        if (unit == 2) {
            char e = text[i + 1];
            if (!IsColourDigit(e) && o + 2 <= limit) {
                out[o++] = '^';
                out[o++] = (e == '8' || e == ':') ? 'L' : e;
            }
        } else if (o < limit) {
            // The loop runs on when the output is full, because position may still lie ahead.
            out[o++] = c;
        }
        i += unit;
    }
    return result;
}

void WriteTextNoColours(BinaryStream& stream, const char* text, int n) {
    if (n <= 0) return;
    // CopyTextNoColours zero-fills the whole field, so the bytes behind the text are defined in
    // the stream.
    std::vector<char> field(static_cast<size_t>(n));
    CopyTextNoColours(field.data(), text, n);
    stream.WriteBytes(field.data(), field.size());
}

bool NeedsCodePageEscape(const char* text, bool flag) {
    if (!flag || !text) return false;
    for (const char* p = text; *p; ++p) {
        if (*p == '\\' || static_cast<unsigned char>(*p) >= 128) return true;
    }
    return false;
}

void InsertCodePageEscape(char* text, int size, int codePage) {
    if (size < 3 || codePage < 0 || codePage >= CodePageCount) return;
    size_t len = strnlen(text, static_cast<size_t>(size));
    // Three bytes are set aside for the caret, the letter and the zero: a 24-byte field keeps at
    // most 21 characters, at indexes 2 to 22. Source and destination overlap, hence memmove.
    size_t keep = std::min(len, static_cast<size_t>(size - 3));
    std::memmove(text + 2, text, keep);
    text[0] = '^';
    text[1] = CodePageLetters[codePage];
    std::memset(text + 2 + keep, 0, static_cast<size_t>(size) - 2 - keep);
}

bool AddCodePageEscape(char* text, int size, int codePage) {
    if (codePage < 0 || codePage >= CodePageCount || size < 3) return false;
    // Code page 0 passes a false flag, so Latin-1 text is left as it is.
    if (!NeedsCodePageEscape(text, codePage != 0)) return false;
    InsertCodePageEscape(text, size, codePage);
    return true;
}

int CodePageOfWindowsNumber(int number) {
    // Listed in the order of CodePageLetters: 932 is at index 4, where the letter is J.
    static const int Numbers[CodePageCount] = {1252, 1250, 1254, 1257, 932, 1251, 1253, 950, 936, 949};
    for (int i = 0; i < CodePageCount; ++i)
        if (Numbers[i] == number) return i;
    return -1;
}

// An unknown number gives -1, which is raised to 0, Latin-1.
int TranslationCodePage() { return std::max(0, CodePageOfWindowsNumber(std::atoi(GetText(TX_tx_codepage)))); }

namespace {

char* PrepareColourBuffer(const char* textIn) {
    char* out = gColourTextState.colourBuffers[gColourTextState.nextColourBuffer];
    // Alternating lets a caller hold two results at once, for instance as two arguments of one
    // call; the third call overwrites the first.
    gColourTextState.nextColourBuffer ^= 1;
    constexpr int Size = ColourTextState::ColourBufferSize;
    // The text may be an earlier result living in the buffer about to be overwritten.
    char text[Size] = {};
    if (textIn) std::memcpy(text, textIn, strnlen(textIn, Size - 1));
    std::memset(out, 0, Size);
    int o = 0;
    for (int i = 0; text[i] && o < Size - 1; ++i) {
        char c = text[i];
        if (c != '^') {
            out[o++] = c;
            continue;
        }
        char e = text[i + 1];
        if (e == 0) break;  // a lone caret at the end
        // Stops before an escape that would lose its second character at the end of the buffer.
        if (o + 2 > Size - 1) break;
        out[o++] = '^';
        out[o++] = e == '8' ? ':' : e;
        ++i;
    }
    constexpr int EscapedField = 24;  // names, the longest texts prepared here, have 24-byte fields
    if (NeedsCodePageEscape(out, gColourTextState.translationNotLatin1)) {
        InsertCodePageEscape(out, EscapedField, 0);
        // The insertion clears only within the 24 bytes it was given, so the rest of the buffer is
        // cleared here.
        std::memset(out + EscapedField, 0, Size - EscapedField);
    }
    return out;
}

}  // namespace

const char* PrepareColourText(const char* text) { return PrepareColourBuffer(text); }

const char* EndColourText(const char* text) {
    char* out = PrepareColourBuffer(text);
    constexpr int Room = ColourTextState::ColourBufferSize - 3;  // leaves space for "^8" and the zero
    int len = static_cast<int>(strnlen(out, ColourTextState::ColourBufferSize));
    if (len > Room) {
        // Cut at the last whole character or escape that fits.
        int cut = 0;
        while (cut < len) {
            int unit = (out[cut] == '^' && cut + 1 < len) ? 2 : 1;
            // An escape is never split: if one sits at indexes 28 and 29, the text ends at 28
            // although Room is 29.
            if (cut + unit > Room) break;
            cut += unit;
        }
        len = cut;
    }
    std::memset(out + len, 0, static_cast<size_t>(ColourTextState::ColourBufferSize - len));
    out[len] = '^';
    out[len + 1] = '8';
    return out;
}

char EscapeFileChar(char c) {
    // strchr also finds the terminating zero, so a zero is handled before the search.
    if (c == 0) return 0;
    const char* p = std::strchr(FileChars, c);
    return p ? FileLetters[p - FileChars] : 0;
}

char UnescapeFileChar(char letter) {
    if (letter == 0) return 0;
    const char* p = std::strchr(FileLetters, letter);
    return p ? FileChars[p - FileLetters] : 0;
}

bool IsValidFileName(const char* name) {
    for (const char* p = name; *p; ++p) {
        if (EscapeFileChar(*p)) return false;
    }
    return true;
}

void StripFileChars(char* name) {
    // Writing never overtakes reading, so the name can be compacted in place.
    char* w = name;
    for (const char* r = name; *r; ++r) {
        if (!EscapeFileChar(*r)) *w++ = *r;
    }
    *w = 0;
}

void UnescapeText(char* text) {
    char* w = text;
    for (const char* r = text; *r; ++r) {
        // Each caret is judged once and results are not scanned again: "a^sb" becomes "a/b", and
        // "^^s" becomes "^/" because the first caret is followed by no escape letter.
        char c = (r[0] == '^') ? UnescapeFileChar(r[1]) : 0;
        if (c) {
            *w++ = c;
            ++r;
        } else {
            *w++ = *r;
        }
    }
    *w = 0;
}

int CheckNameCharacters(const char* name) {
    static constexpr char Forbidden[] = "\"#$%&'*,/:;<>?\\^`|";
    size_t len = 0;
    for (const char* p = name; *p; ++p, ++len) {
        unsigned char c = static_cast<unsigned char>(*p);
        // A bad character returns at once, so it takes precedence over the length: a two-character
        // name holding '/' gives 2, not 1.
        if (c < 32 || (c >= 127 && c <= 191) || std::strchr(Forbidden, *p)) return 2;
    }
    if (len < 3) return 1;
    if (name[0] == ' ' || name[len - 1] == ' ') return 3;
    return 0;
}

bool CopyFixedText(char* field, const char* text, int n) {
    if (n <= 0) return text && *text;
    // Looks at n characters, one more than fit, to notice a cut: with n = 8, eight characters
    // store seven and return true, while seven return false.
    size_t len = text ? strnlen(text, static_cast<size_t>(n)) : 0;
    size_t copy = std::min(len, static_cast<size_t>(n - 1));
    if (copy) std::memcpy(field, text, copy);
    std::memset(field + copy, 0, static_cast<size_t>(n) - copy);
    return len > copy;
}

void WriteFixedText(BinaryStream& stream, const char* text, int n) {
    if (n > 0) stream.WriteFixedString(text ? text : "", static_cast<size_t>(n));
}

int CopyWithoutQuotes(char* out, const char* text, int n) {
    int o = 0;
    for (const char* p = text; *p && o < n; ++p) {
        // Quotes that are left out do not count towards n.
        if (*p != '"') out[o++] = *p;
    }
    out[o] = 0;
    return o;
}

// Reads no more than 8 bytes of each, so a field filled to the end needs no terminating zero.
bool ShortNamesDiffer(const char* a, const char* b) { return std::strncmp(a, b, 8) != 0; }

int ParseInt(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    bool any = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        any = true;
        value = value * 10 + (*p - '0');
        // Held at 2^31, so the next multiplication cannot overflow 64 bits however many digits
        // follow. The one extra step above INT_MAX lets "-2147483648" come out exactly.
        if (value > static_cast<int64_t>(INT_MAX) + 1) value = static_cast<int64_t>(INT_MAX) + 1;
    }
    if (!any) return 0;
    if (negative) return static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// Text behind the number is ignored: " +1,5kg" gives 1.5. The sign is taken off before from_chars
// and put back at the end, so saturated values keep it as well.
float ParseFloat(const char* text) {
    // A copy of the first 15 characters in the form from_chars reads: commas as points, no leading '+'.
    char buffer[16] = {};
    size_t n = 0;
    while (n < 15 && text[n]) {
        buffer[n] = text[n] == ',' ? '.' : text[n];
        ++n;
    }
    const char* p = buffer;
    const char* end = buffer + n;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Only plain decimal numbers: no "inf", "nan" or hexadecimal forms.
    if (p >= end || !(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.')) return 0.0f;
    float value = 0.0f;
    auto [rest, error] = std::from_chars(p, end, value, std::chars_format::general);
    // Nothing was converted, as with a lone point.
    if (rest == p) return 0.0f;
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone; tell overflow from underflow by the exponent's sign.
        const char* e = std::find_if(p, rest, [](char c) { return c == 'e' || c == 'E'; });
        // "1e-60" becomes 0 and "1e60" becomes FLT_MAX.
        bool underflow = e != rest && e + 1 < rest && e[1] == '-';
        value = underflow ? 0.0f : FLT_MAX;
    }
    return negative ? -value : value;
}

// The cast matters where char is signed: the C character functions are undefined for negative
// values other than EOF.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        // A text shorter than the prefix fails at its own zero, so nothing behind it is read. An
        // empty prefix matches any text.
        if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    }
    return true;
}

const char* PluralSuffix(int n) { return n == 1 ? "" : "s"; }

void FormatLapTime(char* out, size_t outSize, const char* prefix, bool blank, int time, int glyphShift) {
    if (outSize == 0) return;
    if (time < 0) time = 0;
    // An hour is 360000 hundredths and a minute 6000: 366105 splits into 1, 1, 1 and 5 and prints
    // as "1:01:01.05". Without hours the minutes are not padded.
    int h = time / 360000;
    int m = time % 360000 / 6000;
    int s = time % 6000 / 100;
    int c = time % 100;
    const char* gap = blank ? " " : "";
    if (!prefix) prefix = "";
    if (h > 0)
        std::snprintf(out, outSize, "%s%s%d:%02d:%02d.%02d", prefix, gap, h, m, s, c);
    else
        std::snprintf(out, outSize, "%s%s%d:%02d.%02d", prefix, gap, m, s, c);
    if (glyphShift != 0) {
        // The prefix and the blank are shifted too. With a shift of 1, '0' (48) becomes 144.
        for (char* p = out; *p; ++p) *p = static_cast<char>(static_cast<unsigned char>(*p) + 16 * glyphShift + 80);
    }
}

void FormatClockTime(ClockTexts& out, int editorOptions) {
    platform::DateTime local = platform::GetLocalTime();
    platform::DateTime universal = platform::GetUniversalTime();
    // Clamped so that a broken clock can never widen the texts past their fields.
    auto hourOf = [](const platform::DateTime& t) { return std::clamp(t.hour, 0, 23); };
    auto minuteOf = [](const platform::DateTime& t) { return std::clamp(t.minute, 0, 59); };
    if (editorOptions & EditorOptionTwelveHourClock) {
        int h = hourOf(local) % 12;
        // Hour 0 shows as 12 and hour 13 as 1.
        std::snprintf(out.local, sizeof out.local, "%d:%.2d", h == 0 ? 12 : h, minuteOf(local));
    } else {
        std::snprintf(out.local, sizeof out.local, "%.2d:%.2d", hourOf(local), minuteOf(local));
    }
    std::snprintf(out.universal, sizeof out.universal, "%.2d:%.2d", hourOf(universal), minuteOf(universal));
    for (char* text : {out.local, out.universal}) {
        // The colon is raised with the digits: '0' becomes 160 and ':' becomes 170. This has to
        // follow the formatting, since it changes every character.
        for (char* p = text; *p; ++p) *p = static_cast<char>(static_cast<unsigned char>(*p) + 112);
    }
}
