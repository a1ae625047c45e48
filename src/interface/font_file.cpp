/*
 * Loads a font of points, edges and strokes, checks it, and draws its characters into texture
 * pages. LoadFontFile reads images, code page tables and maps into gCharImages and gFont, and
 * keeps them only if their indices are valid. Measure then derives widths, edge angles and stroke
 * curves from what was read. After a load, CreateFontPages lets LayoutFontPages place the cells,
 * draws each with RenderCharacterPage through the shared gSoftTarget, and passes full pages to
 * FinishPage. WriteFontFile writes the layout that LoadFontFile reads, so the two must change
 * together.
 */
#include "interface/font_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/binary_stream.h"
#include "core/message_sink.h"
#include "graphics/soft_fill.h"
#include "interface/text_backend.h"

CharacterImage gCharImages[MaxCharImages];
TextBackend* gTextBackend = nullptr;

// Called by the text and cache modules when the font is loaded and freed.
void SetUpTextBuffers();
void FreeTextBuffers();
void StartSystemFonts();
void StopSystemFonts();

namespace {

// Must cover the 4 pixels that CreateFontPages adds on either side of a character in its texture
// coordinates.
constexpr int PageCellGap = 8;
constexpr int PageLeftMargin = 8;
constexpr int PageTopMargin = 4;
// Rows are 128 pixels apart but drawing is clipped to 120, so a character cannot spill into the
// row below.
constexpr int PageRowStep = 128;
constexpr int PageRowClip = 120;
constexpr int PageRows = 8;
constexpr int BoxWidthPixels = 80;

bool Finite(float v) { return std::isfinite(v); }

// Nearest integer with halves away from zero, kept to a range where the fill's integer maths cannot overflow.
int RoundClamped(double v) {
    // NaN is the one value not equal to itself. It is caught here because both range tests below
    // would let it through.
    if (!(v == v)) return 0;
    if (v > 1 << 24) v = 1 << 24;
    if (v < -(1 << 24)) v = -(1 << 24);
    return int(std::lround(v));
}

// A box 7 design units wide is 80 pixels on a page, so an advance of 3.5 takes 40. Keep the 80 in
// step with BoxWidthPixels.
float CellWidth(float advance) { return advance * 80.0f / 7.0f; }

}  // namespace

// Swapping with an empty temporary gives the memory back, which clear() would not do.
void CharacterImage::Free() {
    std::vector<GlyphEdge>().swap(edges);
    std::vector<GlyphTriangle>().swap(triangles);
    std::vector<GlyphDot>().swap(dots);
    std::vector<GlyphStroke>().swap(strokes);
    PointCurve::Free();
    consoleWidth = 0;
    advance = 0;
    fontPage = 0;
    leftU = rightU = topV = bottomV = 0;
    std::memset(consoleBitmap, 0, sizeof consoleBitmap);
}

// Counts come first, then the lists, then the console bitmap. On failure the image can be left
// half filled, so the caller must free it, as LoadFontFile does.
bool CharacterImage::Read(BinaryStream& stream) {
    if (!PointCurve::Read(stream, MaxImagePoints)) return false;
    const int edgeCount = stream.ReadByte();
    const int triangleCount = stream.ReadByte();
    const int dotCount = stream.ReadByte();
    const int strokeCount = stream.ReadByte();
    // Edges, triangles and dots take 4 bytes each and a stroke 20: 4 bytes and 4 floats. Two
    // edges, a triangle and a stroke need 32. Checking this before the lists are resized stops a
    // short file early.
    const size_t need = size_t(edgeCount + triangleCount + dotCount) * 4 + size_t(strokeCount) * 20;
    if (!stream.Ok() || need + ConsoleBitmapBytes > stream.Remaining()) {
        stream.Fail();
        return false;
    }
    edges.resize(size_t(edgeCount));
    for (GlyphEdge& e : edges) {
        e.first = stream.ReadByte();
        e.second = stream.ReadByte();
        e.spare[0] = stream.ReadByte();
        e.spare[1] = stream.ReadByte();
    }
    triangles.resize(size_t(triangleCount));
    // Copied straight into the struct, so its first four bytes must keep the file's layout. The
    // same goes for the dots.
    for (GlyphTriangle& t : triangles) stream.ReadBytes(&t, 4);
    dots.resize(size_t(dotCount));
    for (GlyphDot& d : dots) stream.ReadBytes(&d, 4);
    strokes.resize(size_t(strokeCount));
    for (GlyphStroke& s : strokes) {
        s.edgeA = stream.ReadByte();
        s.edgeB = stream.ReadByte();
        s.flagA = stream.ReadByte();
        s.flagB = stream.ReadByte();
        s.side[0].angleA = stream.ReadFloat();
        s.side[0].angleB = stream.ReadFloat();
        s.side[1].angleA = stream.ReadFloat();
        s.side[1].angleB = stream.ReadFloat();
    }
    stream.ReadBytes(consoleBitmap, ConsoleBitmapBytes);
    // Measuring and drawing index points and edges without checks of their own, so an image with a
    // bad index must be refused here.
    return stream.Ok() && IndicesValid();
}

// Mirrors Read. Edge angles and the curves built by PrepareStroke are left out, since Measure
// works them out again after loading.
void CharacterImage::Write(BinaryStream& stream) const {
    PointCurve::Write(stream);
    // Each count goes out as one byte, so a list must hold at most 255 items; 256 would be written
    // as 0.
    stream.WriteByte(uint8_t(edges.size()));
    stream.WriteByte(uint8_t(triangles.size()));
    stream.WriteByte(uint8_t(dots.size()));
    stream.WriteByte(uint8_t(strokes.size()));
    for (const GlyphEdge& e : edges) {
        stream.WriteByte(e.first);
        stream.WriteByte(e.second);
        stream.WriteBytes(e.spare, 2);
    }
    for (const GlyphTriangle& t : triangles) stream.WriteBytes(&t, 4);
    for (const GlyphDot& d : dots) stream.WriteBytes(&d, 4);
    for (const GlyphStroke& s : strokes) {
        stream.WriteByte(s.edgeA);
        stream.WriteByte(s.edgeB);
        stream.WriteByte(s.flagA);
        stream.WriteByte(s.flagB);
        stream.WriteFloat(s.side[0].angleA);
        stream.WriteFloat(s.side[0].angleB);
        stream.WriteFloat(s.side[1].angleA);
        stream.WriteFloat(s.side[1].angleB);
    }
    stream.WriteBytes(consoleBitmap, ConsoleBitmapBytes);
}

// Checks that every index names an existing point or edge and that coordinates and angles are
// finite. An image without points therefore passes only if it has no edges, triangles or dots, and
// so no strokes.
bool CharacterImage::IndicesValid() const {
    if (points.size() > MaxImagePoints || edges.size() > 255 || triangles.size() > 255 || dots.size() > 255 ||
        strokes.size() > 255)
        return false;
    const size_t n = points.size();
    for (const Vec2f& p : points)
        if (!Finite(p.x) || !Finite(p.y) || p.x < 0 || p.x > MaxDesignX || std::fabs(p.y) > MaxDesignY)
            return false;
    for (const GlyphEdge& e : edges)
        if (e.first >= n || e.second >= n) return false;
    for (const GlyphTriangle& t : triangles)
        if (t.point[0] >= n || t.point[1] >= n || t.point[2] >= n) return false;
    for (const GlyphDot& d : dots)
        if (d.centre >= n) return false;
    for (const GlyphStroke& s : strokes) {
        if (s.edgeA >= edges.size() || s.edgeB >= edges.size()) return false;
        for (const StrokeSide& side : s.side)
            if (!Finite(side.angleA) || !Finite(side.angleB)) return false;
    }
    return true;
}

// Needs indices that passed IndicesValid. The images must be measured in rising order, because an
// empty one after the substitute takes the substitute's advance.
void CharacterImage::Measure(int index) {
    // The advance is the rightmost extent but at least 1, so even an empty image takes up room.
    float a = 1.0f;
    if (index > ImageSubstitute && points.empty()) {
        a = gCharImages[ImageSubstitute].advance;
    } else {
        for (const Vec2f& p : points)
            if (p.x > a) a = p.x;
        for (const GlyphDot& d : dots) {
            // Dot radii are in tenths of a design unit: a centre at 3 with radius 5 reaches 3.5.
            const float right = points[d.centre].x + 0.1f * d.radiusX;
            if (right > a) a = right;
        }
    }
    advance = a;
    // Scales 7 design units to 9 console columns, so an advance of 3.5 gives 4.5 and, with the
    // default rounding to even, a width of 4.
    const int width = int(std::nearbyint(double(a) * 9.0 / 7.0));
    consoleWidth = width < 0 ? 0 : (width > ConsoleMaxWidth ? ConsoleMaxWidth : width);
    for (GlyphEdge& e : edges) {
        const Vec2f& p1 = points[e.first];
        const Vec2f& p2 = points[e.second];
        e.angle = std::atan2(p2.y - p1.y, p2.x - p1.x);
    }
    // Must follow the loop over the edges, because PrepareStroke uses their angles.
    for (GlyphStroke& s : strokes) PrepareStroke(s);
}

namespace {

Vec2f Add(Vec2f a, Vec2f b) { return {a.x + b.x, a.y + b.y}; }
Vec2f Sub(Vec2f a, Vec2f b) { return {a.x - b.x, a.y - b.y}; }
Vec2f Mul(Vec2f a, float k) { return {a.x * k, a.y * k}; }
float Dot(Vec2f a, Vec2f b) { return a.x * b.x + a.y * b.y; }
float Length(Vec2f a) { return std::sqrt(Dot(a, a)); }

// One end of a stroke, as an edge's midpoint, direction and half length.
struct StrokeEnd {
    Vec2f u;       // along the edge, turned by the flag
    Vec2f middle;
    float half = 0;
};

StrokeEnd EdgeEnd(const CharacterImage& image, int edgeIndex, uint8_t flag) {
    const GlyphEdge& e = image.edges[size_t(edgeIndex)];
    const Vec2f p1 = image.points[e.first];
    const Vec2f p2 = image.points[e.second];
    StrokeEnd end;
    end.u = {std::cos(e.angle), std::sin(e.angle)};
    // The flag picks which way the edge is walked: 1 runs from its first point to its second, 0
    // the other way. RenderCharacterPage picks its end points by the same rule.
    if (flag == 0) end.u = Mul(end.u, -1.0f);
    end.middle = Mul(Add(p1, p2), 0.5f);
    end.half = Length(Sub(p2, p1)) * 0.5f;
    return end;
}

// Position of a point along a cross vector, as a fraction of the vector's length.
float Across(Vec2f offset, Vec2f cross) {
    const float len2 = Dot(cross, cross);
    // An edge whose two points coincide has no length to divide by, so the fraction is 0.
    return len2 > 0 ? Dot(offset, cross) / len2 : 0.0f;
}

}  // namespace

// Turns a stroke between two edges into a spine, a cross vector at each end and one cubic per
// side. The cubic says how far along the cross vector that side lies at each step from A to B.
void CharacterImage::PrepareStroke(GlyphStroke& s) const {
    const StrokeEnd A = EdgeEnd(*this, s.edgeA, s.flagA);
    const StrokeEnd B = EdgeEnd(*this, s.edgeB, s.flagB);
    // Side 0 runs from a0 to b0 and side 1 from a1 to b1. B's ends are taken the other way round
    // from A's.
    const Vec2f a0 = Sub(A.middle, Mul(A.u, A.half)), a1 = Add(A.middle, Mul(A.u, A.half));
    const Vec2f b0 = Add(B.middle, Mul(B.u, B.half)), b1 = Sub(B.middle, Mul(B.u, B.half));
    // The shorter of the two candidate spines; the second on a tie.
    if (Length(Sub(b0, a0)) < Length(Sub(b1, a1))) {
        s.spineStart = a0;
        s.spineEnd = b0;
    } else {
        s.spineStart = a1;
        s.spineEnd = b1;
    }
    // Both cross vectors point from side 0 to side 1; the minus makes up for B's reversed ends.
    s.crossA = Mul(A.u, 2 * A.half);
    s.crossB = Mul(B.u, -2 * B.half);
    const Vec2f endsA[2] = {a0, a1};
    const Vec2f endsB[2] = {b0, b1};
    for (int k = 0; k < 2; ++k) {
        StrokeSide& side = s.side[k];
        // With the spine on side 0, side 0 starts at fraction 0 and side 1 at 1. With it on side 1
        // they start at -1 and 0.
        const float p0 = Across(Sub(endsA[k], s.spineStart), s.crossA);
        const float p1 = Across(Sub(endsB[k], s.spineEnd), s.crossB);
        // The straight path from A to B at a constant fraction. Its length scales the tangent, and
        // its part along the edge is taken out of the slope.
        const Vec2f c0 = Sub(Add(s.spineEnd, Mul(s.crossB, p0)), Add(s.spineStart, Mul(s.crossA, p0)));
        const Vec2f c1 = Sub(Add(s.spineEnd, Mul(s.crossB, p1)), Add(s.spineStart, Mul(s.crossA, p1)));
        // Chosen so that the side's movement along the edge at the start is -tan(angleA) times the
        // chord length. An angle of 0 thus leaves the edge at a right angle. Edges of no length
        // get slope 0 instead of a division by zero.
        const float d0 = A.half > 0 ? -(Dot(c0, A.u) + std::tan(side.angleA) * Length(c0)) / (2 * A.half) : 0;
        const float d1 = B.half > 0 ? (Dot(c1, B.u) - std::tan(side.angleB) * Length(c1)) / (2 * B.half) : 0;
        // Cubic through p0 at t = 0 and p1 at t = 1 with slopes d0 and d1. At t = 1 the four
        // coefficients add up to p1.
        side.a = 2 * p0 - 2 * p1 + d0 + d1;
        side.b = 3 * p1 - 3 * p0 - 2 * d0 - d1;
        side.c = d0;
        side.d = p0;
    }
}

namespace {

void ReleaseEverything() {
    for (CharacterImage& image : gCharImages) image.Free();
    gFont.tables.clear();
    gFont.maps.clear();
    gFont.usableTableCount = 0;
}

bool ReadTables(BinaryStream& stream) {
    const int32_t count = stream.ReadInt();
    // A table is a 4-byte number and 4 bytes per entry: a 2-byte index, an overlay and flags. The
    // negative test comes first because the cast would make such a count huge.
    if (count < 0 || !stream.CheckCount(uint32_t(count), MaxCodePageTables, 4 + CodePageEntryCount * 4))
        return false;
    gFont.tables.assign(size_t(count), CodePageTable{});
    for (CodePageTable& table : gFont.tables) {
        const int32_t number = stream.ReadInt();
        if (number < 0 || number > 0xFFFF) return false;
        table.number = uint16_t(number);
        for (CodePageEntry& e : table.entries) {
            e.index = stream.ReadUShort();
            e.overlay = stream.ReadByte();
            e.flags = stream.ReadByte();
        }
    }
    // Tables beyond the limit are still loaded and checked, but not counted as usable.
    gFont.usableTableCount = count < UsableCodePageLimit ? count : UsableCodePageLimit;
    return stream.Ok();
}

bool ReadMaps(BinaryStream& stream) {
    const int32_t count = stream.ReadInt();
    if (count < 0 || !stream.CheckCount(uint32_t(count), MaxCharacterMaps, CharacterMapCells * 2)) return false;
    gFont.maps.assign(size_t(count), CharacterMap{});
    for (CharacterMap& map : gFont.maps)
        for (CharacterMapCell& cell : map.cells) cell.unicode = stream.ReadUShort();
    return stream.Ok();
}

// Every entry must name an image, an overlay image or a map that exists.
bool EntriesValid() {
    static_assert(MaxCharImages > UINT8_MAX, "an overlay is a byte: it always names an image");
    for (const CodePageTable& table : gFont.tables)
        for (const CodePageEntry& e : table.entries) {
            // The flags decide what index means: a map for EntryLeadMapped, otherwise an image,
            // unless EntryLeadOther is set, when it is not checked.
            if (e.flags & EntryLeadMapped) {
                if (e.index >= gFont.maps.size()) return false;
            } else if (!(e.flags & EntryLeadOther) && e.index >= MaxCharImages) {
                return false;
            }
        }
    return true;
}

}  // namespace

// Returns 1 on success and 0 on failure. A file with the wrong header or version leaves the
// present font as it was; once the body is being read the old font is gone, and an error leaves an
// empty one.
int LoadFontFile(const char* path) {
    BinaryStream stream;
    int version = 0;
    if (!stream.OpenRead(nullptr, path, "VQCHAR", version, FontFileVersion)) return 0;
    if (version != FontFileVersion) {
        stream.Close();
        return 0;
    }
    ReleaseEverything();
    const int32_t imageCount = stream.ReadInt();
    bool ok = imageCount >= 0 && imageCount <= MaxCharImages;
    // Images past imageCount stay empty from the release above, and are later shown as the
    // substitute.
    for (int i = 0; ok && i < imageCount; ++i) ok = gCharImages[i].Read(stream);
    ok = ok && ReadTables(stream) && ReadMaps(stream) && EntriesValid();
    stream.Close();
    if (!ok) {
        ReleaseEverything();
        return 0;
    }
    for (int i = 0; i < MaxCharImages; ++i) gCharImages[i].Measure(i);
    for (size_t t = 0; t < gFont.tables.size(); ++t)
        for (int b = 128; b < 256; ++b) {
            // Entries start at character 32, so byte 128 is entry 96. EntriesValid has already
            // checked the map index. If two tables share a map, the later one becomes its owner.
            const CodePageEntry& e = gFont.tables[t].entries[b - 32];
            if (e.flags & EntryLeadMapped) gFont.maps[e.index].owner = int(t);
        }
    SetUpTextBuffers();
    StartSystemFonts();
    return 1;
}

// Stops the users of the font before its data is released.
void FreeFonts() {
    StopSystemFonts();
    FreeTextBuffers();
    ClearFontPages();
    ReleaseEverything();
}

bool WriteFontFile(const char* path, const CharacterImage* images, int imageCount,
                   const std::vector<CodePageTable>& tables, const std::vector<CharacterMap>& maps) {
    if (imageCount < 0 || imageCount > MaxCharImages || tables.size() > MaxCodePageTables ||
        maps.size() > MaxCharacterMaps)
        return false;
    BinaryStream stream;
    if (!stream.Create(nullptr, path, "VQCHAR", FontFileVersion)) return false;
    stream.WriteInt(imageCount);
    for (int i = 0; i < imageCount; ++i) images[i].Write(stream);
    stream.WriteInt(int32_t(tables.size()));
    for (const CodePageTable& table : tables) {
        stream.WriteInt(table.number);
        for (const CodePageEntry& e : table.entries) {
            stream.WriteShort(e.index);
            stream.WriteByte(e.overlay);
            stream.WriteByte(e.flags);
        }
    }
    stream.WriteInt(int32_t(maps.size()));
    for (const CharacterMap& map : maps)
        for (const CharacterMapCell& cell : map.cells) stream.WriteShort(cell.unicode);
    return stream.Close();
}

// Fills rows from left to right, 8 rows to a page. An advance of 7 takes 88 pixels, so the first
// cell is at 8 and the next at 96. Pages never go back as the index rises, which lets
// CreateFontPages work with one page buffer.
int LayoutFontPages(const float* advances, const bool* hasPoints, int count, FontPagePlace* places) {
    int page = 0, row = 0, left = PageLeftMargin;
    for (int i = 0; i < count; ++i) {
        FontPagePlace& place = places[i];
        place = FontPagePlace{};
        if (i > ImageSubstitute && !hasPoints[i]) continue;  // drawn as the substitute
        const int width = int(CellWidth(advances[i])) + PageCellGap;
        if (left + width > FontPageSize) {
            left = PageLeftMargin;
            // Rows start at 4, 132, 260 and so on up to 900; a ninth row opens the next page.
            if (++row == PageRows) {
                row = 0;
                ++page;
            }
        }
        place.page = page;
        place.left = left;
        place.top = PageTopMargin + row * PageRowStep;
        place.drawn = true;
        left += width;
    }
    return page + 1;
}

void ClearFontPages() {
    for (int& material : gFont.pageMaterial) {
        if (material != NoTextMaterial && gTextBackend) gTextBackend->ReleaseTexture(material);
        // Resetting the slot keeps a second call from releasing the same texture again.
        material = NoTextMaterial;
    }
}

// Draws one character with the box's top left corner at x, y in screen units from -1 to 1.
// Triangles, dots and strokes go into gSoftTarget, which the caller must have set up.
void RenderCharacterPage(const CharacterImage& image, float x, float y, float width, float height,
                         uint16_t colour) {
    // Quarter pixels: a screen unit is half the target.
    const double unitX = gSoftTarget.width * 2.0, unitY = gSoftTarget.height * 2.0;
    const double left = (x + 1.0) * unitX, top = (y + 1.0) * unitY;
    const double boxW = width * unitX, boxH = height * unitY;
    auto mapX = [&](double px) { return RoundClamped(left) + RoundClamped(boxW * px / 7.0); };
    // Design y runs upwards and the target's downwards: 9 is the top of the box and 0 its bottom
    // edge.
    auto mapY = [&](double py) { return RoundClamped(top) + RoundClamped(boxH * (1.0 - py / 9.0)); };
    auto corner = [&](int n, Vec2f p) { SoftSetCorner(n, mapX(p.x), mapY(p.y)); };

    for (const GlyphTriangle& t : image.triangles) {
        for (int k = 0; k < 3; ++k) corner(k, image.points[t.point[k]]);
        SoftFillTriangle(colour);
    }
    for (const GlyphDot& d : image.dots) {
        const Vec2f c = image.points[d.centre];
        SoftFillEllipse(mapX(c.x), mapY(c.y), RoundClamped(boxW * d.radiusX / 70.0),
                        RoundClamped(boxH * d.radiusY / 90.0), colour, 24);
    }
    const int steps = gFont.strokeSteps > 0 ? gFont.strokeSteps : 7;
    for (const GlyphStroke& s : image.strokes) {
        // The ends are exactly edge A's and edge B's points, so strokes sharing an edge join without gaps.
        const GlyphEdge& ea = image.edges[s.edgeA];
        const GlyphEdge& eb = image.edges[s.edgeB];
        const Vec2f a0 = image.points[s.flagA ? ea.first : ea.second], a1 = image.points[s.flagA ? ea.second : ea.first];
        const Vec2f b0 = image.points[s.flagB ? eb.second : eb.first], b1 = image.points[s.flagB ? eb.first : eb.second];
        Vec2f oldP[2] = {a0, a1};
        // Each step fills the strip between the old and new cross line with two triangles. The
        // last step takes B's stored points instead of the curve, so rounding cannot open a gap.
        for (int step = 1; step <= steps; ++step) {
            Vec2f newP[2];
            if (step == steps) {
                newP[0] = b0;
                newP[1] = b1;
            } else {
                const float t = float(step) / float(steps);
                const Vec2f spine = Add(s.spineStart, Mul(Sub(s.spineEnd, s.spineStart), t));
                const Vec2f cross = Add(s.crossA, Mul(Sub(s.crossB, s.crossA), t));
                for (int k = 0; k < 2; ++k) newP[k] = Add(spine, Mul(cross, s.side[k].Evaluate(t)));
            }
            corner(0, oldP[0]);
            corner(1, oldP[1]);
            corner(2, newP[1]);
            SoftFillTriangle(colour);
            corner(0, oldP[0]);
            corner(1, newP[1]);
            corner(2, newP[0]);
            SoftFillTriangle(colour);
            oldP[0] = newP[0];
            oldP[1] = newP[1];
        }
    }
}

namespace {

// Turns the rasterised page into an alpha-only image and hands it to the device.
void FinishPage(int page, const std::vector<uint16_t>& target, std::vector<uint32_t>& pixels) {
    // Any non-zero pixel becomes fully opaque. Transparent pixels stay white too, so a filtered
    // edge does not blend towards black.
    for (size_t i = 0; i < target.size(); ++i) pixels[i] = target[i] ? 0xFFFFFFFFu : 0x00FFFFFFu;
    char name[32];
    std::snprintf(name, sizeof name, "FONT%dAONLY", page);
    const int material = gTextBackend ? gTextBackend->CreateAlphaTexture(name, pixels.data(), FontPageSize,
                                                                         FontPageSize, 512)
                                      : NoTextMaterial;
    if (material == NoTextMaterial) ReportTextMessage(MessageKind::Failure, "Can't create :", name);
    gFont.pageMaterial[page] = material;
}

}  // namespace

// Builds the page textures anew and returns how many pages were drawn. Needs a loaded font, since
// it uses the advances and stroke curves from Measure.
int CreateFontPages() {
    ClearFontPages();
    gFont.strokeSteps = 7;
    gFont.letterSpacing = 0.1f;
    float advances[MaxCharImages];
    bool hasPoints[MaxCharImages];
    for (int i = 0; i < MaxCharImages; ++i) {
        advances[i] = gCharImages[i].advance;
        hasPoints[i] = !gCharImages[i].points.empty();
    }
    static_assert(MaxCharImages > ImageSubstitute);
    std::vector<FontPagePlace> places(MaxCharImages);
    LayoutFontPages(advances, hasPoints, MaxCharImages, places.data());

    // The software target is shared, and its buffer is about to point into a local vector. It must
    // be put back before the vector dies.
    const SoftTarget saved = gSoftTarget;
    std::vector<uint16_t> target(size_t(FontPageSize) * FontPageSize);
    std::vector<uint32_t> pixels(target.size());
    gSoftTarget.buffer = reinterpret_cast<uint8_t*>(target.data());
    gSoftTarget.pitch = FontPageSize * 2;
    gSoftTarget.width = gSoftTarget.height = FontPageSize;
    gSoftTarget.bitsPerPixel = 16;

    int page = -1;
    for (int i = 0; i < MaxCharImages; ++i) {
        const FontPagePlace& place = places[size_t(i)];
        // Cells on pages past MaxFontPages are not drawn, since FinishPage indexes pageMaterial by
        // page.
        if (!place.drawn || place.page >= MaxFontPages) continue;
        if (place.page != page) {
            // The buffer holds one page at a time, so a finished page goes to the device before
            // the buffer is wiped for the next.
            if (page >= 0) FinishPage(page, target, pixels);
            page = place.page;
            std::fill(target.begin(), target.end(), uint16_t(0));
        }
        gSoftTarget.topClip = place.top;
        gSoftTarget.bottomClip = place.top + PageRowClip;
        const float unit = 2.0f / FontPageSize;
        CharacterImage& image = gCharImages[i];
        // Converts pixels to screen units. The colour only has to be non-zero, as FinishPage looks
        // at nothing else.
        RenderCharacterPage(image, place.left * unit - 1.0f, place.top * unit - 1.0f, BoxWidthPixels * unit,
                            PageRowClip * unit, 255);
        image.fontPage = place.page;
        // Takes in 4 pixels on each side, half of PageCellGap, so neighbouring cells meet in the
        // middle of the gap.
        image.leftU = float(place.left - 4) / FontPageSize;
        image.rightU = (float(place.left) + CellWidth(image.advance) + 4.0f) / FontPageSize;
        image.topV = float(place.top - 4) / FontPageSize;
        image.bottomV = image.topV + 0.115f;
    }
    // The loop hands over a page only when the next begins, so the last one is still waiting here.
    if (page >= 0) FinishPage(page, target, pixels);
    // Empty images got no cell, so they share the substitute's. This must follow the drawing loop,
    // which sets the substitute's page and coordinates.
    for (int i = ImageSubstitute + 1; i < MaxCharImages; ++i) {
        CharacterImage& image = gCharImages[i];
        if (!image.points.empty()) continue;
        const CharacterImage& sub = gCharImages[ImageSubstitute];
        image.fontPage = sub.fontPage;
        image.leftU = sub.leftU;
        image.rightU = sub.rightU;
        image.topV = sub.topV;
        image.bottomV = sub.bottomV;
    }
    gSoftTarget = saved;
    return page + 1;
}
