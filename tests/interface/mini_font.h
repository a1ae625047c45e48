// Small font files made in code for the font and text tests.
#pragma once

#include <string>
#include <vector>

#include "interface/font_file.h"

struct MiniFont {
    std::vector<CharacterImage> images = std::vector<CharacterImage>(MaxCharImages);
    std::vector<CodePageTable> tables;
    std::vector<CharacterMap> maps;
    int imageCount = MaxCharImages;

    static CharacterImage Box(float advance) {
        CharacterImage image;
        image.points = {{0, 0}, {advance, 0}, {advance, 9}, {0, 9}};
        image.triangles = {GlyphTriangle{{0, 1, 2}, 0}, GlyphTriangle{{0, 2, 3}, 0}};
        return image;
    }

    // Ten code pages with image = byte for 32..126 (advance 2 + byte % 4); Latin 1 has 'e' + an accent overlay
    // at 0xE9; the Japanese page has lead byte 0x81 whose map holds U+4E00 at trail 0x40; the Central European
    // page draws 'x' with image 300.
    MiniFont() {
        for (int i = 32; i < 127; ++i) images[size_t(i)] = Box(2.0f + float(i % 4));
        images[ImageCursor] = Box(0.5f);
        images[ImageSubstitute] = Box(5.0f);
        images[ImageNoSystemGlyph] = Box(4.0f);
        images[ImageSolidBlock] = Box(7.0f);
        images[300] = Box(6.0f);
        images[20] = Box(3.0f);  // the accent overlay
        const uint16_t numbers[10] = {1252, 1250, 1254, 1257, 932, 1251, 1253, 950, 936, 949};
        tables.resize(10);
        for (int t = 0; t < 10; ++t) {
            tables[size_t(t)].number = numbers[t];
            for (int b = 32; b < 256; ++b)
                tables[size_t(t)].entries[b - 32].index = uint16_t(b < 127 ? b : ImageSubstitute);
        }
        tables[0].entries[0xE9 - 32] = CodePageEntry{'e', 20, 0};
        tables[0].entries[0xC9 - 32] = CodePageEntry{'E', 20, 1};
        tables[1].entries['x' - 32].index = 300;
        CharacterMap map;
        map.cells[0x40 - 64].unicode = 0x4E00;
        map.cells[0x41 - 64].unicode = 0x3002;  // ideographic full stop
        maps.push_back(map);
        for (int t : {4, 7, 8, 9}) tables[size_t(t)].entries[0x81 - 32] = CodePageEntry{0, 0, EntryLeadMapped};
    }

    bool Write(const std::string& path) const {
        return WriteFontFile(path.c_str(), images.data(), imageCount, tables, maps);
    }
};
