// Name tags: placed in camera space above the car's reference point, faded with distance, culled by their own
// width; and the framed mirror and dashboard overlays.
#include "interface/name_tags.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "interface/hud.h"
#include "interface/interface_draw.h"
#include "interface/text_draw.h"
#include "race/game_session.h"
#include "race/race.h"
#include "vehicle/car.h"

namespace {

// Decides which cars get a name label, fills the label, and draws two framed overlays. CarTagMode
// feeds both ShouldTagCar, which settles whether a slot qualifies, and DrawNameTag, which writes
// text, colour and camera-space position into the car's own label and draws nothing itself. The
// overlays take a separate path: a quad and its whole-pixel border widths are worked out from the
// main loop's screen sizes, then the picture is drawn and flushed before its frame.
constexpr int32_t TagLift = 0x18000;        // 1.5 m
// One unit above 16384 (0.25 m in 16.16), so a point exactly 0.25 m ahead is rejected too, as is
// everything behind the camera.
constexpr int32_t MinimumDepth = 16385;     // 0.25 m
constexpr float StaleSeconds = 1.5f;        // 150 game steps without news

}  // namespace

int CarTagMode(const Car& car) {
    if (car.isRemote && car.secondsSinceNews > StaleSeconds) return 1;
    return 0;
}

// The name setting matters only in mode 0: a remote car whose news is stale is tagged even with
// names switched off.
bool ShouldTagCar(int slot, const Car* viewed, bool inCarView) {
    Race* race = gRace;
    if (!race || slot < 0 || slot >= race->playerCount || !race->slots[slot].car) return false;
    if (HudStateNow() != HudShown || (gSession && gSession->isDemo)) return false;
    const Car& car = *race->slots[slot].car;
    if (!inCarView && &car == viewed) return false;
    const int mode = CarTagMode(car);
    return mode != -1 && (mode != 0 || gConfig.showNames != 0);
}

// With limit 60 the fade starts at 48; at d = 57 the drop is 9 * 255 / 12 = 191, which leaves
// alpha 64.
int NameTagAlpha(float d, float limit) {
    if (d >= limit) return 0;
    if (d <= 0.8f * limit) return 255;
    return std::clamp(255 - int(std::lround((d - 0.8f * limit) * 255 / (0.2f * limit))), 0, 255);
}

void DrawNameTag(int slot, bool mirror, const NameTagView& view) {
    Race* race = gRace;
    if (!race || slot < 0 || slot >= race->playerCount || !race->slots[slot].car) return;
    Car& car = *race->slots[slot].car;
    Car::Label& tag = car.label;
    // Cleared before any test, so that every later return leaves an empty label instead of the
    // previous one.
    tag = Car::Label{};
    FixedVec3 anchor = car.GetReferencePoint();
    anchor.z += TagLift;
    // The differences are taken in double because two distant 16.16 positions can lie further
    // apart than 32 bits hold.
    const double rx = double(anchor.x) - view.position.x, ry = double(anchor.y) - view.position.y,
                 rz = double(anchor.z) - view.position.z;
    const auto& m = view.rows.m;
    const double cx = m[0][0] * rx + m[0][1] * ry + m[0][2] * rz;
    const double cy = m[1][0] * rx + m[1][1] * ry + m[1][2] * rz;
    const double cz = m[2][0] * rx + m[2][1] * ry + m[2][2] * rz;
    if (cz < MinimumDepth) return;
    // Depth along the view axis, not straight-line distance. The scale affects only the cut-off
    // and the fade, not the position: at scale 0.5 a main-view tag reaches 120 m.
    const float d = float(cz / 65536.0) * view.distanceScale;
    const float limit = mirror ? 30.0f : 60.0f;
    if (d >= limit) return;
    const PlayerSlot& s = race->slots[slot];
    // The extra zero byte terminates a name that fills its whole field.
    char name[PlayerNameSize + 1] = {};
    std::memcpy(name, s.record.name, PlayerNameSize);
    char text[CarLabelTextSize];
    // The order is a priority: the age of a stale car hides its status text, which in turn hides
    // the debug age.
    if (CarTagMode(car) == 1)
        std::snprintf(text, sizeof text, "%s^8 (%.2f)", name, double(car.secondsSinceNews));
    else if (car.statusText[0])
        std::snprintf(text, sizeof text, "%s^8 (%s)", name, car.statusText);
    else if (view.multiplayerDebug)
        std::snprintf(text, sizeof text, "%s^8 (%.2f)", name, double(car.secondsSinceNews));
    else
        std::snprintf(text, sizeof text, "%s", name);
    const float half = GetStringWidth(text, CarLabelCharWidth, 0) / 2;
    if (view.sphereVisible) {
        // The sphere covers half the text width plus a margin of 0.225 m (14745.6 / 65536), so a
        // tag stays while any of its text could be in view. A half width of 1 gives radius 80282.
        const int32_t radius = int32_t(std::lround(half * 65536.0 + 14745.6));
        if (!view.sphereVisible(anchor, radius)) return;
    }
    std::snprintf(tag.text, sizeof tag.text, "%s", text);
    tag.codePage = 0;
    tag.colour = uint32_t(NameTagAlpha(d, limit)) << 24 | NameTagRgb;
    tag.flags = mirror ? 1 : 0;
    // The label starts half its width to one side of the anchor to be centred. The mirror image is
    // flipped left to right, so there the start lies on the other side.
    tag.position[0] = float(cx / 65536.0) + (mirror ? half : -half);
    tag.position[1] = float(cy / 65536.0);
    tag.position[2] = float(cz / 65536.0);
}

// A ratio of 2.4 pixels becomes nearbyint(1.9) + 1 = 3, and a tiny positive width still gives one
// pixel. The negated test also catches a NaN pixel size.
float FrameWidth(float units, float pixel) {
    if (!(pixel > 0)) return units;
    return pixel * (std::nearbyint(units / pixel - 0.5f) + 1);
}

OverlayQuad FramedQuadPlacement(float pitch, bool narrow, float aspect, float pixelWidth, float pixelHeight) {
    float b, a;
    if (narrow) {
        b = -0.65f, a = 0.075f;
    } else {
        // Goes from 0 at level pitch to 1 at -0.3927 and stays there beyond; upward pitch counts
        // as level. The quad's centre thus moves from -0.8333 to -0.8999.
        const float c = std::clamp(pitch / -0.3927f, 0.0f, 1.0f);
        b = -0.8333f - 0.0666f * c, a = 0.08333f;
    }
    // 1.6666666 is 1 / 0.6, the texture width per unit of screen width. Scaling it by the aspect
    // crops a square picture vertically instead of squeezing it: a = 0.08333 and aspect 0.75 give
    // e = 0.104, so v runs from 0.396 to 0.604.
    const float e = a * aspect * 1.6666666f;
    OverlayQuad q{-0.3f, b - a, 0.3f, b + a, 0.99902344f, 0.5f - e, 0.0009765625f, 0.5f + e, 0, 0};
    q.borderX = FrameWidth(0.006f * aspect, pixelWidth);
    q.borderY = FrameWidth(0.006f, pixelHeight);
    return q;
}

namespace {

void TexturedQuad(Material* m, const OverlayQuad& q, uint32_t colour) {
    if (!m) return;
    Begin2DBatch(m);
    const int a = Add2DVertex(q.x0, q.y0, q.u0, q.v0, colour);
    const int b = Add2DVertex(q.x1, q.y0, q.u1, q.v0, colour);
    const int c = Add2DVertex(q.x1, q.y1, q.u1, q.v1, colour);
    const int d = Add2DVertex(q.x0, q.y1, q.u0, q.v1, colour);
    Add2DQuad(a, b, c, d);
    Flush2DBatch();
}

// The strips lie outside the picture. The first two include the corners, so the side strips span
// only the picture's height and nothing overlaps.
void Frame(const OverlayQuad& q, uint32_t colour) {
    DrawColouredRect(q.x0 - q.borderX, q.y0 - q.borderY, q.x1 + q.borderX, q.y0, colour);
    DrawColouredRect(q.x0 - q.borderX, q.y1, q.x1 + q.borderX, q.y1 + q.borderY, colour);
    DrawColouredRect(q.x0 - q.borderX, q.y0, q.x0, q.y1, colour);
    DrawColouredRect(q.x1, q.y0, q.x1 + q.borderX, q.y1, colour);
    FlushInterfaceBatch();
}

}  // namespace

void DrawFramedQuad(Material* mirror, float pitch) {
    const OverlayQuad q = FramedQuadPlacement(pitch, gText.narrowHud, gMainLoop.aspect, gMainLoop.pixelWidth,
                                              gMainLoop.pixelHeight);
    TexturedQuad(mirror, q, 0xFFFFFFFFu);
    Frame(q, 0xFF000000u);
}

void DrawFramedPanel(Texture* display) {
    OverlayQuad q{-0.2f, 0.38f, 0.2f, 0.62f, 0, 0, 1, 0.5f, 0, 0};
    q.borderX = FrameWidth(0.006f * gMainLoop.aspect, gMainLoop.pixelWidth);
    q.borderY = FrameWidth(0.006f, gMainLoop.pixelHeight);
    if (display) {
        // This material lives only in this block; TexturedQuad flushes its batch before returning,
        // while it still exists.
        Material m;
        m.texture = display;
        TexturedQuad(&m, q, 0xFFFFFFFFu);
    }
    Frame(q, 0xFF808080u);
}
