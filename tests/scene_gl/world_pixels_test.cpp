// The world drawn through the GL backend on the software rasteriser: a small road made in code, its surfaces and
// lighting, fog, a shadow tile under an object, and the whole track compared with a CPU rasteriser of the same
// geometry. Expected colours come from the light and fog formulas worked out here. Pictures are saved as PNG.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/light_projectors.h"
#include "graphics/lit_mesh_instance.h"
#include "graphics/materials.h"
#include "graphics/mesh.h"
#include "graphics/textures.h"
#include "graphics/vertex_buffers.h"
#include "scene/world_drawing.h"
#include "support/cpu_raster.h"
#include "support/gl_engine.h"
#include "world/road_fixture.h"
#include "world/track_material.h"
#include "world/world_services.h"

// The road pieces of the world tests, built into this executable.
#include "world/road_fixture.cpp"

namespace {

constexpr int W = 160, H = 120;
constexpr uint32_t Sky = 0xFF4080C0u;
const int RoadColour[3] = {90, 90, 90}, VergeColour[3] = {60, 160, 60}, WallColour[3] = {200, 200, 200};
constexpr int Ambient = 100, Light = 100;

int Ch(uint32_t p, int k) { return int((p >> (16 - 8 * k)) & 255); }

// Light of a surface facing `n` under a sun straight overhead: half of ambient plus ambient times the sky term,
// plus the sun times the normal's height, times the colour, halved by 256.
int Lit(int colour, double nz, bool sunlit = true) {
    const double base = (Ambient + Ambient * (nz + 1) / 2) / 2;
    const double sun = sunlit && nz > 0 ? Light * nz : 0;
    return int(std::min(base + sun, 255.0) * colour / 256);
}

class GlWorld : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) folder_ = cwd;
        ResetWorldServices();
        InstallWorldGraphics();
        gWorldServices.graphicsOn = true;
        ResetShadowState();
        gOverBright = 0;
        std::string error;
        ASSERT_TRUE(StartGlEngine(W, H, &error)) << error;
        gDeviceState.haze = 1;  // vertex shaders write fog
    }
    void TearDown() override {
        FreeWorldMeshes();
        FreeAllMeshes();
        ResetShadowState();
        StopGlEngine();
        gOverBright = 1;
        ResetWorldServices();
        gWorldPtr = nullptr;
    }

    // Materials with colours, one conditions row with the sun straight overhead.
    void Prepare(World& world) {
        roadtest::PrepareWorld(world);
        const int* colours[3] = {RoadColour, VergeColour, WallColour};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) world.materials[size_t(i)].colour[k] = uint8_t(colours[i][k]);
        ConditionsRecord c;
        for (int k = 0; k < 3; ++k) {
            c.ambient[k] = Ambient;
            c.light[k] = Light;
        }
        c.ambientLevel = c.lightLevel = 1.0f;
        c.sunElevation = float(M_PI / 2);
        world.conditions = {c};
        world.currentConditions = 0;
    }
    void BuildMeshes(World& world) {
        StartWorldMeshRebuild(world, 0);
        for (int i = 0; i < 10000 && WorldMeshStep(world, 0) != 0; ++i) {
        }
        ASSERT_GT(WorldMeshCount(), 0);
    }
    std::vector<uint32_t> Draw(World& world, const WorldView& view) {
        EXPECT_EQ(BeginFrame(), 0);
        ClearBackBuffer(Sky, gfx::ClearTarget | gfx::ClearZBuffer);
        last_ = DrawWorld(world, view);
        EndFrame();
        std::vector<uint32_t> px;
        EXPECT_EQ(Dev()->GetBackBuffer()->ReadPixels(px), gfx::Result::Ok);
        return px;
    }
    static WorldView Above(double x, double y, double height) {
        WorldView v;
        v.position[0] = float(x);
        v.position[1] = float(y);
        v.position[2] = float(height);
        v.pitch = float(-M_PI / 2);
        v.zoom = 1.0f;
        v.nearZ = 1.0f;
        v.farZ = 500.0f;
        return v;
    }
    void ExpectColour(const std::vector<uint32_t>& px, int x, int y, const int expect[3], int tolerance,
                      const char* what) {
        const uint32_t p = px[size_t(y) * W + x];
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Ch(p, k), expect[k], tolerance) << what << " at " << x << "," << y << " channel " << k;
    }
    void Save(const std::string& name, const std::vector<uint32_t>& px) {
        cpuraster::SavePng((folder_ + "/" + name).c_str(), px, W, H);
    }
    void DrawFiveShadows(World& world, const char* name, int tolerance);

    std::string folder_;
    WorldDrawStats last_;
};

// A straight 40 m road along +y from the origin: verges rise 1 m over the metre beside the 10 m road.
void StraightRoad(World& world) {
    const int a = roadtest::AddSection(world, 0, 0, 0);
    const int b = roadtest::AddSection(world, 0, 40, 0);
    roadtest::AddSurface(world, a, b);
    roadtest::PlaceAll(world);
}

TEST_F(GlWorld, SurfacesAppearWhereTheyAreWithTheirLight) {
    World world;
    Prepare(world);
    StraightRoad(world);
    BuildMeshes(world);
    // 50 m above the road's middle, looking down: 50 m across 160 pixels, 3.2 pixels a metre.
    const std::vector<uint32_t> px = Draw(world, Above(0, 20, 50));
    Save("world_gl_surfaces.png", px);
    EXPECT_EQ(last_.meshInstances, 1);
    const int road[3] = {Lit(RoadColour[0], 1), Lit(RoadColour[1], 1), Lit(RoadColour[2], 1)};
    ExpectColour(px, 80, 60, road, 2, "road");
    ExpectColour(px, 70, 20, road, 2, "road");
    // The banks lean 45 degrees towards the road.
    const double nz = std::sqrt(0.5);
    const int verge[3] = {Lit(VergeColour[0], nz), Lit(VergeColour[1], nz), Lit(VergeColour[2], nz)};
    ExpectColour(px, 80 - int(5.5 * 3.2), 60, verge, 3, "left verge");
    ExpectColour(px, 80 + int(5.5 * 3.2), 60, verge, 3, "right verge");
    const int sky[3] = {0x40, 0x80, 0xC0};
    ExpectColour(px, 10, 60, sky, 0, "beside the road");
    ExpectColour(px, 150, 100, sky, 0, "beside the road");
}

// A 2 x 2 texture of one colour in the texture cache.
Texture* PlainTexture(const char* name, uint32_t argb) {
    Texture* t = nullptr;
    if (CreateTextureEntry(name, 2, 2, gfx::FmtX8R8G8B8, t, false, 0, 1, 0) != 0) return nullptr;
    gfx::LockedRect r;
    if (t->texture->LockRect(0, r, nullptr, 0) != gfx::Result::Ok) return nullptr;
    const uint32_t texels[2] = {argb, argb};
    for (int y = 0; y < 2; ++y) std::memcpy(r.bits + y * r.pitch, texels, 8);
    t->texture->UnlockRect(0);
    return t;
}

// The textures stage of the load gives each track material its texture: the conditions' sky texture for "s_sky",
// the scene's environment map for "s_env", its own by name, none for an empty or unknown name; and a road of
// the "s_sky" material shows the sky texture's colour under the sun instead of its own grey.
TEST_F(GlWorld, TheTexturesStageGivesEachTrackMaterialItsTexture) {
    World world;
    Prepare(world);
    std::snprintf(world.conditions[0].sky, sizeof world.conditions[0].sky, "SKYTEST");
    Texture* sky = PlainTexture("SKYTEST", 0xFFC83C28u);
    Texture* environment = PlainTexture("ENVTEST", 0xFF808080u);
    Texture* own = PlainTexture("OWNTEST", 0xFF2040A0u);
    ASSERT_TRUE(sky && environment && own);
    DefaultShaderObject().environment = environment;  // what the conditions stage chose
    struct Case {
        const char* textureName;
        Texture* expected;
    } cases[] = {{"s_sky", sky}, {"S_ENV", environment}, {"OWNTEST", own}, {"", nullptr}, {"NOSUCHTEX", nullptr}};
    for (const Case& c : cases) {
        TrackMaterial m = world.materials[0];
        std::memset(m.textureName, 0, sizeof m.textureName);
        std::memcpy(m.textureName, c.textureName, std::strlen(c.textureName));
        PrepareMaterial(world, m);
        EXPECT_EQ(m.texture, c.expected) << c.textureName;
    }

    std::snprintf(world.materials[0].textureName, sizeof world.materials[0].textureName, "s_sky");
    for (TrackMaterial& m : world.materials) PrepareMaterial(world, m);
    StraightRoad(world);
    BuildMeshes(world);
    const std::vector<uint32_t> px = Draw(world, Above(0, 20, 50));
    Save("world_gl_sky_material.png", px);
    const int road[3] = {Lit(0xC8, 1), Lit(0x3C, 1), Lit(0x28, 1)};
    ExpectColour(px, 80, 60, road, 4, "road of the sky material");
    DefaultShaderObject().environment = nullptr;
}

TEST_F(GlWorld, FogBlendsByDepthAsSet) {
    World world;
    Prepare(world);
    StraightRoad(world);
    BuildMeshes(world);
    // Standing on the road looking along it: the far road disappears into red fog.
    WorldView v;
    v.position[0] = 0;
    v.position[1] = 1;
    v.position[2] = 2;
    v.pitch = -0.1f;
    v.zoom = 1.0f;
    v.nearZ = 1.0f;
    v.farZ = 500.0f;
    v.fog = true;
    v.fogColour = 0xFF0000;
    v.fogStart = 0;
    v.fogEnd = 12;
    const std::vector<uint32_t> px = Draw(world, v);
    Save("world_gl_fog.png", px);
    // The view ray through pixel row y meets the road at depth t; the shader's fog runs on clip z.
    auto expectRow = [&](int y) {
        const double aspect = double(W) / H;
        const double ny = 1 - 2.0 * y / H;
        const double vy = ny * v.zoom / (2 * aspect);
        const double cp = std::cos(v.pitch), sp = std::sin(v.pitch);
        const double dz = vy * cp + sp;  // world height change per unit of view depth
        if (dz >= 0) return;
        const double t = -v.position[2] / dz;
        const double q = v.farZ / (v.farZ - v.nearZ);
        const double zc = t * q - v.nearZ * q;
        const double f = std::clamp((v.fogEnd - zc) / (v.fogEnd - v.fogStart), 0.0, 1.0);
        const int road = Lit(RoadColour[0], 1);
        const int expect[3] = {int(std::lround(road * f + 255 * (1 - f))), int(std::lround(road * f)),
                               int(std::lround(road * f))};
        ExpectColour(px, 80, y, expect, 6, "fogged road");
    };
    for (int y : {70, 85, 100, 115}) expectRow(y);
}

TEST_F(GlWorld, ShadowTileDarkensTheRoadUnderAnObject) {
    World world;
    Prepare(world);
    StraightRoad(world);
    BuildMeshes(world);
    // A 4 m square box, 1 m high, standing 2 m above the road's middle.
    Mesh* box = GetMesh("BOX0");
    box->CreateParts(1, 1);
    box->SetPartMaterial(0, CreateMaterial(nullptr, 0, 0, 1, 0, 0), MaterialFormatIndex);
    box->AddInstance();
    MeshPart& p = box->parts[0];
    for (int i = 0; i < 8; ++i) p.AddVertex(MeshVertex{i & 1 ? 2.0f : -2.0f, i & 2 ? 2.0f : -2.0f, i & 4 ? 1.0f : 0.0f});
    const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        p.AddTriangle(f[0], f[1], f[2]);
        p.AddTriangle(f[0], f[2], f[3]);
    }
    box->CloseInstances();
    ASSERT_TRUE(box->BuildInstanceBounds(true));
    box->matrix.m[3][0] = 0;
    box->matrix.m[3][1] = 20;
    box->matrix.m[3][2] = 2;
    LightProjector& pr = gProjectors[0];
    pr = LightProjector{};
    pr.position[0] = 0;
    pr.position[1] = 20;
    pr.position[2] = 200;
    pr.colour[0] = pr.colour[1] = pr.colour[2] = 64;
    LightListAdd(pr, box, 0);
    for (auto& o : world.objects)
        if (o->HasLod()) static_cast<LodWorldObject&>(*o).lightMask = 1;
    RenderShadowTextures(1, 32);
    ASSERT_EQ(ShadowFailureCode(), 0);
    ASSERT_NE(GetProjectorTexture(0), nullptr);
    const std::vector<uint32_t> px = Draw(world, Above(0, 20, 50));
    Save("world_gl_shadow.png", px);
    // In the shadow only the sun's part is multiplied by the tile: shaded + (sunlit - shaded) x 64 / 255.
    const int sunlit = Lit(RoadColour[0], 1), shaded = Lit(RoadColour[0], 1, false);
    const int dark = int(std::lround(shaded + (sunlit - shaded) * 64 / 255.0));
    const int inShadow[3] = {dark, dark, dark};
    const int inSun[3] = {sunlit, sunlit, sunlit};
    ExpectColour(px, 80, 60, inShadow, 4, "under the box");
    ExpectColour(px, 80, 10, inSun, 3, "away from the box");
    ExpectColour(px, 70, 110, inSun, 3, "away from the box");
}

// A 4 m square box, 1 m high, standing 2 m above the point (x, y) of the road, as a shadow caster.
Mesh* ShadowBox(const char* name, float x, float y) {
    Mesh* box = GetMesh(name);
    box->CreateParts(1, 1);
    box->SetPartMaterial(0, CreateMaterial(nullptr, 0, 0, 1, 0, 0), MaterialFormatIndex);
    box->AddInstance();
    MeshPart& p = box->parts[0];
    for (int i = 0; i < 8; ++i)
        p.AddVertex(MeshVertex{i & 1 ? 2.0f : -2.0f, i & 2 ? 2.0f : -2.0f, i & 4 ? 1.0f : 0.0f});
    const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        p.AddTriangle(f[0], f[1], f[2]);
        p.AddTriangle(f[0], f[2], f[3]);
    }
    box->CloseInstances();
    if (!box->BuildInstanceBounds(true)) return nullptr;
    box->matrix.m[3][0] = x;
    box->matrix.m[3][1] = y;
    box->matrix.m[3][2] = 2;
    return box;
}

// Five boxes along the road, each with its projector and the light a little to one side so that the tiles lean,
// every projector on the road: the picture with the shadow passes kept to their tiles against the one with every
// pass over the whole road, from above and from a low slanting eye, no channel apart by more than `tolerance`;
// and each box's shadow shows (leaving its projector out of the road's mask changes the picture).
void GlWorld::DrawFiveShadows(World& world, const char* name, int tolerance) {
    constexpr int Boxes = 5;
    for (int i = 0; i < Boxes; ++i) {
        char boxName[16];
        std::snprintf(boxName, sizeof boxName, "SBOX%d", i);
        const float x = i % 2 ? 1.5f : -1.5f, y = 8.0f + 6.0f * float(i);
        Mesh* box = ShadowBox(boxName, x, y);
        ASSERT_NE(box, nullptr);
        LightProjector& pr = gProjectors[i];
        pr = LightProjector{};
        pr.position[0] = x + 40;
        pr.position[1] = y + 20;
        pr.position[2] = 200;
        pr.colour[0] = pr.colour[1] = pr.colour[2] = 64;
        LightListAdd(pr, box, 0);
    }
    auto setMask = [&world](uint32_t mask) {
        for (auto& o : world.objects)
            if (o->HasLod()) static_cast<LodWorldObject&>(*o).lightMask = mask;
    };
    WorldView slanting;
    slanting.position[0] = 3;
    slanting.position[1] = -6;
    slanting.position[2] = 7;
    slanting.pitch = -0.35f;
    slanting.nearZ = 1.0f;
    slanting.farZ = 500.0f;
    const struct {
        const char* name;
        WorldView view;
    } views[] = {{"above", Above(0, 20, 50)}, {"slanting", slanting}};
    const uint32_t all = (1u << Boxes) - 1;
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        setMask(all);
        RenderShadowTextures(Boxes, 32);
        ASSERT_EQ(ShadowFailureCode(), 0);
        gProjectorScissor = true;
        const std::vector<uint32_t> kept = Draw(world, v.view);
        gProjectorScissor = false;
        const std::vector<uint32_t> whole = Draw(world, v.view);
        gProjectorScissor = true;
        const std::string suffix = std::string(name) + "_" + v.name + ".png";
        Save("world_gl_shadows_kept_" + suffix, kept);
        Save("world_gl_shadows_whole_" + suffix, whole);
        int worst = 0;
        for (size_t i = 0; i < kept.size(); ++i)
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(Ch(kept[i], k) - Ch(whole[i], k)));
        EXPECT_LE(worst, tolerance);
        for (int i = 0; i < Boxes; ++i) {
            setMask(all & ~(1u << i));
            const std::vector<uint32_t> without = Draw(world, v.view);
            int changed = 0;
            for (size_t k = 0; k < kept.size(); ++k) changed += kept[k] != without[k];
            EXPECT_GT(changed, 10) << "the shadow of box " << i << " does not show";
        }
    }
}

// Five shadows on the one road mesh: two go into its first draw, three into passes that multiply them in, which
// keep to the pixels each tile can reach. From above and from a low slanting eye the picture is the one drawn
// with every pass over the whole road, and each box's shadow shows in it (leaving one projector out of the road's
// mask changes the picture). A textured road is drawn plain first and its two shadow draws keep to the reach of
// all five: where none reaches, the plain picture differs from the sum of those two draws by the rounding of one
// of them, a level at most.
TEST_F(GlWorld, ShadowPassesKeptToTheirTilesDrawTheSamePicture) {
    for (const bool textured : {false, true}) {
        SCOPED_TRACE(textured ? "textured road" : "plain road");
        World world;
        Prepare(world);
        if (textured) {
            ASSERT_NE(PlainTexture("ROADTEX", 0xFFB0A090u), nullptr);
            std::snprintf(world.materials[0].textureName, sizeof world.materials[0].textureName, "ROADTEX");
            for (TrackMaterial& m : world.materials) PrepareMaterial(world, m);
        }
        StraightRoad(world);
        BuildMeshes(world);
        DrawFiveShadows(world, textured ? "textured" : "plain", textured ? 1 : 0);
        FreeWorldMeshes();
        FreeAllMeshes();
        ResetShadowState();
    }
}

// The engine's picture of the ring track against the CPU rasteriser's picture of the same surfaces.
void CpuPicture(World& world, const WorldView& v, std::vector<uint32_t>& out) {
    cpuraster::Camera cam = cpuraster::CameraOf(v, W, H);
    cpuraster::Raster r(cam, Sky);
    for (auto& o : world.objects) {
        if (o->GetKind() != KindSweptSurface) continue;
        auto& s = static_cast<SweptSurface&>(*o);
        const int n = std::max<int>(s.lods[0].segments, 1);
        for (const Strip& strip : s.strips) {
            const uint8_t* colour = world.materials[strip.material].colour;
            auto at = [&](int part, int i) {
                const FixedVec3 q = s.SubPartPosition(part, int32_t(int64_t(i) * 65536 / n));
                return std::array<double, 3>{q.x / 65536.0, q.y / 65536.0, q.z / 65536.0};
            };
            for (int i = 0; i < n; ++i) {
                const auto a0 = at(strip.subPartA, i), b0 = at(strip.subPartB, i);
                const auto a1 = at(strip.subPartA, i + 1), b1 = at(strip.subPartB, i + 1);
                // The face normal of the quad lights its corners.
                double e1[3], e2[3];
                for (int k = 0; k < 3; ++k) {
                    e1[k] = b0[size_t(k)] - a0[size_t(k)];
                    e2[k] = a1[size_t(k)] - a0[size_t(k)];
                }
                double nrm[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
                const double l = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
                const double nz = l > 0 ? nrm[2] / l : 1;
                cpuraster::Vertex va, vb, vc, vd;
                for (int k = 0; k < 3; ++k) {
                    va.p[k] = a0[size_t(k)];
                    vb.p[k] = b0[size_t(k)];
                    vc.p[k] = a1[size_t(k)];
                    vd.p[k] = b1[size_t(k)];
                    const double c = Lit(colour[k], nz);
                    va.colour[k] = vb.colour[k] = vc.colour[k] = vd.colour[k] = c;
                }
                r.Triangle(va, vb, vc);
                r.Triangle(vb, vd, vc);
            }
        }
    }
    out = r.Pixels();
}

TEST_F(GlWorld, TrackFromTheGridAndFromAboveMatchesTheCpuPicture) {
    World world;
    Prepare(world);
    roadtest::AddRing(world, 60, 24, {1});
    roadtest::PlaceAll(world);
    BuildMeshes(world);
    struct Shot {
        const char* name;
        WorldView view;
    };
    Shot shots[2];
    shots[0].name = "world_gl_track_above";
    shots[0].view = Above(0, 0, 110);
    shots[0].view.zoom = 1.4f;
    // On the ring's pole place, a driver's eye height above the road, looking along the travel direction.
    shots[1].name = "world_gl_track_grid";
    shots[1].view.position[0] = 60;
    shots[1].view.position[1] = 0;
    shots[1].view.position[2] = 1.2f;
    shots[1].view.heading = 0;
    shots[1].view.pitch = -0.05f;
    shots[1].view.zoom = 1.2f;
    shots[1].view.nearZ = 0.5f;
    shots[1].view.farZ = 500;
    for (const Shot& s : shots) {
        const std::vector<uint32_t> engine = Draw(world, s.view);
        std::vector<uint32_t> cpu;
        CpuPicture(world, s.view, cpu);
        Save(std::string(s.name) + ".png", engine);
        Save(std::string(s.name) + "_cpu.png", cpu);
        // Edges may fall on either side of a pixel; everything else agrees within the 8-bit rounding.
        EXPECT_GE(cpuraster::MatchingShare(engine, cpu, 4), 0.97) << s.name;
        // The pictures are not trivially equal: both hold road and sky.
        size_t sky = 0;
        for (uint32_t p : cpu) sky += p == Sky;
        EXPECT_GT(sky, cpu.size() / 20) << s.name;
        EXPECT_LT(sky, cpu.size() * 19 / 20) << s.name;
    }
}

}  // namespace

namespace {

// Seen from 2 m up, looking along +y: at 20 m the view is 20 m wide over 160 pixels, 8 pixels a metre, with
// (0, 20, 2) at the picture's centre.
WorldView SideView() {
    WorldView v;
    v.position[0] = 0;
    v.position[1] = 0;
    v.position[2] = 2;
    v.zoom = 1.0f;
    v.nearZ = 1.0f;
    v.farZ = 500.0f;
    return v;
}
int PixelX(double x) { return int(std::lround(80 + x * 8)); }
int PixelY(double z) { return int(std::lround(60 - (z - 2) * 8)); }

}  // namespace

// A tree without leaves and a flag in front of the camera: the trunk in its colour lit from the side, the flag's
// two texture halves the right way round on its front, sky around them.
TEST_F(GlWorld, TreeAndFlagStandWhereTheyArePlaced) {
    World world;
    Prepare(world);
    gWorldPtr = &world;
    ApplyWorldConditions(world);
    Texture* t = nullptr;
    ASSERT_EQ(CreateTextureEntry("FLAGTEST", 2, 2, gfx::FmtX8R8G8B8, t, false, 0, 1, 0), 0);
    gfx::LockedRect r;
    ASSERT_EQ(t->texture->LockRect(0, r, nullptr, 0), gfx::Result::Ok);
    const uint32_t texels[2] = {0xFFC82828u, 0xFF2828C8u};  // red at the pole, blue at the free edge
    for (int y = 0; y < 2; ++y) std::memcpy(r.bits + y * r.pitch, texels, 8);
    t->texture->UnlockRect(0);
    TrackMaterial flagMaterial = world.materials[0];
    std::snprintf(flagMaterial.name, sizeof flagMaterial.name, "flag");
    std::snprintf(flagMaterial.textureName, sizeof flagMaterial.textureName, "FLAGTEST");
    flagMaterial.kept[0] = flagMaterial.kept[1] = 64;  // the whole texture
    world.materials.push_back(flagMaterial);

    auto tree = std::make_unique<Tree>(0, 20 * 65536);
    tree->trunkHeight = 4.0f;
    tree->trunkRadius = 0.5f;
    tree->crownWidth = 0;  // trunk and branches only
    tree->leafCount = 2;   // two short branches at the top
    tree->branchRatio = 0.3f;
    tree->Place();
    world.objects.push_back(std::move(tree));
    // A leafy tree further left: its crowns are the only green in the picture.
    auto leafy = std::make_unique<Tree>(-6 * 65536, 20 * 65536);
    leafy->trunkHeight = 3.0f;
    leafy->trunkRadius = 0.3f;
    leafy->leafCount = 8;
    leafy->crownWidth = leafy->crownHeight = 1.5f;
    leafy->seed = 9;
    leafy->Place();
    world.objects.push_back(std::move(leafy));
    auto flag = std::make_unique<ClothFlag>(2 * 65536, 20 * 65536);
    flag->poleTop = 3.5f;
    flag->width = 2.0f;
    flag->height = 1.5f;
    flag->materialIndex = uint16_t(world.materials.size() - 1);
    flag->Place();
    world.objects.push_back(std::move(flag));

    const std::vector<uint32_t> px = Draw(world, SideView());
    Save("world_gl_tree_and_flag.png", px);
    EXPECT_EQ(last_.objectsVisible, 3);
    int green = 0, greenRight = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t p = px[size_t(y) * W + x];
            if (Ch(p, 1) > Ch(p, 0) + 8 && Ch(p, 1) > Ch(p, 2) + 8) {
                ++green;
                if (x >= PixelX(0.5)) ++greenRight;
            }
        }
    EXPECT_GT(green, 40);     // the crowns show
    EXPECT_EQ(greenRight, 0);  // in the leafy tree only, not by the bare one or the flag
    // The trunk faces the camera: no sun from straight overhead, the ambient half.
    const int trunk[3] = {Lit(150, 0), Lit(80, 0), Lit(40, 0)};
    ExpectColour(px, PixelX(0), PixelY(1.0), trunk, 3, "trunk");
    ExpectColour(px, PixelX(-0.3), PixelY(0.5), trunk, 3, "trunk");
    // The flag's front faces the camera as well: white lit like the trunk, times the texel.
    const int white = Lit(255, 0);
    auto texel = [&](int c) { return int(std::lround(c * white / 255.0)); };
    const int nearPole[3] = {texel(200), texel(40), texel(40)}, freeEdge[3] = {texel(40), texel(40), texel(200)};
    ExpectColour(px, PixelX(2.5), PixelY(2.75), nearPole, 4, "flag by the pole");
    ExpectColour(px, PixelX(3.5), PixelY(2.75), freeEdge, 4, "flag's free edge");
    const int sky[3] = {0x40, 0x80, 0xC0};
    ExpectColour(px, PixelX(-5), PixelY(1.0), sky, 0, "left of the tree");
    ExpectColour(px, PixelX(5), PixelY(2.75), sky, 0, "beyond the flag");
    ExpectColour(px, PixelX(3), PixelY(1.5), sky, 0, "under the flag");
    gWorldPtr = nullptr;
}

namespace {

// A 2 m square panel standing across the view 20 m ahead (its line along x), lower edge 1 m up: two triangles
// wound for the front (the side facing -y, towards the camera) or for the back.
void AddPanel(World& world, bool front, bool back) {
    auto s = std::make_unique<CrossSection>(0, 20 * 65536);
    s->materialIndex = 2;  // the wall's colour, plain white texture
    const double corners[4][2] = {{-1, 1}, {1, 1}, {1, 3}, {-1, 3}};
    for (const auto& c : corners) {
        SectionPoint p;
        p.offset = RoundToInt32(c[0] * 65536);
        p.height = RoundToInt32(c[1] * 65536);
        s->points.push_back(p);
    }
    if (front) {
        s->triangles.push_back({{0, 1, 2}, 0});
        s->triangles.push_back({{0, 2, 3}, 0});
    }
    if (back) {
        s->triangles.push_back({{0, 2, 1}, 0});
        s->triangles.push_back({{0, 3, 2}, 0});
    }
    world.objects.push_back(std::move(s));
    world.objects.back()->Place();
}

// Pixels of the panel's square (inset by one pixel) that are not sky, and sky pixels in a ring around it.
struct PanelPixels {
    int inside = 0, insideTotal = 0, ringSky = 0, ringTotal = 0;
};
PanelPixels ReadPanel(const std::vector<uint32_t>& px) {
    PanelPixels r;
    for (int y = PixelY(3) - 6; y <= PixelY(1) + 6; ++y)
        for (int x = PixelX(-1) - 6; x <= PixelX(1) + 6; ++x) {
            const bool in = x > PixelX(-1) && x < PixelX(1) - 1 && y > PixelY(3) && y < PixelY(1) - 1;
            const bool ring = x < PixelX(-1) - 2 || x > PixelX(1) + 2 || y < PixelY(3) - 2 || y > PixelY(1) + 2;
            const bool sky = px[size_t(y) * W + x] == Sky;
            if (in) ++r.insideTotal, r.inside += !sky;
            if (ring) ++r.ringTotal, r.ringSky += sky;
        }
    return r;
}

}  // namespace

// Cross-section panels seen from their front: drawn alone and merged into a world mesh they cover the square
// their corners project to, in one flat colour; a panel wound only for its back shows nothing from here.
TEST_F(GlWorld, CrossSectionPanelsShowTheSideFacingTheCamera) {
    struct Case {
        const char* name;
        bool front, back, merged;
        bool shows;
    };
    const Case cases[] = {
        {"world_gl_panel_front", true, false, false, true},
        {"world_gl_panel_front_merged", true, false, true, true},
        {"world_gl_panel_back_only", false, true, false, false},
        {"world_gl_panel_two_sided_merged", true, true, true, true},
    };
    ASSERT_NE(CreateBuiltInTextures(), 0);  // the plain white texture of untextured panels
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        Prepare(world);
        gWorldPtr = &world;
        ApplyWorldConditions(world);
        AddPanel(world, c.front, c.back);
        const auto& section = static_cast<const CrossSection&>(*world.objects.back());
        EXPECT_EQ(section.sectionFlags & 0xC0, (c.front ? 128 : 0) | (c.back ? 64 : 0));
        const float eye[3] = {0, 0, 2};
        EXPECT_EQ(SectionVisibleSide(section, eye), 128);
        if (c.merged) {
            BuildMeshes(world);
            EXPECT_GE(section.worldMesh, 0);
        }
        const std::vector<uint32_t> px = Draw(world, SideView());
        Save(std::string(c.name) + ".png", px);
        EXPECT_EQ(last_.objectsVisible, 1);
        EXPECT_EQ(last_.meshInstances, c.merged ? 1 : 0);
        const PanelPixels r = ReadPanel(px);
        EXPECT_EQ(r.inside, c.shows ? r.insideTotal : 0);
        EXPECT_EQ(r.ringSky, r.ringTotal);
        if (c.shows) {
            // Flat: the panel faces the camera with one normal, so every inner pixel has the centre's colour.
            const uint32_t centre = px[size_t(PixelY(2)) * W + PixelX(0)];
            EXPECT_NE(centre, Sky);
            EXPECT_EQ(px[size_t(PixelY(1.3)) * W + PixelX(-0.7)], centre);
            EXPECT_EQ(px[size_t(PixelY(2.7)) * W + PixelX(0.7)], centre);
        }
        FreeWorldMeshes();
        FreeAllMeshes();
        gWorldPtr = nullptr;
    }
    ForgetBuiltIns();
}

// A panel without triangles is never drawn and has no radius, yet answers point queries.
TEST_F(GlWorld, CrossSectionWithoutTrianglesIsNeverDrawn) {
    World world;
    Prepare(world);
    gWorldPtr = &world;
    AddPanel(world, false, false);
    const auto& section = static_cast<const CrossSection&>(*world.objects.back());
    EXPECT_EQ(section.sphereRadius, 0);
    const FixedVec3 p = section.GetPointPosition(1, 1);
    EXPECT_EQ(p.x, 65536);
    EXPECT_EQ(p.y, 20 * 65536);
    const std::vector<uint32_t> px = Draw(world, SideView());
    EXPECT_EQ(last_.objectsVisible, 0);
    EXPECT_EQ(ReadPanel(px).inside, 0);
    gWorldPtr = nullptr;
}
