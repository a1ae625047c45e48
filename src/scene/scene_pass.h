// The 3D pass of the race view: which cars are drawn in which mode, the racing-line node range around the viewed
// car, the shadow casters, and the world with its skid marks and particles; once for the main view (per screen
// of a multi-screen layout) or for the rear-view mirror. Also the frame's 3D drawing around it: camera, sky,
// viewports. Cars, name tags and shadows go through hooks that do nothing until car drawing is installed.
#pragma once

#include <cstdint>

class Car;
struct GameSession;
struct TrackPath;
struct WorldView;

// Car drawing modes.
enum CarDrawModeValue : int { CarDrawInside = 2, CarDrawOutside = 3 };

constexpr int MaxShadowCasters = 32;
constexpr int MaxShadowSlots = 31;
constexpr int HighDetailShadows = 4;
enum ShadowKindBits : uint8_t { ShadowTexture = 1, ShadowSecond = 2 };

struct ShadowCaster {
    Car* car = nullptr;
    float distanceSquared = 0;  // m^2 to the camera
    uint8_t kinds = 0;          // ShadowKindBits
    bool highDetail = false;
    int slot[2] = {-1, -1};     // texture shadow slot, second-kind slot
};

struct ScenePassServices {
    void (*drawCar)(Car& car, int mode, const WorldView& view) = nullptr;
    // What the car's drawing left for after the world: its alpha body, its pending label (the name tag) and its
    // rim faces.
    void (*drawCarLateParts)(Car& car) = nullptr;
    // Prepares (or clears) the tag of the car in the slot; the viewed car is tagged only when viewedTagged.
    void (*drawNameTag)(int slot, bool mirror, bool viewedTagged) = nullptr;
    uint8_t (*shadowKinds)(const Car& car) = nullptr;  // ShadowKindBits the car casts
    // Renders the shadow textures of the chosen slots at `size` texels; returns a shadow error code (0 none).
    int (*renderShadows)(const ShadowCaster* casters, int count, int size, bool mirror) = nullptr;
    // The path's display lines over count nodes from first, as a ribbon on the track (the interface draws it).
    void (*drawPathNodes)(const TrackPath& path, int first, int count) = nullptr;
};
extern ScenePassServices gScenePassServices;

struct ScenePassState {
    int shadowErrorPending = 0;
    int lastNodeFirst = 0, lastNodeEnd = 0;  // racing-line node range of the last main pass
    int carsDrawn = 0;                       // by the last pass, through the hook
    int passes = 0;
    int mirrorPasses = 0;
    void (*lateDraw)() = nullptr;            // SetSceneLateDraw's
};
extern ScenePassState gScenePass;
void ResetScenePass();

void DrawScene(GameSession& session, bool mirrorPass, int mirrorRealPart, bool dashboardShown, bool editorOpen,
               bool skyDrawn, float halfFieldOfView, int viewportIndex);
int DrawSceneLayout(GameSession& session, int mirrorRealPart, bool dashboardShown, bool editorOpen, bool skyDrawn);
// Chooses the casters and renders their shadows; the slot count out.
void ShadowPass(GameSession& session, int& shadowCount, bool mirror);

// The frame's 3D drawing of the race view (camera update, mirror, sky, scene passes); nothing without a device.
void DrawRaceView(GameSession& session, float frameSeconds);
// A drawing a screen over the race asks for after the next frame's scene and before its overlays and race
// display (run once, then forgotten); none cancels it. While one waits the driver's view shows no dashboard
// panel.
void SetSceneLateDraw(void (*draw)());
// The rear-view mirror of the driver's views: 0 off, 1 the car's own mirrors, 2 the on-screen one, 3 both.
int MirrorMode(const GameSession& session);
// Renders the mirror's picture into the mirror texture, looking back from the driver's head.
void MirrorPass(GameSession& session, float frameSeconds);

// Pure parts, also used by tests.
int CarDrawMode(int viewType, bool viewedCar, bool mirrorPass, int hudViewMode);
// The racing-line node range [first, end) around a node, modulo the node count. `alongPath` is the projection
// of the viewing direction on the path direction.
void RacingLineNodeRange(int node, int nodeCount, bool mirrorPass, int viewType, float alongPath,
                         float halfFieldOfView, int& first, int& end);
// Keeps the 32 nearest candidates, then at most 31 slots; numbers texture shadows first. Returns the slots.
int ChooseShadowCasters(const ShadowCaster* candidates, int count, bool mirrorPass, int shadowMode,
                        ShadowCaster out[MaxShadowCasters], int& casterCount);
