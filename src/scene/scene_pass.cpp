// The race view's scene pass: car modes, node ranges, shadow casters, then the world with skid marks and
// particles; per screen of the layout; and the frame's 3D part (camera, sky, viewports) around it.
#include "scene/scene_pass.h"

#include <algorithm>
#include <cmath>

#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "core/message_sink.h"
#include "graphics/device_state.h"
#include "graphics/graphics_subsystem.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "graphics/transforms.h"
#include "scene/camera.h"
#include "scene/editor_view.h"
#include "scene/particles.h"
#include "scene/race_view_extras.h"
#include "scene/race_views.h"
#include "scene/scenery_drawing.h"
#include "scene/screen_layout.h"
#include "scene/skid_marks.h"
#include "scene/view_files.h"
#include "scene/sky.h"
#include "scene/world_drawing.h"
#include "vehicle/car.h"
#include "world/track_path.h"
#include "world/world.h"

// Draws the race view for one frame, with DrawRaceView in charge. It first places the shared
// camera from the layout editor or the race views, then renders the mirror into its texture,
// prepares the sky and begins the frame, and calls DrawScene once for far views or through
// DrawSceneLayout once per screen. DrawScene draws the cars, then their shadows, then the world,
// and after that the late parts, lines, skid marks and particles. The passes share gCamera and
// gLodDistanceFactor, so whoever changes either for a pass has to put it back. gScenePass carries
// results between steps, such as the viewed car's node range and a pending shadow error.
ScenePassServices gScenePassServices;
ScenePassState gScenePass;

namespace {

constexpr float SkyRadius = 4096.0f;   // m
constexpr float MaxLodScale = 10.0f;
constexpr float FogStartShare = 0.2f;  // of the far plane

float gLodScale = 1.0f;  // the frame's level-of-detail scale (from the number of cars drawn)

// An index outside the list is pulled to its nearest end, so index 5 with three records gives the
// last one. The result is null without a world or records, and callers then draw without fog and
// clear to black.
const ConditionsRecord* Conditions(const World* w) {
    if (!w || w->conditions.empty()) return nullptr;
    const int i = std::clamp(w->currentConditions, 0, int(w->conditions.size()) - 1);
    return &w->conditions[size_t(i)];
}

uint32_t FogColour(const ConditionsRecord& c) {
    return 0xFF000000u | uint32_t(c.fog[0]) << 16 | uint32_t(c.fog[1]) << 8 | c.fog[2];
}

// The world's view from the camera: its eye, angles for culling and the camera's own view transform.
WorldView ViewOfCamera(bool fog, uint32_t fogColour) {
    const Camera& c = *gCamera;
    WorldView v;
    v.position[0] = float(c.position.x / 65536.0);
    v.position[1] = float(c.position.y / 65536.0);
    v.position[2] = float(c.position.z / 65536.0);
    // The heading is 0 when looking along +y: the backward vector is then (0, -1, 0) and atan2(0,
    // 1) is 0. Looking along +x gives -90 degrees. The pitch is positive when looking up, and the
    // clamp keeps a fixed-point rounding just past 1 from turning asin into NaN.
    const double bx = c.backward.x / 65536.0, by = c.backward.y / 65536.0, bz = c.backward.z / 65536.0;
    v.heading = float(std::atan2(bx, -by));
    v.pitch = float(std::asin(std::clamp(-bz, -1.0, 1.0)));
    v.zoom = gCameraState.zoom;
    v.nearZ = gCameraState.nearZ;
    v.farZ = gCameraState.farZ;
    v.fog = fog;
    v.fogColour = fogColour & 0xFFFFFFu;
    v.fogEnd = gCameraState.farZ;
    // Fog runs from a fifth of the far plane to the far plane itself, so a far plane of 1000 m
    // gives fog from 200 m to 1000 m.
    v.fogStart = v.fogEnd * FogStartShare;
    // Takes the global factor as it stands at the call, which is why DrawScene builds one view for
    // the cars and another for the world.
    v.lodFactor = gLodDistanceFactor;
    v.viewMatrix = gCameraState.viewTransform.m;
    return v;
}

int CarNode(const Car& car) { return car.follower.node; }

// The projection of the viewing direction on the path direction at the car's node.
float AlongPath(const World& world, int node) {
    // With a unit path direction the result is the cosine of the angle to the path: 1 looking
    // along it, 0 across, -1 against it. The minus sign turns the backward vector into the viewing
    // direction. Without a usable node the answer is 1, as if the view were along the path.
    const TrackPath* path = world.racePath;
    if (!path || node < 0 || node >= int(path->nodes.size())) return 1.0f;
    const FixedVec3& b = gCamera->backward;
    const float* d = path->nodes[size_t(node)].dir;
    return -(b.x * d[0] + b.y * d[1] + b.z * d[2]) / 65536.0f;
}

void DrawCars(GameSession& s, bool mirror, float halfFov, const WorldView& view) {
    Race* race = gRace;
    if (!race) return;
    gScenePass.carsDrawn = 0;
    // No tags while a decided vote waits or in the title screen's demonstration.
    const bool tags = gScenePassServices.drawNameTag && !gGame.voteResult && !s.isDemo;
    for (int i = 0; i < race->playerCount; ++i) {
        Car* car = race->slots[i].car.get();
        if (!car) continue;
        const bool viewed = car == s.viewedCar;
        const int mode = CarDrawMode(gGame.viewType, viewed, mirror, gRaceView.hudViewMode);
        if (gScenePassServices.drawCar) {
            gScenePassServices.drawCar(*car, mode, view);
            ++gScenePass.carsDrawn;
        }
        // The node range is left in gScenePass for the path lines that DrawScene draws after the
        // world. A mirror pass, or a viewed car without a node, keeps the range of the pass
        // before.
        if (viewed && !mirror && gWorldPtr && gWorldPtr->racePath) {
            const int count = int(gWorldPtr->racePath->nodes.size());
            const int node = CarNode(*car);
            if (count > 0 && node >= 0)
                RacingLineNodeRange(node, count, mirror, gGame.viewType, AlongPath(*gWorldPtr, node), halfFov,
                                    gScenePass.lastNodeFirst, gScenePass.lastNodeEnd);
        }
        if (tags) gScenePassServices.drawNameTag(i, mirror, IsFarView());
    }
}

// After the world, what each car's drawing left for later.
void DrawCarLateParts() {
    Race* race = gRace;
    if (!race || !gScenePassServices.drawCarLateParts) return;
    for (int i = 0; i < race->playerCount; ++i)
        if (Car* car = race->slots[i].car.get()) gScenePassServices.drawCarLateParts(*car);
}

}  // namespace

void ResetScenePass() {
    gScenePass = ScenePassState{};
    gLodScale = 1.0f;
}

// Mirrors and cars other than the viewed one come out as outside drawings whatever the view. In
// the custom view hudViewMode is returned unchanged, so its values must be valid draw modes.
int CarDrawMode(int viewType, bool viewed, bool mirror, int hudViewMode) {
    if (mirror || !viewed) return CarDrawOutside;
    if (viewType == ViewDriver) return CarDrawInside;
    if (viewType == ViewCustom) return hudViewMode;
    return CarDrawOutside;
}

void RacingLineNodeRange(int node, int count, bool mirror, int viewType, float along, float halfFov, int& first,
                         int& end) {
    // The range reaches 36 nodes to each side of the car, 18 in a mirror, with the end exclusive.
    const int u = mirror ? 18 : 36;
    int a = node - u, b = node + u + 1;
    if (viewType == ViewDriver || viewType == ViewCustom) {
        // In the driver and custom views one half of the range can be dropped. If the view lies
        // within 90 degrees minus halfFov of the path direction, nothing behind the car can be
        // seen. With halfFov 30 degrees s is 0.5, so along 0.8 starts the range at the car's own
        // node, and along -0.8 ends it there.
        const float s = std::sin(halfFov);
        if (s <= along) a = node;
        if (s <= -along) b = node + 1;
    }
    // Wraps both ends into the closed path; count is added because the remainder of a negative
    // number is negative. Node 10 of 100 in a follow view gives -26 to 47, stored as first 74 and
    // end 47, so first may be larger than end.
    first = count > 0 ? ((a % count) + count) % count : 0;
    end = count > 0 ? ((b % count) + count) % count : 0;
}

// Works in three steps: keep the nearest casters sorted by distance, cut the list to the slots
// available, then number the slots. Returns the number of slots used and sets n to the casters
// kept; entries of out past n are not meaningful.
int ChooseShadowCasters(const ShadowCaster* candidates, int count, bool mirror, int shadowMode,
                        ShadowCaster out[MaxShadowCasters], int& n) {
    n = 0;
    for (int i = 0; i < count; ++i) {
        const ShadowCaster& c = candidates[i];
        if (!c.kinds) continue;
        int at = 0;
        while (at < n && out[at].distanceSquared < c.distanceSquared) ++at;
        // The list is full of nearer casters, so this one is dropped.
        if (at >= MaxShadowCasters) continue;
        // Shifts from the back to make room; when the list is full, the farthest entry is
        // overwritten.
        for (int k = std::min(n, MaxShadowCasters - 1); k > at; --k) out[k] = out[k - 1];
        out[at] = c;
        n = std::min(n + 1, MaxShadowCasters);
    }
    int slots = 0;
    for (int i = 0; i < n; ++i) {
        ShadowCaster& c = out[i];
        const int need = (c.kinds & ShadowTexture ? 1 : 0) + (c.kinds & ShadowSecond ? 1 : 0);
        // Casters are served nearest first, and the first one that does not fit ends the list. If
        // it wants two slots and one is left, it keeps its ShadowTexture shadow and loses the
        // second; with none left it is dropped along with those behind it.
        if (slots + need > MaxShadowSlots) {
            if (need == 2 && slots + 1 <= MaxShadowSlots) {
                c.kinds = ShadowTexture;
                ++slots;
                n = i + 1;
            } else {
                n = i;
            }
            break;
        }
        slots += need;
    }
    // Slots of the ShadowTexture kind are numbered first and those of the second kind follow. Two
    // casters with both kinds get 0 and 1, then 2 and 3, and the result is 4.
    int high = 0, next = 0;
    for (int i = 0; i < n; ++i) {
        ShadowCaster& c = out[i];
        c.highDetail = false;
        c.slot[0] = c.slot[1] = -1;
        if (!(c.kinds & ShadowTexture)) continue;
        // High detail goes to the nearest texture casters, up to HighDetailShadows, and because of
        // the sorting they hold the lowest slots.
        if (shadowMode == 2 && !mirror && high < HighDetailShadows) {
            c.highDetail = true;
            ++high;
        }
        c.slot[0] = next++;
    }
    for (int i = 0; i < n; ++i)
        if (out[i].kinds & ShadowSecond) out[i].slot[1] = next++;
    return next;
}

void ShadowPass(GameSession& s, int& shadowCount, bool mirror) {
    shadowCount = 0;
    Race* race = gRace;
    if (!race || !gScenePassServices.shadowKinds) return;
    ShadowCaster candidates[MaxRacePlayers];
    int count = 0;
    const FixedVec3& eye = gCamera->position;
    for (int i = 0; i < race->playerCount; ++i) {
        Car* car = race->slots[i].car.get();
        // The mirror pass leaves out the shadow of the viewed car, from which the mirror looks
        // back.
        if (!car || (mirror && car == s.viewedCar)) continue;
        ShadowCaster& c = candidates[count];
        c.car = car;
        c.kinds = gScenePassServices.shadowKinds(*car);
        const double dx = (car->position.x - eye.x) / 65536.0, dy = (car->position.y - eye.y) / 65536.0,
                     dz = (car->position.z - eye.z) / 65536.0;
        c.distanceSquared = float(dx * dx + dy * dy + dz * dz);
        // The entry counts once it has a shadow kind; otherwise the next car overwrites it.
        if (c.kinds) ++count;
    }
    ShadowCaster chosen[MaxShadowCasters];
    int n = 0;
    shadowCount = ChooseShadowCasters(candidates, count, mirror, gConfig.shadowMode, chosen, n);
    if (!gScenePassServices.renderShadows) return;
    if (shadowCount == 0) {
        // Ends the projectors and receiver marks of an earlier pass.
        gScenePass.shadowErrorPending = gScenePassServices.renderShadows(chosen, 0, 32, mirror);
        return;
    }
    bool anyTexture = false;
    for (int i = 0; i < n; ++i) anyTexture = anyTexture || (chosen[i].kinds & ShadowTexture);
    // The larger size needs shadow mode 2, the main view and at least one chosen ShadowTexture
    // caster.
    const int size = gConfig.shadowMode == 2 && !mirror && anyTexture ? 64 : 32;
    gScenePass.shadowErrorPending = gScenePassServices.renderShadows(chosen, n, size, mirror);
}

void DrawScene(GameSession& s, bool mirror, int mirrorRealPart, bool dashboardShown, bool editorOpen, bool skyDrawn,
               float halfFov, int viewportIndex) {
    (void)mirrorRealPart, (void)dashboardShown, (void)editorOpen, (void)viewportIndex;
    ++gScenePass.passes;
    if (skyDrawn) DrawHorizonBand();
    World* world = gWorldPtr;
    const ConditionsRecord* conditions = Conditions(world);
    const bool fog = gConfig.hazeEffect && conditions;
    const float savedLod = gLodDistanceFactor;
    // The scaled factor holds for the cars and shadows; it is restored before the world's view is
    // built, so the world keeps the unscaled one.
    gLodDistanceFactor /= std::clamp(gLodScale, 0.1f, MaxLodScale);
    const WorldView carView = ViewOfCamera(fog, conditions ? FogColour(*conditions) : 0);
    // The cars draw before the world, which sets its own projection: they get the camera's now.
    ResetTextureStages();
    SetProjection(carView.zoom, carView.nearZ, carView.farZ, 0, 0);
    SetViewTransform(gCameraState.viewTransform);
    ResetWorldTransform();
    DrawCars(s, mirror, halfFov, carView);
    // An error stays pending and stops both branches in later passes, so the warning is not
    // repeated every frame. ResetScenePass clears it.
    if (gConfig.shadowMode >= 1 && !gScenePass.shadowErrorPending) {
        int shadows = 0;
        ShadowPass(s, shadows, mirror);
        if (gScenePass.shadowErrorPending)
            ShowMessageLine(MessageKind::Error, "Warning : shadow error (%d)", gScenePass.shadowErrorPending);
    } else if (gScenePassServices.renderShadows && !gScenePass.shadowErrorPending) {
        gScenePassServices.renderShadows(nullptr, 0, 32, mirror);  // shadows switched off: none left from before
    }
    gLodDistanceFactor = savedLod;
    if (world) {
        WorldView view = ViewOfCamera(fog, conditions ? FogColour(*conditions) : 0);
        view.scenery = ScenerySwitchesFor(gConfig.noTrees, gConfig.noFlags, mirror, gRace ? gRace->wind : 1);
        DrawWorld(*world, view);
    }
    if (fog) SetFogEnabled(false);
    // The world's draw sets its own projection: the camera's transforms again for the cars' late parts, the marks
    // and the smoke.
    SetViewTransform(gCameraState.viewTransform);
    ResetWorldTransform();
    DrawCarLateParts();
    // The lap path's display lines around the viewed car lie under the marks, without writing depth.
    if (world && world->lapPath && gScenePassServices.drawPathNodes) {
        const int n = int(world->lapPath->nodes.size());
        // Length of the wrapped range: first 74 and end 47 of 100 nodes give 73. Fewer than two
        // nodes make no line.
        const int count = n > 0 ? ((gScenePass.lastNodeEnd - gScenePass.lastNodeFirst) % n + n) % n : 0;
        if (count > 1) {
            QueueRenderState(gfx::RsZWriteEnable, 0);
            gScenePassServices.drawPathNodes(*world->lapPath, gScenePass.lastNodeFirst, count);
            QueueRenderState(gfx::RsZWriteEnable, 1);
            QueueRenderState(gfx::RsAlphaBlendEnable, 0);
        }
    }
    DrawRacingLineOfPass(s, mirror);
    DrawSkidMarks(0, 0);
    DrawParticles();
}

int DrawSceneLayout(GameSession& s, int mirrorRealPart, bool dashboardShown, bool editorOpen, bool skyDrawn) {
    Camera& c = *gCamera;
    const FixedVec3 savedBackward = c.backward;
    const float savedLod = gLodDistanceFactor;
    const ScreenLayoutState& layout = gScreenLayout;
    const int count = layout.renderMode == 2 ? layout.screenCount : 1;
    const int height = int(gDeviceState.present.backBufferHeight);
    for (int i = 0; i < count && i < MaxScreens; ++i) {
        const ScreenViewport& v = layout.screens[i];
        // Turned about the vertical axis by the screen's yaw.
        const double ca = std::cos(v.angle), sa = std::sin(v.angle);
        const double bx = savedBackward.x, by = savedBackward.y;
        // Each screen turns from the saved direction, not from the screen before it. A positive
        // angle turns the view left: looking along +y, 90 degrees makes it look along -x.
        c.backward = {RoundToInt32(bx * ca - by * sa), RoundToInt32(bx * sa + by * ca), savedBackward.z};
        ApplyCameraView();
        const float zoom = v.zoom > 0 ? v.zoom : 2.0f;
        SetViewport3D(v.x0, 0, v.x1, height, v.offset, 0, zoom, 1.0f);
        // A screen need not be centred on its viewing direction, so the wider side counts; culling
        // nodes by the narrower one could drop visible ones.
        const float halfFov = std::max(std::abs(v.angle - v.leftEdge), std::abs(v.rightEdge - v.angle));
        DrawScene(s, false, mirrorRealPart, dashboardShown, editorOpen, skyDrawn, halfFov, i);
    }
    c.backward = savedBackward;
    ApplyCameraView();
    gLodDistanceFactor = savedLod;
    return count;
}

int MirrorMode(const GameSession& s) {
    if (s.lookState == 4 || !s.viewedCar) return 0;
    int mode = gGame.viewType == ViewDriver ? gConfig.mirrorInternal : gGame.viewType == ViewCustom ? gCarViews.mirrorMode : 0;
    // Mode 3 becomes 1 here, and mode 2 becomes 0, which makes MirrorPass draw nothing.
    if (s.lookState != 0) mode &= 1;  // only the car's own mirrors while looking aside
    return mode;
}

void MirrorPass(GameSession& s, float frameSeconds) {
    const int mode = MirrorMode(s);
    Material* mirror = MirrorTextureMaterial();
    if (!mode || !mirror || !mirror->texture) return;
    const float savedLod = gLodDistanceFactor;
    // A smaller mirrLod raises the factor: 1 with mirrLod 0.5 gives 2. The lower bound prevents
    // division by zero, and the cap holds the result at 10.
    gLodDistanceFactor = std::min(savedLod / std::max(gConfig.mirrLod, 0.01f), MaxLodScale);
    const ConditionsRecord* conditions = Conditions(gWorldPtr);
    ClearMirrorTextureTo(conditions ? FogColour(*conditions) : 0xFF000000u);
    if (BeginRenderToTexture(mirror->texture, true)) {
        StartScene();
        ClearBackBuffer(0, gfx::ClearZBuffer);  // the mirror's depth surface keeps the last pass's depths
        ApplyTextureFilter();
        // UpdateGameCamera writes the mirror's view into the shared camera, so the whole record is
        // saved and put back after the pass. The applied view still belongs to the mirror until
        // the next ApplyCameraView.
        const Camera saved = *gCamera;
        UpdateGameCamera(s, true, frameSeconds);
        ApplyCameraView();
        // The mirror image is 512 by 256. Zoom is twice the tangent of half the view angle, so 1.0
        // matches the atan(0.5) handed to DrawScene.
        SetViewport3D(0, 128, 512, 384, 0, 0, 1.0f, 1.0f);
        DrawScene(s, true, mode & 1, false, false, false, std::atan(0.5f), 0);
        FinishScene();
        EndRenderToTexture();
        *gCamera = saved;
        ++gScenePass.mirrorPasses;
    }
    gLodDistanceFactor = savedLod;
}

// Holds one function for one frame: a later call replaces an earlier one, and null cancels it.
void SetSceneLateDraw(void (*draw)()) { gScenePass.lateDraw = draw; }

void DrawRaceView(GameSession& s, float frameSeconds) {
    if (!Dev() || gGame.dedicatedHost) return;
    RefreshPlatesForFrame();
    const bool editorView = s.editorOpen && gEditorView.active;
    if (editorView) {
        PlaceEditorCamera(gEditorView);
        FixedVec3 eye;
        FloatVec3 forward;
        float roll = 0, fov = 60;
        ShownEditorCamera(gEditorView, eye, forward, roll, fov);
        // Zoom is twice the tangent of half the angle, and dividing by 360 halves it while
        // converting to radians: 60 degrees gives about 1.155, 90 degrees gives 2.
        s.zoomFactor = float(2.0 * std::tan(double(fov) * 3.14159265358979 / 360.0));
    } else {
        if (!gGame.childScreenOpen) ChangeFovFromControls(s, frameSeconds);
        UpdateCameraForView(s, frameSeconds);
        // Set after the zoom controls have run, so they have no effect in this view.
        if (gGame.viewType == ViewHeli) s.zoomFactor = 1.0f;
        if (gGame.viewType == ViewTv) UpdateTvZoom(s, frameSeconds);
    }
    // The mirror pass begins and finishes a scene of its own on another target, so it has to come
    // before the frame's scene begins.
    if (!s.editorOpen && !gFrame.frameBegun) MirrorPass(s, frameSeconds);
    // The dashboard painted for the cockpit before the frame's scene; a display dashboard also shows on screen.
    Texture* dashboardPanel = nullptr;
    const bool dashboard = !s.editorOpen && s.lookState != 4 && ShowDashboard() && s.viewedCar;
    if (dashboard && gRaceServices.paintDashboard)
        dashboardPanel = gRaceServices.paintDashboard(*s.viewedCar, gGame.frameRate);
    const int W = int(gDeviceState.present.backBufferWidth), H = int(gDeviceState.present.backBufferHeight);
    const ConditionsRecord* conditions = Conditions(gWorldPtr);
    bool sky = false;
    if (conditions) {
        const uint32_t fog = FogColour(*conditions);
        sky = PrepareSky(nullptr, 0, SkyRadius, SkyRadius * std::max(conditions->level, 0.1f), fog, fog, true) == 1;
    } else {
        BeginFrameClearBlack();
    }
    // A late draw that is waiting stays registered when the frame is skipped and runs in the next
    // one drawn.
    if (gFrame.frameSkipped) return;
    // The view and projection once the frame has begun, so that the device holds them for the sky.
    ApplyCameraView();
    const bool far = IsFarView();
    const float layoutZoom = gScreenLayout.screens[0].zoom > 0 ? gScreenLayout.screens[0].zoom : 2.0f;
    // Far views use the session's zoom, kept above zero; the others use the first screen's zoom,
    // which here serves the sky dome before DrawSceneLayout sets each screen's own.
    const float zoom = far ? std::max(s.zoomFactor, 0.01f) : layoutZoom;
    SetViewport3D(0, 0, W, H, 0, 0, zoom, 1.0f);
    if (sky) DrawSkyDome();
    if (far)
        DrawScene(s, false, 0, dashboard, s.editorOpen != 0, sky, std::atan(zoom * 0.5f), 0);
    else
        DrawSceneLayout(s, 0, dashboard, s.editorOpen != 0, sky);
    if (editorView && gEditorView.drawMarkers) gEditorView.drawMarkers();
    // The layout leaves the last screen's viewport set; what follows is drawn over the whole back
    // buffer.
    SetViewportArea(0, 0, W, H);
    if (void (*late)() = gScenePass.lateDraw) {
        // Cleared before the call, so that the function can register itself again for the next
        // frame.
        gScenePass.lateDraw = nullptr;
        late();
        if (gGame.viewType == ViewDriver) dashboardPanel = nullptr;  // it would cover what was drawn
    }
    DrawMirrorOverlay(s);
    if (dashboardPanel && gRaceServices.drawDashboardPanel) gRaceServices.drawDashboardPanel(dashboardPanel);
    if (gRaceServices.drawRaceHud) gRaceServices.drawRaceHud(s);
    (void)PiFloat;
}
