/*
 * Reads one text at a time through the shared cursor in gTextBuffer, either from a loaded file or
 * from the caller's memory. Both sources are first filtered in place, which also removes zero
 * bytes, so a 0 from PeekTextChar can only mean the end. Line and paragraph readers advance the
 * same position, so their calls must follow the layout of the text. DrawTextBlock only works out
 * the geometry and leaves the drawing to the installed function.
 */
#include "core/text_buffer.h"

#include <cstring>

#include "platform/system/files.h"

TextBuffer gTextBuffer;
TextBlockDrawer gTextBlockDrawer = nullptr;

namespace {

// Keeps line feeds and every byte of 32 or more; returns the new length.
int FilterControlCharacters(char* text, size_t length) {
    // The write index never passes the read index, so one buffer is enough. The byte at
    // text[length] must be writable for the terminating zero.
    size_t w = 0;
    for (size_t r = 0; r < length; ++r) {
        unsigned char c = static_cast<unsigned char>(text[r]);
        if (c >= 32 || c == '\n') text[w++] = text[r];
    }
    text[w] = 0;
    return static_cast<int>(w);
}

}  // namespace

void FreeTextFile() { gTextBuffer = TextBuffer{}; }

bool LoadTextFile(const char* path) {
    // Done first, so every failure below leaves no text in use.
    FreeTextFile();
    std::vector<uint8_t> data;
    // Positions are ints; a text file anywhere near 2 GB is no text file of ours.
    if (!platform::ReadWholeFile(path, data) || data.size() >= 0x7FFFFFFF) return false;
    std::vector<char> text(data.begin(), data.end());
    text.push_back(0);
    int length = FilterControlCharacters(text.data(), data.size());
    if (length == 0) return false;
    text.resize(static_cast<size_t>(length) + 1);
    gTextBuffer.owned = std::move(text);
    // The pointer is taken after the move, from the vector that now owns the characters.
    gTextBuffer.text = gTextBuffer.owned.data();
    gTextBuffer.length = length;
    return true;
}

// The text must be writable and must stay alive for as long as it is read, as only its pointer is
// kept.
void UseTextBuffer(char* text) {
    FreeTextFile();
    if (!text) return;
    gTextBuffer.text = text;
    gTextBuffer.length = FilterControlCharacters(text, std::strlen(text));
}

char PeekTextChar() {
    if (!gTextBuffer.text || gTextBuffer.position >= gTextBuffer.length) return 0;
    return gTextBuffer.text[gTextBuffer.position];
}

char NextTextChar() {
    char c = PeekTextChar();
    if (c) ++gTextBuffer.position;
    return c;
}

char ReadTextLine(char* buffer, int n) {
    if (n > 0) std::memset(buffer, 0, static_cast<size_t>(n));
    int o = 0;
    for (;;) {
        char c = NextTextChar();
        if (c == 0 || c == '\n') return c;
        // Surplus characters are read but not stored: with n = 4 the line "abcdef" gives "abc",
        // and the position is already on the next line. With n of 0 or less the line is just
        // skipped.
        if (o < n - 1) buffer[o++] = c;
    }
}

void SkipTextLine() {
    char c;
    do c = NextTextChar();
    while (c != 0 && c != '\n');
}

void ClearTextBlock(TextBlock& block) { std::memset(block.text, 0, sizeof block.text); }

void ReadTextBlock(TextBlock& block, const char* title, int32_t value) {
    block.value = value;
    ClearTextBlock(block);
    if (PeekTextChar() == '@') SkipTextLine();
    while (PeekTextChar() == '\n') NextTextChar();

    int o = 0;
    if (title) {
        for (const char* p = title; *p && o < TextBlock::MaxLength; ++p) block.text[o++] = *p;
        if (o < TextBlock::MaxLength) block.text[o++] = '\n';
    }
    const int titleLength = o;
    bool lineStart = true;
    while (o < TextBlock::MaxLength) {
        char c = PeekTextChar();
        // The backslash is not consumed. The caller has to step past that line, or the next call
        // stops on it at once and returns an empty block. A backslash inside a line is ordinary
        // text.
        if (c == 0 || (c == '\\' && lineStart)) break;
        block.text[o++] = NextTextChar();
        lineStart = c == '\n';
    }
    // Nothing was read behind the title, so the title goes too.
    if (o == titleLength) {
        ClearTextBlock(block);
        return;
    }
    while (o > 0 && block.text[o - 1] == '\n') block.text[--o] = 0;
}

int DrawTextBlock(const TextBlock& block, float left, float right, float top, float height, uint32_t colour,
                  int option) {
    if (!gTextBlockDrawer) return 0;
    TextBlockDrawing d;
    d.charHeight = 0.85f * height;
    d.lineHeight = height;
    d.left = left;
    // Half of the spare height goes above the characters: height 20 and top 100 give characters 17
    // high starting at 101.5.
    d.top = top + (height - d.charHeight) * 0.5f;
    d.wrapWidth = right - left;
    d.colour = colour;
    d.value = block.value;
    d.option = option;
    return gTextBlockDrawer(block.text, d);
}
