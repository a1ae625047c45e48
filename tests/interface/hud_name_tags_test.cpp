// Name tags and view overlays: the fade with distance, no tag behind the camera or beyond the limit (halved in
// the mirror), the culling sphere that grows with the text, the mirrored overlay and its pixel-rounded frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "interface/name_tags.h"
#include "interface/text_draw.h"
#include "race/race.h"
#include "vehicle/car.h"

namespace {

int32_t gLastRadius = 0;
int32_t gRadiusLimit = 1 << 30;
bool Visible(const FixedVec3&, int32_t radius) {
    gLastRadius = radius;
    return radius <= gRadiusLimit;
}

class HudNameTags : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTextState();
        Race& race = *CreateRace();
        race.playerCount = 1;
        race.slots[0].car = std::make_unique<Car>();
        std::strcpy(race.slots[0].record.name, "Wren");
        view.sphereVisible = Visible;  // camera at the origin looking along +y, z up
        gRadiusLimit = 1 << 30;
    }
    void TearDown() override { FreeRace(); }
    void PlaceAt(double y) { gRace->slots[0].car->position = {0, int32_t(y * 65536), 0}; }

    NameTagView view;
};

TEST_F(HudNameTags, TagFadesOverTheLastFifthOfTheLimit) {
    struct Case {
        double y;
        bool mirror;
        int alpha;  // -1: no tag
    } cases[] = {{48, false, 255}, {30, false, 255}, {54, false, 127}, {60, false, -1}, {75, false, -1},
                 {-10, false, -1}, {0.1, false, -1}, {24, true, 255}, {30, true, -1}, {27, true, 127}};
    for (const Case& c : cases) {
        PlaceAt(c.y);
        DrawNameTag(0, c.mirror, view);
        const Car::Label& t = gRace->slots[0].car->label;
        if (c.alpha < 0) {
            EXPECT_EQ(t.text[0], 0) << c.y;
            continue;
        }
        ASSERT_STREQ(t.text, "Wren") << c.y;
        EXPECT_EQ(int(t.colour >> 24), c.alpha) << c.y;
        EXPECT_EQ(t.colour & 0xFFFFFF, 0xA0F050u);
        EXPECT_NEAR(t.position[2], c.y, 1e-3);
        EXPECT_NEAR(t.position[1], 1.5, 1e-3);  // 1.5 m above the reference point
        EXPECT_EQ(t.flags, c.mirror ? 1u : 0u);
        // The text starts half its width to the left (to the right in the mirror, which is shown flipped).
        EXPECT_NEAR(t.position[0], (c.mirror ? 1 : -1) * GetStringWidth("Wren", CarLabelCharWidth, 0) / 2, 1e-5);
    }
}

TEST_F(HudNameTags, LongNamesAreCulledByTheirOwnWidth) {
    PlaceAt(20);
    DrawNameTag(0, false, view);
    const int32_t shortRadius = gLastRadius;
    EXPECT_EQ(shortRadius, int32_t(std::lround(GetStringWidth("Wren", 0.3f, 0) / 2 * 65536 + 14745.6)));
    std::strcpy(gRace->slots[0].record.name, "Wrenfield-Abercrombie-Longname");
    gRadiusLimit = shortRadius * 2;
    DrawNameTag(0, false, view);
    EXPECT_GT(gLastRadius, shortRadius * 2);
    EXPECT_EQ(gRace->slots[0].car->label.text[0], 0);
    // A status text goes in brackets.
    std::strcpy(gRace->slots[0].record.name, "Wren");
    std::strcpy(gRace->slots[0].car->statusText, "FINISHED");
    gRadiusLimit = 1 << 30;
    DrawNameTag(0, false, view);
    EXPECT_STREQ(gRace->slots[0].car->label.text, "Wren^8 (FINISHED)");
}

TEST_F(HudNameTags, StaleRemoteCarsShowTheAgeOfTheirLastUpdate) {
    Car& car = *gRace->slots[0].car;
    car.isRemote = 1;
    car.secondsSinceNews = 2.345f;
    EXPECT_EQ(CarTagMode(car), 1);
    PlaceAt(10);
    DrawNameTag(0, false, view);
    EXPECT_STREQ(gRace->slots[0].car->label.text, "Wren^8 (2.35)");
    car.secondsSinceNews = 1.0f;
    EXPECT_EQ(CarTagMode(car), 0);
}

TEST(HudOverlays, MirrorIsFlippedByItsTextureAndFramedInWholePixels) {
    const OverlayQuad q = FramedQuadPlacement(0.0f, false, 4.0f / 3.0f, 2.0f / 640, 2.0f / 480);
    EXPECT_GT(q.u0, q.u1);  // left edge shows the right of the image
    EXPECT_FLOAT_EQ(q.y0, -0.8333f - 0.08333f);
    EXPECT_FLOAT_EQ(q.y1, -0.8333f + 0.08333f);
    EXPECT_NEAR(q.v1 - q.v0, 2 * 0.08333 * 4 / 3 * 1.6666666, 1e-5);
    // Looking down by pi/8 or more lowers the mirror by 0.0666.
    EXPECT_FLOAT_EQ(FramedQuadPlacement(-0.5f, false, 1, 0.01f, 0.01f).y0, -0.8333f - 0.0666f - 0.08333f);
    const OverlayQuad n = FramedQuadPlacement(0.0f, true, 1, 0.01f, 0.01f);
    EXPECT_FLOAT_EQ(n.y0, -0.65f - 0.075f);
    struct Case {
        float pixel;
        float width;
    } cases[] = {{0.02f, 0.02f}, {0.004f, 0.008f}, {0.0025f, 0.0075f}, {0.0007f, 0.0063f}};
    for (const Case& c : cases) EXPECT_NEAR(FrameWidth(0.006f, c.pixel), c.width, 1e-6) << c.pixel;
}

}  // namespace
