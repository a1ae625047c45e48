// Car bodies that read as their class, drawn from the game folder as a race loads them (definition, skin, driver
// and helmet) through the GL backend on the software rasteriser: the kart's seated driver shows from the side
// over its open frame, and the endurance racer carries its family's race kit (a rear wing over the boot) where the
// road car of the same body does not. A sheet of a few cars from the front and the rear three quarters is saved
// for review as PNG in the build folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "body_models.h"
#include "car_figures.h"
#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/config_file.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/immediate_batches.h"
#include "graphics/mesh.h"
#include "race/ai_names.h"
#include "race/car_blocks.h"
#include "race/race.h"
#include "scene/car_drawing.h"
#include "scene/helmet.h"
#include "scene/human_driver.h"
#include "scene/human_system.h"
#include "scene/skins.h"
#include "scene/world_drawing.h"
#include "support/car_world.h"
#include "support/cpu_raster.h"
#include "support/drawn_car.h"
#include "support/generated_content.h"
#include "support/gl_engine.h"
#include "support/working_folder.h"
#include "vehicle/driver_moves.h"
#include "vehicle/vehicle_class.h"

namespace body_shapes {
namespace {

constexpr int W = 240, H = 150;
constexpr uint32_t Sky = 0xFF8FB4D8u;

bool IsSky(uint32_t p) { return (p & 0xFFFFFF) == (Sky & 0xFFFFFF); }

class BodyShapes : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) folder_ = cwd;
        ASSERT_TRUE(content_.Ok());
        // The game folder is only read.
        folderGuard_ = std::make_unique<ScopedWorkingFolder>(content_.Root());
        ASSERT_TRUE(folderGuard_->Ok());
        SetConfigDefaults();
        SetDefaultAINames();
        InitCarTables();
        InitVehicleClasses();
        std::string error;
        ASSERT_TRUE(StartGlEngine(W, H, &error)) << error;
        gOverBright = 0;
        ASSERT_EQ(CreateBuiltInTextures(), 1);
        gSkinSettings = SkinSettings{};
        ResetHumanSystem();
        ASSERT_TRUE(LoadHumanSystem(nullptr));
        LoadHelmet();
        InstallDriverFigureServices(&figures_);
    }
    void TearDown() override {
        InstallDriverFigureServices(nullptr);
        FreeHelmet();
        ResetHumanSystem();
        FreeAllMeshes();
        StopGlEngine();
        gOverBright = 1;
        folderGuard_.reset();
    }
    void Save(const std::string& name, const std::vector<uint32_t>& px, int width, int height) const {
        cpuraster::SavePng((folder_ + "/" + name).c_str(), px, width, height);
    }

    GeneratedContent content_;
    std::string folder_;
    std::unique_ptr<ScopedWorkingFolder> folderGuard_;
    HumanDriverServices figures_;
};

// A roster car loaded as a race loads the player's: its definition from the game folder with the default colours,
// its family's body, a driver aboard, at the origin.
struct LoadedCar {
    Car car;
    ObjectModel body;
    LoadedCar() { body.Init(); }
    ~LoadedCar() {
        car.drawing.reset();
        body.Free();
    }
};

void Load(const char* code, LoadedCar& out) {
    const int index = CarIndexFromCode(code);
    ASSERT_GE(index, 0) << code;
    PlayerSlot slot{};
    FillPlayerCarBlock(slot.carBlock, CarModels[index].name);
    BinaryStream stream;
    int version = 0;
    ASSERT_TRUE(OpenCarDefinition(index, stream, version)) << code;
    ASSERT_TRUE(out.car.ReadDefinition(stream, version, RaceCarLoadRequest(slot), false)) << code;
    ASSERT_TRUE(BuildBodyModel(CarFiguresTable[index].family, out.body));
    ASSERT_TRUE(out.car.BuildBodyHull(&out.body)) << code;
    out.car.position = {0, 0, 0};
    out.car.driverModelIndex = FindHumanModelByKey(0);
    ASSERT_GT(out.car.driverModelIndex, 0);
}

std::vector<uint32_t> Draw(Car& car, const WorldView& v) {
    EXPECT_TRUE(BeginWorldViewFrame(v, Sky));
    CarView view = MakeCarView(v);
    view.lightDirection[0] = 0.4f;
    view.lightDirection[1] = -0.3f;
    view.lightDirection[2] = 0.866f;
    const CarDrawOutcome out = DrawCar(car, DrawOrdinary, view);
    DrawCarLateParts(car, true);
    EndFrame();
    EXPECT_TRUE(out.drawn);
    return ReadGlBackBuffer();
}

// Where a box of car axes falls in a picture of view v: the rasteriser's own projection of its faces.
std::vector<bool> BoxMask(const WorldView& v, const double lo[3], const double hi[3]) {
    cpuraster::Raster r(cpuraster::CameraOf(v, W, H), 0xFF000000u);
    auto corner = [&](int i) {
        return cpuraster::Vertex{{(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]},
                                 {255, 255, 255}};
    };
    static constexpr int Faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : Faces) {
        r.Triangle(corner(f[0]), corner(f[1]), corner(f[2]));
        r.Triangle(corner(f[0]), corner(f[2]), corner(f[1]));
        r.Triangle(corner(f[0]), corner(f[2]), corner(f[3]));
        r.Triangle(corner(f[0]), corner(f[3]), corner(f[2]));
    }
    std::vector<bool> mask;
    for (uint32_t p : r.Pixels()) mask.push_back(p != 0xFF000000u);
    return mask;
}

// A kart is an open frame: seen from either side, its seated driver shows from his hips to his helmet. Where a
// seated person's trunk is (from the seat up 0.5 m, and from 0.6 m behind the seat point to just ahead of it), the
// driver must show in at least a fifth of the picture; a seat that walled him in left him a sixteenth.
TEST_F(BodyShapes, TheKartsDriverSitsInAnOpenFrame) {
    LoadedCar kart;
    Load("KSK", kart);
    const FloatVec3 seat = kart.car.figures.driverSeat;
    const double lo[3] = {-0.15, seat.y - 0.6, seat.z + 0.05}, hi[3] = {0.15, seat.y + 0.1, seat.z + 0.5};
    for (const double bearing : {M_PI / 2, -M_PI / 2}) {
        const WorldView v = OrbitView(bearing, 3.0, seat.z + 0.3, seat.z + 0.3);
        kart.car.driverModelIndex = FindHumanModelByKey(0);
        const std::vector<uint32_t> with = Draw(kart.car, v);
        kart.car.driverModelIndex = -1;
        const std::vector<uint32_t> without = Draw(kart.car, v);
        const std::string side = bearing > 0 ? "right" : "left";
        Save("bodies_kart_" + side + ".png", with, W, H);
        Save("bodies_kart_" + side + "_empty.png", without, W, H);
        const std::vector<bool> trunk = BoxMask(v, lo, hi);
        int inBox = 0, driver = 0;
        for (size_t i = 0; i < with.size(); ++i) {
            if (!trunk[i]) continue;
            ++inBox;
            driver += with[i] != without[i];
        }
        ASSERT_GT(inBox, 500) << side;
        EXPECT_GT(driver * 5, inBox) << "the driver from the " << side << ": " << driver << " of " << inBox;
    }
}

// The endurance racer wears its family's race kit, the grand tourer it is built from does not: seen from the side,
// over the boot behind the rear wheels, between the roof's height and 0.3 m below it, only the racer shows a wing.
TEST_F(BodyShapes, TheRaceKitShowsOnTheRacingCarOnly) {
    const BodyFamilyFigures& f = BodyFamilies[CarFiguresTable[CarIndexFromCode("MRE")].family];
    const double behindWheels = -0.5 * f.wheelbase - f.wheelRadius;
    const double lo[3] = {-0.1, -0.5 * f.length, f.height - 0.3}, hi[3] = {0.1, behindWheels, f.height};
    int wing[2] = {};
    for (int racing = 0; racing < 2; ++racing) {
        const char* code = racing ? "MRE" : "MRS";
        LoadedCar car;
        Load(code, car);
        const WorldView v = OrbitView(M_PI / 2, 9.0, 0.8, 0.7);
        const std::vector<uint32_t> px = Draw(car.car, v);
        Save(std::string("bodies_side_") + code + ".png", px, W, H);
        const std::vector<bool> box = BoxMask(v, lo, hi);
        for (size_t i = 0; i < px.size(); ++i) wing[racing] += box[i] && !IsSky(px[i]);
    }
    EXPECT_EQ(wing[0], 0) << "the road car has no wing";
    EXPECT_GT(wing[1], 20) << "the racing car's wing";
}

// For review: a few cars of each kind from the front and the rear three quarters, one sheet (and one picture per
// car); every car covers a good part of its pictures.
TEST_F(BodyShapes, ASheetOfCarsFromTheirThreeQuarters) {
    const char* codes[] = {"ORB", "VKL", "CDM", "BRG", "MRS", "MRE", "HLQ", "TSQ", "KSK"};
    constexpr int Count = int(std::size(codes));
    std::vector<uint32_t> sheet(size_t(Count * W) * size_t(2 * H), 0xFF000000u);
    for (int c = 0; c < Count; ++c) {
        LoadedCar car;
        Load(codes[c], car);
        const float length = BodyFamilies[CarFiguresTable[CarIndexFromCode(codes[c])].family].length;
        std::vector<uint32_t> pair(size_t(2 * W) * H);
        for (int row = 0; row < 2; ++row) {
            const double bearing = row == 0 ? M_PI - 0.75 : 0.75;  // front left, rear right
            const WorldView v = OrbitView(bearing, 1.05 * length + 1.0, 0.35 * length + 0.5, 0.35);
            const std::vector<uint32_t> px = Draw(car.car, v);
            int covered = 0;
            for (uint32_t p : px) covered += !IsSky(p);
            EXPECT_GT(covered, int(px.size()) / 20) << codes[c];
            for (int y = 0; y < H; ++y) {
                std::memcpy(&sheet[(size_t(row * H + y)) * Count * W + size_t(c) * W], &px[size_t(y) * W],
                            W * sizeof(uint32_t));
                std::memcpy(&pair[size_t(y) * 2 * W + size_t(row) * W], &px[size_t(y) * W], W * sizeof(uint32_t));
            }
        }
        Save(std::string("bodies_") + codes[c] + ".png", pair, 2 * W, H);
    }
    Save("bodies_sheet.png", sheet, Count * W, 2 * H);
}

}  // namespace
}  // namespace body_shapes
