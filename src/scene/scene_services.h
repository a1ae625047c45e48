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

class SceneServices {
public:
    virtual ~SceneServices() = default;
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
};

// Not owned; null uninstalls.
void InstallSceneServices(SceneServices* services);
SceneServices& Scene();  // the installed services, or the absent ones
