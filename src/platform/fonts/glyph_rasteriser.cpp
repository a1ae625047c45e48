/*
 * Finds installed outline fonts through fontconfig and draws their characters with FreeType. A
 * caller lists the families for a language, opens one at a weight, and then uses the returned
 * handle to measure or draw characters. Handles are indexes into one vector of faces, shared by
 * opening, closing, measuring and drawing. Start must succeed before anything else is called,
 * because the other methods rely on the library and configuration it creates; the factory at the
 * end sees to that.
 */
#include "platform/fonts/glyph_rasteriser.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

namespace {

class FreeTypeRasteriser final : public GlyphRasteriser {
public:
    ~FreeTypeRasteriser() override {
        // Faces go before the library, since FT_Done_FreeType destroys the faces that still belong
        // to it and a later FT_Done_Face would touch freed memory. Entries closed earlier are null
        // and skipped.
        for (FT_Face& face : faces_)
            if (face) FT_Done_Face(face);
        if (library_) FT_Done_FreeType(library_);
        if (config_) FcConfigDestroy(config_);
    }

    // A failure can leave the library started without a configuration; the destructor tests each
    // member, so a half-started object is still released properly.
    bool Start() {
        if (FT_Init_FreeType(&library_) != 0) return false;
        config_ = FcInitLoadConfigAndFonts();
        return config_ != nullptr;
    }

    bool ListFaces(const char* language, std::vector<SystemFace>& out) override {
        out.clear();
        FcPattern* pattern = FcPatternCreate();
        FcLangSet* langs = FcLangSetCreate();
        FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(language));
        FcPatternAddLangSet(pattern, FC_LANG, langs);
        FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
        // Only family and spacing are requested, so the listing need not return one entry for each
        // style. A family can still appear more than once, for example with two spacings, which is
        // why the loop below drops repeats and keeps the first.
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
        FcFontSet* set = FcFontList(config_, pattern, objects);
        if (set) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* family = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
                SystemFace face;
                // The family string belongs to the font set, so it is copied before the set is
                // destroyed.
                face.name = reinterpret_cast<const char*>(family);
                if (face.name.empty() || face.name[0] == '@') continue;
                bool seen = false;
                for (const SystemFace& f : out) seen = seen || f.name == face.name;
                if (seen) continue;
                int spacing = FC_PROPORTIONAL;
                if (FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing) == FcResultMatch)
                    face.mono = spacing == FC_MONO;
                // Mono wins over sans: a family with "Sans" in its name that reports FC_MONO gets
                // mono true and sans false. Without a reported spacing it counts as proportional.
                face.sans = !face.mono && face.name.find("Sans") != std::string::npos;
                out.push_back(face);
            }
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(objects);
        FcLangSetDestroy(langs);
        FcPatternDestroy(pattern);
        return !out.empty();
    }

    int OpenFont(const char* family, int weight, const char* language) override {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcLangSet* langs = FcLangSetCreate();
        FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(language));
        FcPatternAddLangSet(pattern, FC_LANG, langs);
        // Fontconfig has its own weight scale, on which OpenType 400 becomes 80 and 700 becomes
        // 200.
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
        FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
        // FcFontMatch expects both substitutions to have been applied to the pattern. It returns
        // the closest font, so a family that is not installed can still yield a handle, to a
        // different family.
        FcConfigSubstitute(config_, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config_, pattern, &result);
        int handle = -1;
        FcChar8* file = nullptr;
        int index = 0;
        // The file name points into the match, which therefore has to live until FT_New_Face has
        // used it.
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FT_Face face = nullptr;
            if (FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face) == 0) {
                FT_Size_RequestRec request{};
                request.type = FT_SIZE_REQUEST_TYPE_CELL;
                // FreeType sizes are in 1/64 pixel, so a 64 pixel cell is requested as 4096. The
                // CELL type applies that height to ascender minus descender, and the zero width
                // makes the horizontal scale follow the vertical one.
                request.height = GlyphCellSize * 64;
                if (FT_Request_Size(face, &request) == 0) {
                    faces_.push_back(face);
                    handle = int(faces_.size()) - 1;
                } else {
                    FT_Done_Face(face);
                }
            }
        }
        if (match) FcPatternDestroy(match);
        FcLangSetDestroy(langs);
        FcPatternDestroy(pattern);
        return handle;
    }

    void CloseFont(int font) override {
        if (font < 0 || size_t(font) >= faces_.size() || !faces_[size_t(font)]) return;
        FT_Done_Face(faces_[size_t(font)]);
        // The slot is emptied but not erased, so other handles keep their index, and closing the
        // same handle twice does nothing.
        faces_[size_t(font)] = nullptr;
    }

    int CharWidth(int font, uint32_t unicode) override {
        FT_Face face = Face(font);
        if (!face) return -1;
        const FT_UInt glyph = FT_Get_Char_Index(face, unicode);
        // Glyph 0 is the font's missing-character image, so it is reported as a failure and not
        // measured.
        if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) return -1;
        // Adding 32 rounds the 1/64 pixel advance to the nearest pixel: 1000 gives 1032 >> 6 = 16.
        return int((face->glyph->advance.x + 32) >> 6);
    }

    // The cell is cleared first, so a false return leaves it all zero. The caller must supply 4096
    // bytes.
    bool RenderChar(int font, uint32_t unicode, uint8_t* coverage) override {
        std::memset(coverage, 0, GlyphCellSize * GlyphCellSize);
        FT_Face face = Face(font);
        if (!face) return false;
        const FT_UInt glyph = FT_Get_Char_Index(face, unicode);
        if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) return false;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
        const int ascent = int((face->size->metrics.ascender + 32) >> 6);
        const int left = face->glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline while cell rows count downwards from the
        // ascent: with an ascent of 52 and a bitmap_top of 40, the image starts at row 12.
        const int top = ascent - face->glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const int y = top + int(row);
            // Marks above the ascent or wide glyphs can leave the cell, so rows and columns
            // outside it are cut off to keep writes within the buffer.
            if (y < 0 || y >= GlyphCellSize) continue;
            // The pitch is signed and may differ from the width; the cast keeps the product
            // signed.
            const uint8_t* src = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int x = left + int(col);
                if (x >= 0 && x < GlyphCellSize) coverage[y * GlyphCellSize + x] = src[col];
            }
        }
        return true;
    }

private:
    FT_Face Face(int font) const {
        return font >= 0 && size_t(font) < faces_.size() ? faces_[size_t(font)] : nullptr;
    }

    FT_Library library_ = nullptr;
    FcConfig* config_ = nullptr;
    std::vector<FT_Face> faces_;
};

}  // namespace

std::unique_ptr<GlyphRasteriser> CreateSystemGlyphRasteriser() {
    auto rasteriser = std::make_unique<FreeTypeRasteriser>();
    if (!rasteriser->Start()) return nullptr;
    return rasteriser;
}
