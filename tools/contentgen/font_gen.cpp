// Font generator. Outlines come from DejaVu Sans Condensed (fonts-dejavu-extra) through FreeType: quadratic
// curves are flattened into at most four segments and the contours are triangulated with the GLU tessellator
// (nonzero winding). Accented letters are a base image plus an accent overlay; the code-page tables and the
// double-byte maps come from iconv; the reserved and symbol images are drawn here.
#include "font_gen.h"

#include <GL/glu.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <vector>

#include "graphics/soft_fill.h"
#include "interface/font_file.h"
#include "platform/system/files.h"

namespace {

// Composed character, base, combining mark: the canonical decompositions of the accented letters of the ten
// code pages.
struct Decomposition {
    // All three are Unicode code points; the base and the mark are drawn as separate images, while
    // the composed value serves only as the search key.
    uint32_t composed, base, mark;
};
constexpr Decomposition kDecompositions[] = {
    {0x00C0, 0x0041, 0x0300}, {0x00C1, 0x0041, 0x0301}, {0x00C2, 0x0041, 0x0302}, {0x00C3, 0x0041, 0x0303},
    {0x00C4, 0x0041, 0x0308}, {0x00C5, 0x0041, 0x030A}, {0x00C7, 0x0043, 0x0327}, {0x00C8, 0x0045, 0x0300},
    {0x00C9, 0x0045, 0x0301}, {0x00CA, 0x0045, 0x0302}, {0x00CB, 0x0045, 0x0308}, {0x00CC, 0x0049, 0x0300},
    {0x00CD, 0x0049, 0x0301}, {0x00CE, 0x0049, 0x0302}, {0x00CF, 0x0049, 0x0308}, {0x00D1, 0x004E, 0x0303},
    {0x00D2, 0x004F, 0x0300}, {0x00D3, 0x004F, 0x0301}, {0x00D4, 0x004F, 0x0302}, {0x00D5, 0x004F, 0x0303},
    {0x00D6, 0x004F, 0x0308}, {0x00D9, 0x0055, 0x0300}, {0x00DA, 0x0055, 0x0301}, {0x00DB, 0x0055, 0x0302},
    {0x00DC, 0x0055, 0x0308}, {0x00DD, 0x0059, 0x0301}, {0x00E0, 0x0061, 0x0300}, {0x00E1, 0x0061, 0x0301},
    {0x00E2, 0x0061, 0x0302}, {0x00E3, 0x0061, 0x0303}, {0x00E4, 0x0061, 0x0308}, {0x00E5, 0x0061, 0x030A},
    {0x00E7, 0x0063, 0x0327}, {0x00E8, 0x0065, 0x0300}, {0x00E9, 0x0065, 0x0301}, {0x00EA, 0x0065, 0x0302},
    {0x00EB, 0x0065, 0x0308}, {0x00EC, 0x0069, 0x0300}, {0x00ED, 0x0069, 0x0301}, {0x00EE, 0x0069, 0x0302},
    {0x00EF, 0x0069, 0x0308}, {0x00F1, 0x006E, 0x0303}, {0x00F2, 0x006F, 0x0300}, {0x00F3, 0x006F, 0x0301},
    {0x00F4, 0x006F, 0x0302}, {0x00F5, 0x006F, 0x0303}, {0x00F6, 0x006F, 0x0308}, {0x00F9, 0x0075, 0x0300},
    {0x00FA, 0x0075, 0x0301}, {0x00FB, 0x0075, 0x0302}, {0x00FC, 0x0075, 0x0308}, {0x00FD, 0x0079, 0x0301},
    {0x00FF, 0x0079, 0x0308}, {0x0100, 0x0041, 0x0304}, {0x0101, 0x0061, 0x0304}, {0x0102, 0x0041, 0x0306},
    {0x0103, 0x0061, 0x0306}, {0x0104, 0x0041, 0x0328}, {0x0105, 0x0061, 0x0328}, {0x0106, 0x0043, 0x0301},
    {0x0107, 0x0063, 0x0301}, {0x010C, 0x0043, 0x030C}, {0x010D, 0x0063, 0x030C}, {0x010E, 0x0044, 0x030C},
    {0x010F, 0x0064, 0x030C}, {0x0112, 0x0045, 0x0304}, {0x0113, 0x0065, 0x0304}, {0x0116, 0x0045, 0x0307},
    {0x0117, 0x0065, 0x0307}, {0x0118, 0x0045, 0x0328}, {0x0119, 0x0065, 0x0328}, {0x011A, 0x0045, 0x030C},
    {0x011B, 0x0065, 0x030C}, {0x011E, 0x0047, 0x0306}, {0x011F, 0x0067, 0x0306}, {0x0122, 0x0047, 0x0327},
    {0x0123, 0x0067, 0x0327}, {0x012A, 0x0049, 0x0304}, {0x012B, 0x0069, 0x0304}, {0x012E, 0x0049, 0x0328},
    {0x012F, 0x0069, 0x0328}, {0x0130, 0x0049, 0x0307}, {0x0136, 0x004B, 0x0327}, {0x0137, 0x006B, 0x0327},
    {0x0139, 0x004C, 0x0301}, {0x013A, 0x006C, 0x0301}, {0x013B, 0x004C, 0x0327}, {0x013C, 0x006C, 0x0327},
    {0x013D, 0x004C, 0x030C}, {0x013E, 0x006C, 0x030C}, {0x0143, 0x004E, 0x0301}, {0x0144, 0x006E, 0x0301},
    {0x0145, 0x004E, 0x0327}, {0x0146, 0x006E, 0x0327}, {0x0147, 0x004E, 0x030C}, {0x0148, 0x006E, 0x030C},
    {0x014C, 0x004F, 0x0304}, {0x014D, 0x006F, 0x0304}, {0x0150, 0x004F, 0x030B}, {0x0151, 0x006F, 0x030B},
    {0x0154, 0x0052, 0x0301}, {0x0155, 0x0072, 0x0301}, {0x0156, 0x0052, 0x0327}, {0x0157, 0x0072, 0x0327},
    {0x0158, 0x0052, 0x030C}, {0x0159, 0x0072, 0x030C}, {0x015A, 0x0053, 0x0301}, {0x015B, 0x0073, 0x0301},
    {0x015E, 0x0053, 0x0327}, {0x015F, 0x0073, 0x0327}, {0x0160, 0x0053, 0x030C}, {0x0161, 0x0073, 0x030C},
    {0x0162, 0x0054, 0x0327}, {0x0163, 0x0074, 0x0327}, {0x0164, 0x0054, 0x030C}, {0x0165, 0x0074, 0x030C},
    {0x016A, 0x0055, 0x0304}, {0x016B, 0x0075, 0x0304}, {0x016E, 0x0055, 0x030A}, {0x016F, 0x0075, 0x030A},
    {0x0170, 0x0055, 0x030B}, {0x0171, 0x0075, 0x030B}, {0x0172, 0x0055, 0x0328}, {0x0173, 0x0075, 0x0328},
    {0x0178, 0x0059, 0x0308}, {0x0179, 0x005A, 0x0301}, {0x017A, 0x007A, 0x0301}, {0x017B, 0x005A, 0x0307},
    {0x017C, 0x007A, 0x0307}, {0x017D, 0x005A, 0x030C}, {0x017E, 0x007A, 0x030C}, {0x0385, 0x00A8, 0x0301},
    {0x0386, 0x0391, 0x0301}, {0x0388, 0x0395, 0x0301}, {0x0389, 0x0397, 0x0301}, {0x038A, 0x0399, 0x0301},
    {0x038C, 0x039F, 0x0301}, {0x038E, 0x03A5, 0x0301}, {0x038F, 0x03A9, 0x0301}, {0x03AA, 0x0399, 0x0308},
    {0x03AB, 0x03A5, 0x0308}, {0x03AC, 0x03B1, 0x0301}, {0x03AD, 0x03B5, 0x0301}, {0x03AE, 0x03B7, 0x0301},
    {0x03AF, 0x03B9, 0x0301}, {0x03CA, 0x03B9, 0x0308}, {0x03CB, 0x03C5, 0x0308}, {0x03CC, 0x03BF, 0x0301},
    {0x03CD, 0x03C5, 0x0301}, {0x03CE, 0x03C9, 0x0301}, {0x0401, 0x0415, 0x0308}, {0x0403, 0x0413, 0x0301},
    {0x0407, 0x0406, 0x0308}, {0x040C, 0x041A, 0x0301}, {0x040E, 0x0423, 0x0306}, {0x0419, 0x0418, 0x0306},
    {0x0439, 0x0438, 0x0306}, {0x0451, 0x0435, 0x0308}, {0x0453, 0x0433, 0x0301}, {0x0457, 0x0456, 0x0308},
    {0x045C, 0x043A, 0x0301}, {0x045E, 0x0443, 0x0306},
};

// One code page to turn into a table: the name iconv knows it by, the number stored in the table,
// and whether some of its bytes may lead a two-byte character.
struct CodePageSource {
    const char* iconvName;
    uint16_t number;
    bool doubleByte;
};
// The position here is the table's index in the font file. CP1252 has to stay first, because the
// symbol table starts as a copy of table 0.
constexpr CodePageSource kCodePages[10] = {
    {"CP1252", 1252, false}, {"CP1250", 1250, false}, {"CP1254", 1254, false}, {"CP1257", 1257, false},
    {"CP932", 932, true},    {"CP1251", 1251, false}, {"CP1253", 1253, false}, {"CP950", 950, true},
    {"CP936", 936, true},    {"CP949", 949, true},
};

using Contour = std::vector<Vec2f>;

// An outline already scaled to the 9-high cell, with its curves flattened to points; the advance
// is in the same units.
struct Glyph {
    std::vector<Contour> contours;
    float advance = 0;
};

// Asks fontconfig for a family, optionally with a language preference, and gives the path of its
// file. The result is an empty string when there is no match or the match is some other family,
// and OpenFace takes an empty path as a failure.
std::string FindFontFile(const char* family, const char* lang) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    if (lang) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    // Fontconfig needs both substitution steps on the pattern before FcFontMatch can compare it
    // properly.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string path;
    FcChar8* file = nullptr;
    FcChar8* found = nullptr;
    bool named = false;  // a substitute family is not good enough
    // A font can carry several family names, so each one is compared. FcFontMatch picks the
    // nearest font it has, so a match alone does not mean that the wanted family is installed.
    for (int i = 0; match && FcPatternGetString(match, FC_FAMILY, i, &found) == FcResultMatch; ++i)
        named = named || std::string(reinterpret_cast<const char*>(found)) == family;
    if (named && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    // The strings read from the match belong to it, so the path is copied out before the pattern
    // is destroyed.
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

// Outline reader: design units, quadratics flattened.
struct OutlineSink {
    std::vector<Contour>* contours;
    float scale, baseline;
    int segments;
    // The pen position in cell units. FreeType passes a callback only the new points, so each
    // callback leaves its end point here as the start of the next segment.
    Vec2f last;
    // Subtracting the baseline, which OpenFace sets to the face's descender, puts the lowest line
    // of the face at y = 0. With a descender of -500 and a scale of 0.00375, an outline point at y
    // = 0 lands at 1.875.
    Vec2f Map(const FT_Vector* v) const { return {float(v->x) * scale, (float(v->y) - baseline) * scale}; }
};

// Starts a new contour, which the other callbacks then extend at the back. The callbacks return 0
// because any other value makes FT_Outline_Decompose stop with an error.
int MoveTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->contours->emplace_back();
    s->last = s->Map(to);
    s->contours->back().push_back(s->last);
    return 0;
}
int LineTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    s->last = s->Map(to);
    s->contours->back().push_back(s->last);
    return 0;
}
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    const Vec2f p0 = s->last, p1 = s->Map(control), p2 = s->Map(to);
    // Starts at 1 because the curve's first point is already in the contour. The last step has t =
    // 1 and u = 0 and so yields the end point exactly, which the closing-point test in LoadGlyph
    // relies on.
    for (int i = 1; i <= s->segments; ++i) {
        const float t = float(i) / float(s->segments), u = 1 - t;
        s->contours->back().push_back({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
                                       u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
    }
    s->last = p2;
    return 0;
}
// The cubic counterpart of ConicTo, with the same steps; the table of callbacks needs it for faces
// whose outlines hold cubic curves.
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineSink*>(user);
    const Vec2f p0 = s->last, p1 = s->Map(c1), p2 = s->Map(c2), p3 = s->Map(to);
    for (int i = 1; i <= s->segments; ++i) {
        const float t = float(i) / float(s->segments), u = 1 - t;
        s->contours->back().push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                                       u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
    }
    s->last = p3;
    return 0;
}

struct Face {
    FT_Face face = nullptr;
    float scale = 0, baseline = 0;  // design units per font unit; font units below the baseline at y = 0
};

// Reads one character's outline and advance into cell units. It returns false when the face has no
// such character or FreeType cannot load it; more segments give smoother curves but more points.
bool LoadGlyph(const Face& f, uint32_t unicode, int segments, Glyph& out) {
    const FT_UInt index = FT_Get_Char_Index(f.face, unicode);
    // Index 0 is the face's missing-glyph image, so it counts as not found. FT_LOAD_NO_SCALE keeps
    // the coordinates in the face's own units, which the scale in Face expects.
    if (index == 0 || FT_Load_Glyph(f.face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return false;
    out = Glyph{};
    OutlineSink sink{&out.contours, f.scale, f.baseline, segments, {}};
    FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    if (FT_Outline_Decompose(&f.face->glyph->outline, &funcs, &sink) != 0) return false;
    // An outline may end on the point it began with. The tessellator closes contours itself, so
    // the repeated point is dropped.
    for (Contour& c : out.contours)
        if (c.size() > 1 && c.front().x == c.back().x && c.front().y == c.back().y) c.pop_back();
    out.advance = float(f.face->glyph->metrics.horiAdvance) * f.scale;
    return true;
}

// Triangulation through GLU; points are shared by position.
struct Tessellation {
    // Triangles refer to points by position in this list, and the references are single bytes, so
    // positions above 255 cannot be used.
    std::vector<Vec2f> points;
    std::vector<GlyphTriangle> triangles;
    std::deque<int> ids;  // stable storage for the vertex data pointers
    // Corners received for the triangle in progress; emptied after every third one.
    std::vector<int> pending;
    bool failed = false;

    // Gives the index of an equal point or appends a new one. The comparison is exact, so only
    // points with identical coordinates are shared, which helps to stay within the byte-sized
    // indices.
    int Add(Vec2f p) {
        for (size_t i = 0; i < points.size(); ++i)
            if (points[i].x == p.x && points[i].y == p.y) return int(i);
        points.push_back(p);
        return int(points.size()) - 1;
    }
};

// Collects the tessellator's vertices in threes. Counting to three is enough because the
// registered edge flag callback makes GLU emit separate triangles, never fans or strips.
void GLAPIENTRY OnVertex(void* data, void* user) {
    auto* t = static_cast<Tessellation*>(user);
    t->pending.push_back(*static_cast<int*>(data));
    if (t->pending.size() == 3) {
        GlyphTriangle tri;
        for (int k = 0; k < 3; ++k) {
            // The index would be cut to a byte on the next line, so the whole result is marked as
            // failed. GlyphImage then tries again with fewer segments per curve.
            if (t->pending[size_t(k)] > 255) t->failed = true;
            tri.point[k] = uint8_t(t->pending[size_t(k)]);
        }
        t->triangles.push_back(tri);
        t->pending.clear();
    }
}
// Called where contours cross or points coincide, so that GLU can have a vertex there. The colour
// weights are not needed: the new point is identified by its position alone.
void GLAPIENTRY OnCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* user) {
    auto* t = static_cast<Tessellation*>(user);
    t->ids.push_back(t->Add({float(coords[0]), float(coords[1])}));
    *out = &t->ids.back();
}
// Does nothing itself, but it must stay registered: with an edge flag callback set, GLU delivers
// plain triangles, which OnVertex depends on.
void GLAPIENTRY OnEdgeFlag(GLboolean, void*) {}
void GLAPIENTRY OnError(GLenum, void* user) { static_cast<Tessellation*>(user)->failed = true; }

// Runs all contours as one polygon so that holes and overlaps are resolved together. The results
// gather in t through the callbacks, and false means that GLU reported an error or an index passed
// 255.
bool Triangulate(const std::vector<Contour>& contours, Tessellation& t) {
    GLUtesselator* tess = gluNewTess();
    if (!tess) return false;
    // With the nonzero rule, overlapping contours of the same direction merge, and a contour
    // running the other way inside another cuts a hole.
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(OnVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(OnCombine));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(OnEdgeFlag));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(OnError));
    // The outlines are flat, so the normal is given outright instead of being estimated by GLU
    // from the points.
    gluTessNormal(tess, 0, 0, 1);
    std::vector<std::vector<GLdouble>> coords;
    // All coordinate storage is laid out before the first vertex is passed, because GLU requires
    // the coordinates to stay in place until the polygon ends.
    for (const Contour& c : contours) coords.emplace_back(c.size() * 3);
    gluTessBeginPolygon(tess, &t);
    for (size_t ci = 0; ci < contours.size(); ++ci) {
        // Fewer than three points enclose no area. The slot in coords stays, so both lists keep
        // the same numbering.
        if (contours[ci].size() < 3) continue;
        gluTessBeginContour(tess);
        for (size_t i = 0; i < contours[ci].size(); ++i) {
            GLdouble* v = &coords[ci][i * 3];
            v[0] = contours[ci][i].x;
            v[1] = contours[ci][i].y;
            v[2] = 0;
            t.ids.push_back(t.Add(contours[ci][i]));
            gluTessVertex(tess, v, &t.ids.back());
        }
        gluTessEndContour(tess);
    }
    // Most of the work happens in this call, and it may still run the callbacks, so the ids and
    // coordinates have to live until it returns.
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    return !t.failed;
}

// Fills an image from contours: triangles, the points they use, and an unused point setting the advance.
bool MakeImage(const std::vector<Contour>& contours, float advance, CharacterImage& image) {
    Tessellation t;
    if (!Triangulate(contours, t)) return false;
    image.Free();
    // Keep only the points the triangles use, then the advance point.
    std::vector<int> remap(t.points.size(), -1);
    // Rewrites each triangle corner to the new numbering while copying points in order of first
    // use. Points that no triangle needs, such as those inside merged overlaps, drop out here.
    for (GlyphTriangle& tri : t.triangles)
        for (uint8_t& p : tri.point) {
            if (remap[p] < 0) {
                remap[p] = int(image.points.size());
                image.points.push_back(t.points[p]);
            }
            p = uint8_t(remap[p]);
        }
    // The advance point comes last and belongs to no triangle. Even a blank character such as the
    // space gets it, so its image is not taken for an unused one, and later steps read the width
    // from it.
    image.points.push_back({advance, 0});
    image.triangles = t.triangles;
    // The advance point counts towards the limit, so at most 254 points are left for the shape
    // itself.
    return image.points.size() <= 255 && image.triangles.size() <= 255;
}

// Draws a character as finely as the image limits allow, with 4, then 2, then 1 segment per curve.
// A character the face lacks fails at once, since coarser curves would not help.
bool GlyphImage(const Face& face, uint32_t unicode, CharacterImage& image) {
    for (int segments = 4; segments >= 1; segments /= 2) {
        Glyph g;
        if (!LoadGlyph(face, unicode, segments, g)) return false;
        // Glyphs that reach left of the cell are moved right, and widened by as much.
        float minX = 0;
        for (const Contour& c : g.contours)
            for (const Vec2f& p : c) minX = std::min(minX, p.x);
        for (Contour& c : g.contours)
            for (Vec2f& p : c) p.x -= minX;
        // If the leftmost point is at -0.4 and the advance is 5, all points move right by 0.4 and
        // the advance becomes 5.4. The lower bound of 0.5 keeps zero-width characters from getting
        // an empty cell.
        if (MakeImage(g.contours, std::max(g.advance - minX, 0.5f), image)) return true;
    }
    return false;
}

// Shapes drawn here: rectangles and convex polygons.
void AddConvex(std::vector<Contour>& contours, std::initializer_list<Vec2f> points) { contours.emplace_back(points); }
void AddRect(std::vector<Contour>& c, float x0, float y0, float x1, float y1) {
    AddConvex(c, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}
// Builds a 20-sided polygon. A hole runs in the opposite direction, so inside a larger disc the
// windings add up to 1 - 1 = 0 and the nonzero rule leaves the area empty.
void AddDisc(std::vector<Contour>& c, float cx, float cy, float r, bool hole = false) {
    Contour ring;
    for (int i = 0; i < 20; ++i) {
        const float a = float(i) * 6.2831853f / 20.0f * (hole ? -1.0f : 1.0f);
        ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    c.push_back(ring);
}
// Four bars of thickness w. The side bars stop at the inner edges of the top and bottom bars, so
// the corners are covered once.
void AddFrame(std::vector<Contour>& c, float x0, float y0, float x1, float y1, float w) {
    AddRect(c, x0, y0, x1, y0 + w);
    AddRect(c, x0, y1 - w, x1, y1);
    AddRect(c, x0, y0 + w, x0 + w, y1 - w);
    AddRect(c, x1 - w, y0 + w, x1, y1 - w);
}

constexpr float UnderscoreBottom = 0.25f, UnderscoreTop = 1.35f;  // design units of a 9-high cell, under the baseline

enum class Symbol {
    Cursor, Substitute, NoGlyph, SolidBlock, MapArrow, CameraMarker, Play, Pause, FastForward, Rewind, Stop,
    Disc, Ring, Square, Diamond, TriangleUp, TriangleDown, ArrowUp, ArrowDown, ArrowLeft, ArrowRight, ArrowUpRight,
    DialRing, DialNeedle, RevBarLit, RevBarDim, Count
};

// Draws a symbol in a cell 7 wide and 9 high, with y growing upwards; narrower symbols set their
// own advance. The same MakeImage step as for letters gives them the same point and triangle
// limits.
bool SymbolImage(Symbol s, CharacterImage& image) {
    std::vector<Contour> c;
    float advance = 7.0f;
    switch (s) {
        case Symbol::Cursor: AddRect(c, 0.0f, 0.4f, 0.5f, 8.6f); advance = 0.5f; break;
        case Symbol::Substitute: AddFrame(c, 0.6f, 1.9f, 4.4f, 7.4f, 0.5f); advance = 5.0f; break;
        case Symbol::NoGlyph:
            AddFrame(c, 0.6f, 1.9f, 4.4f, 7.4f, 0.5f);
            AddRect(c, 1.9f, 3.9f, 3.1f, 5.4f);
            advance = 5.0f;
            break;
        case Symbol::SolidBlock: AddRect(c, 0, 0, 7, 9); break;
        // The third point makes a notch in the arrow's tail, so this shape is not convex; the
        // tessellator handles that as well.
        case Symbol::MapArrow: AddConvex(c, {{3.5f, 8.5f}, {0.5f, 0.5f}, {3.5f, 2.5f}, {6.5f, 0.5f}}); break;
        case Symbol::CameraMarker: AddConvex(c, {{3.5f, 8.0f}, {1.0f, 1.0f}, {6.0f, 1.0f}}); break;
        case Symbol::Play: AddConvex(c, {{1.5f, 1.5f}, {6.0f, 4.5f}, {1.5f, 7.5f}}); break;
        case Symbol::Pause: AddRect(c, 1.5f, 1.5f, 3.0f, 7.5f); AddRect(c, 4.0f, 1.5f, 5.5f, 7.5f); break;
        case Symbol::FastForward:
            AddConvex(c, {{0.5f, 1.5f}, {3.5f, 4.5f}, {0.5f, 7.5f}});
            AddConvex(c, {{3.5f, 1.5f}, {6.5f, 4.5f}, {3.5f, 7.5f}});
            break;
        case Symbol::Rewind:
            AddConvex(c, {{3.5f, 1.5f}, {3.5f, 7.5f}, {0.5f, 4.5f}});
            AddConvex(c, {{6.5f, 1.5f}, {6.5f, 7.5f}, {3.5f, 4.5f}});
            break;
        case Symbol::Stop: AddRect(c, 1.5f, 1.5f, 5.5f, 7.5f); break;
        case Symbol::Disc: AddDisc(c, 3.5f, 4.5f, 3.0f); break;
        case Symbol::Ring: AddDisc(c, 3.5f, 4.5f, 3.0f); AddDisc(c, 3.5f, 4.5f, 1.8f, true); break;
        case Symbol::Square: AddRect(c, 0.8f, 1.8f, 6.2f, 7.2f); break;
        case Symbol::Diamond: AddConvex(c, {{3.5f, 1.0f}, {6.5f, 4.5f}, {3.5f, 8.0f}, {0.5f, 4.5f}}); break;
        case Symbol::TriangleUp: AddConvex(c, {{0.5f, 2.0f}, {6.5f, 2.0f}, {3.5f, 7.5f}}); break;
        case Symbol::TriangleDown: AddConvex(c, {{0.5f, 7.5f}, {3.5f, 2.0f}, {6.5f, 7.5f}}); break;
        case Symbol::ArrowUp:
            AddConvex(c, {{0.5f, 5.0f}, {6.5f, 5.0f}, {3.5f, 8.5f}});
            AddRect(c, 2.5f, 0.5f, 4.5f, 5.0f);
            break;
        case Symbol::ArrowDown:
            AddConvex(c, {{0.5f, 4.0f}, {3.5f, 0.5f}, {6.5f, 4.0f}});
            AddRect(c, 2.5f, 4.0f, 4.5f, 8.5f);
            break;
        case Symbol::ArrowLeft:
            AddConvex(c, {{3.0f, 1.5f}, {3.0f, 7.5f}, {0.0f, 4.5f}});
            AddRect(c, 3.0f, 3.5f, 7.0f, 5.5f);
            break;
        case Symbol::ArrowRight:
            AddConvex(c, {{4.0f, 1.5f}, {7.0f, 4.5f}, {4.0f, 7.5f}});
            AddRect(c, 0.0f, 3.5f, 4.0f, 5.5f);
            break;
        case Symbol::ArrowUpRight:
            AddConvex(c, {{2.5f, 8.0f}, {6.5f, 8.0f}, {6.5f, 4.0f}});
            AddConvex(c, {{0.5f, 1.5f}, {1.5f, 0.5f}, {5.5f, 5.5f}, {4.5f, 6.5f}});
            break;
        case Symbol::DialRing: AddDisc(c, 3.5f, 4.5f, 3.4f); AddDisc(c, 3.5f, 4.5f, 3.0f, true); break;
        case Symbol::DialNeedle: AddRect(c, 3.2f, 4.5f, 3.8f, 8.5f); break;
        case Symbol::RevBarLit: AddRect(c, 0.5f, 0.5f, 2.5f, 8.5f); advance = 3.0f; break;
        case Symbol::RevBarDim: AddFrame(c, 0.5f, 0.5f, 2.5f, 8.5f, 0.4f); advance = 3.0f; break;
        case Symbol::Count: return false;
    }
    return MakeImage(c, advance, image);
}

// Hands out image numbers: fixed ones first, overlays below 256, everything else where free.
struct ImageAllocator {
    // Image 0 is marked as used from the start, so Take never hands it out and an overlay number
    // of 0 can stand for no overlay.
    bool used[MaxCharImages] = {};
    ImageAllocator() {
        for (int fixed : {0, ImageCursor, ImageSubstitute, 139, 149, 155, ImageNoSystemGlyph, 185, 186, 376,
                          ImageSolidBlock, 415})
            used[fixed] = true;
    }
    // The first free number from 'from' up, else the first free one at all.
    int Take(int from) {
        // The second pass starts at 1 again, so characters that ask for numbers from 256 up spill
        // into the lower range once the upper one is full.
        for (int pass = 0; pass < 2; ++pass)
            for (int i = pass == 0 ? from : 1; i < MaxCharImages; ++i)
                if (!used[i]) {
                    used[i] = true;
                    return i;
                }
        // Every number is taken; callers turn this into an error or a substitute.
        return -1;
    }
    int Count() const { return int(std::count(std::begin(used), std::end(used), true)); }
};

// Console bitmap: the image rasterised at four times 11 rows and averaged.
void MakeConsoleBitmap(CharacterImage& image) {
    image.Measure(1);  // advance and console width; index 1 never borrows the substitute's advance
    const int w = ConsoleMaxWidth * 4 + 8, h = ConsoleRows * 4;
    std::vector<uint16_t> target(size_t(w * h));
    // The software renderer draws into a global target, so the current one is saved and put back
    // once the image is drawn.
    const SoftTarget saved = gSoftTarget;
    gSoftTarget.buffer = reinterpret_cast<uint8_t*>(target.data());
    // The pitch is in bytes, two for each 16-bit pixel.
    gSoftTarget.pitch = w * 2;
    gSoftTarget.width = w;
    gSoftTarget.height = h;
    gSoftTarget.bitsPerPixel = 16;
    gSoftTarget.topClip = 0;
    gSoftTarget.bottomClip = h;
    RenderCharacterPage(image, -1.0f, -1.0f, 9.0f * 4 * 2 / float(w), 2.0f, 1);
    gSoftTarget = saved;
    std::fill(std::begin(image.consoleBitmap), std::end(image.consoleBitmap), uint8_t(0));
    for (int row = 0; row < ConsoleRows; ++row)
        for (int col = 0; col < image.consoleWidth; ++col) {
            // Counts the non-zero pixels in a block of 4 by 4. Half coverage gives 8 * 16 = 128;
            // full coverage gives 256 and is held at 255 to fit a byte.
            int covered = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) covered += target[size_t((row * 4 + y) * w + col * 4 + x)] != 0;
            image.consoleBitmap[row * image.consoleWidth + col] = uint8_t(std::min(255, covered * 16));
        }
}

// Knows plain letters only, in the Latin, Greek and Cyrillic ranges. An accented capital such as
// 0xC0 is not recognised, so callers pass the base letter.
bool IsCapital(uint32_t u) {
    return (u >= 'A' && u <= 'Z') || (u >= 0x391 && u <= 0x3A9) || (u >= 0x400 && u <= 0x42F);
}
// The cedilla and the ogonek, which hang under the letter and so neither replace the dot of an i
// nor need room above a capital.
bool IsMarkBelow(uint32_t mark) { return mark == 0x327 || mark == 0x328; }

// State shared by all the table builders. Images and overlays are reused across code pages through
// the two maps, and a non-empty error makes the builders report failure.
struct Generator {
    Face main, fallback;
    // Sized once to the full number of images and never resized, so references into it stay valid
    // while further images are added.
    std::vector<CharacterImage> images = std::vector<CharacterImage>(MaxCharImages);
    ImageAllocator alloc;
    std::map<uint32_t, int> imageOf;             // character -> image
    std::map<std::pair<uint32_t, int>, int> overlayOf;  // (mark, centre in quarter units) -> image
    std::vector<CodePageTable> tables;
    std::vector<CharacterMap> maps;
    std::string error;

    // Gives the image of a character, drawing it on first use from the main face and then from the
    // fallback. A character in neither face yields the substitute. A preferred number is honoured
    // only if the character has no image yet, and it must already be reserved in the allocator.
    int CharImage(uint32_t u, int preferred = -1) {
        auto it = imageOf.find(u);
        if (it != imageOf.end()) return it->second;
        CharacterImage image;
        const bool ok = GlyphImage(main, u, image) || (fallback.face && GlyphImage(fallback, u, image));
        if (!ok) return ImageSubstitute;
        const int index = preferred >= 0 ? preferred : alloc.Take(256);
        if (index < 0) {
            error = "too many character images";
            return ImageSubstitute;
        }
        images[size_t(index)] = image;
        imageOf[u] = index;
        return index;
    }

    // The accent alone, centred over the base image.
    int Overlay(uint32_t mark, const CharacterImage& base) {
        float minX = 1e9f, maxX = -1e9f;
        for (const GlyphTriangle& t : base.triangles)
            for (uint8_t p : t.point) {
                minX = std::min(minX, base.points[p].x);
                maxX = std::max(maxX, base.points[p].x);
            }
        // Rounding lets letters of nearly equal centre share an overlay. A base reaching from 0.5
        // to 5.5 gives (0.5 + 5.5) * 2 = 12 quarter units, which is a centre of 3.0.
        const int centre = int(std::lround((minX + maxX) * 2.0f));  // quarter design units
        auto key = std::make_pair(mark, centre);
        auto it = overlayOf.find(key);
        if (it != overlayOf.end()) return it->second;
        Glyph g;
        // Returning 0 means no overlay, and EntryFor then falls back to the composed character's
        // own image.
        if (!LoadGlyph(main, mark, 4, g)) return 0;
        float mMin = 1e9f, mMax = -1e9f;
        for (const Contour& c : g.contours)
            for (const Vec2f& p : c) {
                mMin = std::min(mMin, p.x);
                mMax = std::max(mMax, p.x);
            }
        // Moves the middle of the accent onto the rounded centre. Only x changes: the height is
        // the one the face gives the combining mark.
        const float shift = float(centre) / 4.0f - (mMin + mMax) / 2.0f;
        for (Contour& c : g.contours)
            for (Vec2f& p : c) p.x = std::max(0.0f, p.x + shift);
        const int index = alloc.Take(1);
        // A table entry holds the overlay number in one byte, so a number above 255 is of no use
        // even if the allocator still has one.
        if (index < 0 || index > 255) {
            error = "too many accent overlays";
            return 0;
        }
        if (!MakeImage(g.contours, std::max(1.0f, mMax + shift), images[size_t(index)])) return 0;
        overlayOf[key] = index;
        return index;
    }

    // Turns a character into a table entry: control codes get the substitute, accented letters a
    // base image plus overlay, and everything else an image of its own.
    CodePageEntry EntryFor(uint32_t u) {
        CodePageEntry e;
        if (u < 32 || (u >= 0x7F && u < 0xA0)) {
            e.index = ImageSubstitute;
            return e;
        }
        for (const Decomposition& d : kDecompositions) {
            if (d.composed != u) continue;
            uint32_t base = d.base;
            // The dotless i avoids a dot under the accent: 0x00ED becomes 0x131 with an acute. An
            // i with an ogonek, 0x012F, keeps its dot because the mark sits below.
            if (base == 'i' && !IsMarkBelow(d.mark)) base = 0x131;  // dotless i under an accent
            const int b = CharImage(base);
            // Without an image for the base there is nothing to put the accent on, so the composed
            // character is tried whole.
            if (b == ImageSubstitute) break;
            e.index = uint16_t(b);
            e.overlay = uint8_t(Overlay(d.mark, images[size_t(b)]));
            // The flag is set only for capitals with a mark above: set for 0x00C9, clear for
            // 0x00E9 and for 0x00C7 with its cedilla.
            e.flags = IsCapital(d.base) && !IsMarkBelow(d.mark) ? 1 : 0;
            if (e.overlay != 0) return e;
            break;
        }
        // Clears what a failed attempt at composing left behind, so that no stale flag or base
        // number stays in the entry.
        e = CodePageEntry{};
        e.index = uint16_t(CharImage(u));
        return e;
    }
};

bool OpenFace(FT_Library lib, const std::string& path, Face& f) {
    if (path.empty() || FT_New_Face(lib, path.c_str(), 0, &f.face) != 0) return false;
    const float height = float(f.face->ascender - f.face->descender);
    // Fits the span from descender to ascender to 9 units. The descender is normally negative, so
    // an ascender of 1900 and a descender of -500 give a height of 2400 and a scale of 0.00375.
    f.scale = 9.0f / height;
    f.baseline = float(f.face->descender);
    return true;
}

// Converts bytes with iconv; 1 and the character, 0 incomplete (a lead byte), -1 invalid.
int Convert(iconv_t cd, const uint8_t* bytes, size_t n, uint32_t& out) {
    // Returns the converter to its initial state, since an earlier incomplete or invalid sequence
    // must not affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
    uint32_t buffer[4] = {};
    char* o = reinterpret_cast<char*>(buffer);
    size_t inLeft = n, outLeft = sizeof buffer;
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    // EINVAL is iconv's sign for input that ends in the middle of a character, which is how
    // BuildTable recognises lead bytes.
    if (r == size_t(-1)) return errno == EINVAL ? 0 : -1;
    // Exactly one 32-bit character is wanted. Two bytes that are each a character of their own
    // would give 8 bytes of output and are refused.
    if (sizeof buffer - outLeft != 4) return -1;
    out = buffer[0];
    return 1;
}

// Fills one code page's table by converting every byte from 32 up, each stored at its value less
// 32. It fails if iconv lacks the code page or if drawing the characters ran out of image numbers.
bool BuildTable(Generator& g, int t) {
    const CodePageSource& source = kCodePages[t];
    iconv_t cd = iconv_open("UCS-4LE", source.iconvName);
    if (cd == iconv_t(-1)) {
        g.error = std::string("iconv has no ") + source.iconvName;
        return false;
    }
    CodePageTable& table = g.tables[size_t(t)];
    table.number = source.number;
    for (int b = 32; b < 256; ++b) {
        const uint8_t byte = uint8_t(b);
        uint32_t u = 0;
        const int r = Convert(cd, &byte, 1, u);
        CodePageEntry& e = table.entries[b - 32];
        if (r == 1) {
            e = g.EntryFor(u);
        } else if (r == 0 && source.doubleByte && g.maps.size() < MaxCharacterMaps) {
            CharacterMap map;
            // Trail bytes start at 64, so cell 0 stands for trail byte 64. The cells hold 16-bit
            // Unicode values, and pairs that do not convert or do not fit stay 0; no images are
            // drawn for them here.
            for (int trail = 64; trail < 256; ++trail) {
                const uint8_t pair[2] = {byte, uint8_t(trail)};
                uint32_t v = 0;
                if (Convert(cd, pair, 2, v) == 1 && v <= 0xFFFF) map.cells[trail - 64].unicode = uint16_t(v);
            }
            bool any = false;
            for (const CharacterMapCell& cell : map.cells) any = any || cell.unicode != 0;
            if (any) {
                // For a mapped lead byte the index is the number of its character map, not an
                // image, and the flag tells the two apart. It is read before the map is appended,
                // so it is the new map's position.
                e.index = uint16_t(g.maps.size());
                e.flags = EntryLeadMapped;
                g.maps.push_back(map);
            } else {
                e.flags = EntryLeadOther;  // a lead byte of an unused range: the substitute
            }
        } else {
            // Reached by invalid bytes, by lead bytes in a code page not marked as double-byte,
            // and by lead bytes that come after the character maps are full.
            e.index = ImageSubstitute;
        }
    }
    iconv_close(cd);
    return g.error.empty();
}

// The symbol table: Latin 1 with the dashboard, replay and icon glyphs in place of some bytes.
bool BuildSymbolTable(Generator& g) {
    CodePageTable& table = g.tables[10];
    // Needs table 0 to be finished, so this runs after the code pages. Bytes not replaced below
    // keep their CP1252 characters.
    table = g.tables[0];
    table.number = 0;
    const char digits[] = " +,-.0123456789:";
    // The order of the shifts matters because the two copies overlap at 0x90. The first puts the
    // space there (0x20 + 0x70), then the second puts the digit 0 there (0x30 + 0x60), leaving
    // digits at 0x90 to 0x99 as well as 0xA0 to 0xA9.
    for (int shift : {0x70, 0x60})
        for (const char* c = digits; *c; ++c) table.entries[*c + shift - 32] = g.tables[0].entries[*c - 32];
    // Draws a symbol into a fresh image and points a byte of this table at it. Only the entry
    // changes, so the CP1252 image that the byte showed before still serves the other tables.
    auto symbol = [&](int byte, Symbol s) {
        const int index = g.alloc.Take(256);
        if (index < 0 || !SymbolImage(s, g.images[size_t(index)])) {
            g.error = "cannot draw a symbol";
            return;
        }
        table.entries[byte - 32] = CodePageEntry{uint16_t(index), 0, 0};
    };
    symbol(0xAD, Symbol::Play);
    symbol(0xAE, Symbol::Pause);
    symbol(0xAF, Symbol::FastForward);
    symbol(0xB6, Symbol::Rewind);
    symbol(0xB7, Symbol::Stop);
    // The sixteen bytes below take these shapes in turn: 0xB5 is a disc, 0xC0 a ring, 0xC1 a
    // square, 0xC2 a diamond, and 0xC4 a disc again.
    const Symbol lights[4] = {Symbol::Disc, Symbol::Ring, Symbol::Square, Symbol::Diamond};
    int n = 0;
    for (int byte : {0xB5, 0xC0, 0xC1, 0xC2, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF})
        symbol(byte, lights[n++ % 4]);
    symbol(0xBD, Symbol::DialRing);
    symbol(0xBE, Symbol::DialNeedle);
    symbol(123, Symbol::ArrowUp);
    symbol(124, Symbol::ArrowDown);
    symbol(125, Symbol::ArrowLeft);
    symbol(126, Symbol::ArrowRight);
    symbol(127, Symbol::ArrowUpRight);
    symbol(185, Symbol::TriangleUp);
    symbol(186, Symbol::TriangleDown);
    symbol(0xD0, Symbol::RevBarLit);
    symbol(0xD1, Symbol::RevBarDim);
    return g.error.empty();
}

// The underscore: the face's lies on the cell's bottom edge, a thirtieth of its height thick, and small texts lost
// it (a replay named temp_spr read "temp spr"). A bar of the same width, thicker and a little above the edge, is
// drawn at every size the screens use.
bool ThickenUnderscore(Generator& g) {
    const auto it = g.imageOf.find(0x5F);
    // No table asked for an underscore, so there is nothing to change and that is no failure.
    if (it == g.imageOf.end()) return true;
    CharacterImage& image = g.images[size_t(it->second)];
    // The extent comes from the triangles alone, as the advance point would stretch the bar; the
    // advance is then taken from the largest x among all points.
    float left = 1e9f, right = 0, advance = 0.5f;
    for (const GlyphTriangle& t : image.triangles)
        for (uint8_t p : t.point) {
            left = std::min(left, image.points[p].x);
            right = std::max(right, image.points[p].x);
        }
    for (const Vec2f& p : image.points) advance = std::max(advance, p.x);
    if (right <= left) return true;
    std::vector<Contour> bar;
    AddRect(bar, left, UnderscoreBottom, right, UnderscoreTop);
    // Replaces the shape under the same image number, so every table that refers to the underscore
    // gets the new bar without a change.
    return MakeImage(bar, advance, image);
}

// Narrows every image until the font pages hold them all.
bool Squeeze(Generator& g) {
    // Tries 1, 0.98, 0.9604 and so on, down to about 0.503, and gives up below half width. Each
    // try only computes the layout; the points are scaled once, when a factor fits.
    for (float factor = 1.0f; factor > 0.5f; factor *= 0.98f) {
        float advances[MaxCharImages];
        bool hasPoints[MaxCharImages];
        for (int i = 0; i < MaxCharImages; ++i) {
            CharacterImage& image = g.images[size_t(i)];
            float maxX = 1.0f;
            for (const Vec2f& p : image.points) maxX = std::max(maxX, p.x * factor);
            advances[i] = maxX;
            hasPoints[i] = !image.points.empty();
        }
        std::vector<FontPagePlace> places(MaxCharImages);
        if (LayoutFontPages(advances, hasPoints, MaxCharImages, places.data()) <= MaxFontPages) {
            // One factor for all images keeps overlays centred on their bases, which separate
            // factors would not. Heights are left alone.
            for (CharacterImage& image : g.images)
                for (Vec2f& p : image.points) p.x *= factor;
            return true;
        }
    }
    g.error = "the images do not fit the font pages";
    return false;
}

}  // namespace

// Builds the whole font in memory and writes it only if every step succeeded. The steps depend on
// their order: fixed images, code pages, symbols, the underscore, narrowing, and the console
// bitmaps last.
bool GenerateFont(const std::string& outDir) {
    FcInit();
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        std::fprintf(stderr, "font: FreeType does not start\n");
        return false;
    }
    Generator g;
    if (!OpenFace(lib, FindFontFile("DejaVu Sans Condensed", nullptr), g.main)) {
        std::fprintf(stderr, "font: DejaVu Sans Condensed is not installed (package fonts-dejavu-extra)\n");
        FT_Done_FreeType(lib);
        return false;
    }
    // Half-width katakana of the Japanese code page are not in DejaVu.
    OpenFace(lib, FindFontFile("WenQuanYi Micro Hei", "ja"), g.fallback);

    // These image numbers are already reserved by the allocator, so drawing into them directly
    // cannot clash with numbers handed out later.
    const std::pair<int, Symbol> reserved[] = {{ImageCursor, Symbol::Cursor},
                                               {ImageSubstitute, Symbol::Substitute},
                                               {ImageNoSystemGlyph, Symbol::NoGlyph},
                                               {ImageSolidBlock, Symbol::SolidBlock},
                                               {415, Symbol::MapArrow},
                                               {376, Symbol::CameraMarker}};
    bool ok = true;
    for (const auto& [index, symbol] : reserved) ok = ok && SymbolImage(symbol, g.images[size_t(index)]);
    // Interface code draws these images by number: they are the Latin 1 characters of the same byte.
    for (uint32_t byte : {139u, 149u, 155u, 185u, 186u}) {
        // Bytes 139, 149 and 155 are punctuation in CP1252 whose Unicode values differ from the
        // byte, so they are translated; 185 and 186 are the same in both.
        const uint32_t u = byte == 139 ? 0x2039 : byte == 149 ? 0x2022 : byte == 155 ? 0x203A : byte;
        // This has to come before the tables are built: a character that already had an image
        // would keep that number and the comparison would fail. Afterwards the tables find these
        // images through the map.
        ok = ok && g.CharImage(u, int(byte)) == int(byte);
    }
    g.tables.assign(MaxCodePageTables, CodePageTable{});
    for (int t = 0; ok && t < 10; ++t) ok = BuildTable(g, t);
    // The underscore is replaced before the narrowing so that it is scaled with the rest. The
    // symbols also come first, because the page layout has to count their images.
    ok = ok && BuildSymbolTable(g) && ThickenUnderscore(g) && Squeeze(g);
    // Runs after the narrowing, since the bitmaps are drawn from the final points. Image 0 is
    // skipped, and so are numbers that were never filled.
    for (int i = 1; ok && i < MaxCharImages; ++i)
        if (!g.images[size_t(i)].points.empty()) MakeConsoleBitmap(g.images[size_t(i)]);
    // A last check of all images before writing, so a triangle with a bad point index stops the
    // file from being written.
    for (CharacterImage& image : g.images) ok = ok && image.IndicesValid();
    if (ok) {
        const std::string folder = outDir + "/data/abc";
        platform::CreateFolder(folder);
        ok = WriteFontFile((folder + "/qzt.abc").c_str(), g.images.data(), MaxCharImages, g.tables, g.maps);
        if (!ok) g.error = "cannot write " + folder + "/qzt.abc";
    }
    std::printf("font: %d images, %zu overlays, %zu character maps\n", g.alloc.Count(), g.overlayOf.size(),
                g.maps.size());
    if (!ok) std::fprintf(stderr, "font: %s\n", g.error.empty() ? "an image does not fit the limits" : g.error.c_str());
    // The fallback face is optional and may be null; the main face was opened, or the function
    // would have returned earlier. Both are closed before the library that owns them.
    if (g.fallback.face) FT_Done_Face(g.fallback.face);
    FT_Done_Face(g.main.face);
    FT_Done_FreeType(lib);
    FcFini();  // the generator is fontconfig's only user in this program
    return ok;
}
