// The track selection screen.
#include "screens/track_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "commands/host_commands.h"
#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_draw.h"
#include "interface/interface_draw_sink.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/text_draw.h"
#include "net/immediate_packets.h"
#include "net/net_state.h"
#include "net/race_settings.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "screens/race_start_actions.h"
#include "screens/screen_pictures.h"
#include "screens/screens_state.h"
#include "screens/setup_packets.h"
#include "world/layout.h"
#include "world/world.h"

namespace {

// Lets the user pick a track group, configuration, variant and conditions row, and manages the
// layout files that go with them. The callbacks change a working record, s->choice, and
// TrackScreenUpdate builds the controls from it anew as it draws. Confirming steps closePhase
// through two frames; then the record is applied to gConfig and the world, or sent to the host.
// SyncTrackScreen copies the settings back into the record when they change elsewhere. For layouts
// the newest write time marks the selected file, so selecting one means writing it again.
constexpr int HostWaitMs = 1500;
constexpr float MilesPerMetre = 0.000621388f;
constexpr uint32_t OutlineGrey = 0xFF909090;
constexpr uint32_t Highlight = 0xFFE0E0E0;
// The conditions rows every group offers, in order: time-of-day and sky words.
constexpr TextId RowTimes[4] = {TX_3g_dt_day__, TX_3g_dt_sunse, TX_3g_dt_day__, TX_3g_dt_night};
constexpr TextId RowSkies[4] = {TX_3g_wth_clea, TX_3g_wth_clea, TX_3g_wth_clou, TX_3g_wth_clea};

// Relies on head lying at the start of TrackScreen, since the screen is handed out as &s->head.
TrackScreen* AsTrackScreen(Screen* s) { return reinterpret_cast<TrackScreen*>(s); }

// The record is cleared first because OkButton compares it byte by byte, including what follows
// the end of the name. ChooseTrackGroup clears its record for the same reason.
void WriteCurrentChoice(TrackChoiceRecord& r) {
    r = TrackChoiceRecord{};
    r.configuration = uint8_t(std::max(1, gConfig.config));
    r.variant = uint8_t(gConfig.flip & 3);
    r.conditions = uint8_t(gConfig.lighting);
    std::snprintf(r.name, sizeof r.name, "%s", gConfig.mapName);
}

}  // namespace

void FormatConditionsRowText(char* out, size_t size, int row) {
    if (!out || size == 0) return;
    // The word tables hold four rows; any other row gives an empty text.
    if (row < 0 || row >= 4) {
        out[0] = 0;
        return;
    }
    const char* time = GetText(RowTimes[row]);
    const char* sky = GetText(RowSkies[row]);
    // The sky word describes the time of day: it comes first unless the language puts the noun first.
    if (gText.nounAdjective)
        std::snprintf(out, size, "%s %s", time, sky);
    else
        std::snprintf(out, size, "%s %s", sky, time);
}

namespace {

// Clears the bounds together with the outlines, as they are measured from them.
void FreePreviews(TrackScreen* s) {
    for (PathPreview& p : s->previews) p = PathPreview{};
    s->minX = s->minY = s->maxX = s->maxY = 0;
}

// Reads one outline per configuration. Files are numbered from 1, so previews[0] belongs to
// configuration 1. A file that cannot be read leaves its slot empty and the others in place, which
// OutlinesAndLength counts on when it looks up the chosen one.
void LoadPreviews(TrackScreen* s, int row) {
    FreePreviews(s);
    const TrackGroupInfo& g = TrackGroups[row];
    // The bounds start at the first usable point rather than at 0. Otherwise an outline from x 300
    // to 500 would be measured as 0 to 500 and drawn small and off centre.
    bool first = true;
    for (int c = 0; c < g.configCount && c < MaxPreviewConfigs; ++c) {
        char path[64];
        std::snprintf(path, sizeof path, "data/smx/%s%d.pth", g.code, c + 1);
        if (!ReadPathPreview(path, s->previews[c])) continue;
        // The bounds of what is drawn: both ribbon points of every node.
        for (const PathPreviewNode& n : s->previews[c].nodes) {
            float p[2][2];
            PreviewRibbonPoints(n, p);
            for (const float* q : p) {
                // One point that is not a number or infinite would spoil the bounds for all
                // outlines.
                if (!std::isfinite(q[0]) || !std::isfinite(q[1])) continue;
                if (first) {
                    s->minX = s->maxX = q[0];
                    s->minY = s->maxY = q[1];
                    first = false;
                }
                s->minX = std::min(s->minX, q[0]);
                s->maxX = std::max(s->maxX, q[0]);
                s->minY = std::min(s->minY, q[1]);
                s->maxY = std::max(s->maxY, q[1]);
            }
        }
    }
}

// Frees each old picture before loading the new one, so it can be called again to reload. The
// limit of 7 matches the rows of GroupList.
void LoadThumbnails(TrackScreen* s) {
    for (int i = 0; i < TrackGroupCount && i < 7; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "x_%s.jbw", TrackGroups[i].code);
        FreeScreenPicture(s->thumbnails[i]);
        s->thumbnails[i] = LoadScreenPicture(name);
    }
}

void FreePictures(TrackScreen* s) {
    for (Material*& m : s->thumbnails) FreeScreenPicture(m);
    FreeScreenPicture(s->preview);
}

// Both the row and the name must match. SelectTrackGroup uses this to tell a second click from a
// new choice, and SyncTrackScreen to avoid loading pictures and outlines again.
bool IsChosenGroup(const TrackScreen* s, int row) {
    return s->group == row && strcasecmp(s->choice.name, TrackGroups[row].name) == 0;
}

void ChooseTrackGroup(TrackScreen* s, int row);

// The current track choice shown; only a click on the chosen group confirms it, never this.
void SyncTrackScreen(TrackScreen* s) {
    const int row = FindTrackIndex(gConfig.mapName);
    // A track name outside the table leaves the screen as it is.
    if (row < 0) return;
    if (!IsChosenGroup(s, row)) ChooseTrackGroup(s, row);
    // These must follow ChooseTrackGroup, which resets the whole record. The layouts are then
    // listed again, because their names depend on the configuration and variant set here.
    s->choice.configuration = uint8_t(std::max(1, gConfig.config));
    s->choice.variant = uint8_t(gConfig.flip & 3);
    s->choice.conditions = uint8_t(gConfig.lighting);
    ListTrackLayouts(s);
}

void ApplyOrSendTrackChoice(TrackScreen* s) {
    // The choice is applied directly only outside a session, and not when this program is a host
    // whose setup screen is running frames.
    if (s->sessionMode == 0 && !(gNet->hostFlag && SetupScreenRunsFrames())) {
        ApplyTrackChoice(s->choice);
        return;
    }
    // To the host, which is this program in single player: the change comes back as game packet 10.
    SendImmediateToHost(reinterpret_cast<const uint8_t*>(&s->choice), TrackChoiceSize);
    // Starts the countdown in TrackScreenUpdate, which shows the wait text and keeps the screen
    // from being deleted until it runs out.
    if (s->sessionMode != 0) s->hostWaitLeft = HostWaitMs;
}

// Only starts the closing steps; a repeated click while they run changes nothing.
void ConfirmTrackChoice(Screen* screen, ControlWord, ControlWord) {
    TrackScreen* s = AsTrackScreen(screen);
    if (s->closePhase == 0) s->closePhase = 1;
}

// Does what the OK button last drawn would do: okKind 1 means that there is a change to confirm,
// anything else just closes.
void TrackScreenEnter(TrackScreen* s) {
    if (s->okKind == 1)
        ConfirmTrackChoice(&s->head, 0, 0);
    else
        CloseScreen(&s->head);
}

// The code packs both values as configuration * 4 + variant, the way ConfigurationColumns builds
// it: 9 is configuration 2 with variant 1.
void SelectConfiguration(Screen* screen, ControlWord, ControlWord code) {
    TrackScreen* s = AsTrackScreen(screen);
    s->choice.configuration = uint8_t(std::max(1, code.Int() / 4));
    s->choice.variant = uint8_t(code.Int() % 4);
    ListTrackLayouts(s);
}

// The layouts need no new listing here, as the conditions are not part of the track code in their
// names.
void SelectConditionsRow(Screen* screen, ControlWord, ControlWord row) { AsTrackScreen(screen)->choice.conditions = uint8_t(row.Int()); }

// Layout file writes are told apart by their times: a pause keeps the next write from sharing one.
constexpr uint32_t LayoutTimePauseMs = 100;
constexpr int LayoutRowsShown = 6;

void LayoutPath(char* out, size_t size, const char* name) {
    std::snprintf(out, size, gHostOptions.lytSaveTemplate, name);
}

// A group must be chosen because ListTrackLayouts uses it as an index. In a session only the host
// gets the layouts.
bool LayoutsShown(const TrackScreen* s) { return s->group >= 0 && (s->sessionMode == 0 || gNet->hostFlag); }

void LoadSelectedLayout(TrackScreen* s) {
    // The layout goes into the world only if that world is the very track, configuration and
    // variant on show. While browsing another track, the selection is just kept in the files.
    if (!gWorldPtr || strcasecmp(gWorldPtr->worldName, s->choice.name) != 0 ||
        gWorldPtr->currentConfig != s->choice.configuration || gWorldPtr->variantFlags != s->choice.variant)
        return;
    if (IsTrackChangePending()) {
        ShowMessage("Can't load layout - changing track", ColourNotice);
        return;
    }
    // With nothing selected the default layout is loaded, which SelectLayout has just written
    // empty.
    const char* name = s->selectedLayout >= 0 ? s->layouts.entries[size_t(s->selectedLayout)].name : s->defaultLayout;
    if (gHostCommandServices.loadLayout) gHostCommandServices.loadLayout(name);
}

void DeleteLayoutAnswer(Screen* parent, int, int) {
    TrackScreen* s = AsTrackScreen(parent);
    // Checked again because the list may have been rebuilt while the question was open.
    if (s->selectedLayout < 0 || s->selectedLayout >= s->layouts.count) return;
    char path[96];
    LayoutPath(path, sizeof path, s->layouts.entries[size_t(s->selectedLayout)].name);
    platform::DeletePath(path);
    platform::SleepMilliseconds(LayoutTimePauseMs);
    ListTrackLayouts(s);
}

void DeleteLayout(Screen* screen, ControlWord, ControlWord) {
    TrackScreen* s = AsTrackScreen(screen);
    if (s->selectedLayout < 0 || s->selectedLayout >= s->layouts.count) return;
    OpenQuestionBox(screen, DeleteLayoutAnswer, GetText(TX_3g_delete_l),
                    s->layouts.entries[size_t(s->selectedLayout)].name, 0, 0, QuestionYesNo);
}

// The default layout is not in the list, so a track that has only that one shows no section at
// all.
void LayoutSection(TrackScreen* s) {
    if (s->layouts.count == 0) return;
    const float x0 = -0.95f, x1 = -0.45f;
    float y = 0.2f;
    if (s->selectedLayout < 0) {
        std::snprintf(s->layoutHeader, sizeof s->layoutHeader, "%s : %s", GetText(TX_3h_layt_hdr),
                      GetText(TX_3h_none_sel));
        AddControl(nullptr, x0, y, x1 + 0.3f, y + 0.06f, 0, s->layoutHeader, 0, 0, KindLabelLeft, &gColours.titleGrey,
                   nullptr);
    } else {
        AddControl(nullptr, x0, y, -0.7f, y + 0.06f, 0, GetText(TX_3h_layt_hdr), 0, 0, KindLabelLeft,
                   &gColours.titleGrey, nullptr);
        AddControl(&s->head, -0.69f, y, -0.57f, y + 0.06f, 0, GetText(TX_3a_del_butt), 0, 0, KindButton,
                   &gColours.textUnselected, DeleteLayout);
        // The index -1 tells SelectLayout to go back to the default layout.
        AddControl(&s->head, -0.56f, y, x1, y + 0.06f, -1, GetText(TX_3h_clear_bt), 0, 0, KindButton,
                   &gColours.textUnselected, SelectLayout);
    }
    s->layouts.AddControls(&s->head, SelectLayout, x0, x1, y + 0.07f, 0.06f, LayoutRowsShown, s->selectedLayout);
}

bool PassedWait(const TrackScreen* s) { return s->hostWaitLeft <= 0; }

void ShowWaitText() {
    AddControl(nullptr, -0.95f, -0.8f, -0.3f, -0.74f, 0, GetText(TX_3a_loadtrak), 0, 0, KindLabelLeft,
               &gColours.textSelected, nullptr);
}

// Screen width divided by height, or 1 while the shape is unknown.
float ScreenAspect() { return gMainLoop.heightToWidth > 0 ? 1.0f / gMainLoop.heightToWidth : 1.0f; }

PreviewFit OutlineFit(const TrackScreen* s) {
    PreviewArea area;
    if (s->layouts.count > 0) area.x0 = -0.4f;  // the layout list takes the left below y 0.2
    return FitPreviews(s->minX, s->maxX, s->minY, s->maxY, ScreenAspect(), area);
}

// Draws the path as a closed ribbon, with one quad between each node and the next, all in one
// batch. The marker is a white square at the start node.
void DrawOutline(const TrackScreen* s, const PathPreview& p, uint32_t colour, bool marker) {
    if (p.nodes.size() < 2) return;
    const float aspect = ScreenAspect();
    const PreviewFit fit = OutlineFit(s);
    if (!gInterfaceDrawSink) return;
    gInterfaceDrawSink->SetAlphaBlend(true);
    gInterfaceDrawSink->BeginBatch(TextureNone);
    const size_t n = p.nodes.size();
    for (size_t i = 0; i < n; ++i) {
        float a[2][2], b[2][2];
        PreviewRibbonPoints(p.nodes[i], a);
        // The remainder joins the last node to the first: with 5 nodes the final quad runs from
        // node 4 to node 0.
        PreviewRibbonPoints(p.nodes[(i + 1) % n], b);
        InterfaceVertex v[4];
        // The corners go round the quad, along one edge and back along the other; any other order
        // would make its sides cross.
        const float* corners[4] = {a[0], b[0], b[1], a[1]};
        for (int k = 0; k < 4; ++k) {
            PreviewPointToScreen(corners[k][0], corners[k][1], fit, aspect, v[k].x, v[k].y);
            v[k].colour = colour;
        }
        gInterfaceDrawSink->AddQuad(v);
    }
    if (marker) {
        // Node positions are 16.16 fixed point, hence the division by 65536. The remainder keeps
        // the start node within the list.
        const PathPreviewNode& start = p.nodes[size_t(p.startNode) % n];
        float x, y;
        PreviewPointToScreen(float(start.x) / 65536.0f, float(start.y) / 65536.0f, fit, aspect, x, y);
        const float r = 0.02f;
        InterfaceVertex v[4];
        const float dx[4] = {-r, r, r, -r}, dy[4] = {-r, -r, r, r};
        for (int k = 0; k < 4; ++k) {
            v[k].x = x + dx[k];
            v[k].y = y + dy[k];
            v[k].colour = 0xFFFFFFFF;
        }
        gInterfaceDrawSink->AddQuad(v);
    }
    gInterfaceDrawSink->FlushBatch();
}

void GroupList(TrackScreen* s) {
    // Seven rows fill the screen height from -1 to 1, so row 0 ends at about -0.71.
    const float rowHeight = 2.0f / 7.0f;
    for (int i = 0; i < TrackGroupCount && i < 7; ++i) {
        const float y0 = -1.0f + rowHeight * float(i), y1 = y0 + rowHeight;
        const bool chosen = i == s->group;
        // The chosen row shows the separately loaded preview instead of its thumbnail.
        Material* picture = chosen ? s->preview : s->thumbnails[i];
        DrawPictureQuad({picture, 0.4f, y0, 1.0f, y1, 0, 0, 1, 1, chosen ? Highlight : 0xFFFFFFFF});
        AddControl(&s->head, 0.4f, y0, 1.0f, y1, i, TrackGroups[i].name, 0, 0, KindPanelButton,
                   chosen ? &gColours.textSelected : &gColours.textUnselected, SelectTrackGroup);
    }
}

void ConfigurationColumns(TrackScreen* s) {
    if (s->group < 0) return;
    const TrackGroupInfo& g = TrackGroups[s->group];
    float y = -0.75f;
    // A group with a single conditions row offers no choice, so the column is left out.
    if (g.lightingCount > 1) {
        AddControl(nullptr, -0.95f, y, -0.55f, y + 0.06f, 0, GetText(TX_3a_weth_hdr), 0, 0, KindLabelLeft,
                   &gColours.titleGrey, nullptr);
        for (int r = 0; r < g.lightingCount && r < 4; ++r) {
            const float ry = y + 0.07f * float(r + 1);
            FormatConditionsRowText(s->conditionsTexts[r], sizeof s->conditionsTexts[r], r);
            AddControl(&s->head, -0.95f, ry, -0.55f, ry + 0.06f, r, s->conditionsTexts[r], 0, 0, KindButton,
                       r == s->choice.conditions ? &gColours.textSelected : &gColours.textUnselected,
                       SelectConditionsRow);
        }
    }
    AddControl(nullptr, -0.5f, y, 0.35f, y + 0.06f, 0, GetText(TX_3a_cnfg_hdr), 0, 0, KindLabelLeft,
               &gColours.titleGrey, nullptr);
    // The two extra variants appear while Ctrl is held, and stay visible once one of them is
    // chosen so that the selection can be seen.
    const bool showOpen = CtrlHeld() || (s->choice.variant & 2);
    for (int c = 0; c < g.configCount; ++c) {
        const float ry = y + 0.07f * float(c + 1);
        // The cells of a row carry this code plus the variant 0 to 3. Configuration 2 has codes 8
        // to 11, which SelectConfiguration takes apart again.
        const int code = (c + 1) * 4;
        auto style = [&](int cell) {
            return cell == s->choice.configuration * 4 + s->choice.variant ? &gColours.textSelected
                                                                          : &gColours.textUnselected;
        };
        AddControl(&s->head, -0.5f, ry, -0.05f, ry + 0.06f, code, g.configNames[c], 0, 0, KindButton, style(code),
                   SelectConfiguration);
        if (g.reverseAllowed[c])
            AddControl(&s->head, -0.04f, ry, 0.08f, ry + 0.06f, code + 1, GetText(TX_3g_cfg_reve), 0, 0,
                       KindButton, style(code + 1), SelectConfiguration);
        if (showOpen) {
            AddControl(&s->head, 0.09f, ry, 0.2f, ry + 0.06f, code + 2, GetText(TX_3h_cfg_oc_X), 0, 0, KindButton,
                       style(code + 2), SelectConfiguration);
            AddControl(&s->head, 0.21f, ry, 0.32f, ry + 0.06f, code + 3, GetText(TX_3h_cfg_oc_Y), 0, 0, KindButton,
                       style(code + 3), SelectConfiguration);
        }
    }
}

void OutlinesAndLength(TrackScreen* s) {
    if (s->group < 0) return;
    const bool open = (s->choice.variant & 2) != 0;
    // All outlines are drawn first, and the chosen one again afterwards, so that its highlight
    // lies on top.
    for (const PathPreview& p : s->previews) DrawOutline(s, p, open ? Highlight : OutlineGrey, false);
    const int c = s->choice.configuration - 1;
    // The configuration counts from 1 and may have no outline, either beyond the slots or with a
    // file that could not be read. Then there is no highlight or length.
    if (c < 0 || c >= MaxPreviewConfigs || s->previews[c].nodes.empty()) return;
    DrawOutline(s, s->previews[c], Highlight, true);
    if (open) return;
    const bool miles = gConfig.editorOptions & 0x40;
    // A length of 4000 metres reads "4.0 km" or "2.5 mile".
    const double length = s->previews[c].length * (miles ? MilesPerMetre : 0.001);
    std::snprintf(s->lengthText, sizeof s->lengthText, "%s : %.1f %s", GetText(TX_3a_info_cir), length,
                  miles ? "mile" : "km");
    AddControl(nullptr, -0.95f, 0.7f, -0.1f, 0.76f, 0, s->lengthText, 0, 0, KindLabelLeft, &gColours.textSelected,
               nullptr);
}

// Sets both the button and okKind, so that Enter and a second click on the group act alike.
void OkButton(TrackScreen* s) {
    s->okKind = 0;
    if (s->group >= 0) {
        TrackChoiceRecord current;
        WriteCurrentChoice(current);
        const bool same = std::memcmp(&current, &s->choice, TrackChoiceSize) == 0;
        // With the same choice and a loaded world there is nothing to do, so OK only closes.
        // Without a world even an unchanged choice is confirmed, which gets the track loaded.
        if (same && gWorldPtr) {
            AddBackButton(&s->head, 0, CloseScreenCallback, GetText(TX_3a_capitlok));
        } else {
            AddBackButton(&s->head, 0, ConfirmTrackChoice, GetText(TX_3a_capitlok));
            s->okKind = 1;
        }
    }
    // Beside OK: the group list fills the right-hand side down to the bottom edge.
    AddControl(&s->head, -0.74f, 0.85f, -0.49f, 1, 0, GetText(TX_3a_cancelbt), 0, 0, KindSolidButton,
               &gColours.buttonRed, CloseScreenCallback);
}

}  // namespace

// Finds one scale for both directions, so that the shape is kept. The tighter direction decides:
// 2000 by 1000 units in an area of 1.2 by 1.0 with aspect 1.6 allow 0.00096 across and 0.001 down,
// so 0.00096 is used unless the starting scale is smaller still. An outline without extent in a
// direction sets no limit there, which also avoids dividing by 0.
PreviewFit FitPreviews(float minX, float maxX, float minY, float maxY, float aspect, const PreviewArea& area) {
    PreviewFit fit;
    // Written this way round so that a value that is not a number also falls back to 1.
    if (!(aspect > 0)) aspect = 1.0f;
    const float width = std::max(maxX - minX, 0.0f), height = std::max(maxY - minY, 0.0f);
    if (width > 0) fit.scale = std::min(fit.scale, (area.x1 - area.x0) * aspect / width);
    if (height > 0) fit.scale = std::min(fit.scale, (area.y1 - area.y0) / height);
    fit.midX = (minX + maxX) * 0.5f;
    fit.midY = (minY + maxY) * 0.5f;
    fit.centreX = (area.x0 + area.x1) * 0.5f;
    fit.centreY = (area.y0 + area.y1) * 0.5f;
    return fit;
}

// Dividing x by the aspect undoes the stretch of a wide screen. At scale 0.00096 and aspect 1.6, a
// point 1000 units right of the middle lands 0.6 from the centre. The minus turns the outline
// upright, since screen y grows downwards.
void PreviewPointToScreen(float x, float y, const PreviewFit& fit, float aspect, float& sx, float& sy) {
    if (!(aspect > 0)) aspect = 1.0f;
    sx = fit.centreX + (x - fit.midX) * fit.scale / aspect;
    sy = fit.centreY - (y - fit.midY) * fit.scale;
}

// Gives the two edge points of the ribbon at a node, 40 units apart whatever the track width.
// Their middle is shifted by a third of left + right: a sum of 6 puts the edges at about -18 and
// 22 along the sideways line. LoadPreviews measures the same points that DrawOutline draws, so the
// fit matches the picture.
void PreviewRibbonPoints(const PathPreviewNode& node, float out[2][2]) {
    // The sideways line is the direction turned by a quarter turn.
    const float sideX = node.dirY, sideY = -node.dirX;
    const float x = float(node.x) / 65536.0f, y = float(node.y) / 65536.0f;
    const float offset = 0.333f * (node.left + node.right);
    const float near = offset - 20.0f, far = offset + 20.0f;
    out[0][0] = x + sideX * near;
    out[0][1] = y + sideY * near;
    out[1][0] = x + sideX * far;
    out[1][1] = y + sideY * far;
}

void SelectTrackGroup(Screen* screen, ControlWord, ControlWord rowWord) {
    TrackScreen* s = AsTrackScreen(screen);
    const int row = rowWord.Int();
    if (row < 0 || row >= TrackGroupCount) return;
    // A click on the group already chosen counts as OK; a click on another group only selects it.
    if (IsChosenGroup(s, row)) {
        TrackScreenEnter(s);
        return;
    }
    ChooseTrackGroup(s, row);
}

namespace {

void ChooseTrackGroup(TrackScreen* s, int row) {
    s->choice = TrackChoiceRecord{};
    // The last group starts with its third configuration, or its last if it has fewer; the others
    // start with the first. Variant and conditions start at 0 from the cleared record.
    s->choice.configuration = uint8_t(row == TrackGroupCount - 1 ? std::min(3, TrackGroups[row].configCount) : 1);
    std::snprintf(s->choice.name, sizeof s->choice.name, "%s", TrackGroups[row].name);
    // Must be set before ListTrackLayouts, which takes the group's code from it.
    s->group = row;
    char name[32];
    std::snprintf(name, sizeof name, "x_%s.jpg", TrackGroups[row].code);
    FreeScreenPicture(s->preview);
    s->preview = LoadScreenPicture(name);
    LoadPreviews(s, row);
    ListTrackLayouts(s);
}

}  // namespace

// Rebuilds the list for the current track code and works out the selection from the write times.
// Callers run it after each change of group, configuration or variant, and after writing or
// deleting a layout file.
void ListTrackLayouts(TrackScreen* s) {
    s->layouts.Clear();
    s->selectedLayout = -1;
    if (!LayoutsShown(s)) return;
    char code[7];  // "HA1R": group, configuration and variant letter
    FormatTrackCode(code, sizeof code, TrackGroups[s->group].code, s->choice.configuration, s->choice.variant & 3);
    std::snprintf(s->defaultLayout, sizeof s->defaultLayout, "%s_", code);
    char path[96];
    LayoutPath(path, sizeof path, s->defaultLayout);
    // A missing default layout is written empty, so that there is a file standing for no
    // selection.
    if (!platform::IsRegularFile(path)) {
        // Cuts the path at its last slash to create the folder, then puts the slash back for the
        // write.
        if (char* slash = std::strrchr(path, '/')) {
            *slash = 0;
            platform::CreateFolder(path);
            *slash = '/';
        }
        WriteEmptyLayout(path);
    }
    char pattern[96];
    std::snprintf(pattern, sizeof pattern, gHostOptions.lytListTemplate, code);
    s->layouts.Scan(pattern, SortByName, FileNameLimit, nullptr, true, nullptr, false);
    if (s->layouts.count == 0) return;
    // Must be worked out before the default is removed from the list. If it is the newest file,
    // nothing is selected.
    const bool defaultNewest = strcasecmp(s->layouts.entries[size_t(s->layouts.FindNewest())].name, s->defaultLayout) == 0;
    s->layouts.Remove(s->defaultLayout);
    // The newest is looked up again, since removing an entry can move the others. With the default
    // written first, then "b", then "a", the selection is "a".
    if (!defaultNewest && s->layouts.count > 0) s->selectedLayout = s->layouts.FindNewest();
}

// Selects by making a file the newest: a negative index rewrites the default layout empty, any
// other copies the layout onto itself. If the write fails, the list and the world stay as they
// were.
void SelectLayout(Screen* screen, ControlWord, ControlWord indexWord) {
    TrackScreen* s = AsTrackScreen(screen);
    const int index = indexWord.Int();
    char path[96];
    if (index < 0) {
        LayoutPath(path, sizeof path, s->defaultLayout);
        if (!WriteEmptyLayout(path)) return;
    } else {
        if (index >= s->layouts.count) return;
        LayoutPath(path, sizeof path, s->layouts.entries[size_t(index)].name);
        // A copy onto itself gives the file a new write time; the copy reads the whole file before replacing it.
        if (!CopyDataFile(path, path)) return;
    }
    platform::SleepMilliseconds(LayoutTimePauseMs);
    // Listing has to come before loading, because it sets the selectedLayout that
    // LoadSelectedLayout reads.
    ListTrackLayouts(s);
    LoadSelectedLayout(s);
}

Screen* CreateTrackScreen(Screen* parent, int sessionMode) {
    auto* s = new TrackScreen();
    // RefreshTrackScreen and ReloadTrackScreenImages reach the open screen through this pointer.
    gScreens.track = s;
    InitScreen(&s->head, parent, TrackScreenUpdate, TrackScreenKey, TrackScreenMouse, "track", 1, 0);
    s->sessionMode = sessionMode;
    LoadThumbnails(s);
    SyncTrackScreen(s);
    FocusScreen(&s->head);
    return &s->head;
}

Screen* TrackScreenUpdate(Screen* screen) {
    TrackScreen* s = AsTrackScreen(screen);
    // The wait counts the frames' game time down rather than waiting for a clock reading: the idle setup screen
    // rebases the game clock, which would put a reading out of reach.
    if (s->hostWaitLeft > 0) s->hostWaitLeft = std::max(0, s->hostWaitLeft - std::max(ScreenStepMs(), 0));
    // Once the race goes live the screen closes by itself, but waits while a child screen is open.
    if (gGame.gameState == GameLive && screen->alive && !screen->child) CloseScreen(screen);
    const bool pending = IsTrackChangePending();
    // Deletion waits until no confirmation is under way and the host wait has run out, and outside
    // a session also until the track change has finished, because this screen runs its load steps.
    // The null result tells the caller that the screen is gone.
    if (!screen->alive && s->closePhase == 0 && PassedWait(s) && (s->sessionMode != 0 || !pending)) {
        FreePictures(s);
        FreePreviews(s);
        s->layouts.Clear();
        // Cleared only if it still points here, so that a newer track screen keeps its place.
        if (gScreens.track == s) gScreens.track = nullptr;
        delete s;
        return nullptr;
    }
    // Frames that return before OkButton leave it at 0, so Enter then only closes the screen.
    s->okKind = 0;
    RunChildScreen(screen);
    if (s->sessionMode == 0) RunWorldLoadStep();
    if (BeginScreenFrame(screen)) return screen;
    std::snprintf(s->titleText, sizeof s->titleText, "%s", s->group >= 0 ? s->choice.name : GetText(TX_3a_tit_trak));
    AddTitleBar(s->titleText, 0, true);
    if (!PassedWait(s)) {
        ShowWaitText();
        return screen;
    }
    // The first frame only draws the wait text, so that it is already on show when the next one
    // does the work, which may take a while.
    if (s->closePhase == 1) {
        s->closePhase = 2;
        ShowWaitText();
        return screen;
    }
    if (s->closePhase == 2) {
        ApplyOrSendTrackChoice(s);
        // Back to 0 because the screen is not deleted while a closing step is set.
        s->closePhase = 0;
        CloseScreen(screen);
        ShowWaitText();
        return screen;
    }
    // During a track change the progress text takes the place of the columns, layouts and
    // outlines.
    if (pending && gWorldPtr) {
        AddControl(nullptr, -0.95f, 0.78f, 0.3f, 0.84f, 0, gWorldPtr->progressText, 0, 0, KindLabelLeft,
                   &gColours.textSelected, nullptr);
    } else {
        ConfigurationColumns(s);
        LayoutSection(s);
        OutlinesAndLength(s);
    }
    // Without a session, the group list and buttons are left out as well until the change is done;
    // the key and mouse handlers ignore input for the same time.
    if (s->sessionMode == 0 && pending) return screen;
    GroupList(s);
    OkButton(s);
    return screen;
}

void TrackScreenKey(Screen* screen, int key) {
    TrackScreen* s = AsTrackScreen(screen);
    if (s->sessionMode == 0 && IsTrackChangePending()) return;
    switch (key) {
        // Enter takes the same way as a second click on the chosen group.
        case 13: TrackScreenEnter(s); return;
        case 27: case 'Q': case 'X': CloseScreen(screen); return;
        case 'H': gMessages.showHistory = gMessages.showHistory ? 0 : 1; return;
        case 'T': OpenCommandPrompt(screen, nullptr); return;
        case 111: case 191: OpenCommandPrompt(screen, "/"); return;
        default: return;
    }
}

void TrackScreenMouse(Screen* screen, const ScreenMouseEvent& event) {
    TrackScreen* s = AsTrackScreen(screen);
    if (s->sessionMode == 0 && IsTrackChangePending()) return;
    HandleInterfaceMouse(screen, event);
}

// Brings an open screen in line with the settings; does nothing when there is none.
void RefreshTrackScreen() {
    if (gScreens.track) SyncTrackScreen(gScreens.track);
}

void ReloadTrackScreenImages() {
    TrackScreen* s = gScreens.track;
    if (!s) return;
    FreeScreenPicture(s->preview);
    // A closing screen needs no new pictures, so its thumbnails are only freed. The preview is
    // freed in both cases and loaded again only if a group is chosen.
    if (s->head.alive) {
        LoadThumbnails(s);
        if (s->group >= 0) {
            char name[32];
            std::snprintf(name, sizeof name, "x_%s.jpg", TrackGroups[s->group].code);
            s->preview = LoadScreenPicture(name);
        }
    } else {
        for (Material*& m : s->thumbnails) FreeScreenPicture(m);
    }
}

// Puts a choice into gConfig and then into the world. Both a confirmed choice and its values are
// brought into range here: a configuration of 0 becomes 1, and the variant keeps its two low bits.
void ApplyTrackChoice(const TrackChoiceRecord& r) {
    TrackChoiceRecord record = r;
    // Ends the name in the copy, since the text functions below read up to a terminating zero.
    record.name[sizeof record.name - 1] = 0;
    // An unknown track is dropped before any setting is changed.
    if (FindTrackIndex(record.name) < 0) return;
    std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "%s", record.name);
    gConfig.config = std::max(1, int(record.configuration));
    gConfig.flip = record.variant & 3;
    gConfig.lighting = record.conditions;
    // Takes no arguments, so the settings have to be complete by this point.
    SyncTrackChoiceToSession();
    // Only another track needs a full load; on the same one the world just switches its
    // configuration and conditions.
    const bool other = !gWorldPtr || strcasecmp(gWorldPtr->worldName, gConfig.mapName) != 0;
    if (other) {
        LoadGameTrack();
    } else {
        gWorldPtr->SelectConfig(gConfig.config, gConfig.flip);
        gWorldPtr->SelectConditions(gConfig.lighting);
    }
}
