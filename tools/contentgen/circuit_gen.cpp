// Lays circuits from their plans and writes them into a world: cross-sections and swept surfaces for the main
// road and the pit road, the path, checkpoints, grids, pit places and scenery.
#include "circuit_gen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "world/track_builder.h"
#include "world/world_object.h"

namespace {

constexpr double Pi = 3.141592653589793;
constexpr double SectionStep = 12.0;  // m, the longest piece; pieces stay at least 10 m
constexpr double WallLean = 0.3;      // m the wall top stands outside its foot
constexpr double LineWidth = 0.25;    // painted edge lines
constexpr double KerbWidth = 1.2;
constexpr double TrapWidth = 10.0;    // gravel or sand outside the tight corners
constexpr double TightRadius = 130.0; // corners tighter than this get traps; kerbs go on those below KerbRadius
constexpr double KerbRadius = 320.0;
constexpr double BankRamp = 45.0;     // m over which banking comes and goes beyond its arc
constexpr double RowSpacing = 10.0, Stagger = 5.0, GridWidth = 6.0;
constexpr double PitLaneWidth = 7.0, ApronWidth = 6.0, PitGap = 3.0, RidgeWidth = 0.3, RidgeHeight = 1.0;
constexpr double PitWallHeight = 1.2, PitRaise = 0.03, PitEntryLength = 70.0, PitEndClearance = 40.0;
constexpr double BoxStep = 12.0;
constexpr double GarageDepth = 12.0, StandDepth = 10.0, StandLength = 20.0;
constexpr double TerrainWidth = 15.0; // ground behind each wall, so a car thrown over it lands and can be put back
constexpr double TerrainClearance = 2.0;  // m the ground behind a wall keeps from any other part of the loop
// A main section's points, left to right: the ground's outer edge and the wall's back foot behind the left wall,
// then the wall top, wall foot, kerb, road lines and the right side up to its wall top, then the right wall's back
// foot and the ground's outer edge.
constexpr int Behind = 2;  // points behind each wall
constexpr int WallTopLeft = Behind, WallFootLeft = Behind + 1, WallFootRight = Behind + 11,
              WallTopRight = Behind + 12;
constexpr int MainPoints = WallTopRight + 1 + Behind, PitPoints = 6;

int32_t Fixed(double metres) { return static_cast<int32_t>(std::lround(metres * 65536.0)); }
double Smooth(double u) {
    u = std::clamp(u, 0.0, 1.0);
    return u * u * (3 - 2 * u);
}

using Pose = LegPose;
Pose Across(Pose p, double offset) {
    p.x += offset * std::cos(p.h);
    p.y += offset * std::sin(p.h);
    return p;
}

// The legs as the world's loop walker takes them: lengths and turns.
std::vector<TrackLeg> PlainLegs(const std::vector<CircuitLeg>& legs) {
    std::vector<TrackLeg> plain;
    plain.reserve(legs.size());
    for (const CircuitLeg& l : legs) plain.push_back({l.length, l.turn});
    return plain;
}

}  // namespace

TrackMaterial MakeTrackMaterial(const TrackTextureInfo& t) {
    TrackMaterial m = MakePlainMaterial(t.materialName, t.surfaceKind, t.red, t.green, t.blue);
    std::snprintf(m.textureName, sizeof m.textureName, "%s", t.textureName);
    return m;
}

int TrackMaterialIndex(TrackSurface surface) {
    const auto& table = TrackTextureTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].surface == surface) return static_cast<int>(i);
    return 0;
}

void AddTrackMaterials(WorldFileContent& world) {
    for (const TrackTextureInfo& t : TrackTextureTable()) world.materials.push_back(MakeTrackMaterial(t));
}

// One cross-section of the main road as laid: where it stands and its points, left to right.
struct MainSection {
    double s = 0;
    Pose pose;
    double z = 0, bank = 0, curvature = 0;
    double offset[MainPoints] = {};
    double height[MainPoints] = {};
    double slope[MainPoints] = {};
    TrackSurface runoffLeft = TrackSurface::Grass, runoffRight = TrackSurface::Grass;
};

struct PitSection {
    Pose pose;  // the lane's centre, heading along the pit road
    double offset[PitPoints] = {};
    double height[PitPoints] = {};
};

struct Stand {
    Pose pose;
    double height = 0;
};

struct LaidCircuit {
    CircuitPlan plan;
    std::vector<CircuitLeg> legs;  // closed
    std::vector<TrackLeg> path;    // their lengths and turns, for walking the loop
    double length = 0, ds = 0, straight = 0;
    int n = 0;
    std::vector<MainSection> sections;
    int pitFirst = 0, pitLast = 0, pitMiddleFirst = 0, pitMiddleLast = 0;  // main section indices
    std::vector<PitSection> pitSections;  // pitFirst..pitLast
    int finishPiece = 0;
    int splitPieces[3] = {-1, -1, -1};
    std::vector<double> boxes;  // s of each pit box
    std::vector<Stand> stands;
    double centreX = 0, centreY = 0;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;

    double Elevation(double s) const {
        const double from = straight + 40, span = length - straight - 80;
        double z = 0;
        for (const CircuitHill& hill : plan.hills) {
            double c = from + hill.at * span;
            double half = std::min({hill.halfLength, c - straight - 20, length - 20 - c});
            if (half <= 0 || std::fabs(s - c) >= half) continue;
            z += hill.height * 0.5 * (1 + std::cos(Pi * (s - c) / half));
        }
        return z;
    }
    // The leg holding s and the distance at which it starts.
    int LegAt(double s, double& start) const {
        start = 0;
        for (size_t i = 0; i < legs.size(); ++i) {
            if (s < start + legs[i].length || i + 1 == legs.size()) return static_cast<int>(i);
            start += legs[i].length;
        }
        return 0;
    }
    // How far s lies outside the arc of leg i (0 inside), along the lap both ways.
    double OutsideArc(double s, size_t i) const {
        double start = 0;
        for (size_t k = 0; k < i; ++k) start += legs[k].length;
        double end = start + legs[i].length;
        auto wrap = [&](double d) { return std::fmod(std::fmod(d, length) + length, length); };
        if (s >= start && s <= end) return 0;
        return std::min(wrap(start - s), wrap(s - end));
    }
    double Bank(double s) const {
        double bank = 0;
        for (size_t i = 0; i < legs.size(); ++i) {
            if (legs[i].bank == 0 || legs[i].turn == 0) continue;
            double d = OutsideArc(s, i);
            if (d >= BankRamp) continue;
            bank += (legs[i].turn > 0 ? 1 : -1) * legs[i].bank * Smooth(1 - d / BankRamp);
        }
        return bank;
    }
    double Curvature(double s) const {
        double start;
        const CircuitLeg& leg = legs[size_t(LegAt(s, start))];
        return leg.turn / leg.length;
    }
    // Kerbs, and the run-off of each side: traps outside the tight corners, less room inside the tightest.
    void Roadside(double s, double& kerb, double& runoffLeft, double& runoffRight, TrackSurface& left,
                  TrackSurface& right) const {
        kerb = 0;
        runoffLeft = runoffRight = plan.runoff;
        left = right = TrackSurface::Grass;
        const TrackSurface trap = plan.sandTraps ? TrackSurface::Sand : TrackSurface::Gravel;
        // Less room inside the tightest corners first; a trap outside a neighbouring corner then wins.
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < legs.size(); ++i) {
                if (legs[i].turn == 0) continue;
                double radius = legs[i].length / std::fabs(legs[i].turn), d = OutsideArc(s, i);
                bool leftTurn = legs[i].turn > 0;
                if (pass == 0) {
                    if (radius < KerbRadius && d <= 6) kerb = KerbWidth;
                    if (radius < 40 && d <= 15) (leftTurn ? runoffLeft : runoffRight) = std::min(plan.runoff, 3.0);
                } else if (radius < TightRadius && d <= 15) {
                    (leftTurn ? runoffRight : runoffLeft) = std::max(plan.runoff, TrapWidth);
                    (leftTurn ? right : left) = trap;
                }
            }
    }
    // How far the pit road has come away from the circuit at main section i: 0 where it leaves or rejoins,
    // 1 along its middle.
    double PitOut(int i) const {
        return Smooth(std::min(double(i - pitFirst), double(pitLast - i)) / double(pitMiddleFirst - pitFirst));
    }
    double PitLaneLeft(int i) const { return plan.roadWidth / 2 + (PitGap + RidgeWidth) * PitOut(i); }
    double PitApron(int i) const { return ApronWidth * PitOut(i); }
    Pose At(double s) const {
        Pose p = PoseAlongLegs(path, std::fmod(std::fmod(s, length) + length, length));
        p.x -= centreX;
        p.y -= centreY;
        return p;
    }
};

namespace {

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
    const double t = len2 > 0 ? std::clamp(((px - ax) * vx + (py - ay) * vy) / len2, 0.0, 1.0) : 0;
    return std::hypot(px - ax - t * vx, py - ay - t * vy);
}

// The ground behind both walls of every main section: the wall's back face down to its foot's height, then flat
// ground outwards. It is narrower inside bends, where the sections' lines close in, and wherever another part of
// the loop comes near, so that it never reaches over another road or wall.
bool LayTerrain(LaidCircuit& c) {
    const int n = c.n;
    for (int i = 0; i < n; ++i) {
        MainSection& m = c.sections[size_t(i)];
        for (int side = 0; side < 2; ++side) {
            const int top = side == 0 ? WallTopLeft : WallTopRight, foot = side == 0 ? WallFootLeft : WallFootRight;
            const double out = side == 0 ? -1 : 1;  // the offset's sign outwards
            const double back = m.offset[top] + out * WallLean;
            double width = TerrainWidth;
            // Inside a bend the section lines meet at its centre.
            for (int k = -1; k <= 1; ++k) {
                const double curvature = c.sections[size_t((i + k + n) % n)].curvature;
                if (curvature * -out <= 0) continue;  // a left bend (positive) closes the lines on the left
                width = std::min(width, 1 / std::fabs(curvature) - std::fabs(back) - TerrainClearance);
            }
            // Other parts of the loop: their sections from wall top to wall top, and their walls from each
            // section to the next (ground reaching onto a road crosses one of them).
            for (int j = 0; j < n && width > 0; ++j) {
                const int along = std::min(std::abs(j - i), n - std::abs(j - i));
                if (along <= 2) continue;
                const MainSection& o = c.sections[size_t(j)];
                const MainSection& q = c.sections[size_t((j + 1) % n)];
                const Pose left = Across(o.pose, o.offset[WallTopLeft]), right = Across(o.pose, o.offset[WallTopRight]);
                const Pose nextLeft = Across(q.pose, q.offset[WallTopLeft]);
                const Pose nextRight = Across(q.pose, q.offset[WallTopRight]);
                const Pose segments[3][2] = {{left, right}, {left, nextLeft}, {right, nextRight}};
                for (double t = 0; t <= width; t += 0.5) {
                    const Pose p = Across(m.pose, back + out * t);
                    bool near = false;
                    for (const auto& e : segments)
                        near = near || DistanceToSegment(p.x, p.y, e[0].x, e[0].y, e[1].x, e[1].y) < TerrainClearance;
                    if (near) {
                        width = t - 0.5;
                        break;
                    }
                }
            }
            // A little ground always stays, so that the strips keep their area.
            width = std::max(width, 0.5);
            const int behind = side == 0 ? 1 : MainPoints - 2, edge = side == 0 ? 0 : MainPoints - 1;
            m.offset[behind] = back;
            m.offset[edge] = back + out * width;
            m.height[behind] = m.height[edge] = m.height[foot];
        }
        if (!(m.offset[0] < m.offset[1] && m.offset[MainPoints - 2] < m.offset[MainPoints - 1])) return false;
    }
    return true;
}

}  // namespace

CircuitLayer::CircuitLayer() : laid_(new LaidCircuit) {}
CircuitLayer::~CircuitLayer() { delete laid_; }

bool CircuitLayer::Lay(const CircuitPlan& plan, std::string& error) {
    LaidCircuit& c = *laid_;
    c = LaidCircuit{};
    c.plan = plan;
    if (plan.legs.size() < 3 || plan.legs.size() > 96 || plan.legs[0].turn != 0) {
        error = "the loop must start with its main straight";
        return false;
    }
    if (plan.gridRows < 1 || plan.gridRows > 16 || plan.splitCount < 0 || plan.splitCount > 3 ||
        plan.roadWidth < GridWidth + 2 || plan.runoff < 2) {
        error = "grid, split or width figures out of range";
        return false;
    }
    if (!CheckLegs(PlainLegs(plan.legs), 0, 0, error)) return false;  // the bends are laid to fit the road
    c.legs = plan.legs;
    c.path = PlainLegs(c.legs);
    if (!CloseLegLoop(c.path, 250, 15, error)) return false;
    for (size_t i = 0; i < c.legs.size(); ++i) c.legs[i].length = c.path[i].length;
    c.length = LegsLength(c.path);
    c.straight = c.legs[0].length;
    c.n = static_cast<int>(std::ceil(c.length / SectionStep));
    c.ds = c.length / c.n;
    const double ds = c.ds, half = plan.roadWidth / 2;

    // Every bend keeps its inner wall well away from its centre.
    for (size_t i = 0; i < c.legs.size(); ++i) {
        const CircuitLeg& leg = c.legs[i];
        if (leg.turn == 0) continue;
        double radius = leg.length / std::fabs(leg.turn);
        double inner = half + KerbWidth + (radius < 40 ? std::min(plan.runoff, 3.0) : plan.runoff) + WallLean;
        if (radius < inner + 6) {
            char text[96];
            std::snprintf(text, sizeof text, "a bend too tight for the road's width (leg %zu, radius %.0f m)", i,
                          radius);
            error = text;
            return false;
        }
    }

    // The pit road leaves the main straight after its first 40 m and rejoins it 40 m before its end.
    const int straightSections = static_cast<int>(std::floor(c.straight / ds + 1e-9));
    const int entryPieces = static_cast<int>(std::ceil(PitEntryLength / ds));
    c.pitFirst = static_cast<int>(std::ceil(PitEndClearance / ds));
    c.pitLast = straightSections - static_cast<int>(std::ceil(PitEndClearance / ds));
    c.pitMiddleFirst = c.pitFirst + entryPieces;
    c.pitMiddleLast = c.pitLast - entryPieces;
    const double gridLength = (plan.gridRows - 1) * RowSpacing + Stagger;
    c.finishPiece = plan.reversible ? straightSections / 2 : static_cast<int>(std::ceil((gridLength + 10) / ds));
    bool gridFits = c.finishPiece * ds - 3 - gridLength >= 5;
    if (plan.reversible) gridFits = gridFits && (c.finishPiece + 1) * ds + 3 + gridLength <= straightSections * ds - 5;
    if (c.pitMiddleLast - c.pitMiddleFirst < 4 || !gridFits) {
        char text[96];
        std::snprintf(text, sizeof text, "the main straight (%.0f m) is too short for the grid and the pit road",
                      c.straight);
        error = text;
        return false;
    }

    // Centre the loop on the origin.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (int i = 0; i < c.n; ++i) {
        Pose p = PoseAlongLegs(c.path, i * ds);
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    c.centreX = std::round((minX + maxX) / 2);
    c.centreY = std::round((minY + maxY) / 2);

    // The main sections: road, lines, kerbs, run-off and walls, with the pit wall and the ground under the pit
    // road on the right along the pit straight.
    c.sections.resize(size_t(c.n));
    for (int i = 0; i < c.n; ++i) {
        MainSection& m = c.sections[size_t(i)];
        m.s = i * ds;
        m.pose = c.At(m.s);
        m.z = c.Elevation(m.s);
        m.bank = c.Bank(m.s);
        m.curvature = c.Curvature(m.s);
        double kerb, runLeft, runRight;
        c.Roadside(m.s, kerb, runLeft, runRight, m.runoffLeft, m.runoffRight);
        double* o = m.offset + Behind;
        o[3] = -half;
        o[2] = o[3] - kerb;
        o[1] = o[2] - runLeft;
        o[0] = o[1] - WallLean;
        o[4] = o[3] + LineWidth;
        o[5] = half - LineWidth;
        o[6] = half;
        o[7] = half + kerb;
        const bool pit = i >= c.pitFirst && i <= c.pitLast;
        double ridge = 0;
        if (pit) {
            double laneLeft = c.PitLaneLeft(i);
            o[8] = std::max(o[7], laneLeft - RidgeWidth);
            o[9] = std::max(o[8], laneLeft - RidgeWidth / 2);
            o[10] = std::max(o[9], laneLeft);
            o[11] = laneLeft + PitLaneWidth + c.PitApron(i) + WallLean + 0.4;
            ridge = i >= c.pitMiddleFirst && i <= c.pitMiddleLast ? RidgeHeight : 0;
            m.runoffRight = TrackSurface::Grass;
        } else {
            o[8] = o[9] = o[10] = o[11] = o[7] + runRight;
        }
        o[12] = o[11] + WallLean;
        double* h = m.height + Behind;
        for (int k = 0; k <= WallTopRight - Behind; ++k) h[k] = m.z + o[k] * std::tan(m.bank);
        h[0] += plan.wallHeight;
        h[12] += plan.wallHeight;
        h[9] += ridge;
    }
    if (!LayTerrain(c)) {
        error = "no room for the ground behind the walls";
        return false;
    }
    // Slopes along the road at each point, from the neighbouring sections.
    for (int i = 0; i < c.n; ++i) {
        const MainSection& a = c.sections[size_t((i + c.n - 1) % c.n)];
        const MainSection& b = c.sections[size_t((i + 1) % c.n)];
        MainSection& m = c.sections[size_t(i)];
        for (int k = 0; k < MainPoints; ++k) {
            Pose pa = Across(a.pose, a.offset[k]), pb = Across(b.pose, b.offset[k]);
            double run = std::hypot(pb.x - pa.x, pb.y - pa.y);
            m.slope[k] = run > 1e-3 ? (b.height[k] - a.height[k]) / run : 0;
        }
    }

    // The pit road's own sections, on the main sections' lines: the lane, its lines, the apron and the wall.
    for (int i = c.pitFirst; i <= c.pitLast; ++i) {
        const MainSection& m = c.sections[size_t(i)];
        double laneLeft = c.PitLaneLeft(i);
        double step = std::min(i + 1, c.pitLast) - std::max(i - 1, c.pitFirst);
        double drift = (c.PitLaneLeft(std::min(i + 1, c.pitLast)) - c.PitLaneLeft(std::max(i - 1, c.pitFirst))) /
                       (step * ds);
        PitSection p;
        p.pose = Across(m.pose, laneLeft + PitLaneWidth / 2);
        p.pose.h = m.pose.h - std::atan(drift);
        double apron = c.PitApron(i);
        const double offsets[PitPoints] = {-PitLaneWidth / 2, -PitLaneWidth / 2 + LineWidth,
                                           PitLaneWidth / 2 - LineWidth, PitLaneWidth / 2,
                                           PitLaneWidth / 2 + apron, PitLaneWidth / 2 + apron + WallLean};
        double raise = i == c.pitFirst || i == c.pitLast ? 0 : PitRaise;
        for (int k = 0; k < PitPoints; ++k) {
            p.offset[k] = offsets[k];
            p.height[k] = raise + (k == PitPoints - 1 ? PitWallHeight : 0);
        }
        c.pitSections.push_back(p);
    }

    // Checkpoints: the finish, then the splits spread round the lap.
    for (int k = 0; k < plan.splitCount; ++k)
        c.splitPieces[k] = (c.finishPiece + (c.n * (k + 1)) / (plan.splitCount + 1)) % c.n;

    // Pit boxes along the middle of the pit road.
    const double boxFirst = c.sections[size_t(c.pitMiddleFirst)].s + 8;
    const double boxLast = c.sections[size_t(c.pitMiddleLast)].s - 8;
    const int boxes = std::min({2 * plan.gridRows, MaxStartPlaces, int((boxLast - boxFirst) / BoxStep) + 1});
    for (int b = 0; b < boxes; ++b) c.boxes.push_back(boxFirst + b * BoxStep);
    if (boxes < plan.gridRows) {
        error = "the pit road has fewer boxes than the grid has rows";
        return false;
    }

    // Grandstands: three along the main straight facing the finish, and one outside the tightest corner.
    {
        const MainSection& f = c.sections[size_t(c.finishPiece)];
        for (int k = -1; k <= 1; ++k) {
            Stand st;
            st.pose = c.At(f.s + k * StandLength);
            st.pose = Across(st.pose, f.offset[WallTopLeft] - 2 - StandDepth / 2);
            c.stands.push_back(st);
        }
        int tight = -1;
        double best = 1e9, start = 0;
        for (size_t i = 0; i < c.legs.size(); ++i) {
            double radius = c.legs[i].turn != 0 ? c.legs[i].length / std::fabs(c.legs[i].turn) : 1e9;
            if (radius < best) best = radius, tight = int(i);
        }
        for (int i = 0; i < tight; ++i) start += c.legs[size_t(i)].length;
        if (tight >= 0) {
            double s = start + c.legs[size_t(tight)].length / 2;
            const MainSection& m = c.sections[size_t(int(s / ds) % c.n)];
            bool leftTurn = c.legs[size_t(tight)].turn > 0;
            Stand st;
            Pose p = c.At(s);
            double offset = leftTurn ? m.offset[WallTopRight] + 3 + StandDepth / 2
                                     : m.offset[WallTopLeft] - 3 - StandDepth / 2;
            st.pose = Across(p, offset);
            // Its front (+x of the model) faces the road.
            st.pose.h = leftTurn ? p.h + Pi : p.h;
            st.height = m.height[leftTurn ? WallFootRight : WallFootLeft];
            c.stands.push_back(st);
        }
    }

    // Parts of the loop far apart along it must stay apart on the ground, walls and all.
    auto reach = [&](const MainSection& m) { return std::max(-m.offset[WallTopLeft], m.offset[WallTopRight]); };
    for (int i = 0; i < c.n; ++i)
        for (int j = i + 1; j < c.n; ++j) {
            const MainSection &a = c.sections[size_t(i)], &b = c.sections[size_t(j)];
            double need = reach(a) + reach(b) + 3;
            double along = std::min(j - i, c.n - (j - i)) * ds;
            if (along < 2.5 * need) continue;
            double apart = std::hypot(a.pose.x - b.pose.x, a.pose.y - b.pose.y);
            if (apart < need) {
                char text[120];
                std::snprintf(text, sizeof text, "the loop comes within %.0f m of itself at %.0f m and %.0f m", apart,
                              a.s, b.s);
                error = text;
                return false;
            }
        }

    c.minX = c.minY = 1e9;
    c.maxX = c.maxY = -1e9;
    auto grow = [&](const Pose& p, double margin) {
        c.minX = std::min(c.minX, p.x - margin), c.maxX = std::max(c.maxX, p.x + margin);
        c.minY = std::min(c.minY, p.y - margin), c.maxY = std::max(c.maxY, p.y + margin);
    };
    for (const MainSection& m : c.sections) {
        grow(Across(m.pose, m.offset[0]), 1);
        grow(Across(m.pose, m.offset[MainPoints - 1]), 1);
    }
    for (const PitSection& p : c.pitSections) grow(Across(p.pose, p.offset[PitPoints - 1] + GarageDepth + 2), 1);
    for (const Stand& st : c.stands) grow(st.pose, StandLength);
    return true;
}

void CircuitLayer::Extent(double& minX, double& minY, double& maxX, double& maxY) const {
    minX = laid_->minX, minY = laid_->minY, maxX = laid_->maxX, maxY = laid_->maxY;
}

uint32_t ConfigBits(int config, bool forward, bool reversed) {
    return (forward ? 1u << config : 0u) | (reversed ? 1u << (16 + config) : 0u);
}

namespace {

std::unique_ptr<CrossSection> MakeSection(const Pose& p, double dx, double dy, const double* offsets,
                                          const double* heights, const double* slopes, int count) {
    return MakeTrackSection(Fixed(p.x + dx), Fixed(p.y + dy), p.h,
                            static_cast<uint16_t>(TrackMaterialIndex(TrackSurface::Asphalt)), offsets, heights, slopes,
                            count);
}

std::unique_ptr<SweptSurface> MakePiece(int a, int b, const std::vector<TrackSurface>& strips, uint8_t marker,
                                        uint32_t markerMask) {
    std::vector<uint16_t> materials;
    for (TrackSurface strip : strips) materials.push_back(static_cast<uint16_t>(TrackMaterialIndex(strip)));
    return MakeTrackPiece(a, b, materials.data(), static_cast<int>(materials.size()), marker, markerMask);
}

PathNode MakeNode(const Pose& p, double z, double dx, double dy, double halfWidth, double outerLeft,
                  double outerRight) {
    return MakePathNode({Fixed(p.x + dx), Fixed(p.y + dy), Fixed(z)}, p.h, halfWidth, outerLeft, outerRight);
}

std::unique_ptr<PlacedObject> MakePlaced(const Pose& p, double dx, double dy, int type, uint16_t flags,
                                         double height) {
    auto o = std::make_unique<PlacedObject>(Fixed(p.x + dx), Fixed(p.y + dy));
    o->heading = static_cast<float>(p.h);
    o->typeIndex = static_cast<int16_t>(type);
    o->objectFlags = flags;
    o->height = static_cast<float>(height);
    return o;
}

}  // namespace

void CircuitLayer::AddTo(WorldFileContent& world, int config, const SceneryTypes& types, double dx, double dy,
                         TrackConfigLines& lines) const {
    const LaidCircuit& c = *laid_;
    const CircuitPlan& plan = c.plan;
    const double ds = c.ds, half = plan.roadWidth / 2;
    const uint32_t both = ConfigBits(config, true, plan.reversible);
    // What belongs to this layout stays when the configuration is driven open, where every layout shows.
    auto own = [&](WorldObject& o, uint32_t mask) {
        o.configMask = mask;
        o.flags = static_cast<uint8_t>(o.flags | 2);
    };

    WorldFileConfig wc;
    std::snprintf(wc.name, sizeof wc.name, "%s", lines.name.c_str());
    wc.path.flags = 5u | (plan.reversible ? 8u : 0u);  // closed race path, reversible where the group allows
    wc.path.lighting.resize(world.conditions.size());
    TrackPath& path = wc.path;

    // Main sections, then the pit road's.
    const int mainBase = static_cast<int>(world.objects.size());
    for (const MainSection& m : c.sections) {
        auto s = MakeSection(m.pose, dx, dy, m.offset, m.height, m.slope, MainPoints);
        own(*s, both);
        world.objects.push_back(std::move(s));
    }
    const int pitBase = static_cast<int>(world.objects.size());
    for (const PitSection& p : c.pitSections) {
        auto s = MakeSection(p.pose, dx, dy, p.offset, p.height, nullptr, PitPoints);
        own(*s, both);
        world.objects.push_back(std::move(s));
    }

    // Main pieces; the finish and split lines carry their markers for this configuration in both directions.
    std::vector<uint8_t> markers(size_t(c.n), 0);
    markers[size_t(c.finishPiece)] = 1;
    for (int k = 0; k < plan.splitCount; ++k) markers[size_t(c.splitPieces[k])] = static_cast<uint8_t>(k + 2);
    const uint32_t markerMask = ConfigBits(config, true, true);
    for (int i = 0; i < c.n; ++i) {
        const MainSection& a = c.sections[size_t(i)];
        const MainSection& b = c.sections[size_t((i + 1) % c.n)];
        // A trap at either end of the piece runs through it.
        auto runoff = [](TrackSurface p, TrackSurface q) { return p != TrackSurface::Grass ? p : q; };
        // Behind a trap, where cars that leave the road arrive, the wall's face is lined with tyres.
        const TrackSurface left = runoff(a.runoffLeft, b.runoffLeft), right = runoff(a.runoffRight, b.runoffRight);
        auto face = [](TrackSurface r) { return r == TrackSurface::Grass ? TrackSurface::Wall : TrackSurface::TyreWall; };
        const std::vector<TrackSurface> strips = {
            TrackSurface::Grass, TrackSurface::Wall, face(left), left, TrackSurface::Kerb, TrackSurface::Paint,
            TrackSurface::Asphalt, TrackSurface::Paint, TrackSurface::Kerb, right,
            TrackSurface::Wall, TrackSurface::Wall, TrackSurface::Concrete, face(right), TrackSurface::Wall,
            TrackSurface::Grass};
        auto piece = MakePiece(mainBase + i, mainBase + (i + 1) % c.n, strips, markers[size_t(i)], markerMask);
        own(*piece, both);
        world.objects.push_back(std::move(piece));
    }
    const std::vector<TrackSurface> pitStrips = {TrackSurface::Paint, TrackSurface::Asphalt, TrackSurface::Paint,
                                                 TrackSurface::Concrete, TrackSurface::Wall};
    for (int i = 0; i + 1 < static_cast<int>(c.pitSections.size()); ++i) {
        auto piece = MakePiece(pitBase + i, pitBase + i + 1, pitStrips, 0, 0);
        own(*piece, both);
        world.objects.push_back(std::move(piece));
    }

    // Path nodes: two on every main piece, between its section lines, so each marker piece holds one.
    auto centrePoint = [&](double s, const Pose& p, double z, const MainSection& m) {
        CentreLinePoint q;
        q.distance = s;
        q.x = p.x + dx;
        q.y = p.y + dy;
        q.z = z;
        q.heading = p.h;
        q.curvature = c.Curvature(s);
        q.bank = c.Bank(s);
        q.roadLeft = -half;
        q.roadRight = half;
        q.outerLeft = m.offset[WallFootLeft];
        q.outerRight = m.offset[WallFootRight];
        return q;
    };
    for (int j = 0; j < 2 * c.n; ++j) {
        double s = (j + 0.5) * ds / 2;
        const MainSection& m = c.sections[size_t(j / 2)];
        Pose p = c.At(s);
        double z = c.Elevation(s);
        path.nodes.push_back(MakeNode(p, z, dx, dy, half, m.offset[WallFootLeft], m.offset[WallFootRight]));
        lines.centre.push_back(centrePoint(s, p, z, m));
    }
    // Pit nodes on the lane's centre, from where the pit road leaves to where it rejoins; the AI's pit path
    // begins at the first, and in a reversible configuration also at the last, which comes first when reversed.
    for (int j = 2 * c.pitFirst; j < 2 * c.pitLast; ++j) {
        double s = (j + 0.5) * ds / 2;
        double u = s / ds - j / 2;
        int i = j / 2;
        double laneLeft = c.PitLaneLeft(i) + (c.PitLaneLeft(i + 1) - c.PitLaneLeft(i)) * u;
        double drift = (c.PitLaneLeft(i + 1) - c.PitLaneLeft(i)) / ds;
        Pose p = Across(c.At(s), laneLeft + PitLaneWidth / 2);
        p.h -= std::atan(drift);
        double apron = c.PitApron(i) + (c.PitApron(i + 1) - c.PitApron(i)) * u;
        path.pitNodes.push_back(
            MakeNode(p, PitRaise, dx, dy, PitLaneWidth / 2, -PitLaneWidth / 2, PitLaneWidth / 2 + apron));
        CentreLinePoint q = centrePoint(s, p, PitRaise, c.sections[size_t(i)]);
        q.curvature = 0;
        q.bank = 0;
        q.roadLeft = -PitLaneWidth / 2;
        q.roadRight = PitLaneWidth / 2;
        q.outerLeft = -PitLaneWidth / 2;
        q.outerRight = PitLaneWidth / 2 + apron;
        lines.pitLane.push_back(q);
    }
    path.pitNodes.front().flags = 8;
    if (plan.reversible) path.pitNodes.back().flags = 8;
    world.configs.push_back(std::move(wc));

    // The speed limit over the pit road's middle, lane and apron.
    {
        const double s0 = c.sections[size_t(c.pitMiddleFirst)].s, s1 = c.sections[size_t(c.pitMiddleLast)].s;
        const double laneLeft = half + PitGap + RidgeWidth;
        Pose centre = Across(c.At((s0 + s1) / 2), laneLeft + (PitLaneWidth + ApronWidth) / 2);
        auto zone = std::make_unique<TrackZone>(Fixed(centre.x + dx), Fixed(centre.y + dy));
        zone->limit = 80;
        zone->heading = static_cast<float>(centre.h + Pi / 2);
        zone->halfAlong = static_cast<float>((s1 - s0) / 2);
        zone->halfAcross = static_cast<float>((PitLaneWidth + ApronWidth) / 2);
        own(*zone, both);
        world.objects.push_back(std::move(zone));
    }

    // Grids: forwards the pole stands just behind the finish line; reversed, just beyond its far side.
    auto grid = [&](double s, bool reversed) {
        Pose p = c.At(s);
        if (reversed) p.h += Pi;
        auto g = MakeStartGrid(Fixed(p.x + dx), Fixed(p.y + dy), p.h, plan.gridRows, GridWidth, RowSpacing, Stagger);
        own(*g, ConfigBits(config, !reversed, reversed));
        world.objects.push_back(std::move(g));
    };
    grid(c.finishPiece * ds - 3, false);
    if (plan.reversible) grid((c.finishPiece + 1) * ds + 3, true);

    // The painted start line across the road where the finish piece begins, in 2 m lengths.
    for (double across = -half + 1; across < half; across += 2) {
        auto line = MakePlaced(Across(c.At(c.finishPiece * ds), across), dx, dy, types.startLine, 8, 0);
        own(*line, both);
        world.objects.push_back(std::move(line));
    }

    // Pit boxes on the apron, shared by both directions; a pit place at each for every direction driven.
    const double boxOffset = half + PitGap + RidgeWidth + PitLaneWidth + ApronWidth / 2;
    for (size_t b = 0; b < c.boxes.size(); ++b) {
        Pose p = Across(c.At(c.boxes[b]), boxOffset);
        auto box = MakePlaced(p, dx, dy, types.pitBox, 8, 0);
        own(*box, both);
        world.objects.push_back(std::move(box));
        for (int reversed = 0; reversed < (plan.reversible ? 2 : 1); ++reversed) {
            Pose q = p;
            if (reversed) q.h += Pi;
            auto place = MakePlaced(q, dx, dy, -1, 0xC8, 0);
            place->specialRole = static_cast<uint8_t>(b + 1);
            own(*place, ConfigBits(config, !reversed, reversed != 0));
            world.objects.push_back(std::move(place));
        }
        // The garage behind the box, its doors towards the lane.
        Pose g = Across(c.At(c.boxes[b]), boxOffset + ApronWidth / 2 + WallLean + 1.0 + GarageDepth / 2);
        auto garage = MakePlaced(g, dx, dy, types.garage, 8, 0);
        own(*garage, both);
        world.objects.push_back(std::move(garage));
    }
    for (const Stand& st : c.stands) {
        auto stand = MakePlaced(st.pose, dx, dy, types.grandstand, 8, st.height);
        own(*stand, both);
        world.objects.push_back(std::move(stand));
    }

    lines.closed = true;
    lines.reversible = plan.reversible;
    lines.length = c.length;
}
