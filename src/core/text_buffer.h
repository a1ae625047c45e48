// The one shared reader of whole text files (help texts, lessons, welcome and track rotation files) and the
// text blocks cut from them. Only one text is read at a time. Loading keeps every byte of 32 or more and the
// line feeds, and drops the other control characters (carriage returns among them).
#pragma once

#include <cstdint>
#include <vector>

struct TextBuffer {
    std::vector<char> owned;  // the loaded file with its terminating zero; empty for a caller's text
    char* text = nullptr;     // zero-terminated; the loaded file or the caller's text
    int position = 0;
    int length = 0;
};
extern TextBuffer gTextBuffer;  // from LoadTextFile or UseTextBuffer until FreeTextFile

// True when the loaded text is not empty; an unreadable or empty file leaves the buffer free.
bool LoadTextFile(const char* path);
// Filters the caller's text in place and reads from it (it is not freed here).
void UseTextBuffer(char* text);
void FreeTextFile();

char NextTextChar();  // the next character, 0 at the end (the position then stays)
char PeekTextChar();  // the character at the position, 0 at the end
// The rest of the current line into the zero-filled buffer of n bytes (at most n - 1 characters; the rest of a
// longer line is skipped). Returns what ended the line: '\n', or 0 at the end of the text.
char ReadTextLine(char* buffer, int n);
void SkipTextLine();

// A paragraph of the text: a value chosen by the caller and at most 2046 characters.
struct TextBlock {
    static constexpr int MaxLength = 2046;
    int32_t value = 0;
    char text[2048] = {};
};

void ClearTextBlock(TextBlock& block);
// Reads the next paragraph: one comment line (starting with '@') and the empty lines are skipped, then the
// text up to a line starting with a backslash or the end, behind the title and a line feed when a title is
// given; trailing line feeds are removed. An empty paragraph leaves the block empty (no title either).
void ReadTextBlock(TextBlock& block, const char* title, int32_t value);

// What the interface's text drawing gets for a block: the text wrapped to wrapWidth starting at (left, top),
// in characters charHeight high on lines lineHeight apart, colour 0xRRGGBB; value and option are the block's
// and the caller's (the help and welcome texts give their code page and their most lines).
struct TextBlockDrawing {
    float left, top, wrapWidth, charHeight, lineHeight;
    uint32_t colour;
    int32_t value;
    int option;
};
// Installed by the interface; returns the number of lines drawn.
using TextBlockDrawer = int (*)(const char* text, const TextBlockDrawing& drawing);
extern TextBlockDrawer gTextBlockDrawer;

// Draws the block in lines of the given height below top (characters 0.85 of it, centred in the line), wrapped
// to right - left. Returns the drawer's count of lines; 0 when no drawer is installed.
int DrawTextBlock(const TextBlock& block, float left, float right, float top, float height, uint32_t colour,
                  int option);
