/*
 * Turns code-page text with caret escapes into lists of textured quads and later sends them to the
 * graphics backend. GetStringWidth and DrawString read characters through the same function, so
 * both see a text alike. Quads collect in the current buffer during a frame; DrawTextQuadsFirst
 * and then DrawTextQuadsRest flush them on either side of the mark set by MarkTextSplit. Text in
 * 3D, on textures and on the console is drawn at once. gText carries the shared state, including
 * the current code page, which most calls change and leave changed.
 */
#include "interface/text_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/message_sink.h"
#include "core/translations.h"
#include "interface/char_cache.h"
#include "interface/font_file.h"
#include "interface/text_backend.h"

TextState gText;

namespace {

// The position of a letter is the index of the code page it selects: L is 0, E is 1.
constexpr char kCodepageLetters[] = "LETBJCGHSK";
// Runs in step with kNameCharacters: the letter at a position stands for the character at the same
// position there, so a stands for * and v for |. Both strings must keep the same length and order.
constexpr char kNameLetters[] = "acdhlqrstv";
constexpr char kNameCharacters[] = "*:\\#<?>/\"|";
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

const CodePageTable* CurrentTable() {
    const int t = gText.currentTable;
    return t >= 0 && t < int(gFont.tables.size()) ? &gFont.tables[size_t(t)] : nullptr;
}

// Answers a shared default entry when no table is selected, so the reference is valid even before
// a font is loaded.
const CodePageEntry& EntryOf(uint8_t byte) {
    static constexpr CodePageEntry kNone{};
    const CodePageTable* table = CurrentTable();
    return table ? table->Entry(byte) : kNone;
}

float ImageWidth(int image, float w) {
    if (image < 0 || image >= MaxCharImages) image = ImageSubstitute;
    // Advances are in sevenths of the character size, while letter spacing is a fraction of the
    // size. Advance 5.6 with spacing 0.1 at size 0.05 gives (0.8 + 0.1) * 0.05 = 0.045.
    return (gCharImages[image].advance / 7.0f + gFont.letterSpacing) * w;
}

uint32_t DigitColour(int digit) {
    // Bit 0 is red, bit 1 green and bit 2 blue, always opaque: digit 3 gives 0xFFFFFF00, yellow.
    return 0xFF000000u | (digit & 1 ? 0xFF0000u : 0) | (digit & 2 ? 0xFF00u : 0) | (digit & 4 ? 0xFFu : 0);
}

// One character of a text, as both measuring and drawing see it.
struct TextChar {
    int length = 1;    // bytes taken, escape and trail bytes included
    int image = -1;    // image to draw; 0 draws nothing; -1 none (escape or control)
    int overlay = 0;
    int overlayFlags = 0;
    // Set when the glyph comes from the cache pages instead of a font image; image then stays -1,
    // so callers must test this flag first.
    bool cacheGlyph = false;
    int mapIndex = 0, trail = 0, pixelWidth = 0, cacheSlot = NoCacheSlot;
    float advance = 0;  // of a cache glyph, design units
    int breakAfter = 0;
    int byte = 0;       // the character byte (after escapes)
    bool colourEscape = false;
    int colourDigit = -1;  // 0-7, 8 start colour and own page, 9 start colour, 10 start colour and page 0
};

// Reads one character at text[i]; escapes that switch code pages act at once.
TextChar NextChar(const char* text, int i, int ownCodepage, bool composition) {
    TextChar ch;
    int c = uint8_t(text[i]);
    // A caret that ends the text is no escape and is shown as a character; reading past it would
    // skip the terminator.
    if (c == '^' && !composition && text[i + 1] != 0) {
        ch.length = 2;
        const int e = uint8_t(text[i + 1]);
        if (e >= '0' && e <= '9') {
            ch.colourEscape = true;
            ch.colourDigit = e - '0';
            // Returns to the page the text was started with, not to the page in use before the
            // last switch.
            if (e == '8') SelectCodepage(ownCodepage);
            return ch;
        }
        if (e == ':') {
            ch.colourEscape = true;
            ch.colourDigit = 10;
            SelectCodepage(0);
            return ch;
        }
        // A page letter has already switched the page and answers 0: the character then takes two
        // bytes and has no width. Otherwise the answer is shown, so ^a gives * and ^^ gives a
        // caret.
        c = DecodeTextEscape(e);
        if (c == 0) return ch;
    }
    ch.byte = c;
    // The byte is kept although there is no image, because DrawString looks for the newline in it.
    if (c < 32) return ch;
    const CodePageEntry& entry = EntryOf(uint8_t(c));
    if (entry.IsLead()) {
        // A lead byte at the end of a text has no trail: it shows the substitute and the walk stops there.
        const int trail = uint8_t(text[i + ch.length]);
        if (trail != 0) ++ch.length;
        // An answer of 0 or more is a font image to show in place of the glyph. A negative one
        // means a cache glyph, whose width, advance and slot have been filled in; the slot is
        // NoCacheSlot while it is not rendered.
        const int r = MeasureDoubleByteChar(entry, trail, ch.pixelWidth, ch.advance, ch.cacheSlot, &ch.breakAfter);
        if (r >= 0) {
            ch.image = r;
            return ch;
        }
        ch.cacheGlyph = true;
        ch.mapIndex = entry.index;
        ch.trail = trail - 64;
        return ch;
    }
    ch.image = entry.index;
    ch.overlay = entry.overlay;
    ch.overlayFlags = entry.flags;
    return ch;
}

// Must use the same formulas as the advance in DrawString, or centred and right-aligned text would
// be misplaced. Letter spacing applies to font images but not to cache glyphs.
float CharWidth(const TextChar& ch, float w) {
    if (ch.cacheGlyph) return ch.advance / 7.0f * w;
    if (ch.image < 0) return 0;
    return ImageWidth(ch.image, w);
}

// The vector's real size is checked too, so quads are refused before SetUpTextBuffers and after
// FreeTextBuffers.
bool HasRoom(const TextQuadBuffer& buffer) {
    return buffer.count < buffer.capacity && buffer.count < int(buffer.quads.size());
}

bool AddQuadTo(TextQuadBuffer& buffer, const TextQuad& quad) {
    if (!HasRoom(buffer)) return false;
    buffer.quads[size_t(buffer.count++)] = quad;
    // The waiting count must follow each quad added or removed, since DrawTextQuadsFirst uses it
    // to decide whether glyphs have to be rendered.
    if (quad.page == TextQuadPageWaiting) ++buffer.waiting;
    return true;
}

bool AddQuad(const TextQuad& quad) { return AddQuadTo(CurrentTextBuffer(), quad); }

// Takes back the quads of a word that moves to the next line. The waiting ones are counted off
// before the buffer is cut short.
void RemoveQuadsFrom(int first) {
    TextQuadBuffer& buffer = CurrentTextBuffer();
    for (int q = first; q < buffer.count; ++q)
        if (buffer.quads[size_t(q)].page == TextQuadPageWaiting) --buffer.waiting;
    if (first < buffer.count) buffer.count = first;
}

TextQuad ImageQuadAt(int image, float x, float y, float width, float height, int style, uint32_t top,
                     uint32_t bottom) {
    TextQuad q;
    q.page = uint8_t(gCharImages[image].fontPage);
    q.style = int8_t(style);
    q.imageOrSlot = uint16_t(image);
    q.x0 = x;
    q.y0 = y;
    q.x1 = x + width;
    q.y1 = y + height;
    q.topColour = top;
    q.bottomColour = bottom;
    return q;
}

// A cache glyph's quad: its slot's page when cached (the slot is then used this frame), else waiting.
TextQuad CacheGlyphQuad(const TextChar& ch, int style) {
    TextQuad q;
    q.style = int8_t(style);
    q.mapIndex = uint16_t(ch.mapIndex);
    q.trail = uint8_t(ch.trail);
    q.pixelWidth = uint8_t(ch.pixelWidth);
    if (ch.cacheSlot == NoCacheSlot) {
        q.page = TextQuadPageWaiting;
        q.imageOrSlot = NoCacheSlot;
    } else {
        // Pages 0 to 3 belong to the font and the cache follows from 4, so slot CacheSlotsPerPage
        // is the first cell of page 5.
        q.page = uint8_t(4 + ch.cacheSlot / CacheSlotsPerPage);
        q.imageOrSlot = uint16_t(ch.cacheSlot);
    }
    return q;
}

// Layout state of one DrawString call that wrapping saves and restores.
struct LinePosition {
    int index = 0;
    uint32_t top = 0, bottom = 0;
    int codepage = 0;
    // The buffer's count before the character; going back to this position drops the quads from
    // here on.
    int quadCount = 0;
    float x = 0;
};

}  // namespace

// Swaps the quad storage out, resets the whole state and swaps the storage back in. The buffers
// thus keep their memory and capacity while the queued text is forgotten.
void ResetTextState() {
    TextQuadBuffer saved[3];
    for (int b = 0; b < 3; ++b) saved[b].quads.swap(gText.buffers[b].quads);
    gText = TextState{};
    for (int b = 0; b < 3; ++b) {
        gText.buffers[b].quads.swap(saved[b].quads);
        gText.buffers[b].capacity = int(gText.buffers[b].quads.size());
    }
}

void SetUpTextBuffers() {
    for (int b = 0; b < 3; ++b) {
        TextQuadBuffer& buffer = gText.buffers[b];
        buffer.quads.assign(size_t(TextBufferCapacity[b]), TextQuad{});
        buffer.capacity = TextBufferCapacity[b];
        buffer.count = buffer.waiting = buffer.solidCount = buffer.imageCount = 0;
    }
    gText.currentBuffer = 0;
}

void FreeTextBuffers() {
    for (TextQuadBuffer& buffer : gText.buffers) {
        // Swapping with an empty vector gives the memory back; clear() would keep it.
        std::vector<TextQuad>().swap(buffer.quads);
        buffer.capacity = buffer.count = buffer.waiting = buffer.solidCount = buffer.imageCount = 0;
    }
}

void SelectTextBuffer(int n) { gText.currentBuffer = n >= 0 && n < 3 ? n : 0; }
TextQuadBuffer& CurrentTextBuffer() { return gText.buffers[gText.currentBuffer]; }

void SelectCodepage(int index) {
    gText.currentTable = index >= 0 && index < int(gFont.tables.size()) ? index : 0;
}

int CurrentCodepage() { return gText.currentTable; }

void SelectTranslationCodepage() {
    const int number = std::atoi(GetText(TX_tx_codepage));
    int found = -1;
    // There is no break, so the last usable table with the number wins. A code page text that is
    // not a number reads as 0.
    for (int t = 0; t < gFont.usableTableCount; ++t)
        if (gFont.tables[size_t(t)].number == number) found = t;
    if (found < 0) {
        found = 0;
        // Page 0 is used instead, so the text is still drawn, though its characters may be the
        // wrong ones.
        ReportTextMessage(MessageKind::Failure, "Warning : translation uses an unknown codepage");
    }
    gText.translationCodepage = found;
    SelectCodepage(found);
    gText.nounAdjective = strcasecmp(GetText(TX_tx_noun_adj), "na") == 0 ? 1 : 0;
}

int DecodeTextEscape(int c, int* outCodepage) {
    // Zero is kept from strchr, which would otherwise find the terminator and answer index 10,
    // past the last page. With outCodepage the page is only reported, and the current one stays.
    if (const char* p = c ? std::strchr(kCodepageLetters, c) : nullptr) {
        const int index = int(p - kCodepageLetters);
        if (outCodepage)
            *outCodepage = index;
        else
            SelectCodepage(index);
        return 0;
    }
    if (const char* p = c ? std::strchr(kNameLetters, c) : nullptr) return uint8_t(kNameCharacters[p - kNameLetters]);
    // A character without a meaning of its own stands for itself, which is how a doubled caret
    // shows one.
    return c;
}

// Adds up the whole text as one line: a newline has no width and does not start a new count.
// Afterwards the current page is whatever the text's last escape left.
float GetStringWidth(const char* text, float size, int codepage) {
    SelectCodepage(codepage);
    const float w = size * gText.widthFactor;
    float width = 0;
    for (int i = 0; text && text[i];) {
        const TextChar ch = NextChar(text, i, codepage, false);
        width += CharWidth(ch, w);
        i += ch.length;
    }
    return width;
}

namespace {

void DrawCursor(float x, float y, float w, float height) {
    TextQuad q = ImageQuadAt(ImageCursor, x, y, ImageWidth(ImageCursor, w), height, TextStylePlain, kWhite, kWhite);
    AddQuad(q);
}

}  // namespace

namespace {

// The composition at the cursor, with the cursor inside it; returns the x after it. Its carets are plain.
float DrawComposition(float x, float y, float size, float height, int style, uint32_t top, uint32_t bottom) {
    std::string plain;
    int cursorAt = -1;
    for (int i = 0; gText.composition[i]; ++i) {
        // The cursor moves along with the doubled carets: in a^b with the cursor at 2, the plain
        // text is a^^b and the cursor goes to 3.
        if (i == gText.compositionCursor) cursorAt = int(plain.size());
        plain += gText.composition[i];
        if (gText.composition[i] == '^') plain += '^';
    }
    // A cursor outside the composition is put at its end.
    if (cursorAt < 0) cursorAt = int(plain.size());
    // The nested call selects the keyboard's page, so the page of the surrounding text is kept
    // here and selected again afterwards.
    const int table = gText.currentTable;
    const char* composition = gText.composition;
    gText.composition = nullptr;  // the composition's own drawing must not draw it again
    const float end = DrawString(plain.c_str(), x, y, size, height, style, top, bottom, cursorAt, gText.keyboardCodepage);
    gText.composition = composition;
    SelectCodepage(table);
    return end;
}

}  // namespace

float DrawString(const char* text, float x, float y, float size, float height, int style, uint32_t topColour,
                 uint32_t bottomColour, int cursor, int codepage) {
    // Taken before the blink below can clear the cursor; otherwise the composition would flicker
    // along with it.
    const int compositionAt = gText.composition && gText.composition[0] ? cursor : CursorNone;
    SelectCodepage(codepage);
    const float w = size * gText.widthFactor;
    // Hidden for the second half of each second: shown at 1300 ms, hidden at 1700 ms.
    if (cursor >= 0 && gText.clockMs % 1000 > 500) cursor = CursorNone;
    float boxTop = y, boxHeight = height;
    if (cursor != CursorLineBox) {
        // The character box is inset in the line: with height 0.23 it starts 0.03 lower and is
        // 0.20 high.
        boxTop = y + height * 3.0f / 23.0f;
        boxHeight = height * 20.0f / 23.0f;
    }
    const uint32_t startColour = topColour;
    uint32_t top = topColour, bottom = bottomColour;
    const float lineStart = x;
    const bool wrapping = gText.maxLines != 0;
    LinePosition remembered;
    bool haveRemembered = false, breakOpportunity = false;
    int i = 0;
    while (text && text[i]) {
        // Taken before NextChar, which may switch the code page; a wrap has to return to the page
        // this character was read with.
        const LinePosition before{i, top, bottom, gText.currentTable, CurrentTextBuffer().count, x};
        const TextChar ch = NextChar(text, i, codepage, false);
        // The shadow pass skips colour escapes and so stays black throughout.
        if (ch.colourEscape && cursor != CursorShadow) {
            if (ch.colourDigit <= 7) {
                top = bottom = DigitColour(ch.colourDigit);
            } else {
                top = bottom = startColour;
            }
        }
        // A range test, because the cursor may point into the middle of an escape or a double-byte
        // character; the composition or cursor is then drawn in front of it.
        if (compositionAt >= i && compositionAt < i + ch.length) {
            x = DrawComposition(x, y, size, height, style, top, bottom);
        } else if (cursor >= i && cursor < i + ch.length) {
            DrawCursor(x, y, w, height);
        }
        bool lineBreak = false;
        // Without wrapping a newline has no image and is passed over. With it, the colour and code
        // page also return to those the text started with.
        if (ch.byte == '\n' && wrapping) {
            lineBreak = true;
            top = bottom = startColour;
            SelectCodepage(codepage);
        } else if (ch.cacheGlyph) {
            TextQuad q = CacheGlyphQuad(ch, style);
            const CodePageTable* table = CurrentTable();
            q.x0 = x;
            q.x1 = x + ch.advance / 7.0f * w;
            // The glyph cell reaches beyond the box by the table's factors. With box top 0.5,
            // height 0.2 and factors 0.1 and 1.1, it runs from 0.48 to 0.72.
            q.y0 = boxTop - boxHeight * (table ? table->topFactor : 0);
            q.y1 = boxTop + boxHeight * (table ? table->bottomFactor : 0);
            q.topColour = top;
            q.bottomColour = bottom;
            // When the buffer is full the glyph is dropped, x stays, and its slot is not marked as
            // used. A font image moves x even when its quad is refused.
            if (AddQuad(q)) {
                if (ch.cacheSlot != NoCacheSlot) MarkCacheSlotUsed(ch.cacheSlot);
                x = q.x1;
            }
        } else if (ch.image >= 0 && ch.byte >= 32) {
            const float width = ImageWidth(ch.image, w);
            // Image 0 has a width but no picture.
            if (ch.image != 0) {
                AddQuad(ImageQuadAt(ch.image, x, boxTop, width, boxHeight, style, top, bottom));
                // The overlay starts at the same x and does not add to the advance. With flags set
                // it sits at the line's top, 3/23 of the height above the box.
                if (cursor != CursorLineBox && ch.overlay != 0)
                    AddQuad(ImageQuadAt(ch.overlay, x, ch.overlayFlags ? y : boxTop, ImageWidth(ch.overlay, w),
                                        boxHeight, style, top, bottom));
            }
            x += width;
        }
        i += ch.length;

        if (wrapping && !lineBreak && (ch.cacheGlyph || (ch.image >= 0 && ch.byte >= 32))) {
            const float d = x - lineStart;
            if (ch.byte == ' ' && !ch.cacheGlyph) {
                // A space beyond the edge ends the line and takes the spaces after it along, so
                // the next line does not start with a gap.
                if (d > gText.wrapWidth) {
                    while (text[i] == ' ') ++i;
                    lineBreak = true;
                }
                breakOpportunity = true;
            } else {
                if (breakOpportunity) {
                    // This is the first character after a chance to break, so its position is the
                    // start of the word that may have to move down.
                    remembered = before;
                    haveRemembered = true;
                    breakOpportunity = false;
                }
                // A character at the start of a line is kept even if it is too wide. Going back to
                // it would read it again on each new line until the lines ran out.
                if (d > gText.wrapWidth && before.x > lineStart) {
                    // The whole word moves down only if that leaves the line filled beyond this
                    // share; otherwise the break falls right before this character. With width
                    // 1.0, a word that began at 0.6 moves, and one that began at 0.15 is split.
                    // For a cache glyph the limit is 0.8, so 0.6 is split too.
                    const float share = ch.cacheGlyph ? 0.8f : 0.2f;
                    const LinePosition& to =
                        haveRemembered && remembered.x - lineStart > share * gText.wrapWidth ? remembered : before;
                    // Undoes everything since the chosen position: quads, colours, page and index.
                    // The characters are then read again on the next line.
                    RemoveQuadsFrom(to.quadCount);
                    top = to.top;
                    bottom = to.bottom;
                    SelectCodepage(to.codepage);
                    i = to.index;
                    lineBreak = true;
                }
                // Set after the test above, so the chance to break applies to the character that
                // follows.
                if (ch.breakAfter) breakOpportunity = true;
            }
        }
        if (lineBreak) {
            // Out of lines: the rest of the text is dropped, and 0 is returned in place of an end
            // position.
            if (gText.lineCounter >= gText.maxLines) return 0;
            ++gText.lineCounter;
            y += gText.lineStep;
            boxTop += gText.lineStep;
            x = lineStart;
            haveRemembered = false;
            breakOpportunity = false;
        }
    }
    // The loop looks for the cursor inside characters, so one that stands after the last
    // character, or in an empty text, is handled here.
    if (compositionAt >= 0 && compositionAt == i)
        x = DrawComposition(x, y, size, height, style, top, bottom);
    else if (cursor >= 0 && cursor == i)
        DrawCursor(x, y, w, height);
    return x;
}

int DrawWrappedText(const char* text, float left, float top, float wrapWidth, float charHeight, float lineStep,
                    uint32_t colour, int maxLines, int codepage) {
    gText.wrapWidth = wrapWidth;
    gText.lineStep = lineStep;
    // At least 1, because 0 turns wrapping off in DrawString.
    gText.maxLines = std::max(maxLines, 1);
    gText.lineCounter = 1;
    DrawString(text, left, top, charHeight / 2, charHeight, TextStylePlain, colour, colour, CursorNone, codepage);
    const int lines = gText.lineCounter;
    gText.maxLines = 0;  // only this text wraps
    return lines;
}

float DrawStringAt(const char* text, float x, float y, float size, float height, uint32_t colour, int cursor,
                   int codepage) {
    return DrawString(text, x, y, size, height, TextStylePlain, colour, colour, cursor, codepage);
}

void DrawStringShadowed(const char* text, float x, float y, float size, float height, uint32_t colour,
                        int codepage) {
    // The shadow is queued first, one pixel to the right and below, so that the text drawn from
    // the same page covers it.
    if (gText.shadowText)
        DrawString(text, x + gText.pixelWidth, y + gText.pixelHeight, size, height, TextStylePlain, kBlack, kBlack,
                   CursorShadow, codepage);
    DrawString(text, x, y, size, height, TextStylePlain, colour, colour, CursorNone, codepage);
}

void DrawStringRightAligned(const char* text, float rightX, float y, float size, float height, uint32_t colour,
                            int codepage) {
    const float width = GetStringWidth(text, size, codepage);
    DrawStringAt(text, rightX - width, y, size, height, colour, CursorNone, codepage);
}

void ShowBigNotice(const char* text, uint32_t colour) {
    float size = 0.06f;
    float width = GetStringWidth(text, size, gText.translationCodepage);
    // The screen is 2 units wide, from -1 to 1. A text of width 2.5 gets size 0.06 * 2 / 2.5 =
    // 0.048 and starts at -1. The height stays 0.12, so the letters become narrower, not lower.
    if (width > 2.0f) {
        size = 0.06f * 2.0f / width;
        width = 2.0f;
    }
    const float y = (gText.narrowHud ? -0.5f : -0.55f) - 0.06f;
    DrawStringShadowed(text, -width / 2, y, size, 0.12f, colour, gText.translationCodepage);
}

void ShowBigLatinNotice(const char* text, uint32_t colour) {
    const int saved = gText.translationCodepage;
    // ShowBigNotice measures and draws with the translation's page, so that is swapped for page 0
    // during the call and put back afterwards.
    gText.translationCodepage = 0;
    ShowBigNotice(text, colour);
    gText.translationCodepage = saved;
}

void ShowSmallNotice(const char* text, uint32_t colour) {
    const float width = GetStringWidth(text, 0.03f, gText.translationCodepage);
    DrawStringShadowed(text, -width / 2, -0.43f, 0.03f, 0.06f, colour, gText.translationCodepage);
}

float GetTextureTextWidth(const char* text, float size, int codepage) {
    SelectCodepage(codepage);
    float width = 0;
    int characters = 0;
    for (int i = 0; text && text[i];) {
        TextChar ch = NextChar(text, i, codepage, false);
        i += ch.length;
        // Cache glyphs are replaced by the substitute here and in DrawTextureText, so both agree
        // on the characters.
        if (ch.cacheGlyph) ch.image = ImageSubstitute;
        if (ch.image < 0 || ch.byte < 32) continue;
        width += gCharImages[ch.image].advance / 7.0f * size;
        ++characters;
    }
    // The gap of 0.65 units lies between characters, not after the last: two advances of 5 at size
    // 7 give 10 + 0.65. The font's own letter spacing is not used.
    if (characters > 1) width += float(characters - 1) * 0.65f / 7.0f * size;
    return width;
}

void DrawTextureText(const char* text, float x, float y, float scaleX, float scaleY, uint16_t colour, int codepage) {
    SelectCodepage(codepage);
    uint16_t current = colour;
    for (int i = 0; text && text[i];) {
        TextChar ch = NextChar(text, i, codepage, false);
        i += ch.length;
        if (ch.colourEscape) {
            const int d = ch.colourDigit;
            // The same colour bits as DigitColour in 16-bit 5-6-5 form: digit 3 gives 0xFFE0. The
            // escapes 8, 9 and : return to the colour passed in.
            current = d >= 0 && d <= 7 ? uint16_t((d & 1 ? 0xF800 : 0) | (d & 2 ? 0x07E0 : 0) | (d & 4 ? 0x001F : 0))
                                       : colour;
            continue;
        }
        if (ch.cacheGlyph) ch.image = ImageSubstitute;
        if (ch.image < 0 || ch.image >= MaxCharImages || ch.byte < 32) continue;
        if (ch.image != 0) RenderCharacterPage(gCharImages[ch.image], x, y, scaleX, scaleY, current);
        if (ch.image != 0 && ch.overlay > 0 && ch.overlay < MaxCharImages)
            RenderCharacterPage(gCharImages[ch.overlay], x, y, scaleX, scaleY, current);
        x += (gCharImages[ch.image].advance + 0.65f) * scaleX / 7.0f;
    }
}

// Walks the text by itself instead of through NextChar, because the console has its own bitmaps
// and widths and does not use the glyph cache.
void DrawConsoleText(ConsolePixelFn setPixel, void* context, const char* text, int x, int y, uint8_t red,
                     uint8_t green, uint8_t blue, int codepage) {
    SelectCodepage(codepage);
    uint8_t r = red, g = green, b = blue;
    for (int i = 0; text && text[i];) {
        const uint8_t c = uint8_t(text[i]);
        int image = -1, length = 1;
        if (c == '^' && text[i + 1] != 0) {
            length = 2;
            const int e = uint8_t(text[i + 1]);
            if (e >= '0' && e <= '7') {
                r = e & 1 ? 255 : 0;
                g = e & 2 ? 255 : 0;
                b = e & 4 ? 255 : 0;
            } else if (e == '8' || e == '9' || e == ':') {
                r = red;
                g = green;
                b = blue;
                if (e == '8') SelectCodepage(codepage);
                if (e == ':') SelectCodepage(0);
            } else {
                const int d = DecodeTextEscape(e);
                if (d >= 32) image = EntryOf(uint8_t(d)).IsLead() ? ImageSubstitute : EntryOf(uint8_t(d)).index;
            }
        } else if (c >= 32) {
            const CodePageEntry& entry = EntryOf(c);
            if (entry.IsLead()) {
                image = ImageSubstitute;
                // The second byte is taken along only if there is one, so that a lead byte at the
                // end does not carry the walk past the terminator.
                if (text[i + 1] != 0) length = 2;
            } else {
                image = entry.index;
            }
        }
        i += length;
        if (image <= 0 || image >= MaxCharImages) continue;
        const CharacterImage& img = gCharImages[image];
        for (int row = 0; row < ConsoleRows; ++row)
            for (int col = 0; col < img.consoleWidth; ++col) {
                const int v = img.consoleBitmap[row * img.consoleWidth + col];
                // Values below 128 leave the background pixel as it is. The rest scale the colour:
                // red 255 with value 128 gives 127.
                if (v & 0x80) setPixel(context, x + col, y + row, uint8_t(r * v / 256), uint8_t(g * v / 256),
                                       uint8_t(b * v / 256));
            }
        x += img.consoleWidth + 1;
    }
}

int GetTextQuadCount() { return CurrentTextBuffer().count; }

void ShiftTextQuads(int first, float dx) {
    TextQuadBuffer& buffer = CurrentTextBuffer();
    // For text drawn first and placed later: take GetTextQuadCount before drawing and pass it as
    // first. A negative first moves the whole buffer.
    for (int q = first < 0 ? 0 : first; q < buffer.count; ++q) {
        buffer.quads[size_t(q)].x0 += dx;
        buffer.quads[size_t(q)].x1 += dx;
    }
}

void AddSolidQuad(uint32_t colour, const float corners[4][2]) {
    TextQuadBuffer& buffer = CurrentTextBuffer();
    // A quad beyond the limit is dropped without notice. The corners are expected row by row: 0
    // and 1 share an edge, 2 lies next to 0 and 3 next to 1.
    if (buffer.solidCount >= MaxSolidQuads) return;
    SolidQuad& s = buffer.solids[buffer.solidCount++];
    s.colour = colour;
    std::memcpy(s.corner, corners, sizeof s.corner);
}

void AddImageQuad(uint32_t colour, float x0, float y0, float x1, float y1) {
    TextQuadBuffer& buffer = CurrentTextBuffer();
    if (buffer.imageCount >= MaxImageQuads) return;
    buffer.images[buffer.imageCount++] = ImageQuad{colour, x0, y0, x1, y1};
}

// Selects the given page and leaves it selected. A byte outside 32 to 255 gives image 0, which has
// no picture.
int CharacterImageOf(int byte, int codepage) {
    if (byte < 32 || byte > 255) return 0;
    SelectCodepage(codepage);
    const CodePageEntry& entry = EntryOf(uint8_t(byte));
    return entry.IsLead() ? ImageSubstitute : entry.index;
}

float CharacterImageWidth(int image, float size) { return ImageWidth(image, size * gText.widthFactor); }

bool AddCharacterImageQuad(int image, float x0, float y0, float x1, float y1, uint32_t colour) {
    if (image <= 0 || image >= MaxCharImages) return false;
    return AddQuad(ImageQuadAt(image, x0, y0, x1 - x0, y1 - y0, TextStylePlain, colour, colour));
}

// Quads queued so far belong to DrawTextQuadsFirst and later ones to DrawTextQuadsRest. Flushing
// does not clear the mark.
void MarkTextSplit() { gText.splitCount = CurrentTextBuffer().count; }

void DrawTextQuadsFirst() {
    // Runs before the flush, because a waiting quad has no page to be drawn from yet.
    if (CurrentTextBuffer().waiting > 0) AddUnknown(CountCachePages());
    FlushTextQuads(4 + CountCachePages(), 1);
}

void DrawTextQuadsRest() {
    FlushTextQuads(4 + CountCachePages(), 2);
    // Comes last, since the flush still draws from the cache pages this frame has marked as used.
    EndCacheTextFrame();
}

namespace {

int PageMaterial(int page) { return page < 4 ? gFont.pageMaterial[page] : CachePageMaterial(page - 4); }

// The quad's rectangle on its page: an image's, or its cache slot's cell.
void TextureRect(const TextQuad& quad, float& u0, float& v0, float& u1, float& v1) {
    if (quad.page < 4) {
        const CharacterImage& image = gCharImages[quad.imageOrSlot < MaxCharImages ? quad.imageOrSlot : 0];
        u0 = image.leftU;
        u1 = image.rightU;
        v0 = image.topV;
        v1 = image.bottomV;
    } else {
        const int s = quad.imageOrSlot % CacheSlotsPerPage;
        // A page has 8 by 8 cells. Slot 10 is in column 2 of row 1, so u starts at 0.25 and v at
        // 0.125; a glyph 32 pixels wide ends at u 0.3125. In height 62 of the cell's 64 texels are
        // used.
        u0 = float(s % 8) * 0.125f;
        v0 = float(s / 8) * 0.125f;
        u1 = u0 + float(quad.pixelWidth) / 512.0f;
        v1 = v0 + 62.0f / 512.0f;
    }
}

void EmitQuad(TextBackend& backend, const TextQuad& quad) {
    float u0, v0, u1, v1;
    TextureRect(quad, u0, v0, u1, v1);
    float x0 = quad.x0, x1 = quad.x1, y0 = quad.y0, y1 = quad.y1;
    // Tested first, because other styles are percentages. A positive one cuts that share off the
    // top and a negative one keeps just that share: 30 shows the lower 70 percent and -30 the
    // upper 30. Position and texture are cut alike, so the glyph is cropped, not squeezed.
    if (quad.style == TextStyleShifted) {
        x0 += gText.textOffset;
        x1 += gText.textOffset;
    } else if (quad.style > 0) {
        const float f = float(quad.style) / 100.0f;
        y0 += (y1 - y0) * f;
        v0 += (v1 - v0) * f;
    } else if (quad.style < 0) {
        const float f = float(-quad.style) / 100.0f;
        y1 = y0 + (y1 - y0) * f;
        v1 = v0 + (v1 - v0) * f;
    }
    const int a = backend.Add2DVertex(x0, y0, quad.topColour, u0, v0);
    const int b = backend.Add2DVertex(x0, y1, quad.bottomColour, u0, v1);
    const int c = backend.Add2DVertex(x1, y0, quad.topColour, u1, v0);
    const int d = backend.Add2DVertex(x1, y1, quad.bottomColour, u1, v1);
    // The vertices were added column by column; this order goes round the outline.
    backend.Add2DQuad(a, c, d, b);
}

}  // namespace

void FlushTextQuads(int pageCount, int mode) {
    TextQuadBuffer& buffer = CurrentTextBuffer();
    TextBackend* backend = gTextBackend;
    // Mode 1 takes the quads before the split, mode 2 those after it, and another mode the whole
    // buffer.
    const int first = mode == 2 ? gText.splitCount : 0;
    const int end = mode == 1 ? gText.splitCount : buffer.count;
    bool stopped = !backend;
    // One pass per page keeps material changes few. It also means that quads of a higher page
    // cover those of a lower one within a flush, whatever order they were queued in; the split is
    // the way to force an order.
    for (int page = 0; page < pageCount && !stopped; ++page) {
        int inBatch = -1;
        // The buffer's count is tested as well, since the mark may be larger than the count of the
        // buffer being flushed.
        for (int q = first; q < end && q < buffer.count; ++q) {
            const TextQuad& quad = buffer.quads[size_t(q)];
            if (quad.page != page || quad.style == TextStylePlaceholder) continue;
            if (inBatch < 0) {
                const int material = PageMaterial(page);
                // A page without a material ends the drawing of text for the later pages too.
                if (material == NoTextMaterial) {
                    stopped = true;
                    break;
                }
                backend->Begin2DBatch(material);
                inBatch = 0;
            }
            EmitQuad(*backend, quad);
            inBatch += 4;
            if (inBatch >= TextBatchVertexLimit) {
                backend->Flush2DBatch();
                // The next batch is opened when another quad turns up, so no empty batch is
                // started after the last one.
                inBatch = -1;
            }
        }
        if (inBatch > 0) backend->Flush2DBatch();
    }
    // After the first part the quads stay, as the second part still needs them. Without a backend
    // the lists are emptied just the same, or they would fill up.
    if (mode != 1) {
        buffer.count = 0;
        buffer.waiting = 0;
    }
    const CharacterImage& block = gCharImages[ImageSolidBlock];
    const int blockMaterial = block.fontPage < MaxFontPages ? gFont.pageMaterial[block.fontPage] : NoTextMaterial;
    // Solid and image quads are drawn after the text in each flush and cleared at once, so those
    // queued before DrawTextQuadsFirst come out with the first part.
    if (buffer.solidCount > 0 && backend && blockMaterial != NoTextMaterial) {
        backend->Begin2DBatch(blockMaterial);
        const float uv[4][2] = {{block.rightU, block.bottomV},
                                {block.leftU, block.bottomV},
                                {block.rightU, block.topV},
                                {block.leftU, block.topV}};
        for (int s = 0; s < buffer.solidCount; ++s) {
            const SolidQuad& solid = buffer.solids[s];
            int v[4];
            for (int k = 0; k < 4; ++k)
                v[k] = backend->Add2DVertex(solid.corner[k][0], solid.corner[k][1], solid.colour, uv[k][0], uv[k][1]);
            // Corners come in rows, so 3 goes before 2 to follow the outline.
            backend->Add2DQuad(v[0], v[1], v[3], v[2]);
        }
        backend->Flush2DBatch();
    }
    buffer.solidCount = 0;
    const int needle = backend && buffer.imageCount > 0 ? backend->FindNamedMaterial("NDLCTRALPHA") : NoTextMaterial;
    if (needle != NoTextMaterial) {
        backend->Begin2DBatch(needle);
        for (int n = 0; n < buffer.imageCount; ++n) {
            const ImageQuad& im = buffer.images[n];
            const int a = backend->Add2DVertex(im.x0, im.y0, im.colour, 0, 0);
            const int b = backend->Add2DVertex(im.x1, im.y0, im.colour, 1, 0);
            const int c = backend->Add2DVertex(im.x0, im.y1, im.colour, 0, 1);
            const int d = backend->Add2DVertex(im.x1, im.y1, im.colour, 1, 1);
            backend->Add2DQuad(a, b, d, c);
        }
        backend->Flush2DBatch();
    }
    buffer.imageCount = 0;
}

namespace {

// Draws the 3D text list page by page at a depth, in camera space.
void DrawText3DList(TextBackend& backend, const TextQuadBuffer& list, float depth) {
    // The breaks below leave only the loops, so EndCameraSpace is reached even when a page has no
    // material, and the view is put back.
    backend.BeginCameraSpace();
    const int pageCount = 4 + CountCachePages();
    bool stopped = false;
    for (int page = 0; page < pageCount && !stopped; ++page) {
        bool open = false;
        for (int q = 0; q < list.count; ++q) {
            const TextQuad& quad = list.quads[size_t(q)];
            if (quad.page != page) continue;
            if (!open) {
                const int material = PageMaterial(page);
                if (material == NoTextMaterial) {
                    stopped = true;
                    break;
                }
                backend.Begin3DBatch(material);
                open = true;
            }
            float u0, v0, u1, v1;
            TextureRect(quad, u0, v0, u1, v1);
            const int a = backend.Add3DVertex(quad.x0, quad.y0, depth, quad.topColour, u0, v0);
            const int b = backend.Add3DVertex(quad.x0, quad.y1, depth, quad.bottomColour, u0, v1);
            const int c = backend.Add3DVertex(quad.x1, quad.y0, depth, quad.topColour, u1, v0);
            const int d = backend.Add3DVertex(quad.x1, quad.y1, depth, quad.bottomColour, u1, v1);
            backend.Add3DQuad(a, c, d, b);
        }
        if (open) backend.Flush3DBatch();
    }
    backend.EndCameraSpace();
}

}  // namespace

void DrawText3D(const char* text, float x, float y, float depth, float size, float height, uint32_t colour,
                bool mirrored, int codepage) {
    SelectCodepage(codepage);
    const float w = size * gText.widthFactor;
    const float boxTop = y - height * 3.0f / 23.0f;  // y upwards
    const float boxHeight = height * 20.0f / 23.0f;
    // A mirrored text runs leftwards, and each quad's left texture edge lies at its right end, so the glyphs
    // are mirrored too (and their winding turns).
    const float direction = mirrored ? -1.0f : 1.0f;
    uint32_t current = colour;
    TextQuadBuffer& list = gText.buffers[Text3DBuffer];
    // The list is emptied at both ends of this call, so placeholders may not go there. If the 3D
    // buffer is the current one, they go into buffer 0.
    TextQuadBuffer& main = gText.currentBuffer == Text3DBuffer ? gText.buffers[0] : CurrentTextBuffer();
    list.count = list.waiting = 0;
    // Reads x and current by reference, so each quad gets the pen position and colour at the time
    // of the call.
    auto placed = [&](TextQuad q, float top, float bottom, float width) {
        q.x0 = x;
        q.x1 = x + direction * width;
        q.y0 = top;
        q.y1 = bottom;
        q.topColour = q.bottomColour = current;
        return q;
    };
    for (int i = 0; text && text[i];) {
        const TextChar ch = NextChar(text, i, codepage, false);
        i += ch.length;
        if (ch.colourEscape) {
            // Digits change the hue but keep the alpha passed in, unlike DrawString: colour
            // 0x80FFFFFF with digit 1 gives 0x80FF0000.
            current = ch.colourDigit <= 7 ? (DigitColour(ch.colourDigit) & 0x00FFFFFFu) | (colour & 0xFF000000u)
                                          : colour;
        } else if (ch.cacheGlyph) {
            if (!HasRoom(main) || !HasRoom(list)) continue;  // dropped without advancing, as in DrawString
            const CodePageTable* table = CurrentTable();
            const float width = ch.advance / 7.0f * w;
            const TextQuad q = placed(CacheGlyphQuad(ch, TextStylePlain),
                                      boxTop + boxHeight * (table ? table->topFactor : 0),
                                      boxTop - boxHeight * (table ? table->bottomFactor : 0), width);
            // The placeholder has AddUnknown render the character; it is shown from the next frame on.
            TextQuad placeholder = q;
            placeholder.style = TextStylePlaceholder;
            AddQuadTo(main, placeholder);
            // A glyph that is not cached yet leaves a gap of its width, so the text does not shift
            // once it appears.
            if (ch.cacheSlot != NoCacheSlot) {
                MarkCacheSlotUsed(ch.cacheSlot);
                AddQuadTo(list, q);
            }
            x += direction * width;
        } else if (ch.image >= 0 && ch.byte >= 32) {
            const float width = ImageWidth(ch.image, w);
            if (ch.image != 0) {
                AddQuadTo(list, placed(ImageQuadAt(ch.image, 0, 0, 0, 0, TextStylePlain, current, current), boxTop,
                                       boxTop - boxHeight, width));
                if (ch.overlay != 0) {
                    const float top = ch.overlayFlags ? y : boxTop;
                    AddQuadTo(list, placed(ImageQuadAt(ch.overlay, 0, 0, 0, 0, TextStylePlain, current, current), top,
                                           top - boxHeight, ImageWidth(ch.overlay, w)));
                }
            }
            x += direction * width;
        }
    }
    if (gTextBackend && list.count > 0) DrawText3DList(*gTextBackend, list, depth);
    // Leaves nothing behind that a later flush of this buffer could draw in screen space.
    list.count = list.waiting = 0;
}

void BeginImageDraw(int image, bool blend) {
    if (!gTextBackend || image < 0 || image >= MaxCharImages) return;
    const int page = gCharImages[image].fontPage;
    // Images on the same page share the open batch, so this can be called before each image at
    // little cost.
    if (gText.imagePage == page) return;
    // Blending is switched on when no batch is open; a change of page flushes the old batch and
    // leaves blending as it is.
    if (gText.imagePage < 0 && blend) gTextBackend->SetAlphaBlend(true);
    if (gText.imagePage >= 0) gTextBackend->Flush2DBatch();
    const int material = page >= 0 && page < MaxFontPages ? gFont.pageMaterial[page] : NoTextMaterial;
    if (material == NoTextMaterial) {
        // With no page open, DrawRotatedImage and DrawImageQuad do nothing until a later begin
        // succeeds.
        gText.imagePage = -1;
        return;
    }
    gTextBackend->Begin2DBatch(material);
    gText.imagePage = page;
}

// Here halfSize is the distance from the centre to a corner: 0.1 gives a square with sides of
// about 0.141. At angle 0 the image's top left corner lies at the upper right; at -pi / 2 the
// image stands upright.
void DrawRotatedImage(int image, float x, float y, float halfSize, uint32_t colour, float angle, bool aspect) {
    if (!gTextBackend || gText.imagePage < 0 || image < 0 || image >= MaxCharImages) return;
    const CharacterImage& img = gCharImages[image];
    const float k = aspect ? gText.aspectFactor : 1.0f;
    const float quarter = 0.78539816f;
    const float uv[4][2] = {{img.leftU, img.topV}, {img.rightU, img.topV}, {img.rightU, img.bottomV},
                            {img.leftU, img.bottomV}};
    int v[4];
    for (int c = 0; c < 4; ++c) {
        // Corners at angle - 45, + 45, + 135 and + 225 degrees.
        const float a = angle - quarter + float(c) * 2 * quarter;
        v[c] = gTextBackend->Add2DVertex(x + std::cos(a) * halfSize, y + std::sin(a) * halfSize * k, colour,
                                         uv[c][0], uv[c][1]);
    }
    gTextBackend->Add2DQuad(v[0], v[1], v[2], v[3]);
}

// Shows the whole texture of the open batch, and halfSize is half a side, not half a diagonal as
// in DrawRotatedImage.
void DrawImageQuad(float x, float y, float halfSize, uint32_t colour, bool aspect) {
    if (!gTextBackend || gText.imagePage < 0) return;
    const float h = halfSize * (aspect ? gText.aspectFactor : 1.0f);
    const int a = gTextBackend->Add2DVertex(x - halfSize, y - h, colour, 0, 0);
    const int b = gTextBackend->Add2DVertex(x + halfSize, y - h, colour, 1, 0);
    const int c = gTextBackend->Add2DVertex(x + halfSize, y + h, colour, 1, 1);
    const int d = gTextBackend->Add2DVertex(x - halfSize, y + h, colour, 0, 1);
    gTextBackend->Add2DQuad(a, b, c, d);
}

void EndImageDraw(bool blend) {
    if (!gTextBackend) return;
    // Flushed before blending goes off, so that the queued images are still drawn with it. The
    // page is then cleared, and the next BeginImageDraw opens a new batch.
    if (gText.imagePage >= 0) gTextBackend->Flush2DBatch();
    if (blend) gTextBackend->SetAlphaBlend(false);
    gText.imagePage = -1;
}
