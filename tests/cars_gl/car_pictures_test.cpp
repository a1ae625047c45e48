// Every roster car drawn through the GL backend on the software rasteriser from four sides, checked against a
// CPU rasterisation of its body model's own triangles: the silhouette, the tyres below the body, the lamps and
// the skin's colour (a JPEG written here by libjpeg). Skins that are corrupt or too large fall back to the
// default with their message. The same through the cars' meshes, against the immediate batches' pictures, and a
// dent that shows in the rebuilt meshes. Pictures are saved as PNG in the build folder.
#include <gtest/gtest.h>

#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/mesh.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"
#include "platform/system/files.h"
#include "scene/car_drawing.h"
#include "scene/car_model.h"
#include "scene/skins.h"
#include "scene/world_drawing.h"
#include "support/cpu_raster.h"
#include "support/drawn_car.h"
#include "support/gl_engine.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

constexpr int W = 160, H = 120;
constexpr uint32_t Sky = 0xFF203040u;

int Ch(uint32_t p, int k) { return int((p >> (16 - 8 * k)) & 255); }

// A JPEG of one colour written by libjpeg.
bool WriteJpeg(const std::string& path, int width, int height, const uint8_t rgb[3]) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int x = 0; x < width; ++x)
        for (int k = 0; k < 3; ++k) row[size_t(x) * 3 + size_t(k)] = rgb[k];
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return true;
}

std::vector<std::string> gShown;

class GlCars : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) folder_ = cwd;
        ASSERT_TRUE(platform::CreateFolder(dir_.Path() + "/data/skins"));
        folderGuard_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ASSERT_TRUE(folderGuard_->Ok());
        SetConfigDefaults();
        gConfig.lagPrevent = 0;
        gTextureLoad = TextureLoadControl{};
        gGraphicsServices = GraphicsServices{};
        gShown.clear();
        gMessageSink = [](MessageKind, const char* text) { gShown.push_back(text); };
        ResetFrameState();
        ResetFogState();
        gOverBright = 0;
        SetGraphicsSystemFactory([] { return gfx::CreateGlSystem(); });
        ASSERT_EQ(PreinitGraphics(1, -1, 0), 0) << "no OpenGL 3.3 context";
        gDeviceState.width = W;
        gDeviceState.height = H;
        gDeviceState.windowed = 1;
        ASSERT_EQ(CreateGraphicsDevice(nullptr, 0, 0), 0);
        ASSERT_EQ(CreateBuiltInTextures(), 1);
        gSkinSettings = SkinSettings{};
        gShown.clear();  // the pictures a race needs are not in this folder
        // These pictures pin the immediate batches; the meshes have pictures of their own (car_mesh_path_test).
        gCarDetailSuppressed = true;
    }
    void TearDown() override {
        gCarDetailSuppressed = false;
        FreeAllMeshes();
        ShutdownGraphics();
        gDeviceState = DeviceState{};
        gOverBright = 1;
        gGraphicsServices = GraphicsServices{};
        gMessageSink = nullptr;
        folderGuard_.reset();
    }
    void Save(const std::string& name, const std::vector<uint32_t>& px) {
        cpuraster::SavePng((folder_ + "/" + name).c_str(), px, W, H);
    }

    TempDir dir_;
    std::string folder_;
    std::unique_ptr<ScopedWorkingFolder> folderGuard_;
};

// The second rasteriser's camera for a world view of the picture's size.
cpuraster::Camera RasterCamera(const WorldView& v) {
    return cpuraster::CameraOf(v, W, H);
}

// The body's level-0 triangles of the parts the car shows (its body option's part mask) from the model itself
// (mirrored twins included), both windings, in white.
std::vector<uint32_t> BodyMask(const ObjectModel& m, uint32_t partMask, const WorldView& v) {
    cpuraster::Raster r(RasterCamera(v), 0xFF000000u);
    auto corner = [&](uint16_t c, bool mirror) {
        const ObjectPoint& p = m.points[c & CornerIndexMask];
        double x = p.x / 65536.0;
        if ((c & CornerUsesTwin) != 0) x = -x;
        if (mirror) x = -x;
        return cpuraster::Vertex{{x, p.y / 65536.0, p.z / 65536.0}, {255, 255, 255}};
    };
    for (const ObjectTriangle& t : m.triangles) {
        if (t.lod != 0 || t.part >= 32 || !((partMask >> t.part) & 1)) continue;
        for (int mirror = 0; mirror < 1 + (t.flags & 1); ++mirror) {
            const cpuraster::Vertex a = corner(t.corner[0], mirror), b = corner(t.corner[1], mirror),
                                    c = corner(t.corner[2], mirror);
            r.Triangle(a, b, c);
            r.Triangle(a, c, b);
        }
    }
    return r.Pixels();
}

std::vector<uint32_t> DrawOne(Car& car, const WorldView& v, CarDrawOutcome* outcome, int kind = DrawOrdinary) {
    EXPECT_TRUE(BeginWorldViewFrame(v, Sky));
    CarView view = MakeCarView(v);
    view.lightDirection[0] = 0.3f;
    view.lightDirection[1] = -0.4f;
    view.lightDirection[2] = 0.866f;
    *outcome = DrawCar(car, kind, view);
    DrawCarLateParts(car, true);
    EndFrame();
    std::vector<uint32_t> px;
    EXPECT_EQ(Dev()->GetBackBuffer()->ReadPixels(px), gfx::Result::Ok);
    return px;
}

bool IsSky(uint32_t p) {
    return std::abs(Ch(p, 0) - Ch(Sky, 0)) <= 2 && std::abs(Ch(p, 1) - Ch(Sky, 1)) <= 2 &&
           std::abs(Ch(p, 2) - Ch(Sky, 2)) <= 2;
}

TEST_F(GlCars, EveryRosterCarFromFourSides) {
    const uint8_t green[3] = {40, 230, 60};
    for (int index = 0; index < CarModelCount; ++index) {
        DrawnCar d;
        ASSERT_TRUE(MakeDrawnCar(index, d)) << index;
        Car& car = *d.car;
        const std::string skin = std::string(CarModels[index].code) + "_DEFAULT";
        ASSERT_TRUE(WriteJpeg(dir_.File("data/skins/" + skin + ".jpg"), 64, 64, green));
        // White paint, so the skin's own colour shows; brakes and headlamps on.
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k) car.colours.colours[c][k] = 255;
        car.position = {0, 0, 0};
        // Stand the car on the ground: the tyres' lowest point at z = 0.
        for (int side = 0; side < 4; ++side) {
            const double heading = side * M_PI / 2;
            const float length = BodyFamilies[CarFiguresTable[index].family].length;
            const WorldView v = OrbitView(heading, std::max(4.0, 2.2 * length), 1.0, 0.5);
            CarDrawOutcome outcome, bodyOnly;
            const std::vector<uint32_t> bare = DrawOne(car, v, &bodyOnly, DrawBodyOnly);
            // Lamps off, then on: what the lamps add.
            car.drivetrain.brake = 0;
            car.lightState[0] = 255;
            CarDrawOutcome dark;
            const std::vector<uint32_t> unlit = DrawOne(car, v, &dark);
            car.drivetrain.brake = 1.0f;
            car.lightState[0] = 0;
            const std::vector<uint32_t> px = DrawOne(car, v, &outcome);
            Save("car_gl_" + std::string(CarModels[index].code) + "_" + std::to_string(side) + ".png", px);
            ASSERT_TRUE(outcome.drawn) << index << " side " << side;
            EXPECT_EQ(outcome.level, 0);
            const std::vector<uint32_t> mask = BodyMask(d.body, uint32_t(car.bodyOptions[0].value), v);
            int inside = 0, covered = 0, greenish = 0, wheelPixels = 0, lampPixels = 0;
            for (size_t i = 0; i < px.size(); ++i) {
                const bool body = mask[i] != 0xFF000000u;
                const uint32_t p = px[i];
                // What the full drawing adds to the body alone: the tyres and rims (and the lamps).
                wheelPixels += p != bare[i] && std::max({Ch(p, 0), Ch(p, 1), Ch(p, 2)}) < 120;
                if (body) {
                    ++inside;
                    covered += !IsSky(p);
                    greenish += Ch(p, 1) > Ch(p, 0) + 20 && Ch(p, 1) > Ch(p, 2) + 20;
                    // Lamps: brighter red brakes from behind, near-white heads from the front.
                    const uint32_t q = unlit[i];
                    lampPixels += Ch(p, 0) > Ch(q, 0) + 40 && Ch(p, 0) > 180;
                }
            }
            ASSERT_GT(inside, 100) << index;
            EXPECT_GE(covered, inside * 97 / 100) << CarModels[index].code << " side " << side;
            EXPECT_GT(greenish, inside / 4) << CarModels[index].code << " side " << side;
            EXPECT_GT(outcome.wheels, 0) << CarModels[index].code;
            EXPECT_GT(wheelPixels, 8) << "tyres, " << CarModels[index].code << " " << side;
            EXPECT_FALSE(bodyOnly.wheels);
            // The lamps the body has towards this side: brakes behind, heads in front.
            const CarDisplayModel* display = CarDisplayModelOf(car);
            const CarLightGroup& facing = display->lights[side == 0 ? LampBrake : LampHead];
            int lampTriangles = 0;
            for (const BuildTriangle& t : display->lods[0]->triangles) lampTriangles += facing.Holds(t.group);
            if ((side == 0 || side == 2) && lampTriangles > 0) {
                EXPECT_GT(lampPixels, 2) << "lamps seen from " << (side == 0 ? "behind" : "the front") << ", "
                                         << CarModels[index].code;
            }
            EXPECT_GT(outcome.lamps, 0);
            EXPECT_EQ(dark.lamps, 0);
        }
        EXPECT_FALSE(CarDisplayModelOf(car)->skinMissing);
    }
}

TEST_F(GlCars, BadSkinsFallBackToTheDefaultWithTheirMessage) {
    const uint8_t red[3] = {220, 30, 30};
    ASSERT_TRUE(WriteJpeg(dir_.File("data/skins/ORB_RED.jpg"), 32, 32, red));
    ASSERT_TRUE(WriteJpeg(dir_.File("data/skins/ORB_DEFAULT.jpg"), 32, 32, red));
    ASSERT_TRUE(WriteJpeg(dir_.File("data/skins/ORB_HUGE.jpg"), 4100, 8, red));
    dir_.Write("data/skins/ORB_BAD.jpg", std::string("\xFF\xD8\xFF\xE0 not a picture at all", 26));
    char out[SkinTextureNameSize];
    bool fellBack = true;
    ChooseSkinTexture("ORB", "RED", 0, out, fellBack);
    EXPECT_STREQ(out, "ORB_RED");
    EXPECT_FALSE(fellBack);
    Texture* t = FindTexture("ORB_RED");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 32);
    EXPECT_TRUE(gShown.empty());
    for (const char* bad : {"BAD", "HUGE", "NONE"}) {
        gShown.clear();
        ChooseSkinTexture("ORB", bad, 0, out, fellBack);
        EXPECT_STREQ(out, "ORB_DEFAULT") << bad;
        EXPECT_TRUE(fellBack) << bad;
        ASSERT_EQ(gShown.size(), 1u) << bad;
        EXPECT_EQ(gShown[0], std::string("Can't load skin : ORB_") + bad);
        EXPECT_EQ(FindTexture((std::string("ORB_") + bad).c_str()), nullptr);
    }
}

}  // namespace

namespace {

// Close to the right rear wheel, level with its hub: the tyre's sidewall ring is dark, the rim inside it light.
TEST_F(GlCars, ATyreSeenFromTheSide) {
    DrawnCar d;
    ASSERT_TRUE(MakeDrawnCar(0, d));
    Car& car = *d.car;
    car.position = {0, 0, 0};
    const Wheel* right = nullptr;
    for (int i = 0; i < car.wheelCount; ++i)
        if (car.wheels[i].side > 0.5f && car.wheels[i].axleIndex == 0) right = &car.wheels[i];
    ASSERT_NE(right, nullptr);
    const Axle& axle = car.axles[0];
    const WorldView v = ViewBesideHub(WheelHub(car, *right), 2.0f);
    CarDrawOutcome outcome;
    const std::vector<uint32_t> px = DrawOne(car, v, &outcome);
    Save("car_gl_tyre_side.png", px);
    ASSERT_TRUE(outcome.drawn);
    // Pixels a metre at the tyre's outer face (about 0.1 m nearer than the hub): the picture is zoom x distance wide.
    const double face = 2.0 - 0.1;
    const double perMetre = W / (v.zoom * face);
    const double R = axle.tyreRadius, m = axle.rimRadius;
    int tyre = 0, tyreDark = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double dx = (x + 0.5 - W / 2.0) / perMetre, dy = (y + 0.5 - H / 2.0) / perMetre;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r < m + 0.03 * (R - m) + 0.02 || r > R - 0.02) continue;
            const uint32_t p = px[size_t(y) * W + x];
            ++tyre;
            tyreDark += std::max({Ch(p, 0), Ch(p, 1), Ch(p, 2)}) < 110;
        }
    ASSERT_GT(tyre, 50);
    // The shoulders catch the light from above; the rest of the ring is the tyre's dark grey.
    EXPECT_GT(tyreDark, tyre * 6 / 10);
}

}  // namespace

#include "helmet_gen.h"
#include "graphics/object_model_file.h"
#include "scene/car_driver.h"
#include "scene/helmet.h"

namespace {

// The helmet from its file, drawn a metre ahead with a driver's skin (a JPEG) in its skin slot.
TEST_F(GlCars, TheHelmetWearsTheDriversSkin) {
    ObjectModel model;
    model.Init();
    BuildHelmetModel(model);
    ASSERT_TRUE(platform::CreateFolder(dir_.Path() + "/data/hmn"));
    ASSERT_TRUE(SaveObjectModel(model, nullptr, "data/hmn/helmet.sre"));
    model.Free();
    const uint8_t blue[3] = {30, 60, 230}, white[3] = {240, 240, 240};
    ASSERT_TRUE(WriteJpeg(dir_.File("data/skins/HEL_BLUE.jpg"), 32, 32, blue));
    ASSERT_TRUE(WriteJpeg(dir_.File("data/skins/HEL_DEFAULT.jpg"), 32, 32, white));
    LoadHelmet();
    ASSERT_TRUE(HelmetLoaded());
    EXPECT_EQ(HelmetLevelCount(), 1) << "a model of one level gets one level";
    ASSERT_GT(HelmetSkinSlotCount(), 0);
    EXPECT_FALSE(IsCustomHelmetPresent("DEFAULT"));
    EXPECT_TRUE(IsCustomHelmetPresent("BLUE"));
    HelmetSkin skin, none;
    LoadHelmetSkin(skin, "BLUE");
    EXPECT_STREQ(skin.textureName, "HEL_BLUE");
    ASSERT_NE(skin.material, nullptr);
    LoadHelmetSkin(none, "../BLUE");
    EXPECT_STREQ(none.textureName, "HEL_DEFAULT");
    std::vector<Material*> before;
    for (const RenderBatch& b : HelmetLevel(0)->batches) before.push_back(b.material);

    auto draw = [&](const HelmetSkin& s) {
        EXPECT_EQ(BeginFrame(), 0);
        ClearBackBuffer(Sky, gfx::ClearTarget | gfx::ClearZBuffer);
        ResetTextureStages();
        SetFogEnabled(false);
        SetProjection(1.0f, 0.1f, 100.0f, 0, 0);
        ResetViewTransform();
        gLighting.ambientBase[0] = gLighting.ambientBase[1] = gLighting.ambientBase[2] = 128;
        gLighting.ambientSlope[0] = gLighting.ambientSlope[1] = gLighting.ambientSlope[2] = 0;
        // A head's forward (+y) turned towards the eye (view x right, y up, z away), the helmet turned from it as
        // the cars turn it.
        FixedPlacement p;
        SetFixedMat3(p.matrix, 65536, 0, 0, 0, 0, 65536, 0, -65536, 0);
        p.matrix = HelmetHalfTurn(p.matrix);
        p.position = {0, 0, 65536};
        DrawHelmet(p, 0, s);
        EndFrame();
        std::vector<uint32_t> px;
        EXPECT_EQ(Dev()->GetBackBuffer()->ReadPixels(px), gfx::Result::Ok);
        return px;
    };
    const std::vector<uint32_t> blueHelmet = draw(skin);
    Save("helmet_gl_blue.png", blueHelmet);
    const std::vector<uint32_t> plainHelmet = draw(none);
    Save("helmet_gl_default.png", plainHelmet);
    int blueish = 0, whitish = 0, covered = 0;
    for (size_t i = 0; i < blueHelmet.size(); ++i) {
        if (IsSky(blueHelmet[i])) continue;
        ++covered;
        const uint32_t p = blueHelmet[i], q = plainHelmet[i];
        blueish += Ch(p, 2) > Ch(p, 0) + 60;
        whitish += Ch(q, 0) > 90 && std::abs(Ch(q, 0) - Ch(q, 2)) < 20;
    }
    EXPECT_GT(covered, 300);
    // The shell is most of what shows; the visor band is dark glass either way.
    EXPECT_GT(blueish, covered / 3);
    EXPECT_GT(whitish, covered / 3);
    EXPECT_NEAR(blueish, whitish, covered / 20) << "the same shell pixels change colour with the skin";
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(HelmetLevel(0)->batches[i].material, before[i]);
    FreeHelmet();
    EXPECT_FALSE(HelmetLoaded());

    // Without a car-specific texture there is no skin slot: every driver shows the same helmet.
    model.Init();
    BuildHelmetModel(model);
    for (ObjectTexture& t : model.textures) t.flags = 0;
    ASSERT_TRUE(SaveObjectModel(model, nullptr, "data/hmn/helmet.sre"));
    model.Free();
    LoadHelmet();
    ASSERT_TRUE(HelmetLoaded());
    EXPECT_EQ(HelmetSkinSlotCount(), 0);
    FreeHelmet();
    // A missing file leaves no helmet.
    ASSERT_TRUE(platform::DeletePath("data/hmn/helmet.sre"));
    LoadHelmet();
    EXPECT_FALSE(HelmetLoaded());
}

}  // namespace

#include <utime.h>

#include "interface/message_list.h"

namespace {

void SetAge(const std::string& path, int64_t seconds) {
    utimbuf t{time_t(seconds), time_t(seconds)};
    utime(path.c_str(), &t);
}

// JPEG skins turned into DDS in the background: only those without a DDS at least as new, a broken one reported
// and skipped; the DDS made then loads as the skin when JPEG skins are off.
TEST_F(GlCars, JpegSkinsAreConvertedOnce) {
    const uint8_t red[3] = {220, 30, 30}, blue[3] = {30, 30, 220};
    ASSERT_TRUE(platform::CreateFolder(dir_.Path() + "/data/skins_dds"));
    const int64_t t0 = 1700000000;
    ASSERT_TRUE(WriteJpeg(dir_.File("data/skins/ORB_NEW.jpg"), 64, 32, red));
    ASSERT_TRUE(WriteJpeg(dir_.File("data/skins/ORB_STALE.jpg"), 32, 32, blue));
    ASSERT_TRUE(WriteJpeg(dir_.File("data/skins/ORB_DONE.jpg"), 32, 32, blue));
    dir_.Write("data/skins/ORB_BROKEN.jpg", "not a picture");
    dir_.Write("data/skins_dds/orb_stale.dds", "old");
    dir_.Write("data/skins_dds/ORB_DONE.dds", "newer than its JPEG");
    SetAge(dir_.File("data/skins/ORB_NEW.jpg"), t0 + 600);
    SetAge(dir_.File("data/skins/ORB_STALE.jpg"), t0 + 300);
    SetAge(dir_.File("data/skins/ORB_BROKEN.jpg"), t0 + 200);
    SetAge(dir_.File("data/skins/ORB_DONE.jpg"), t0);
    SetAge(dir_.File("data/skins_dds/orb_stale.dds"), t0 - 600);
    SetAge(dir_.File("data/skins_dds/ORB_DONE.dds"), t0 + 60);
    gShown.clear();
    ResetMessageList();
    EXPECT_EQ(ListSkinsToConvert(true), 3);
    ASSERT_FALSE(gShown.empty());
    EXPECT_EQ(gShown[0], "ORB_NEW") << "newest first";
    int steps = 0;
    while (ConvertNextSkin(false) && steps < 10) ++steps;
    EXPECT_EQ(steps, 2) << "three conversions: 1, 1, then 0";
    EXPECT_EQ(SkinsConverted(), 2);
    bool loadError = false;
    for (const MessageLine& m : gMessages.lines) loadError = loadError || std::strstr(m.text, "ORB_BROKEN.jpg");
    EXPECT_TRUE(loadError) << "the broken JPEG is reported with its path";
    EXPECT_TRUE(platform::IsRegularFile(dir_.File("data/skins_dds/ORB_NEW.dds")));
    EXPECT_FALSE(platform::IsRegularFile(dir_.File("data/skins_dds/ORB_BROKEN.dds")));
    std::vector<uint8_t> done;
    ASSERT_TRUE(platform::ReadWholeFile(dir_.File("data/skins_dds/ORB_DONE.dds"), done));
    EXPECT_EQ(std::string(done.begin(), done.end()), "newer than its JPEG");
    // Nothing left: a second listing finds nothing to do.
    EXPECT_EQ(ListSkinsToConvert(false), 1) << "only the broken JPEG is still without a DDS";
    // With JPEG skins off the new DDS is the skin.
    gSkinSettings.jpegSkins = false;
    char out[SkinTextureNameSize];
    bool fellBack = true;
    ChooseSkinTexture("ORB", "NEW", 0, out, fellBack);
    EXPECT_FALSE(fellBack);
    Texture* t = FindTexture("ORB_NEW");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 64);
    EXPECT_EQ(t->format, uint32_t(gfx::FmtDXT1));
}

}  // namespace

#include "scene/car_driver.h"
#include "scene/human_driver.h"
#include "scene/human_system.h"
#include "scene/view_files.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/packet_table.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_net_link.h"
#include "human_gen.h"

namespace {

// The seated driver's room from the seat point (m): shoulders and arms across, the back leaning behind, the feet
// ahead and below, the helmet on top.
constexpr double DriverRoom[3][2] = {{-0.36, 0.36}, {-0.45, 0.85}, {-0.45, 1.05}};

// The driver's room as the second rasteriser sees it: a box around the seat point, both windings.
std::vector<uint32_t> SeatMask(const FloatVec3& seat, const WorldView& v) {
    cpuraster::Raster r(RasterCamera(v), 0xFF000000u);
    auto corner = [&](int i) {
        return cpuraster::Vertex{{seat.x + DriverRoom[0][i & 1], seat.y + DriverRoom[1][(i >> 1) & 1],
                                  seat.z + DriverRoom[2][(i >> 2) & 1]},
                                 {255, 255, 255}};
    };
    static constexpr int Faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : Faces)
        for (int w = 0; w < 2; ++w) {
            const int b = w ? f[2] : f[1], c = w ? f[1] : f[2];
            r.Triangle(corner(f[0]), corner(b), corner(c));
            r.Triangle(corner(f[0]), corner(w ? f[3] : f[2]), corner(w ? f[2] : f[3]));
        }
    return r.Pixels();
}

// The human figures and the driver's moves as the content writer makes them, and the helmet with a magenta
// default skin.
class GlDrivers : public GlCars {
protected:
    void SetUp() override {
        GlCars::SetUp();
        ResetHumanSystem();
        ASSERT_TRUE(GenerateHumans(dir_.Path()));
        ASSERT_TRUE(LoadHumanSystem(nullptr));
        ObjectModel helmet;
        helmet.Init();
        BuildHelmetModel(helmet);
        ASSERT_TRUE(platform::CreateFolder(dir_.Path() + "/data/hmn"));
        ASSERT_TRUE(SaveObjectModel(helmet, nullptr, "data/hmn/helmet.sre"));
        helmet.Free();
        const uint8_t magenta[3] = {235, 30, 210};
        ASSERT_TRUE(WriteJpeg(dir_.File("data/skins/HEL_DEFAULT.jpg"), 32, 32, magenta));
        LoadHelmet();
        ASSERT_TRUE(HelmetLoaded());
        InstallDriverFigureServices(&figures_);
        gCarViews = CarViewSettings{};
        gCarDetailSuppressed = false;  // the steering wheel through the part queue
    }
    void TearDown() override {
        InstallDriverFigureServices(nullptr);
        FreeHelmet();
        ResetHumanSystem();
        gCarViews = CarViewSettings{};
        GlCars::TearDown();
    }
    // A roster car in grey paint at the origin with a driver of the first driver figure.
    void MakeCar(int index, DrawnCar& d) {
        ASSERT_TRUE(MakeDrawnCar(index, d));
        Car& car = *d.car;
        const uint8_t grey[3] = {128, 128, 128};
        ASSERT_TRUE(WriteJpeg(dir_.File("data/skins/" + std::string(CarModels[index].code) + "_DEFAULT.jpg"), 16, 16, grey));
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k) car.colours.colours[c][k] = 128;
        car.position = {0, 0, 0};
        car.driverModelIndex = FindHumanModelByKey(0);
        ASSERT_GT(car.driverModelIndex, 0);
    }

    // The car drawn in `kind` from `v`, saved as driver_gl_helmet_<name>.png; the helmet must show.
    std::vector<uint32_t> ShootHelmet(Car& car, const WorldView& v, int kind, const char* name) {
        CarDrawOutcome out;
        const std::vector<uint32_t> px = DrawOne(car, v, &out, kind);
        Save(std::string("driver_gl_helmet_") + name + ".png", px);
        EXPECT_TRUE(out.helmet) << name;
        return px;
    }

    // The kart's index in the roster: a kart shows its whole driver from the side.
    static int KartIndex() {
        for (int i = 0; i < CarModelCount; ++i)
            if (std::strcmp(CarModels[i].code, "KSK") == 0) return i;
        return -1;
    }
    // A car at the origin seen from its left side at the height of its driver's seat.
    static WorldView SideViewAtTheSeat(const Car& car) {
        const FloatVec3 seat = car.figures.driverSeat;
        WorldView v;
        v.zoom = 1.2f;
        v.nearZ = 0.5f;
        v.farZ = 100.0f;
        v.position[0] = -3.5f, v.position[1] = seat.y + 0.3f, v.position[2] = seat.z + 0.35f;
        v.heading = float(-M_PI / 2);
        v.pitch = -0.05f;
        return v;
    }

    HumanDriverServices figures_;
};

// The helmet's skin however it is lit: red and blue well above green.
bool Magenta(uint32_t p) { return Ch(p, 0) > 2 * Ch(p, 1) + 20 && Ch(p, 2) > 2 * Ch(p, 1) + 20; }

// From above and from the side, what the driver adds to the picture lies in the room around the seat point, and
// from above his helmet shows its skin there.
TEST_F(GlDrivers, TheDriverSitsInTheCockpit) {
    struct Case {
        int car;
        const char* name;
        bool above;
    };
    for (const Case& c : {Case{6, "roadster_above", true}, Case{16, "formula_above", true},
                          Case{6, "roadster_side", false}, Case{16, "formula_side", false}}) {
        DrawnCar d;
        MakeCar(c.car, d);
        Car& car = *d.car;
        const FloatVec3 seat = car.figures.driverSeat;
        WorldView v;
        v.zoom = 0.8f;
        v.nearZ = 0.5f;
        v.farZ = 100.0f;
        if (c.above) {
            // Straight down over the seat, the car's front at the top of the picture.
            v.position[0] = seat.x, v.position[1] = seat.y, v.position[2] = 6.0f;
            v.heading = 0;
            v.pitch = float(-M_PI / 2 + 0.01);
        } else {
            // From the driver's side (the left, or either for a central seat), level with the seat.
            v.position[0] = -4.5f, v.position[1] = seat.y, v.position[2] = seat.z + 0.5f;
            v.heading = float(-M_PI / 2);
            v.pitch = 0;
        }
        CarDrawOutcome with, without;
        const std::vector<uint32_t> px = DrawOne(car, v, &with);
        Save(std::string("driver_gl_") + c.name + ".png", px);
        ASSERT_TRUE(with.drawn) << c.name;
        EXPECT_TRUE(with.driver) << c.name;
        EXPECT_TRUE(with.helmet) << c.name;
        EXPECT_EQ(with.steeringWheels, 1) << c.name;
        car.driverModelIndex = -1;
        const std::vector<uint32_t> empty = DrawOne(car, v, &without);
        Save(std::string("driver_gl_") + c.name + "_empty.png", empty);
        EXPECT_FALSE(without.driver);
        EXPECT_FALSE(without.helmet);
        const std::vector<uint32_t> room = SeatMask(seat, v);
        int changed = 0, inside = 0, helmet = 0, helmetInside = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            bool near = false;
            const int x = int(i % W), y = int(i / W);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int qx = x + dx, qy = y + dy;
                    near = near || (qx >= 0 && qx < W && qy >= 0 && qy < H && room[size_t(qy * W + qx)] != 0xFF000000u);
                }
            const bool differs = std::abs(Ch(px[i], 0) - Ch(empty[i], 0)) + std::abs(Ch(px[i], 1) - Ch(empty[i], 1)) +
                                     std::abs(Ch(px[i], 2) - Ch(empty[i], 2)) > 24;
            changed += differs;
            inside += differs && near;
            helmet += Magenta(px[i]) && !Magenta(empty[i]);
            helmetInside += Magenta(px[i]) && !Magenta(empty[i]) && near;
        }
        EXPECT_GT(changed, c.above ? 60 : 80) << c.name;
        EXPECT_EQ(inside, changed) << c.name << ": the driver shows outside the room around the seat";
        EXPECT_GT(helmet, 12) << c.name;
        EXPECT_EQ(helmetInside, helmet) << c.name;
    }
}

// The body model's finest level along the vertical line through a point (car axes, m): the first surface below
// (its height and whether it faces down: its outward normal) and how many surfaces lie above. The model's
// triangles wind counter-clockwise seen from outside; a mirrored twin reverses its winding. The body and its added
// blocks are closed, so a point inside the body has an odd count above it.
struct VerticalHits {
    double below = -1e9;
    bool belowFacesDown = false;
    int above = 0;
};

VerticalHits CastVertically(const ObjectModel& m, double px, double py, double pz) {
    VerticalHits h;
    for (const ObjectTriangle& t : m.triangles) {
        if (t.lod != 0) continue;
        for (int mirror = 0; mirror < 1 + (t.flags & 1); ++mirror) {
            double q[3][3];
            for (int k = 0; k < 3; ++k) {
                const uint16_t c = t.corner[mirror ? 2 - k : k];
                const ObjectPoint& o = m.points[c & CornerIndexMask];
                double x = o.x / 65536.0;
                if ((c & CornerUsesTwin) != 0) x = -x;
                if (mirror) x = -x;
                q[k][0] = x, q[k][1] = o.y / 65536.0, q[k][2] = o.z / 65536.0;
            }
            // Where the vertical line through (px, py) meets the triangle: barycentric weights in the ground plane.
            const double ax = q[1][0] - q[0][0], ay = q[1][1] - q[0][1], bx = q[2][0] - q[0][0], by = q[2][1] - q[0][1];
            const double det = ax * by - ay * bx;
            if (std::fabs(det) < 1e-12) continue;  // seen edge-on from above
            const double dx = px - q[0][0], dy = py - q[0][1];
            const double u = (dx * by - dy * bx) / det, w = (ax * dy - ay * dx) / det;
            if (u < 0 || w < 0 || u + w > 1) continue;
            const double z = q[0][2] + u * (q[1][2] - q[0][2]) + w * (q[2][2] - q[0][2]);
            const bool up = det > 0;  // the normal's height has the sign of the ground-plane winding
            if (z < pz && z > h.below) h.below = z, h.belowFacesDown = !up;
            h.above += z > pz;
        }
    }
    return h;
}

// Every roster car, with both driver figures and the wheel at either lock and straight: each corner of the boxes
// that carry the figure's weight when it stands (the feet and toes: their bottoms at its ground) lies inside the
// body, over its floor: the first surface below faces down (the underside), and the surfaces above are odd in
// number.
TEST_F(GlDrivers, TheDriversFeetRestOverTheFloorInsideEveryCar) {
    for (int index = 0; index < CarModelCount; ++index) {
        DrawnCar d;
        MakeCar(index, d);
        Car& car = *d.car;
        ASSERT_NE(car.setup, nullptr);
        const float lock = float(car.setup->maxSteeringLock) * float(M_PI) / 180.0f;
        const FloatVec3 seat = car.figures.driverSeat;
        double lowestGap = 1e9;
        for (int kind : {0, 1}) {
            car.driverModelIndex = FindHumanModelByKey(kind);
            ASSERT_GT(car.driverModelIndex, 0);
            car.steerMove.reset();
            car.UpdateDriverMoves();
            const FigureEntry& entry = gHumanSystem.figures[size_t(car.driverModelIndex)];
            const Skeleton& skeleton = *gHumanSystem.skeletons[size_t(entry.kind)];
            // Key indices of the standing figure's ground boxes (a mirrored record's twin follows it).
            std::vector<std::pair<int, const HumanBody*>> feet;
            int key = 0;
            for (const HumanBody& b : skeleton.bodies) {
                const int copies = (b.flags & BodyMirrored) ? 2 : 1;
                if (b.position.z / 65536.0 - b.half[2] < 0.005)
                    for (int c = 0; c < copies; ++c) feet.push_back({key + c, &b});
                key += copies;
            }
            ASSERT_EQ(feet.size(), 4u) << "two feet and two toes";
            for (float steer : {-lock, 0.0f, lock}) {
                car.aids.steerAngle = steer;
                FloatVec3 head;
                ASSERT_TRUE(PoseDriverForSteering(car, head));
                ASSERT_LE(key, car.steerMove->boneCount);
                std::vector<AnimationKey> keys(static_cast<size_t>(key));
                std::memcpy(keys.data(), car.steerMove->keys.data(), keys.size() * sizeof(AnimationKey));
                for (const auto& [k, body] : feet)
                    for (int corner = 0; corner < 8; ++corner) {
                        const double h[3] = {(corner & 1 ? 1 : -1) * body->half[0], (corner & 2 ? 1 : -1) * body->half[1],
                                             (corner & 4 ? 1 : -1) * body->half[2]};
                        double p[3];
                        const FloatMat3& r = keys[k].matrix;
                        for (int i = 0; i < 3; ++i)
                            p[i] = (&seat.x)[i] + (&keys[k].position.x)[i] / 65536.0 + r.m[i][0] * h[0] +
                                   r.m[i][1] * h[1] + r.m[i][2] * h[2];
                        const VerticalHits hits = CastVertically(d.body, p[0], p[1], p[2]);
                        const std::string where = std::string(CarModels[index].code) + " figure " +
                                                  std::to_string(kind) + " box " + std::to_string(k) + " at " +
                                                  std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                                                  std::to_string(p[2]) + " steer " + std::to_string(steer);
                        ASSERT_GT(hits.below, -1e8) << where << ": no floor under the foot";
                        EXPECT_TRUE(hits.belowFacesDown) << where << ": the surface under the foot is not the floor";
                        EXPECT_EQ(hits.above % 2, 1) << where << ": the foot is outside the body";
                        lowestGap = std::min(lowestGap, p[2] - hits.below);
                    }
            }
        }
        // Heels near the floor, not hanging at the height of the seat: the seat is 8 to 15 cm over the floor.
        EXPECT_LT(lowestGap, 0.12) << CarModels[index].code;
    }
}

// A side picture of the kart with its driver, whose legs show over its low body, for review.
TEST_F(GlDrivers, AKartDriverFromTheSide) {
    const int kart = KartIndex();
    ASSERT_GE(kart, 0);
    DrawnCar d;
    MakeCar(kart, d);
    Car& car = *d.car;
    const WorldView v = SideViewAtTheSeat(car);
    CarDrawOutcome with;
    const std::vector<uint32_t> px = DrawOne(car, v, &with);
    Save("driver_gl_kart_side.png", px);
    ASSERT_TRUE(with.drawn);
    EXPECT_TRUE(with.driver);
}

// The helmet's shell (a dome over the head's centre, open at the neck 35 degrees below it) is turned a half turn
// from the head in every view of a car but the in-car one: seen from the side, the shell of an ordinary or a
// custom view reaches 0.15 m above the centre, the in-car view's unturned one only sin 35 x 0.15 m.
TEST_F(GlDrivers, TheHelmetIsTurnedUprightOutsideTheInCarView) {
    DrawnCar d;
    MakeCar(6, d);
    Car& car = *d.car;
    const FloatVec3 seat = car.figures.driverSeat;
    WorldView v;
    v.zoom = 0.5f;
    v.nearZ = 0.3f;
    v.farZ = 100.0f;
    v.position[0] = seat.x - 1.6f, v.position[1] = seat.y, v.position[2] = seat.z + 0.7f;
    v.heading = float(-M_PI / 2);
    v.pitch = 0;
    // The top row of the helmet's skin in the picture (H when none shows).
    auto top = [&](int kind, const char* name) {
        const std::vector<uint32_t> px = ShootHelmet(car, v, kind, name);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (Magenta(px[size_t(y * W + x)])) return y;
        return H;
    };
    const int ordinary = top(DrawOrdinary, "ordinary"), custom = top(DrawCustomView, "custom"),
              inCar = top(DrawInCar, "in_car");
    ASSERT_LT(ordinary, H);
    ASSERT_LT(inCar, H);
    // 0.15 - 0.086 m apart 1.6 m from the eye, W / (zoom x distance) pixels a metre; the head in front of the
    // shell and the shading take some of it.
    const double perMetre = W / (v.zoom * 1.6);
    EXPECT_NEAR(custom, ordinary, 1);
    EXPECT_GT(inCar - ordinary, int(0.4 * (0.15 - 0.15 * std::sin(35 * M_PI / 180)) * perMetre));
}

// A helmet texture the caller sets stands in for the driver's magenta skin while the car is drawn, and only then.
TEST_F(GlDrivers, AnOverrideHelmetTextureShowsForTheDrawingOnly) {
    DrawnCar d;
    MakeCar(6, d);
    Car& car = *d.car;
    // Straight down over the seat.
    WorldView v;
    v.zoom = 0.8f;
    v.nearZ = 0.5f;
    v.farZ = 100.0f;
    v.position[0] = car.figures.driverSeat.x, v.position[1] = car.figures.driverSeat.y, v.position[2] = 6.0f;
    v.pitch = float(-M_PI / 2 + 0.01);
    auto magenta = [&](const char* name) {
        int n = 0;
        for (uint32_t p : ShootHelmet(car, v, DrawOrdinary, name)) n += Magenta(p);
        return n;
    };
    EXPECT_GT(magenta("own"), 12);
    Texture* white = FindTexture("PLAIN~W");
    ASSERT_NE(white, nullptr);
    gCarTextureOverrides.helmet = white;
    EXPECT_EQ(magenta("override"), 0);
    gCarTextureOverrides = CarTextureOverrides{};
    EXPECT_GT(magenta("own_again"), 12);
}

// The in-car view's "Draw driver / wheel" choice: both, the wheel alone, neither.
TEST_F(GlDrivers, TheInCarChoiceHidesTheDriverAndTheWheel) {
    DrawnCar d;
    MakeCar(6, d);
    Car& car = *d.car;
    const FloatVec3 seat = car.figures.driverSeat;
    WorldView v;
    v.position[0] = seat.x, v.position[1] = seat.y + 0.05f, v.position[2] = seat.z + 0.75f;
    v.heading = 0;
    v.pitch = -0.3f;
    v.zoom = 1.0f;
    v.nearZ = 0.05f;
    v.farZ = 100.0f;
    struct Case {
        uint8_t choice;
        bool driver;
        int wheels;
    };
    for (const Case& c : {Case{0, true, 1}, Case{1, false, 1}, Case{2, false, 0}}) {
        gCarViews.driverAndWheel = c.choice;
        CarDrawOutcome out;
        const std::vector<uint32_t> px = DrawOne(car, v, &out, DrawInCar);
        Save("driver_gl_incar_" + std::to_string(c.choice) + ".png", px);
        ASSERT_TRUE(out.drawn);
        EXPECT_EQ(out.driver, c.driver) << int(c.choice);
        EXPECT_EQ(out.steeringWheels, c.wheels) << int(c.choice);
    }
}

// The rim turns a quarter turn at full lock, anticlockwise as the driver sees it for steering to the left
// (positive), about its column, and sits at the seat point plus its own place.
TEST_F(GlDrivers, TheSteeringWheelTurnsWithTheSteering) {
    DrawnCar d;
    MakeCar(6, d);
    Car& car = *d.car;
    ASSERT_NE(car.setup, nullptr);
    const float lock = float(car.setup->maxSteeringLock) * float(M_PI) / 180.0f;
    ASSERT_GT(lock, 0);
    RenderObject part;
    part.kind = 2;
    part.ownPlacement.matrix = ScaledIdentityFixed(65536);
    part.ownPlacement.position = {0, 30000, 32768};
    struct Case {
        float steer;  // share of the lock
        double right[3];  // where the rim's right (+x) goes, car axes
    };
    const double h = std::sqrt(0.5);
    for (const Case& c : {Case{0, {1, 0, 0}}, Case{1, {0, 0, 1}}, Case{-1, {0, 0, -1}}, Case{0.5f, {h, 0, h}},
                          Case{-0.5f, {h, 0, -h}}}) {
        car.aids.steerAngle = c.steer * lock;
        const FixedPlacement p = SteeringWheelPlacement(car, part);
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(p.matrix.m[r][0] / 65536.0, c.right[r], 1e-3) << c.steer << " row " << r;
        EXPECT_NEAR(p.matrix.m[1][1] / 65536.0, 1.0, 1e-3) << "the column stays put";
        EXPECT_NEAR(p.position.x / 65536.0, car.figures.driverSeat.x, 1e-4);
        EXPECT_NEAR(p.position.y / 65536.0, car.figures.driverSeat.y + 30000 / 65536.0, 1e-4);
        EXPECT_NEAR(p.position.z / 65536.0, car.figures.driverSeat.z + 0.5, 1e-4);
    }
    car.aids.steerAngle = std::nanf("");
    EXPECT_FLOAT_EQ(SteeringWheelTurn(car), 0.0f);
}

// The suit colours of the shipped figures (tools/contentgen/human_gen.cpp): the first man's first row is red,
// the first woman's first row yellow, whatever the light does to their brightness.
bool RedSuit(uint32_t p) { return Ch(p, 0) > 60 && Ch(p, 0) > 3 * Ch(p, 1) && Ch(p, 0) > 3 * Ch(p, 2); }
bool YellowSuit(uint32_t p) {
    return Ch(p, 0) > 60 && Ch(p, 1) > Ch(p, 0) * 6 / 10 && Ch(p, 2) * 3 < Ch(p, 1);
}

// A driver figure packet in a race changes the figure drawn in the player's car: seen from the side, the red suit
// of the first driver figure gives way to the yellow one of the figure the packet names.
TEST_F(GlDrivers, TheFigureARacePacketNamesIsTheOneDrawnInTheCar) {
    int red = -1, yellow = -1;
    for (size_t i = 0; i < gHumanSystem.figures.size(); ++i) {
        const FigureEntry& e = gHumanSystem.figures[i];
        if (!(e.flags & HumanDriverModel)) continue;
        if (e.kind == 0 && red < 0) red = int(i);
        if (e.kind == 1 && yellow < 0) yellow = int(i);
    }
    ASSERT_GE(red, 0);
    ASSERT_GE(yellow, 0);
    NetState* const keptNet = gNet;
    NetState net;
    gNet = &net;
    ResetNetServices();
    ResetSessionGlobals();
    InstallRaceNetLink();
    ResetMultiplayerState(1, 0);
    Race& race = *CreateRace();
    PlayerRecord record{};
    std::snprintf(record.name, sizeof record.name, "Driver");
    record.kind = LocalHuman;
    record.playerId = 10;
    record.connectionId = gNet->connections[0].id;
    record.driverModel = uint8_t(red);
    const int slot = AddPlayerSlot(race, record);
    ASSERT_GE(slot, 0);
    gGame.gameState = GameLive;
    const int kart = KartIndex();
    ASSERT_GE(kart, 0);
    DrawnCar d;
    MakeCar(kart, d);
    d.car->driverModelIndex = red;
    race.slots[slot].car = std::move(d.car);
    Car& car = *race.slots[slot].car;
    const WorldView v = SideViewAtTheSeat(car);
    auto shoot = [&](const char* name, int& reds, int& yellows) {
        CarDrawOutcome out;
        const std::vector<uint32_t> px = DrawOne(car, v, &out);
        Save(std::string("driver_gl_figure_") + name + ".png", px);
        EXPECT_TRUE(out.driver) << name;
        reds = int(std::count_if(px.begin(), px.end(), RedSuit));
        yellows = int(std::count_if(px.begin(), px.end(), YellowSuit));
    };
    int redsBefore = 0, yellowsBefore = 0, redsAfter = 0, yellowsAfter = 0;
    shoot("first", redsBefore, yellowsBefore);
    const uint8_t packet[4] = {8, 10, uint8_t(yellow), 0};
    EXPECT_EQ(HandleGamePacket(packet, 0, 4), 0);
    EXPECT_EQ(race.slots[slot].record.driverModel, yellow);
    shoot("named", redsAfter, yellowsAfter);
    EXPECT_GT(redsBefore, 20);
    EXPECT_LT(yellowsBefore, redsBefore / 10);
    EXPECT_GT(yellowsAfter, 20);
    EXPECT_LT(redsAfter, yellowsAfter / 10);

    d.car = std::move(race.slots[slot].car);  // the car's hull is the drawn car's body
    FreeRace();
    RemoveRaceNetLink();
    ResetNetServices();
    ResetSessionGlobals();
    gNet = keptNet;
}

}  // namespace

#include "scene/camera.h"
#include "world/world.h"

namespace {

std::vector<FixedVec3> LevelPositions(const Car& car) {
    std::vector<FixedVec3> out;
    for (const BuildVertex& v : CarDisplayModelOf(car)->lods[0]->vertices) out.push_back(v.position);
    return out;
}

bool SamePositions(const std::vector<FixedVec3>& a, const std::vector<FixedVec3>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
    return true;
}

// A new skin rebuilds the levels with it and keeps the dents; the driver's moves go. After a device reset the
// wheel and rim objects are made again when the wheels are next drawn.
TEST_F(GlCars, ASkinChangeKeepsTheDamageAndTheWheelsComeBack) {
    const uint8_t red[3] = {220, 30, 30};
    ASSERT_TRUE(WriteJpeg(dir_.File("data/skins/ORB_RED.jpg"), 32, 32, red));
    DrawnCar d;
    ASSERT_TRUE(MakeDrawnCar(0, d));
    Car& car = *d.car;
    ASSERT_NE(EnsureCarDisplayModel(car), nullptr);
    const std::vector<FixedVec3> rest = LevelPositions(car);
    // A hard knock on the first hull point from +x (direction value 15 in bits 11-15).
    car.events[0] = CarEvent{0, 255, uint16_t(15 << 11)};
    car.eventCount = 1;
    ASSERT_NE(EnsureCarDisplayModel(car), nullptr);
    const std::vector<FixedVec3> dented = LevelPositions(car);
    ASSERT_FALSE(SamePositions(rest, dented)) << "the knock dents the body";
    car.steerMove = std::make_unique<DriverMove>();
    std::strcpy(car.skinName, "RED");
    ReloadSkinAndDriver(car);
    EXPECT_STREQ(CarDisplayModelOf(car)->skinTexture, "ORB_RED");
    EXPECT_FALSE(CarDisplayModelOf(car)->skinMissing);
    EXPECT_TRUE(SamePositions(LevelPositions(car), dented)) << "the dents stay";
    EXPECT_EQ(car.steerMove, nullptr);

    BuildAllParts(car);
    EXPECT_FALSE(CarDisplayModelOf(car)->wheelsBuilt);
    EXPECT_EQ(car.wheelRecords[0].rimObject, nullptr);
    EXPECT_TRUE(SamePositions(LevelPositions(car), dented));
    CarDrawOutcome out;
    DrawOne(car, OrbitView(0.3, 8.0, 1.5, 0.5), &out);
    EXPECT_TRUE(out.drawn);
    EXPECT_GT(out.wheels, 0);
    EXPECT_TRUE(CarDisplayModelOf(car)->wheelsBuilt);
    EXPECT_NE(car.wheelRecords[0].rimObject, nullptr);
    // Repaired: the rest shape of the new levels comes back.
    car.eventCount = 0;
    ASSERT_NE(EnsureCarDisplayModel(car), nullptr);
    EXPECT_TRUE(SamePositions(LevelPositions(car), rest));
}

// The garage preview looks at the car from the given side and distance: the car fills the middle of the
// picture; the World pointer, the camera's light and the viewport are as they were.
TEST_F(GlCars, ThePreviewShowsTheCarAndLeavesTheSceneAsItWas) {
    DrawnCar d;
    ASSERT_TRUE(MakeDrawnCar(0, d));
    Car& car = *d.car;
    car.position = {0, 0, 0};
    ResetCamera();
    gCameraRecord.lightDirection = {0, 0, 65536};
    World* const marker = reinterpret_cast<World*>(uintptr_t(0x1000));
    gWorldPtr = marker;
    ASSERT_EQ(BeginFrame(), 0);
    ClearBackBuffer(Sky, gfx::ClearTarget | gfx::ClearZBuffer);
    ResetTextureStages();
    SetFogEnabled(false);
    SetViewportArea(0, 0, W, H);
    const CarDrawOutcome out = DrawCarPreview(car, 0x2000, 0x1000, 0, 0, 0.6f, 6.0f, 1.0f);
    EndFrame();
    EXPECT_EQ(gWorldPtr, marker);
    gWorldPtr = nullptr;
    EXPECT_EQ(gCameraRecord.lightDirection.z, 65536);
    EXPECT_EQ(gCameraRecord.lightDirection.x, 0);
    EXPECT_EQ(CurrentViewport().width, uint32_t(W));
    EXPECT_EQ(CurrentViewport().height, uint32_t(H));
    ASSERT_TRUE(out.drawn);
    EXPECT_EQ(out.level, 0);
    // The eye stands 6 m back from the target along the heading, raised by 6 degrees (0x444).
    const double up = 0x444 * 2 * M_PI / 65536;
    EXPECT_NEAR(out.distance, std::hypot(6 * std::cos(up), 0.6 + 6 * std::sin(up)), 0.01);
    std::vector<uint32_t> px;
    ASSERT_EQ(Dev()->GetBackBuffer()->ReadPixels(px), gfx::Result::Ok);
    Save("car_gl_preview.png", px);
    int middle = 0, covered = 0;
    for (int y = H / 2 - 8; y < H / 2 + 8; ++y)
        for (int x = W / 2 - 8; x < W / 2 + 8; ++x) {
            ++middle;
            covered += !IsSky(px[size_t(y * W + x)]);
        }
    EXPECT_EQ(covered, middle) << "the car is in the middle of the picture";
}

// The car drawn alone with its late parts, through its meshes or through the immediate batches.
std::vector<uint32_t> DrawThrough(Car& car, const WorldView& v, bool meshes, CarDrawOutcome& out) {
    const bool suppressed = gCarDetailSuppressed;
    gCarDetailSuppressed = !meshes;
    const std::vector<uint32_t> px = DrawOne(car, v, &out);
    gCarDetailSuppressed = suppressed;
    return px;
}

// The triangles of the car's finest level as it stands (dents included), both windings, in white, on the CPU.
std::vector<uint32_t> LevelMask(const RenderObject& level, const WorldView& v) {
    cpuraster::Raster r(RasterCamera(v), 0xFF000000u);
    auto corner = [&](uint16_t i) {
        const FixedVec3& p = level.vertices[i].position;
        return cpuraster::Vertex{{p.x / 65536.0, p.y / 65536.0, p.z / 65536.0}, {255, 255, 255}};
    };
    for (const BuildTriangle& t : level.triangles) {
        const cpuraster::Vertex a = corner(t.index[0]), b = corner(t.index[1]), c = corner(t.index[2]);
        r.Triangle(a, b, c);
        r.Triangle(a, c, b);
    }
    return r.Pixels();
}

struct Agreement {
    int inside = 0, covered = 0;  // mask pixels, of them not sky
};
Agreement Cover(const std::vector<uint32_t>& px, const std::vector<uint32_t>& mask) {
    Agreement a;
    for (size_t i = 0; i < px.size(); ++i)
        if (mask[i] != 0xFF000000u) {
            ++a.inside;
            a.covered += !IsSky(px[i]);
        }
    return a;
}

// Every roster car through its meshes from one side each: the body covers what its model projects to, with its
// tyres and lit lamps, and the picture agrees with the immediate path's within the difference of their lights.
TEST_F(GlCars, EveryRosterCarThroughItsMeshesAgreesWithTheImmediatePath) {
    for (int index = 0; index < CarModelCount; ++index) {
        DrawnCar d;
        ASSERT_TRUE(MakeDrawnCar(index, d)) << index;
        Car& car = *d.car;
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k) car.colours.colours[c][k] = uint8_t(200 - 40 * k);
        car.position = {0, 0, 0};
        car.drivetrain.brake = 1.0f;
        car.lightState[0] = 0;
        const int side = index % 4;
        const float length = BodyFamilies[CarFiguresTable[index].family].length;
        const WorldView v = OrbitView(side * M_PI / 2 + 0.3, std::max(4.0, 2.2 * length), 1.2, 0.5);
        CarDrawOutcome meshOut, immediateOut;
        const std::vector<uint32_t> meshes = DrawThrough(car, v, true, meshOut);
        const std::vector<uint32_t> immediate = DrawThrough(car, v, false, immediateOut);
        const std::string code = CarModels[index].code;
        Save("car_mesh_" + code + ".png", meshes);
        Save("car_immediate_" + code + ".png", immediate);
        ASSERT_TRUE(meshOut.drawn && meshOut.meshes) << code;
        EXPECT_FALSE(immediateOut.meshes);
        EXPECT_EQ(meshOut.level, 0);
        EXPECT_EQ(meshOut.wheels, immediateOut.wheels) << code;
        EXPECT_GT(meshOut.wheels, 0) << code;
        EXPECT_EQ(meshOut.lamps, immediateOut.lamps) << code;
        const std::vector<uint32_t> mask = LevelMask(*CarDisplayModelOf(car)->lods[0], v);
        const Agreement a = Cover(meshes, mask);
        ASSERT_GT(a.inside, 100) << code;
        EXPECT_GE(a.covered, a.inside * 97 / 100) << code;
        // Where either picture shows the car, both do; the colours there differ at most by the two lights'
        // difference (the directional light of the meshes is 255/200 of the immediate one's).
        int either = 0, both = 0, close = 0;
        double meshSum = 0, immediateSum = 0;
        for (size_t i = 0; i < meshes.size(); ++i) {
            const bool m = !IsSky(meshes[i]), s = !IsSky(immediate[i]);
            either += m || s;
            if (!(m && s)) continue;
            ++both;
            int worst = 0;
            for (int k = 0; k < 3; ++k) {
                worst = std::max(worst, std::abs(Ch(meshes[i], k) - Ch(immediate[i], k)));
                meshSum += Ch(meshes[i], k);
                immediateSum += Ch(immediate[i], k);
            }
            close += worst <= 48;
        }
        ASSERT_GT(either, 100) << code;
        EXPECT_GE(both, either * 96 / 100) << code << ": the same silhouette";
        EXPECT_GE(close, both * 85 / 100) << code << ": the same colours within the lights' difference";
        EXPECT_NEAR(meshSum / immediateSum, 1.0, 0.2) << code;
    }
}

// A hard knock: the meshes drawn afterwards show the dented shape, not the old one.
TEST_F(GlCars, ADentShowsInTheRebuiltMeshes) {
    DrawnCar d;
    ASSERT_TRUE(MakeDrawnCar(0, d));
    Car& car = *d.car;
    car.position = {0, 0, 0};
    const WorldView v = OrbitView(M_PI / 2 + 0.2, 6.0, 1.0, 0.5);
    CarDrawOutcome out;
    const std::vector<uint32_t> before = DrawThrough(car, v, true, out);
    ASSERT_TRUE(out.meshes);
    const std::vector<uint32_t> restMask = LevelMask(*CarDisplayModelOf(car)->lods[0], v);
    // Knocks on every hull point from +x and from the front, as hard as they come.
    const int points = std::min(int(car.restPoints.size()), CarDamageRecords);
    ASSERT_GT(points, 2);
    for (int i = 0; i < points; ++i)
        car.events[i] = CarEvent{uint8_t(i), 255, uint16_t(i % 2 ? (15 << 11) : (uint16_t(-15 & 31) << 6))};
    car.eventCount = points;
    const std::vector<uint32_t> after = DrawThrough(car, v, true, out);
    ASSERT_TRUE(out.meshes);
    const std::vector<uint32_t> dentMask = LevelMask(*CarDisplayModelOf(car)->lods[0], v);
    Save("car_mesh_before_dent.png", before);
    Save("car_mesh_after_dent.png", after);
    // Pixels where the picture disagrees with a mask's silhouette.
    auto misses = [](const std::vector<uint32_t>& px, const std::vector<uint32_t>& mask) {
        int n = 0;
        for (size_t i = 0; i < px.size(); ++i) n += (mask[i] != 0xFF000000u) != !IsSky(px[i]);
        return n;
    };
    int masksDiffer = 0;
    for (size_t i = 0; i < restMask.size(); ++i) masksDiffer += restMask[i] != dentMask[i];
    ASSERT_GT(masksDiffer, 40) << "the knocks change the silhouette";
    EXPECT_LT(misses(after, dentMask), misses(after, restMask)) << "the new meshes hold the dents";
    EXPECT_LT(misses(before, restMask), misses(before, dentMask));
    // The immediate path agrees with the rebuilt meshes.
    const std::vector<uint32_t> immediate = DrawThrough(car, v, false, out);
    EXPECT_LT(misses(immediate, dentMask), misses(immediate, restMask));
}

}  // namespace

#include "core/main_loop.h"
#include "core/player_profile.h"
#include "race/car_blocks.h"
#include "screens/setup_scene.h"
#include "screens/setup_screen.h"
#include "support/race_harness.h"

namespace {

// The first driver figure of a kind (0 man, 1 woman), -1 when there is none.
int FirstDriverFigure(int kind) {
    for (size_t i = 0; i < gHumanSystem.figures.size(); ++i) {
        const FigureEntry& e = gHumanSystem.figures[i];
        if ((e.flags & HumanDriverModel) && e.kind == kind) return int(i);
    }
    return -1;
}

// The setup screen's display car seats the driver: the figure of the driver page (the first man's red suit), then
// the figure picked on the page afterwards (the first woman's yellow suit) in the same car, and once a local
// driver is on the grid, that driver's own figure. Each is seen from the side; the scene itself is saved too.
TEST_F(GlDrivers, TheSetupScreensDisplayCarSeatsTheDriversFigure) {
    const int red = FirstDriverFigure(0), yellow = FirstDriverFigure(1);
    ASSERT_GE(red, 0);
    ASSERT_GE(yellow, 0);
    std::string error;
    ASSERT_TRUE(HeadlessRace::WriteContent(dir_.Path(), 2, error)) << error;
    UseGeneratedBodyModels();
    const int kart = KartIndex();
    ASSERT_GE(kart, 0);
    const uint8_t grey[3] = {128, 128, 128};
    ASSERT_TRUE(WriteJpeg(dir_.File("data/skins/KSK_DEFAULT.jpg"), 16, 16, grey));
    std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[kart].name);
    const PlayerProfile kept = gProfile;
    gProfile.appearance = uint8_t(red);
    gProfile.driverPosition = 0;
    FreeSetupScene();
    gMainLoop.graphicsOn = true;
    gMainLoop.dedicatedMode = DedicatedNone;
    SetupScreen setup;

    // One frame of the scene as the setup screen draws it, saved.
    auto scene = [&](const char* png) {
        ASSERT_EQ(BeginFrame(), 0);
        ClearBackBuffer(Sky, gfx::ClearTarget | gfx::ClearZBuffer);
        SetViewportArea(0, 0, W, H);
        DrawSetupScene(&setup);
        EndFrame();
        std::vector<uint32_t> px;
        ASSERT_EQ(Dev()->GetBackBuffer()->ReadPixels(px), gfx::Result::Ok);
        Save(png, px);
    };
    // The display car at the origin seen from its left side at the seat; the pixels of either suit that the
    // driver adds to the picture of the car without him (the body has colours of its own).
    auto side = [&](const char* name, int& reds, int& yellows) {
        ASSERT_NE(SetupSceneCar(), nullptr) << name;
        Car& car = *const_cast<Car*>(SetupSceneCar());
        car.position = {0, 0, 0};
        car.orientation = FloatMat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        const WorldView v = SideViewAtTheSeat(car);
        CarDrawOutcome out, without;
        const std::vector<uint32_t> px = DrawOne(car, v, &out);
        Save(std::string("setup_scene_driver_") + name + ".png", px);
        EXPECT_TRUE(out.driver) << name;
        const int seated = car.driverModelIndex;
        car.driverModelIndex = -1;
        const std::vector<uint32_t> empty = DrawOne(car, v, &without);
        car.driverModelIndex = seated;
        EXPECT_FALSE(without.driver);
        reds = yellows = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            reds += RedSuit(px[i]) && !RedSuit(empty[i]);
            yellows += YellowSuit(px[i]) && !YellowSuit(empty[i]);
        }
    };

    scene("setup_scene_own_choice.png");
    ASSERT_NE(SetupSceneCar(), nullptr) << "the player's own choice of car";
    EXPECT_EQ(SetupSceneCar()->driverModelIndex, red);
    int reds = 0, yellows = 0;
    side("own_choice", reds, yellows);
    EXPECT_GT(reds, 20);
    EXPECT_LT(yellows, reds / 10);

    // Picked on the driver page: the same car, another figure.
    const_cast<Car*>(SetupSceneCar())->retired = 77;  // a mark that a rebuild would lose
    gProfile.appearance = uint8_t(yellow);
    scene("setup_scene_figure_picked.png");
    ASSERT_NE(SetupSceneCar(), nullptr);
    EXPECT_EQ(SetupSceneCar()->retired, 77) << "a new figure takes the seat without a rebuild";
    side("figure_picked", reds, yellows);
    EXPECT_GT(yellows, 20);
    EXPECT_LT(reds, yellows / 10);

    // A local driver on the grid in the same car: the race's record of that driver's figure.
    Race& race = *CreateRace();
    PlayerRecord record{};
    record.kind = LocalHuman;
    record.driverModel = uint8_t(red);
    const int slot = AddPlayerSlot(race, record);
    ASSERT_GE(slot, 0);
    FillPlayerCarBlock(race.slots[slot].carBlock, CarModels[kart].name);
    scene("setup_scene_grid_driver.png");
    side("grid_driver", reds, yellows);
    EXPECT_GT(reds, 20);
    EXPECT_LT(yellows, reds / 10);

    FreeSetupScene();
    FreeRace();
    gProfile = kept;
}

}  // namespace
