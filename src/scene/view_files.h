// The three small files that keep the driver's view choices between runs: the per-car view settings
// (data/views/<car code>.cvw), the ten stored camera views of a track configuration (data/views/<track><n>.tvw)
// and the multi-screen layouts (data/misc/views.bin). Every value is clamped as it is read, so a damaged or old
// file leaves sensible settings.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "interface/car_view_settings.h"

// One slot of the free camera's stored views, laid out as in the file (28 bytes).
struct StoredView {
    uint8_t inUse;
    uint8_t mode;  // 1 free camera, 2 following a car
    uint8_t zero[2];
    FixedVec3 position;  // in mode 2 the offset from the followed car
    uint16_t heading;
    uint16_t pitch;
    float roll;
    float fov;  // degrees
};
static_assert(sizeof(StoredView) == 28);
constexpr int StoredViewCount = 10;
struct StoredViews {
    StoredView slots[StoredViewCount] = {};
    int changed = 0;
};
extern StoredViews gStoredViews;

struct ScreenLayoutSettings {
    uint8_t equalWidths = 0;
    uint8_t fullWidthExternal = 0;
    int32_t leftScreens = 0, rightScreens = 0;  // 0..5
    float fov = 0;                               // main screen, degrees
    float bezel = 0;                             // percent, 0..20
    int32_t mainWidth = 0, sideWidth = 0;        // pixels, 1024..4096
    float screenAngle = 0;                       // degrees between neighbouring screens
    float viewOffset = 0;                        // -0.75..0.75
};
enum ScreenLayoutIndex : int { LayoutSingle = 0, LayoutWide = 1, LayoutTriple = 2, ScreenLayoutCount = 3 };
extern ScreenLayoutSettings gScreenLayouts[ScreenLayoutCount];

constexpr int CarViewFileVersion = 7;
constexpr int StoredViewFileVersion = 0;
constexpr int ViewSettingsFileVersion = 2;

bool HasCarViews();
void SetDefaultCarViews();
void SwitchCarViews(const char* code);
void LoadCarViews();
void SaveCarViews();

void ClearStoredView(int slot);
void ClearStoredViews();
// The files of the loaded world's track configuration.
void LoadStoredViews();
void SaveStoredViews();

void SetDefaultViewSettings();
void LoadViewSettings();
void SaveViewSettings();
