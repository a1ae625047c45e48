// Text layout and drawing. Texts are 8-bit strings in one of ten code pages with escapes (a caret and one
// character) for colours, code pages and characters that may not appear in file names. Drawing adds one quad
// per character to the current text quad buffer; the interface pass draws the buffer once per frame.
// Coordinates are screen units (-1 to 1, y downwards); sizes are character width units and line heights.
#pragma once

#include <cstdint>
#include <vector>

constexpr int TextQuadPageWaiting = 255;
constexpr int8_t TextStylePlain = 0;
constexpr int8_t TextStyleShifted = 127;
constexpr int8_t TextStylePlaceholder = 126;  // '~': 3D text placeholder, never drawn
constexpr int MaxSolidQuads = 256;
constexpr int MaxImageQuads = 256;
constexpr int TextBatchVertexLimit = 5120;
constexpr int TextBufferCapacity[3] = {8192, 96, 96};
constexpr int Text3DBuffer = 2;  // the 3D text list

// Cursor arguments of DrawString below 0.
constexpr int CursorNone = -1;
constexpr int CursorShadow = -2;  // no cursor, colour escapes ignored
constexpr int CursorLineBox = -3;  // no cursor, the line box unchanged, no overlays

struct TextQuad {
    uint8_t page = 0;  // 0-3 font page, 4 + n cache page n, 255 waiting for a cache slot
    int8_t style = 0;
    uint16_t imageOrSlot = 0;
    uint16_t mapIndex = 0;
    uint8_t trail = 0;  // trail byte - 64
    uint8_t pixelWidth = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t topColour = 0, bottomColour = 0;
};

struct SolidQuad {
    uint32_t colour = 0;
    float corner[4][2] = {};  // top left, top right, bottom left, bottom right
};

struct ImageQuad {
    uint32_t colour = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct TextQuadBuffer {
    int capacity = 0;
    int count = 0;
    int waiting = 0;
    std::vector<TextQuad> quads;
    int solidCount = 0;
    SolidQuad solids[MaxSolidQuads];
    int imageCount = 0;
    ImageQuad images[MaxImageQuads];
};

// Text module state: from LoadFontFile to FreeFonts; the wrap settings only around one wrapped text.
struct TextState {
    int currentTable = 0;
    int translationCodepage = 0;
    int keyboardCodepage = 0;
    int nounAdjective = 0;
    float widthFactor = 1.0f;
    float textOffset = 0;
    float wrapWidth = 0, lineStep = 0;
    int lineCounter = 0, maxLines = 0;  // maxLines 0: no wrapping
    int splitCount = 0;
    int imagePage = -1;
    int currentBuffer = 0;
    TextQuadBuffer buffers[3];
    uint32_t clockMs = 0;        // game clock for the cursor blink, set by the frame
    bool shadowText = false;     // the "Screen Flags " shadow bit
    float pixelWidth = 0.0025f, pixelHeight = 0.0033f;  // one screen pixel in screen units
    float aspectFactor = 1.0f;
    bool narrowHud = false;
    // The input method's composition, in the keyboard code page: drawn at a text's cursor while it is set.
    const char* composition = nullptr;
    int compositionCursor = 0;  // byte index in the composition
};

extern TextState gText;

void ResetTextState();  // tests; keeps buffers set up if they are
void SelectTextBuffer(int n);
TextQuadBuffer& CurrentTextBuffer();

void SelectCodepage(int index);
int CurrentCodepage();
void SelectTranslationCodepage();
// The character an escape draws, or 0. With outCodepage a code-page letter reports its index there instead
// of selecting it.
int DecodeTextEscape(int c, int* outCodepage = nullptr);

float GetStringWidth(const char* text, float size, int codepage);
// Draws a text from (left, top) wrapped to wrapWidth, its line feeds and wrapped lines lineStep apart, with
// characters charHeight high and half as wide, at most maxLines lines (at least 1); returns the lines drawn.
int DrawWrappedText(const char* text, float left, float top, float wrapWidth, float charHeight, float lineStep,
                    uint32_t colour, int maxLines, int codepage);
float DrawString(const char* text, float x, float y, float size, float height, int style, uint32_t topColour,
                 uint32_t bottomColour, int cursor, int codepage);
float DrawStringAt(const char* text, float x, float y, float size, float height, uint32_t colour, int cursor,
                   int codepage);
void DrawStringShadowed(const char* text, float x, float y, float size, float height, uint32_t colour,
                        int codepage);
void DrawStringRightAligned(const char* text, float rightX, float y, float size, float height, uint32_t colour,
                            int codepage);
void ShowBigNotice(const char* text, uint32_t colour);
void ShowBigLatinNotice(const char* text, uint32_t colour);
void ShowSmallNotice(const char* text, uint32_t colour);
float GetTextureTextWidth(const char* text, float size, int codepage);
// Renders a text into the current software target (number plates) from its left top corner at (x, y), screen units
// of the target: each character's 7 x 9 design box is scaleX by scaleY, and a character advances by its width plus
// 0.65 design units. ^0 to ^7 set the 16-bit colour from the digit's bits (1 red, 2 green, 4 blue); ^8, ^9 and ^:
// go back to the given colour. Double-byte characters show the substitute image.
void DrawTextureText(const char* text, float x, float y, float scaleX, float scaleY, uint16_t colour, int codepage);
// Lays a text out in camera space (y upwards) at depth and draws it at once, without cursor or wrapping. A
// mirrored text runs leftwards from x with mirrored characters. Colour escapes keep the colour's alpha.
void DrawText3D(const char* text, float x, float y, float depth, float size, float height, uint32_t colour,
                bool mirrored, int codepage);

// Paints a text into a console bitmap through setPixel.
using ConsolePixelFn = void (*)(void* context, int x, int y, uint8_t red, uint8_t green, uint8_t blue);
void DrawConsoleText(ConsolePixelFn setPixel, void* context, const char* text, int x, int y, uint8_t red,
                     uint8_t green, uint8_t blue, int codepage);

int GetTextQuadCount();
void ShiftTextQuads(int first, float dx);
void AddSolidQuad(uint32_t colour, const float corners[4][2]);
void AddImageQuad(uint32_t colour, float x0, float y0, float x1, float y1);

// Character images placed by the caller rather than laid out as text: the image a byte of a code page shows (0 for
// none, the substitute for a double-byte lead), its width at a character size, and one quad of an image queued in
// the current buffer (false when the buffer is full or the index is out of range).
int CharacterImageOf(int byte, int codepage);
float CharacterImageWidth(int image, float size);
bool AddCharacterImageQuad(int image, float x0, float y0, float x1, float y1, uint32_t colour);

void MarkTextSplit();
void DrawTextQuadsFirst();
void DrawTextQuadsRest();
void FlushTextQuads(int pageCount, int mode);

void BeginImageDraw(int image, bool blend);
void DrawRotatedImage(int image, float x, float y, float halfSize, uint32_t colour, float angle, bool aspect);
void DrawImageQuad(float x, float y, float halfSize, uint32_t colour, bool aspect);
void EndImageDraw(bool blend);
