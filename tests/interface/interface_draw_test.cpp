// Ground markers, panels and the order of the interface pass, through the recording drawing sink.
#include <gtest/gtest.h>

#include <cmath>

#include "interface/ground_markers.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/message_list.h"
#include "interface/screen_records.h"
#include "support/screen_harness.h"

namespace {

// Calls the marker and interface drawing functions with fixed inputs and checks the triangles,
// quads and batches that reach the harness's sink. Marker calls put triangles in batches3D
// straight away, while panels collect in an open batch and show up only after a flush or a full
// interface pass. Shape is judged by summed area and extents, and facing by a separate test on the
// sign of each triangle. Batches pile up in the sink during a test, so a test that draws
// repeatedly either clears them or counts on from the earlier ones.
class Drawing : public ::testing::Test {
protected:
    ScreenHarness h_;
};

// Half the cross product of two edges, taken in x and y only. The absolute value drops the turning
// direction, so an area check passes for a mark facing either way.
float TriangleArea(const RecordedTriangle& t) {
    const auto& p = t.points;
    return 0.5f * std::fabs((p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1]));
}

TEST_F(Drawing, APostOfRadiusOneIsAFilledDisc) {
    // Positions go in as 16.16 fixed point and come out as floats: 10 << 16 is recorded as 10.0.
    const int32_t at[3] = {10 << 16, -(5 << 16), 2 << 16};
    DrawMarkerPost(at, 1.0f, InterfaceColour{255, 0, 0, 0});
    ASSERT_EQ(h_.sink.batches3D.size(), 1u);
    const auto& tris = h_.sink.batches3D[0];
    EXPECT_EQ(tris.size(), 48u);  // 24 quads
    float area = 0;
    for (const auto& t : tris) {
        area += TriangleArea(t);
        // The colour's fourth member is 0, yet the packed alpha is FF.
        EXPECT_EQ(t.colour, 0xFFFF0000u);
        for (const auto& p : t.points) {
            EXPECT_LE(std::hypot(p[0] - 10, p[1] + 5), 1.0f + 1e-4f);
            EXPECT_FLOAT_EQ(p[2], 2.0f);
        }
    }
    // A 24-gon of radius 1: 12 sin(15°) * 2 = 3.1058.
    EXPECT_NEAR(area, 24 * 0.5 * std::sin(2 * M_PI / 24), 1e-3);
}

TEST_F(Drawing, AnArrowAtHeadingZeroPointsAlongY) {
    const int32_t at[3] = {0, 0, 0};
    DrawMarkerArrow(at, 0.0f, 2.0f, 1.0f, InterfaceColour{0, 255, 0, 0});
    ASSERT_EQ(h_.sink.batches3D.size(), 1u);
    const auto& tris = h_.sink.batches3D[0];
    ASSERT_EQ(tris.size(), 5u);  // three in the head, two in the shaft
    float minY = 1e9f, maxY = -1e9f, maxX = 0, area = 0;
    for (const auto& t : tris) {
        area += TriangleArea(t);
        for (const auto& p : t.points) {
            minY = std::min(minY, p[1]);
            maxY = std::max(maxY, p[1]);
            maxX = std::max(maxX, std::fabs(p[0]));
        }
    }
    EXPECT_FLOAT_EQ(maxY, 2.0f);
    EXPECT_FLOAT_EQ(minY, -2.0f);
    EXPECT_FLOAT_EQ(maxX, 1.0f);
    // Extents alone would miss a gap or an overlap; the summed area of 2 + 2 = 4 catches both.
    EXPECT_NEAR(area, 0.5 * 2 * 2 + 1 * 2, 1e-5);  // head 2 x 2 / 2, shaft 1 x 2
}

TEST_F(Drawing, ASpanIsOpenAtTheBack) {
    const int32_t at[3] = {0, 0, 0};
    DrawMarkerSpan(at, static_cast<float>(M_PI / 2), 1.0f, 3.0f, InterfaceColour{0, 0, 255, 0});
    ASSERT_EQ(h_.sink.batches3D[0].size(), 6u);
    float area = 0;
    for (const auto& t : h_.sink.batches3D[0]) area += TriangleArea(t);
    // Bar trapezoid (4 + 6) / 2 * 1 and two legs of 1.5 each.
    EXPECT_NEAR(area, 5 + 3, 1e-4);
}

// The race view culls faces that are counter-clockwise on screen: a mark lying on the ground, seen from above, must
// be clockwise there, or it shows from below only.
TEST_F(Drawing, GroundMarksTurnClockwiseSeenFromAbove) {
    const int32_t at[3] = {3 << 16, 7 << 16, 1 << 16};
    const InterfaceColour c{10, 20, 30, 0};
    struct Case {
        const char* name;
        void (*draw)(const int32_t*, const InterfaceColour&);
    } cases[] = {
        {"arrow", [](const int32_t* p, const InterfaceColour& k) { DrawMarkerArrow(p, 0.0f, 2.0f, 1.0f, k); }},
        {"arrow turned", [](const int32_t* p, const InterfaceColour& k) { DrawMarkerArrow(p, 2.5f, 1.0f, 2.0f, k); }},
        {"span", [](const int32_t* p, const InterfaceColour& k) { DrawMarkerSpan(p, -1.0f, 4.0f, 0.5f, k); }},
        {"disc", [](const int32_t* p, const InterfaceColour& k) { DrawMarkerPost(p, 0.75f, k); }},
        {"ring", [](const int32_t* p, const InterfaceColour& k) { DrawMarkerPost(p, 5.0f, k); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        h_.sink.batches3D.clear();
        k.draw(at, c);
        ASSERT_EQ(h_.sink.batches3D.size(), 1u);
        int counted = 0;
        for (const RecordedTriangle& t : h_.sink.batches3D[0]) {
            const auto& p = t.points;
            // The z part of the cross product, negative for a clockwise turn: (0,0), (0,1), (1,0)
            // gives 0 * 0 - 1 * 1 = -1. Widening to double before subtracting keeps small edges
            // exact.
            const double up = (double(p[1][0]) - p[0][0]) * (double(p[2][1]) - p[0][1]) -
                              (double(p[1][1]) - p[0][1]) * (double(p[2][0]) - p[0][0]);
            if (std::fabs(up) < 1e-9) continue;  // a corner of a disc's centre: nothing to see
            EXPECT_LT(up, 0);
            ++counted;
        }
        // Without this a mark made up only of degenerate triangles would pass, as the loop skips
        // them all.
        EXPECT_GT(counted, 0);
    }
}

TEST_F(Drawing, SmallPanelsUseTheSmallTextureAndBorderSidesLoseTheirCorners) {
    DrawPanel(gColours.buttonCol, false, 0, 0, 0.05f, 0.2f, 0, false);
    DrawPanel(gColours.buttonCol, false, -1, 0, -0.5f, 0.2f, 0, false);
    FlushInterfaceBatch();
    // The two panels need different textures, so they cannot share a batch; the flush hands over
    // the last one.
    ASSERT_EQ(h_.sink.batches.size(), 2u);
    EXPECT_EQ(h_.sink.batches[0].textureState, TextureSmallPanel);
    ASSERT_EQ(h_.sink.batches[0].quads.size(), 9u);
    const auto& small = h_.sink.batches[0].quads[0];
    EXPECT_FLOAT_EQ(small[1].x - small[0].x, 0.008f * 0.75f);  // a small corner, narrower by the aspect
    EXPECT_FLOAT_EQ(small[2].y - small[1].y, 0.008f);
    EXPECT_EQ(h_.sink.batches[1].textureState, TexturePanel);
    const auto& quads = h_.sink.batches[1].quads;
    EXPECT_EQ(quads.size(), 6u);  // nine parts less the left column
    float left = 1;
    for (const auto& q : quads) left = std::min(left, q[0].x);
    // The screen spans 2 units, so at 800 pixels across one pixel is 2 / 800 and half of one is 1
    // / 800.
    EXPECT_FLOAT_EQ(left, -1.0f - 1.0f / 800);  // half a pixel beyond the border
    EXPECT_FLOAT_EQ(quads[0][2].y - quads[0][1].y, 0.016f);  // a big corner
    // A panel too narrow for two corners is drawn as three bands.
    DrawPanel(gColours.buttonCol, false, 0, 0, 0.01f, 0.2f, 0, false);
    FlushInterfaceBatch();
    // Even small corners are 0.008 * 0.75 = 0.006 wide, and two of them need 0.012, more than the
    // panel's 0.01.
    EXPECT_EQ(h_.sink.batches[2].quads.size(), 3u);}

TEST_F(Drawing, PressedPanelsAreDarkerBy24) {
    // 200 - 24 = 176 (B0) and 30 - 24 = 6, while 10 - 24 stops at 0 instead of wrapping round.
    EXPECT_EQ(PackButtonColour(true, 200, 10, 30, false), 0xFFB00006u);
    EXPECT_EQ(PackButtonColour(false, 200, 10, 30, true), gColours.buttonAlpha | 0xC80A1Eu);
}

TEST_F(Drawing, MessageBoxesLieOverControlsUnlessADialogIsOpen) {
    Screen owner;
    InitScreen(&owner, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0);
    ShowMessage("hello", ColourNotice);
    AddControl(&owner, -0.5f, -0.5f, 0.5f, 0.5f, 0, "button", 0, 0, KindButton, &gColours.textUnselected, nullptr);
    for (int layer : {0, 2}) {
        SCOPED_TRACE(layer);
        h_.sink.batches.clear();
        gMessages.layer = layer;
        DrawInterface();
        ASSERT_EQ(h_.sink.batches.size(), 2u);
        // Later batches cover earlier ones: on layer 0 the box comes second, over the button, and
        // on layer 2 it comes first, beneath it.
        const int boxBatch = layer == 0 ? 1 : 0;
        EXPECT_EQ(h_.sink.batches[size_t(boxBatch)].textureState, TextureNone);
        EXPECT_EQ(h_.sink.batches[size_t(1 - boxBatch)].textureState, TexturePanel);
    }
    // Blend changes are not cleared between the two passes, so this is the first pass's opening
    // change and the next line the second pass's closing one.
    EXPECT_EQ(h_.sink.blendChanges.front(), true);
    EXPECT_EQ(h_.sink.blendChanges.back(), false);
}

}  // namespace
