// The track selection screen ("track"): the track group, its configuration and variant and the conditions row,
// with a picture per group and the outline of every configuration from its path preview. In local mode (the
// entry screen, no track loaded yet) the choice is applied here; online (the setup screen's "Track") it is sent
// to the host, which in single player is the program itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/file_list.h"
#include "interface/interface_controls.h"
#include "interface/screen.h"
#include "screens/path_preview.h"

struct Material;

constexpr int TrackChoiceSize = 36;
constexpr int MaxPreviewConfigs = 12;

struct TrackChoiceRecord {
    uint8_t type = 10;
    uint8_t configuration = 1;
    uint8_t variant = 0;     // bit 0 reversed, bit 1 open
    uint8_t conditions = 0;
    char name[32] = {};
};
static_assert(sizeof(TrackChoiceRecord) == TrackChoiceSize);

struct TrackScreen {
    Screen head;
    int sessionMode = 0;     // 0 local, else online
    int closePhase = 0;      // 0 none, 1 confirmed, 2 applying
    int okKind = 0;          // 1 when OK applies a changed choice
    int group = -1;          // the chosen row of the group table
    int hostWaitLeft = 0;    // game ms still to wait after the choice went to the host, counted down per frame
    float minX = 0, minY = 0, maxX = 0, maxY = 0;  // bounds of all previews' ribbons, metres
    TrackChoiceRecord choice;
    PathPreview previews[MaxPreviewConfigs];
    Material* thumbnails[7] = {};
    Material* preview = nullptr;
    char conditionsTexts[4][32] = {};
    char lengthText[48] = {};
    char titleText[40] = {};
    // Layouts of the chosen configuration (on the host only): <track code>_<name>.lyt in the layout folder.
    char layoutHeader[48] = {};
    char defaultLayout[8] = {};  // "<track code>_", the track's empty layout
    int selectedLayout = -1;     // index into layouts, -1 none
    FileList layouts;
};

Screen* CreateTrackScreen(Screen* parent, int sessionMode);
Screen* TrackScreenUpdate(Screen* screen);
void TrackScreenKey(Screen* screen, int key);
void TrackScreenMouse(Screen* screen, const ScreenMouseEvent& event);
void RefreshTrackScreen();
void ReloadTrackScreenImages();
// The choice becomes the current track; another track than the loaded one is loaded.
void ApplyTrackChoice(const TrackChoiceRecord& record);
// The name of a conditions row (0..3) every track group offers, its sky and time-of-day words in the language's
// order; empty for another row.
void FormatConditionsRowText(char* out, size_t size, int row);
void SelectTrackGroup(Screen* screen, ControlWord click, ControlWord row);
// Lists the chosen configuration's layouts (writing its empty default layout when missing); the newest file is
// the selected one, none when that is the default layout.
void ListTrackLayouts(TrackScreen* screen);
// -1 writes the empty default layout again ("Clear"); another index makes that layout file the newest. The
// selection is then loaded for the session when the chosen track is the loaded one.
void SelectLayout(Screen* screen, ControlWord click, ControlWord index);

// The free part of the screen the outlines are drawn in: below the configuration rows, above the circuit length,
// left of the group list; right of the layout list when there is one.
struct PreviewArea {
    float x0 = -0.7f, y0 = -0.36f, x1 = 0.36f, y1 = 0.64f;
};
constexpr float PreviewScale = 0.2f / 288.0f;  // screen heights per metre when the outlines fit at that scale
// How the outlines are placed: a uniform scale (screen units per metre up the screen; across it is divided by
// the aspect), at most PreviewScale and small enough that the bounds fit the area, with the bounds' middle at
// the area's middle.
struct PreviewFit {
    float scale = PreviewScale;
    float midX = 0, midY = 0;        // metres
    float centreX = 0, centreY = 0;  // screen units
};
PreviewFit FitPreviews(float minX, float maxX, float minY, float maxY, float aspect, const PreviewArea& area);
// Where a point (metres) of a preview is drawn.
void PreviewPointToScreen(float x, float y, const PreviewFit& fit, float aspect, float& sx, float& sy);
// The two ribbon points of a node: on its sideways line at 0.333 x (left + right), minus and plus 20 m.
void PreviewRibbonPoints(const PathPreviewNode& node, float out[2][2]);
