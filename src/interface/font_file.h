// The interface's vector font: 544 character images on a design grid (x from 0 at the left towards 7, y from 0
// at the bottom to 9 at the top), the code-page tables that map each byte of a code page onto an image or a
// character map, and the character maps of double-byte characters. Images are rasterised in software into at
// most four font pages of 1024 x 1024 pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "core/code_pages.h"
#include "core/point_curve.h"

class BinaryStream;

constexpr int MaxCharImages = 544;
constexpr int MaxImagePoints = 256;       // point indices are bytes
constexpr int ConsoleRows = 11;
constexpr int ConsoleMaxWidth = 9;
constexpr int ConsoleBitmapBytes = 100;
constexpr int FontPageSize = 1024;
constexpr int FontFileVersion = 251;

// Images with fixed roles in the text system.
constexpr int ImageCursor = 92;
constexpr int ImageSubstitute = 95;       // characters that cannot be shown
constexpr int ImageNoSystemGlyph = 175;   // double-byte characters the system font cannot render
constexpr int ImageSolidBlock = 411;      // its interior textures solid quads

// Design coordinates a file may use: every cell must fit a page row, whatever the file says.
constexpr float MaxDesignX = 56.0f;
constexpr float MaxDesignY = 64.0f;

struct GlyphEdge {
    uint8_t first = 0, second = 0;
    uint8_t spare[2] = {};
    float angle = 0;  // radians, from first to second point; computed at load
};

struct GlyphTriangle {
    uint8_t point[3] = {};
    uint8_t spare = 0;
};

struct GlyphDot {
    uint8_t centre = 0, spare = 0;
    uint8_t radiusX = 0, radiusY = 0;  // tenths of a design unit
};

struct StrokeSide {
    float angleA = 0, angleB = 0;  // radians, from the file
    float a = 0, b = 0, c = 0, d = 0;  // position across the band: a t^3 + b t^2 + c t + d
    float Evaluate(float t) const { return ((a * t + b) * t + c) * t + d; }
};

struct GlyphStroke {
    uint8_t edgeA = 0, edgeB = 0, flagA = 0, flagB = 0;
    Vec2f spineStart, spineEnd, crossA, crossB;  // computed at load
    StrokeSide side[2];
};

class CharacterImage : public PointCurve {
public:
    void Free() override;  // back to the empty image
    bool Read(BinaryStream& stream);
    void Write(BinaryStream& stream) const;
    bool IndicesValid() const;  // every point and edge index in range, every value finite and on the grid
    void Measure(int index);
    void PrepareStroke(GlyphStroke& stroke) const;

    std::vector<GlyphEdge> edges;
    std::vector<GlyphTriangle> triangles;
    std::vector<GlyphDot> dots;
    std::vector<GlyphStroke> strokes;
    int consoleWidth = 0;  // pixels, 0 to 9
    float advance = 0;     // design units
    int fontPage = 0;
    float leftU = 0, rightU = 0, topV = 0, bottomV = 0;
    uint8_t consoleBitmap[ConsoleBitmapBytes] = {};  // 11 rows of consoleWidth bytes
};

extern CharacterImage gCharImages[MaxCharImages];

// 1 when the font file was read; 0 when it does not open, has another version or holds an index, count or
// value out of range (nothing of a refused file is kept).
int LoadFontFile(const char* path);
void FreeFonts();
// Writes a font file; the format's one writer (used by the content generator and tests).
bool WriteFontFile(const char* path, const CharacterImage* images, int imageCount,
                   const std::vector<CodePageTable>& tables, const std::vector<CharacterMap>& maps);

// Where each image sits on the font pages. Returns the number of pages needed (may exceed MaxFontPages, in which
// case the images from the first that does not fit have page -1).
struct FontPagePlace {
    int page = -1;
    int left = 0;  // pixels of the box's left edge
    int top = 0;   // pixels of the box's top edge (rows clip to 120 pixels from here)
    bool drawn = false;
};
int LayoutFontPages(const float* advances, const bool* hasPoints, int count, FontPagePlace* places);

void ClearFontPages();
// Rasterises the images into page textures through gTextBackend. Returns the number of pages made.
int CreateFontPages();
// Rasterises one image into the current software target; the box is in screen units of the target.
void RenderCharacterPage(const CharacterImage& image, float x, float y, float width, float height,
                         uint16_t colour);
