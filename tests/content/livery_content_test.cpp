// Liveries: every AI driver of a car has colours of his own, apart from the others' and the default's, in two
// colours that stand apart; the racing number is painted on both sides and on the bonnet and reads from outside
// the body (left to right for a reader at either side and in front); the AI drivers' colour files name their
// skins.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "body_models.h"
#include "car_figures.h"
#include "graphics/colour_config.h"
#include "graphics/object_model.h"
#include "graphics/render_build.h"
#include "platform/system/files.h"
#include "race/ai_names.h"
#include "skins.h"
#include "support/temp_dir.h"

namespace {

double Apart(uint32_t a, uint32_t b) {
    double sum = 0;
    for (int shift : {16, 8, 0}) {
        const double d = double(int((a >> shift) & 255) - int((b >> shift) & 255));
        sum += d * d;
    }
    return std::sqrt(sum);
}

TEST(Liveries, EveryDriverOfOneCarHasTwoColoursAndANumberOfHisOwn) {
    for (int car = 0; car < CarModelCount; ++car) {
        SCOPED_TRACE(CarFiguresTable[car].code);
        std::vector<Livery> field = {DefaultLivery(car)};
        for (int driver = 1; driver <= AILiveryCount; ++driver) field.push_back(AILivery(car, driver));
        for (size_t i = 0; i < field.size(); ++i) {
            // Under the same light a difference of 60 in colour is plain to see.
            EXPECT_GE(Apart(field[i].accent, field[i].base), 100) << "driver " << i;
            EXPECT_GE(field[i].number, 1);
            EXPECT_LE(field[i].number, 99);
            EXPECT_NE(field[i].style, LiveryStyle::Plain) << "driver " << i;
            for (size_t j = 0; j < i; ++j) {
                EXPECT_GE(Apart(field[i].base, field[j].base), 60) << "drivers " << j << " and " << i;
                EXPECT_NE(field[i].number, field[j].number);
            }
        }
        // Neighbours in the list wear different designs.
        for (int driver = 2; driver <= AILiveryCount; ++driver)
            EXPECT_NE(AILivery(car, driver).style, AILivery(car, driver - 1).style);
    }
}

struct Box {
    uint32_t row0, row1, column0, column1;
    bool Holds(uint32_t row, uint32_t column) const {
        return row >= row0 && row < row1 && column >= column0 && column < column1;
    }
};

// Where two skins differ: the bounding box of the texels, and their count.
Box Differences(const gfx::Image& a, const gfx::Image& b, uint32_t row0, uint32_t row1, int& count) {
    Box box{SkinSide, 0, SkinSide, 0};
    count = 0;
    for (uint32_t row = row0; row < row1; ++row)
        for (uint32_t column = 0; column < SkinSide; ++column) {
            if (a.argb[row * SkinSide + column] == b.argb[row * SkinSide + column]) continue;
            ++count;
            box.row0 = std::min(box.row0, row), box.row1 = std::max(box.row1, row + 1);
            box.column0 = std::min(box.column0, column), box.column1 = std::max(box.column1, column + 1);
        }
    return box;
}

TEST(Liveries, TheNumberIsOnBothSidesAndTheBonnetWithItsDigitsInReadingOrder) {
    const SkinBody body{4.4f, 1.7f, 1.4f};
    Livery ten{0x1E3C96, 0xF0C814, LiveryStyle::Flash, 10}, eleven = ten, twenty = ten;
    eleven.number = 11;
    twenty.number = 20;
    const gfx::Image a = PaintCarSkin(ten, body), b = PaintCarSkin(eleven, body), c = PaintCarSkin(twenty, body);
    struct Band {
        const char* name;
        uint32_t row0, row1;
        bool unitsOnTheLeftOfTheTexture;  // where the reader's right lies in the texture
    } bands[] = {{"right side", SkinRightRow, SkinLeftRow, false},
                 {"left side", SkinLeftRow, SkinSide, false},
                 {"bonnet", 0, SkinRightRow, true}};
    for (const Band& band : bands) {
        SCOPED_TRACE(band.name);
        int units = 0, tens = 0;
        const Box unitsBox = Differences(a, b, band.row0, band.row1, units);
        const Box tensBox = Differences(a, c, band.row0, band.row1, tens);
        ASSERT_GT(units, 20);
        ASSERT_GT(tens, 20);
        // 10 against 11 changes the units digit only, 10 against 20 the tens digit only: side by side, the units
        // on the reader's right.
        if (band.unitsOnTheLeftOfTheTexture) {
            EXPECT_LE(unitsBox.column1, tensBox.column0);
        } else {
            EXPECT_LE(tensBox.column1, unitsBox.column0);
        }
        // One line of digits.
        EXPECT_LT(std::max(unitsBox.row0, tensBox.row0), std::min(unitsBox.row1, tensBox.row1));
    }
    // The sides carry the same number in the same place of their bands.
    int right = 0, left = 0;
    const Box r = Differences(a, b, SkinRightRow, SkinLeftRow, right), l = Differences(a, b, SkinLeftRow, SkinSide, left);
    EXPECT_EQ(right, left);
    EXPECT_EQ(r.column0, l.column0);
    EXPECT_EQ(r.row0 - SkinRightRow, l.row0 - SkinLeftRow);
    // Without a number the left band is the right one mirrored.
    Livery bare = ten;
    bare.number = 0;
    const gfx::Image plain = PaintCarSkin(bare, body);
    int design = 0;
    for (uint32_t row = 0; row < SkinSideRows; ++row)
        for (uint32_t column = 0; column < SkinSide; ++column)
            design += plain.argb[(SkinRightRow + row) * SkinSide + column] !=
                      plain.argb[(SkinLeftRow + row) * SkinSide + SkinSide - 1 - column];
    EXPECT_EQ(design, 0);
}

// The texture coordinates of a body point through the group's mapping (its first surface).
void TexCoords(const ObjectModel& m, const ObjectGroup& g, const ObjectPoint& p, float& u, float& v) {
    const TextureMapping& map = m.mappings[g.mappingIndex];
    ComputeMappedTexCoords(map, m.surfaces[size_t(map.firstSurface)], FixedVec3{p.x, p.y, p.z}, u, v);
}

// Each side's paint takes its own band of the skin, and the band's columns run towards the right of a reader
// facing that side: forward on the right side (+x), backward on the left side.
TEST(Liveries, EachSideOfEveryBodyReadsItsBandFromTheReadersLeft) {
    for (int family = 0; family < CarFamilyCount; ++family) {
        SCOPED_TRACE(BodyFamilies[family].code);
        ObjectModel m;
        m.Init();
        ASSERT_TRUE(BuildBodyModel(family, m));
        int seen[2] = {};
        for (const ObjectTriangle& t : m.triangles) {
            const ObjectGroup& g = m.groups[t.group];
            if (t.lod != 0 || std::string(g.name) != "C1") continue;
            const ObjectPoint* p[3];
            for (int k = 0; k < 3; ++k) p[k] = &m.points[t.corner[k] & CornerIndexMask];
            // The outward normal of a counter-clockwise triangle, x part only.
            const double ax = (p[1]->x - p[0]->x) / 65536.0, ay = (p[1]->y - p[0]->y) / 65536.0,
                         az = (p[1]->z - p[0]->z) / 65536.0, bx = (p[2]->x - p[0]->x) / 65536.0,
                         by = (p[2]->y - p[0]->y) / 65536.0, bz = (p[2]->z - p[0]->z) / 65536.0;
            const double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
            if (std::fabs(nx) < 2 * std::max(std::fabs(ny), std::fabs(nz))) continue;  // facing a side squarely
            const int side = nx > 0 ? 0 : 1;
            for (int k = 0; k < 3; ++k) {
                float u, v;
                TexCoords(m, g, *p[k], u, v);
                const float row = v * float(SkinSide);
                const float first = float(side == 0 ? SkinRightRow : SkinLeftRow);
                EXPECT_GE(row, first - 0.01f) << "side " << side;
                EXPECT_LE(row, first + float(SkinSideRows) + 0.01f) << "side " << side;
            }
            // Along the body: u grows with y on the right side, against it on the left.
            float u0, u1, v0;
            const ObjectPoint *lo = p[0], *hi = p[0];
            for (int k = 1; k < 3; ++k) {
                if (p[k]->y < lo->y) lo = p[k];
                if (p[k]->y > hi->y) hi = p[k];
            }
            if (hi->y - lo->y < 65536 / 20) continue;
            TexCoords(m, g, *lo, u0, v0);
            TexCoords(m, g, *hi, u1, v0);
            if (side == 0) {
                EXPECT_GT(u1, u0);
            } else {
                EXPECT_LT(u1, u0);
            }
            ++seen[side];
        }
        EXPECT_GT(seen[0], 0);
        EXPECT_GT(seen[1], 0);
        m.Free();
    }
}

TEST(Liveries, EveryDefaultAIDriverHasAColourFileNamingHisOwnSkin) {
    TempDir dir;
    ASSERT_TRUE(GenerateSkins(dir.Path()));
    SetDefaultAINames();
    for (int car = 0; car < CarModelCount; ++car) {
        const std::string code = CarFiguresTable[car].code;
        for (int driver = 1; driver <= AILiveryCount; ++driver) {
            ColourConfig colours;
            const std::string path = dir.File("data/colours/" + code + "_" + gAINames[driver - 1].name + ".col");
            ASSERT_TRUE(LoadColourConfig(colours, path.c_str())) << path;
            EXPECT_EQ(std::string(colours.name), AILiveryName(driver)) << path;
            EXPECT_TRUE(platform::IsRegularFile(dir.File("data/skins_dds/" + code + "_" + colours.name + ".dds")))
                << code << " " << colours.name;
        }
    }
}

}  // namespace
