// Rendering of single characters from the installed outline fonts, for the double-byte characters that the
// program's own font has no image for. A glyph is drawn into a 64 x 64 pixel cell whose first row is the top of
// the font's line (its ascent), at a font height of 64 pixels from ascent to descent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int GlyphCellSize = 64;

struct SystemFace {
    std::string name;  // family name
    bool sans = false;
    bool mono = false;
};

class GlyphRasteriser {
public:
    virtual ~GlyphRasteriser() = default;
    // Outline families that cover a language ("ja", "zh-tw", "zh-cn", "ko"), in the system's order.
    virtual bool ListFaces(const char* language, std::vector<SystemFace>& out) = 0;
    // A font of the family at the weight (100 to 900); -1 when it cannot be opened.
    virtual int OpenFont(const char* family, int weight, const char* language) = 0;
    virtual void CloseFont(int font) = 0;
    // Advance of a character in pixels; -1 when the font cannot render it.
    virtual int CharWidth(int font, uint32_t unicode) = 0;
    // Coverage (0 to 255) of the character in the 64 x 64 cell, row by row.
    virtual bool RenderChar(int font, uint32_t unicode, uint8_t* coverage) = 0;
};

// The FreeType and fontconfig implementation; nullptr when FreeType does not start.
std::unique_ptr<GlyphRasteriser> CreateSystemGlyphRasteriser();
