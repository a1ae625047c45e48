// Drivable worlds laid from a centre line of legs, and the loop walking and closing the content generator shares.
#include "world/track_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "world/world_object.h"

namespace {

// Angles are in radians throughout this code. CheckLegs compares the sum of the turns with one
// full positive turn, and the degree figures in AddTrackConditions are converted with this value.
constexpr double TwoPi = 6.283185307179586;
constexpr int PointCount = 7;              // wall top, wall foot, road left, road right, lane edge, wall foot, wall top
constexpr double SectionStep = 15.0;       // m, longest piece; pieces stay at least 10 m
constexpr double WallLean = 0.3;           // m the wall top stands outside its foot
constexpr double RowSpacing = 10.0, Stagger = 5.0, GridWidth = 6.0, PitBoxStep = 10.0;
constexpr double MaxCoordinate = 2000.0;   // m from the centre, inside what the program accepts
constexpr int MaxLegs = 64;
constexpr int RoadMaterial = 0, VergeMaterial = 1, WallMaterial = 2;
// Goes with the pieces that carry a marker. SweptSurface reports a marker in a hit only when the
// piece's mask shares a bit with the running configuration's bit, so a mask without that bit
// silences the finish and split lines.
constexpr uint32_t FirstConfigMarkerMask = 0x00020002u;

// Rounds to the nearest 1/65536 m, so 0.3 m becomes 19661. The result holds less than 32768 m
// either way, which MaxCoordinate keeps well clear of.
int32_t MetresToFixed(double metres) { return static_cast<int32_t>(std::lround(metres * 65536.0)); }

using Pose = LegPose;

// Heading 0 travels along +y and a growing heading turns left: at a quarter turn the travel is
// (-1, 0). The right-hand side of the travel is (cos h, sin h), which is the direction all
// positive offsets across the road take.
double TravelX(double h) { return -std::sin(h); }
double TravelY(double h) { return std::cos(h); }

// The order of these calls fixes the indices, so it must match RoadMaterial, VergeMaterial and
// WallMaterial. Sections and strips name their material by these numbers only.
void AddMaterials(WorldFileContent& w) {
    w.materials.push_back(MakePlainMaterial("tarmac", 0, 90, 90, 95));
    w.materials.push_back(MakePlainMaterial("grass", 2, 70, 130, 60));
    w.materials.push_back(MakePlainMaterial("barrier", 9, 200, 200, 200));
}

// Must stay the first type added, because BuildCircuit places its boxes with typeIndex 0.
void AddPitBoxType(WorldFileContent& w) {
    // No model: the box only marks the place, so the world loads without any model reader.
    WorldFileType t;
    t.type.modelKind = 2;
    t.type.scale = 1.0f;
    t.type.pitBox = 1;
    w.types.push_back(t);
}

// Offsets are metres across from the centre line, negative to the left, and must not decrease from
// wallLeft to wallRight or the strips between the points would fold over each other.
struct SectionShape {
    double left = 0, right = 0;  // road edges
    double lane = 0;             // pit lane width beyond the right edge here
    double wallLeft = 0, wallRight = 0;
    double wallHeight = 0;
    double rise = 0;             // the whole section raised (ends of the open area)
};

// Writes the same seven points for each section, even where there is no pit lane. With lane 0 the
// fourth and fifth points coincide and the strip between them shrinks to nothing, so a piece can
// join a section with the lane to one without it, point by point, and the lane widens or narrows
// along that piece.
void AddSection(WorldFileContent& w, const Pose& p, const SectionShape& s) {
    const double offsets[PointCount] = {s.wallLeft - WallLean, s.wallLeft, s.left, s.right, s.right + s.lane,
                                        s.wallRight, s.wallRight + WallLean};
    const double walls[PointCount] = {s.wallHeight, 0, 0, 0, 0, 0, s.wallHeight};
    double heights[PointCount];
    for (int k = 0; k < PointCount; ++k) heights[k] = walls[k] + s.rise;
    w.objects.push_back(MakeTrackSection(MetresToFixed(p.x), MetresToFixed(p.y), p.h, RoadMaterial, offsets,
                                         heights, nullptr, PointCount));
}

// The piece from section a to section b, in the road's materials or all in the wall's.
void AddPiece(WorldFileContent& w, int a, int b, uint8_t marker, bool allWall) {
    // One material for each strip between neighbouring points, left to right. The fourth entry is
    // the pit lane, which is surfaced as road.
    const int road[PointCount - 1] = {WallMaterial, VergeMaterial, RoadMaterial,
                                      RoadMaterial, VergeMaterial, WallMaterial};
    uint16_t materials[PointCount - 1];
    for (int k = 0; k < PointCount - 1; ++k) materials[k] = static_cast<uint16_t>(allWall ? WallMaterial : road[k]);
    w.objects.push_back(MakeTrackPiece(a, b, materials, PointCount - 1, marker, FirstConfigMarkerMask));
}

// The node is moved across by centreOffset, but the widths stay relative to the moved position. A
// pit lane node therefore takes half the lane's width on either side, not offsets from the road's
// centre line.
PathNode MakeNode(const Pose& p, double centreOffset, double halfWidth, double outerLeft, double outerRight) {
    double ux = std::cos(p.h), uy = std::sin(p.h);
    const FixedVec3 position{MetresToFixed(p.x + centreOffset * ux), MetresToFixed(p.y + centreOffset * uy), 0};
    return MakePathNode(position, p.h, halfWidth, outerLeft, outerRight);
}

// Positive `along` is forward and positive `across` is to the right. The pose is taken by value,
// so the caller's stays as it was, and the heading is unchanged.
Pose Offset(Pose p, double along, double across) {
    p.x += along * TravelX(p.h) + across * std::cos(p.h);
    p.y += along * TravelY(p.h) + across * std::sin(p.h);
    return p;
}

std::unique_ptr<StartGrid> MakeGrid(const Pose& pole, int rows) {
    return MakeStartGrid(MetresToFixed(pole.x), MetresToFixed(pole.y), pole.h, rows, GridWidth, RowSpacing, Stagger);
}

// The returned reference points into w.configs and is lost when another configuration is added;
// finish filling one before adding the next. The lighting gets one entry for each conditions row,
// so AddTrackConditions has to run first for the callers to pass the right count.
WorldFileConfig& AddConfig(WorldFileContent& w, const char* name, int conditionsRows) {
    WorldFileConfig config;
    std::snprintf(config.name, sizeof config.name, "%s", name);
    config.path.lighting.resize(static_cast<size_t>(conditionsRows));
    w.configs.push_back(std::move(config));
    return w.configs.back();
}

}  // namespace

TrackMaterial MakePlainMaterial(const char* name, int surfaceKind, uint8_t r, uint8_t g, uint8_t b) {
    TrackMaterial m;
    std::strncpy(m.name, name, sizeof m.name - 1);
    m.surfaceKind = static_cast<uint8_t>(surfaceKind);
    // A one-by-one colour grid gives the material its surface class, which the ground query looks for.
    m.rows = 1;
    m.columns = 1;
    m.paletteCount = 1;
    // Red sits in the lowest byte: the grass colour 70, 130, 60 becomes 0x3C8246.
    m.palette = {uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16};
    m.columnEnds = {65536};
    m.indexGrid = {0};
    m.colour[0] = r;
    m.colour[1] = g;
    m.colour[2] = b;
    m.colour[3] = 255;
    return m;
}

// `offsets` and `heights` must hold `count` values in metres, while x and y are already 16.16. A
// null `slopes` gives level points.
std::unique_ptr<CrossSection> MakeTrackSection(int32_t x, int32_t y, double heading, uint16_t material,
                                               const double* offsets, const double* heights, const double* slopes,
                                               int count) {
    auto section = std::make_unique<CrossSection>(x, y);
    section->heading = static_cast<float>(heading);
    section->materialIndex = material;
    for (int k = 0; k < count; ++k) {
        SectionPoint point;
        point.offset = MetresToFixed(offsets[k]);
        point.height = MetresToFixed(heights[k]);
        point.slope = slopes ? static_cast<float>(slopes[k]) : 0.0f;
        section->points.push_back(point);
    }
    return section;
}

// Joins sections a and b with `strips` strips, which need strips + 1 points in both sections.
// `materials` holds one index per strip. The sub-part numbers are stored in bytes and the section
// numbers in 16 bits, which limits how large either may grow.
std::unique_ptr<SweptSurface> MakeTrackPiece(int a, int b, const uint16_t* materials, int strips, uint8_t marker,
                                             uint32_t markerMask) {
    auto piece = std::make_unique<SweptSurface>();
    piece->surfaceFlags = 1;
    piece->startDirection = 1;
    piece->endDirection = 0;
    piece->startSection = static_cast<int16_t>(a);
    piece->endSection = static_cast<int16_t>(b);
    piece->marker = marker;
    // A piece without a marker ignores the mask passed in and takes all the configuration bits.
    piece->markerMask = marker ? markerMask : AllConfigBits;
    const int points = strips + 1;
    for (int k = 0; k < points; ++k) {
        SubPart part;
        part.startIndex = static_cast<uint8_t>(k);
        // The end index counts from the other end of the section. With seven points, sub-part 0
        // has start index 0 and end index 6, and sub-part 2 has 2 and 4.
        part.endIndex = static_cast<uint8_t>(points - 1 - k);
        piece->subParts.push_back(part);
    }
    for (int k = 0; k < strips; ++k) {
        Strip strip;
        strip.material = materials[k];
        // This is the bit TestSegmentEarly requires of a strip before it considers it.
        strip.stripFlags = 1;
        // Neighbouring strips share a sub-part: strip 0 uses 0 and 1, strip 1 uses 1 and 2. The
        // surface has no gaps between strips, and TestSegment can reuse the shared sub-part's
        // values.
        strip.subPartA = static_cast<uint8_t>(k);
        strip.subPartB = static_cast<uint8_t>(k + 1);
        piece->strips.push_back(strip);
    }
    piece->segmentLength = 2.0f;
    piece->textureScale = 1.0f;
    return piece;
}

std::unique_ptr<StartGrid> MakeStartGrid(int32_t x, int32_t y, double heading, int rows, double width,
                                         double rowSpacing, double stagger) {
    auto grid = std::make_unique<StartGrid>(x, y);
    // Two places to a row; BuildCircuit counts on this when it works out how many pit boxes to
    // lay.
    grid->columns = 2;
    grid->rows = static_cast<uint8_t>(rows);
    grid->heading = static_cast<float>(heading);
    grid->width = static_cast<float>(width);
    grid->rowSpacing = static_cast<float>(rowSpacing);
    grid->stagger = static_cast<float>(stagger);
    return grid;
}

PathNode MakePathNode(const FixedVec3& position, double heading, double halfWidth, double outerLeft,
                      double outerRight) {
    PathNode n;
    n.position = position;
    n.dir[0] = static_cast<float>(TravelX(heading));
    n.dir[1] = static_cast<float>(TravelY(heading));
    n.dir[2] = 0;
    n.trackLeft = static_cast<float>(-halfWidth);
    n.trackRight = static_cast<float>(halfWidth);
    n.outerLeft = static_cast<float>(outerLeft);
    n.outerRight = static_cast<float>(outerRight);
    return n;
}

// Starts at the origin with heading 0 and uses up s leg by leg. Headings add up without being
// wrapped, so a closed loop ends at about 2 pi, not 0. Each bend needs a length above zero, or its
// radius would be zero and the division below would fail; CheckLegs ensures that.
LegPose PoseAlongLegs(const std::vector<TrackLeg>& legs, double s) {
    Pose p;
    for (size_t i = 0; i < legs.size(); ++i) {
        const TrackLeg& leg = legs[i];
        // The last leg takes whatever is left, so a distance that rounding has pushed slightly
        // past the total still gives a pose on the line's continuation.
        double d = i + 1 == legs.size() ? s : std::min(s, leg.length);
        if (leg.turn == 0) {
            p.x += d * TravelX(p.h);
            p.y += d * TravelY(p.h);
        } else {
            // Integrating the travel over the heading gives the right-hand vector (cos h, sin h).
            double r = leg.length / leg.turn, h1 = p.h + d / r;
            // The radius has the turn's sign, so one formula serves both sides. With a radius of
            // 100 m and a quarter turn left from heading 0, the pose moves by (-100, 100); to the
            // right r is -100 and the move is (100, 100).
            p.x += r * (std::cos(h1) - std::cos(p.h));
            p.y += r * (std::sin(h1) - std::sin(p.h));
            p.h = h1;
        }
        s -= d;
        if (s <= 0) break;
    }
    return p;
}

double LegsLength(const std::vector<TrackLeg>& legs) {
    double t = 0;
    for (const TrackLeg& l : legs) t += l.length;
    return t;
}

// Changes only the lengths of the main straight and one other straight. Straights do not affect
// any heading, so the bends keep their shape and the end point simply shifts along two known
// directions until it falls on the start. The first leg must be a straight at heading 0. Only the
// position is closed here; the heading closes because CheckLegs demands one full turn. On failure
// the lengths may already have changed, so pass a copy if the original matters.
bool CloseLegLoop(std::vector<TrackLeg>& legs, double minMain, double minOther, std::string& error) {
    Pose end = PoseAlongLegs(legs, LegsLength(legs));
    if (std::hypot(end.x, end.y) < 1e-4) return true;
    int other = -1;
    double best = 0, otherHeading = 0, h = 0;
    for (size_t i = 0; i < legs.size(); ++i) {
        // The straight lying most squarely across the main one is chosen, since it needs the
        // smallest correction for a sideways error.
        double cross = std::fabs(std::sin(h));  // across the first leg, which runs at heading 0
        if (i > 0 && legs[i].turn == 0 && cross > best) {
            best = cross;
            other = static_cast<int>(i);
            otherHeading = h;
        }
        h += legs[i].turn;
    }
    // 0.3 is the sine of about 17 degrees. Below that the two directions are nearly parallel and a
    // small gap would call for very large changes in length.
    if (other < 0 || best < 0.3) {
        error = "no straight runs across the main straight to close the loop";
        return false;
    }
    // a T(0) + b T(otherHeading) = -end
    double ax = TravelX(0), ay = TravelY(0), bx = TravelX(otherHeading), by = TravelY(otherHeading);
    // With the first direction at (0, 1) this equals sin(otherHeading), whose size is `best`, so
    // it is at least 0.3 and the divisions are sound. Example: end (5, -3) and a second straight
    // at a quarter turn, direction (-1, 0), give a = 3 and b = 5, which add up to a shift of (-5,
    // 3).
    double det = ax * by - ay * bx;
    double a = (-end.x * by + end.y * bx) / det;
    double b = (-ax * end.y + ay * end.x) / det;
    legs[0].length += a;
    legs[static_cast<size_t>(other)].length += b;
    if (legs[0].length < minMain || legs[static_cast<size_t>(other)].length < minOther) {
        char text[120];
        std::snprintf(text, sizeof text, "closing the loop leaves straights of %.0f and %.0f m (leg %d)",
                      legs[0].length, legs[static_cast<size_t>(other)].length, other);
        error = text;
        return false;
    }
    Pose check = PoseAlongLegs(legs, LegsLength(legs));
    if (std::hypot(check.x, check.y) > 1e-3) {
        error = "the loop does not close";
        return false;
    }
    return true;
}

// The limits are radii of the centre line, one for each side, because the road reaches further to
// the right, where the pit lane lies. A bend's radius is its length divided by its turn.
bool CheckLegs(const std::vector<TrackLeg>& legs, double minLeftRadius, double minRightRadius, std::string& error) {
    double turns = 0;
    for (const TrackLeg& leg : legs) {
        // Written as a negated comparison so that a length that is not a number is refused too.
        if (!(leg.length > 0)) {
            error = "a leg without length";
            return false;
        }
        double least = leg.turn > 0 ? minLeftRadius : minRightRadius;
        if (leg.turn != 0 && leg.length / std::fabs(leg.turn) < least) {
            error = "a bend too tight for the road's width";
            return false;
        }
        turns += leg.turn;
    }
    if (std::fabs(turns - TwoPi) > 1e-6) {
        error = "the turns do not add up to one full left turn";
        return false;
    }
    return true;
}

void TrackSkyName(int row, char* out, int size) { std::snprintf(out, size_t(size), "sky%d", row + 1); }

void AddTrackConditions(WorldFileContent& w, int rows) {
    // Day, evening, overcast and night, as far as the group offers them.
    struct Row {
        int time, weather, sunHeading, sunElevation;
        uint8_t ambient, light;
        float level;
    } const table[4] = {{3, 0, 135, 50, 90, 230, 1.0f}, {5, 0, 260, 12, 70, 190, 0.8f},
                        {3, 1, 135, 40, 110, 150, 0.9f}, {7, 0, 0, 0, 30, 40, 0.4f}};
    // A count of zero or less still gives one row. The table has four, so TrackConditionsRows must
    // not be raised above that without adding rows here.
    rows = std::clamp(rows, 1, TrackConditionsRows);
    for (int i = 0; i < rows; ++i) {
        const Row& t = table[i];
        ConditionsRecord c;
        c.timeOfDay = static_cast<uint8_t>(t.time);
        c.weather = static_cast<uint8_t>(t.weather);
        TrackSkyName(i, c.sky, int(sizeof c.sky));
        c.ambient[0] = c.ambient[1] = c.ambient[2] = t.ambient;
        c.light[0] = c.light[1] = c.light[2] = t.light;
        c.lightLevel = t.level;
        c.ambientLevel = t.level * 0.5f;
        c.sunHeading = static_cast<float>(t.sunHeading * TwoPi / 360.0);
        c.sunElevation = static_cast<float>(t.sunElevation * TwoPi / 360.0);
        c.level = 1.0f;
        c.fog[0] = c.fog[1] = c.fog[2] = 180;
        w.conditions.push_back(c);
    }
}


// Checks the specification, closes the loop, cuts it into n equal pieces and then fills `out`.
// Each refusal comes before the first item is added, so after a failure `out` is empty, though
// `layout` may already hold some figures. The legs in `spec` are not changed; the closed lengths
// live in a local copy.
bool BuildCircuit(const CircuitSpec& spec, WorldFileContent& out, CircuitLayout& layout, std::string& error) {
    out = WorldFileContent{};
    layout = CircuitLayout{};
    if (spec.legs.empty() || spec.legs.size() > MaxLegs || spec.legs[0].turn != 0) {
        error = "the loop must start with its main straight";
        return false;
    }
    if (spec.gridRows < 1 || spec.gridRows > 16 || spec.splitCount < 0 || spec.splitCount > 3 ||
        spec.roadWidth < GridWidth + 2 || spec.vergeWidth < 1 || spec.laneWidth < 3) {
        error = "grid, split or width figures out of range";
        return false;
    }
    const double half = spec.roadWidth / 2;
    // With a 12 m road, 4 m verges and a 5 m lane the walls stand at -10 and 15, so left bends
    // need a radius of 25 m and right bends 30 m.
    const double wallLeft = -half - spec.vergeWidth, wallRight = half + spec.laneWidth + spec.vergeWidth;
    // The inside of a bend must keep its walls apart: the radius clears the inner wall with room to spare.
    if (!CheckLegs(spec.legs, -wallLeft + 15, wallRight + 15, error)) return false;
    std::vector<TrackLeg> legs = spec.legs;
    if (!CloseLegLoop(legs, 60, 20, error)) return false;

    const double total = LegsLength(legs);
    // Rounding the count up keeps each piece at or below SectionStep: 1000 m gives 67 pieces of
    // 14.93 m. The minimum of 20 pieces checked below keeps them above 14.25 m.
    const int n = static_cast<int>(std::ceil(total / SectionStep));
    const double ds = total / n;
    // Whole pieces that fit on the main straight, which is also the number of the last section on
    // it. The small addition stops rounding error from losing a piece when the straight is an
    // exact multiple of ds.
    const int straightSections = static_cast<int>(std::floor(legs[0].length / ds + 1e-9));
    const double gridLength = (spec.gridRows - 1) * RowSpacing + Stagger;
    // Leaves at least 10 m of straight behind the grid. Eight rows take 7 * 10 + 5 = 75 m, so with
    // 14.93 m pieces the finish is at section ceil(85 / 14.93) = 6.
    const int finish = static_cast<int>(std::ceil((gridLength + 10) / ds));
    if (n < 20 || finish > straightSections - 3 || straightSections < 8) {
        error = "the main straight is too short for the grid and the pit lane";
        return false;
    }

    std::vector<Pose> sections(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) sections[size_t(i)] = PoseAlongLegs(legs, i * ds);
    // Parts of the loop far apart along it must stay apart on the ground, walls and all.
    const double clearance = (wallRight - wallLeft) + 10;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            // The shorter way round the loop. Of 67 sections, numbers 2 and 65 are only 4 pieces
            // apart, across the start. Pairs this near along the road are bound to be near on the
            // ground and are skipped.
            double along = std::min(j - i, n - (j - i)) * ds;
            if (along < 3 * clearance) continue;
            const Pose &a = sections[size_t(i)], &b = sections[size_t(j)];
            if (std::hypot(a.x - b.x, a.y - b.y) < clearance) {
                char text[96];
                std::snprintf(text, sizeof text, "the loop comes within %.0f m of itself at %.0f m and %.0f m",
                              std::hypot(a.x - b.x, a.y - b.y), i * ds, j * ds);
                error = text;
                return false;
            }
        }
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const Pose& p : sections) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    const double cx = std::round((minX + maxX) / 2), cy = std::round((minY + maxY) / 2);
    // The right wall stands further out than the left by the lane's width, so it serves as the
    // margin for both. Testing the positive sides is enough because the centre is the middle of
    // the extent, rounded to a metre.
    if (maxX - cx + wallRight > MaxCoordinate || maxY - cy + wallRight > MaxCoordinate) {
        error = "the loop is too large";
        return false;
    }
    auto at = [&](double s) {
        Pose p = PoseAlongLegs(legs, s);
        p.x -= cx;
        p.y -= cy;
        return p;
    };

    // The pit lane runs along the main straight beside the road, full width from section 1 to the section
    // before the end of the straight; the pieces on either side are its entry and exit.
    const int laneFirst = 1, laneLast = straightSections - 1;
    layout.length = total;
    layout.sectionCount = n;
    layout.finishPiece = finish;
    uint8_t markers[1024] = {};
    // Must come before the markers are written, as piece numbers index this array directly.
    if (n > static_cast<int>(sizeof markers)) {
        error = "the loop is too long";
        return false;
    }
    markers[finish] = 1;
    for (int k = 0; k < spec.splitCount; ++k) {
        // Spreads the splits evenly from the finish and wraps past the start. With 67 pieces, the
        // finish at 6 and two splits, they fall on pieces 28 and 50. At least 20 pieces and at
        // most three splits mean that no split lands on the finish or on another split.
        int piece = (finish + (n * (k + 1)) / (spec.splitCount + 1)) % n;
        markers[piece] = static_cast<uint8_t>(k + 2);
        layout.splitPieces[k] = piece;
    }

    AddMaterials(out);
    AddPitBoxType(out);
    AddTrackConditions(out, spec.conditionsRows);
    WorldFileConfig& config = AddConfig(out, spec.configName, static_cast<int>(out.conditions.size()));
    TrackPath& path = config.path;
    path.flags = 5;  // closed race path

    // The sections go in before any other object, so section i is also object i, the number the
    // pieces refer to.
    for (int i = 0; i < n; ++i) {
        SectionShape shape;
        shape.left = -half;
        shape.right = half;
        shape.lane = i >= laneFirst && i <= laneLast ? spec.laneWidth : 0;
        shape.wallLeft = wallLeft;
        shape.wallRight = wallRight;
        shape.wallHeight = spec.wallHeight;
        AddSection(out, at(i * ds), shape);
    }
    // The remainder makes the last piece end at section 0, which closes the surface.
    for (int i = 0; i < n; ++i) AddPiece(out, i, (i + 1) % n, markers[i], false);

    // Two nodes on every piece, between its section lines, so each marker piece holds one.
    for (int j = 0; j < 2 * n; ++j)
        path.nodes.push_back(MakeNode(at((j + 0.5) * ds / 2), 0, half, wallLeft, wallRight));
    const double laneCentre = half + spec.laneWidth / 2;
    // Covers just the pieces where the lane has its full width at both ends. With laneLast 12, j
    // runs from 2 to 23, which is from 1.25 to 11.75 pieces along.
    for (int j = 2 * laneFirst; j < 2 * laneLast; ++j)
        path.pitNodes.push_back(MakeNode(at((j + 0.5) * ds / 2), laneCentre, spec.laneWidth / 2, -spec.laneWidth / 2,
                                         spec.laneWidth / 2));
    // The list cannot be empty here, since the straight has at least 8 sections.
    path.pitNodes.front().flags = 8;

    const double laneStart = laneFirst * ds, laneEnd = laneLast * ds;
    auto zone = [&] {
        Pose c = Offset(at((laneStart + laneEnd) / 2), 0, laneCentre);
        auto z = std::make_unique<TrackZone>(MetresToFixed(c.x), MetresToFixed(c.y));
        z->limit = 80;
        z->heading = static_cast<float>(c.h + TwoPi / 4);
        z->halfAlong = static_cast<float>((laneEnd - laneStart) / 2);
        z->halfAcross = static_cast<float>(spec.laneWidth / 2);
        return z;
    }();
    out.objects.push_back(std::move(zone));

    // The pole stands just behind the finish line, the rest of the grid behind it on the straight.
    out.objects.push_back(MakeGrid(at(finish * ds - 3), spec.gridRows));

    // Two boxes for each grid row, as far as the lane has room. A lane of 164 m fits (164 - 10) /
    // 10, cut to 15, with the last box 14 m before the lane's end.
    int boxes = std::min({2 * spec.gridRows, MaxStartPlaces,
                          static_cast<int>((laneEnd - laneStart - PitBoxStep) / PitBoxStep)});
    // Each turn adds two objects at the same distance along the lane: a numbered position on the
    // lane's centre line, counted from 1 and without a type, and the box itself at three quarters
    // of the lane's width from the road. For a 12 m road and a 5 m lane those are 8.5 m and 9.75 m
    // from the centre line.
    for (int i = 0; i < boxes; ++i) {
        double s = laneStart + PitBoxStep * (i + 1);
        Pose place = Offset(at(s), 0, laneCentre);
        auto position = std::make_unique<PlacedObject>(MetresToFixed(place.x), MetresToFixed(place.y));
        position->heading = static_cast<float>(place.h);
        position->objectFlags = 0xC8;
        position->typeIndex = -1;
        position->specialRole = static_cast<uint8_t>(i + 1);
        out.objects.push_back(std::move(position));
        Pose boxPlace = Offset(at(s), 0, half + spec.laneWidth * 0.75);
        auto box = std::make_unique<PlacedObject>(MetresToFixed(boxPlace.x), MetresToFixed(boxPlace.y));
        box->heading = static_cast<float>(place.h);
        box->objectFlags = 8;
        box->typeIndex = 0;
        out.objects.push_back(std::move(box));
    }
    layout.pitBoxCount = boxes;
    return true;
}

// Lays a flat rectangle centred on the origin from the same sections and pieces as the circuit,
// with no lane, markers or path nodes. `out` is emptied first and stays empty when the figures are
// refused.
bool BuildOpenArea(const OpenAreaSpec& spec, WorldFileContent& out, std::string& error) {
    out = WorldFileContent{};
    if (!(spec.width >= 60 && spec.width <= 2 * MaxCoordinate - 20 && spec.length >= 60 &&
          spec.length <= 2 * MaxCoordinate - 20) || spec.gridRows < 1 || spec.gridRows > 16) {
        error = "open area figures out of range";
        return false;
    }
    AddMaterials(out);
    AddPitBoxType(out);
    AddTrackConditions(out, spec.conditionsRows);
    WorldFileConfig& config = AddConfig(out, spec.configName, static_cast<int>(out.conditions.size()));
    config.path.flags = 0;  // no path: layouts bring their own

    // Rows of sections across the area, heading 0 (travel +y). The end rows stand raised a little beyond the
    // first and last full rows, so the short end pieces rise as banks that keep cars in.
    const double verge = 3, half = spec.width / 2 - verge, bank = 2.0;
    // A length of 130 m gives 7 pieces of 18.57 m. With the two banks there are pieces + 2 pieces
    // and pieces + 3 rows of sections.
    const int pieces = static_cast<int>(std::ceil(spec.length / 20.0));
    const double step = spec.length / pieces, y0 = -spec.length / 2;
    std::vector<double> rows;
    std::vector<double> rises;
    // `rows` and `rises` are filled in step and read by the same index, so each push to one needs
    // a push to the other.
    rows.push_back(y0 - bank);
    rises.push_back(spec.wallHeight);
    for (int i = 0; i <= pieces; ++i) {
        rows.push_back(y0 + i * step);
        rises.push_back(0);
    }
    rows.push_back(-y0 + bank);
    rises.push_back(spec.wallHeight);
    for (size_t i = 0; i < rows.size(); ++i) {
        SectionShape shape;
        shape.left = -half;
        shape.right = half;
        shape.wallLeft = -half - verge;
        shape.wallRight = half + verge;
        shape.wallHeight = spec.wallHeight;
        shape.rise = rises[i];
        AddSection(out, Pose{0, rows[i], 0}, shape);
    }
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        // Only the first and last pieces are banks. The loop stops at rows.size() - 2, which is
        // what the second comparison matches.
        bool end = i == 0 || i + 2 == rows.size();
        AddPiece(out, static_cast<int>(i), static_cast<int>(i + 1), 0, end);
    }
    const double gridLength = (spec.gridRows - 1) * RowSpacing + Stagger;
    out.objects.push_back(MakeGrid(Pose{0, std::round(y0 + gridLength + 20), 0}, spec.gridRows));
    return true;
}
