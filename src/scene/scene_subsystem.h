// What start-up, the frame loop and shut-down need of the vehicle, driver and scene drawing: the view settings
// (with the display stretch the screen metrics use), the wheel tables, particles, the human models and the
// helmet, and the shared camera. The scene subsystem installs its implementation; until then these services are
// absent: an operation that can fail reports failure, the others do nothing.
#pragma once

#include <cstdint>

struct CameraStart {
    float position[3];   // metres
    float direction[3];  // unit vector
    float fieldFactor;
    float upHint[3];
};

class Car;

// The view a car is drawn for: the eye, the view axes in world axes (rows: right, up, forward), the light and
// the level-of-detail scale (1 / the configured detail, corrected for narrow fields of view).
struct CarView {
    float eye[3] = {};
    float axes[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    float lightDirection[3] = {0, 0, 1};  // world, towards the light
    uint8_t ambient[3] = {110, 110, 110};
    uint8_t light[3] = {150, 150, 150};
    float lodScale = 1.0f;
    float zoomFactor = 1.0f;
    bool orthographic = false;
};

// What one car drawing did, for the caller's statistics.
struct CarDrawOutcome {
    bool drawn = false;
    int level = -1;          // the level of detail drawn
    float distance = 0;      // eye distance, m
    int wheels = 0;          // tyres built (full or low-detail form)
    int lamps = 0;           // lit lamp groups drawn
    int tubes = 0;           // suspension tubes drawn
    bool driver = false;     // the driver's figure drawn
    bool helmet = false;     // the driver's helmet drawn
    int steeringWheels = 0;  // steering wheel parts drawn
    int shadows = 0;         // shadow kinds the car casts this frame (projected, contact)
    bool meshes = false;     // drawn through the car's meshes (the detail flag)
    int forces = 0;          // forces of the force display drawn
};

class SceneSubsystem {
public:
    virtual ~SceneSubsystem() = default;
    virtual void LoadViewSettings() {}  // data/misc/views.bin, before the command line
    virtual void SaveViewSettings() {}
    virtual void SaveCarViews() {}      // the current car's views, when they changed
    // Horizontal and vertical display stretch of the view settings.
    virtual void GetDisplayStretch(float& x, float& y) { x = 1.0f, y = 1.0f; }
    virtual void BuildWheelCircleTables() {}
    virtual void ClearParticles() {}
    virtual bool LoadHumanSystem() { return false; }  // data/hmn/hmn.hmn
    virtual void FreeHumanSystem() {}
    virtual void RebuildHumanSystem() {}  // after a device reset
    virtual void LoadHelmet() {}
    virtual void FreeHelmet() {}
    virtual void InitCamera(const CameraStart&) {}
    virtual void SetSceneColours(uint32_t /*ground*/, uint32_t /*skyHigh*/) {}  // 0xRRGGBB
    // One car for the view (kind 0 body only, 1 plain, 2 own car in-car, 3 any ordinary view, 4 own car in the
    // custom view); the projection is the caller's, the view transform is left as it was.
    virtual CarDrawOutcome DrawCar(Car&, int /*kind*/, const CarView&) { return {}; }
};

// Not owned; null uninstalls.
void InstallSceneSubsystem(SceneSubsystem* services);
SceneSubsystem& Scene();  // the installed services, or the absent ones
