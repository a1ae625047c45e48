// A system-font stand-in: faces by language, widths by character, and a solid block as every glyph.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/fonts/glyph_rasteriser.h"

class FakeRasteriser : public GlyphRasteriser {
public:
    std::vector<SystemFace> faces{{"Plain Sans", true, false}, {"Noto Sans CJK JP", true, false}};
    std::map<uint32_t, int> widths;  // default 40 pixels
    int renders = 0;
    std::vector<std::string> opened;     // a font is its position here
    std::set<std::string> withoutE;      // faces that have no capital E (fallback faces of some languages)
    std::set<std::string> unopenable;

    bool ListFaces(const char*, std::vector<SystemFace>& out) override {
        out = faces;
        return !out.empty();
    }
    int OpenFont(const char* family, int, const char*) override {
        if (unopenable.count(family)) return -1;
        opened.push_back(family);
        return int(opened.size()) - 1;
    }
    void CloseFont(int) override {}
    int CharWidth(int, uint32_t unicode) override {
        auto it = widths.find(unicode);
        return it == widths.end() ? 40 : it->second;
    }
    // Capital E covers rows 13 to 52 (cap height 40); other characters a block in the cell's middle.
    bool RenderChar(int font, uint32_t unicode, uint8_t* coverage) override {
        ++renders;
        std::memset(coverage, 0, GlyphCellSize * GlyphCellSize);
        if (unicode == 'E' && font >= 0 && size_t(font) < opened.size() && withoutE.count(opened[size_t(font)]))
            return false;
        const int top = unicode == 'E' ? 13 : 20, bottom = unicode == 'E' ? 52 : 40;
        for (int y = top; y <= bottom; ++y)
            for (int x = 4; x < 30; ++x) coverage[y * GlyphCellSize + x] = 200;
        return true;
    }
};
