// The game setup screen.
#include "screens/setup_screen.h"
#include "screens/setup_scene.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "commands/host_commands.h"
#include "commands/host_console.h"
#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/text_utils.h"
#include "graphics/graphics_subsystem.h"
#include "input/force_feedback.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/lag_bars.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/translate.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "net/connection_table.h"
#include "net/host_start.h"
#include "net/kick_votes.h"
#include "net/net_state.h"
#include "net/race_settings.h"
#include "net/net_clock.h"
#include "net/packet_ring.h"
#include "net/send_cycle.h"
#include "platform/window/platform_window.h"
#include "platform/window/virtual_keys.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "race/start_grid.h"
#include "screens/connections_panel.h"
#include "screens/mp_rows.h"
#include "screens/race_start_actions.h"
#include "screens/screens_state.h"
#include "screens/track_screen.h"
#include "race/sound_services.h"
#include "world/world.h"

// Runs the game setup screen, where a race is put together before it starts. CreateSetupScreen
// opens the screen and, in single player, builds the local connection, race and grid.
// SetupScreenUpdate then runs once a frame: it closes the screen, gives the frame to a running
// session or a child screen, or advances the idle network and rebuilds the controls from gNet,
// gRace, gWorldPtr and gConfig. Buttons, keys and console commands change that shared state, and
// the next frame shows the result. The controls built in a frame also choose what Enter does,
// through enterAction. CloseSetup saves a single-player grid, ends the network session and deletes
// the screen.
SetupServices gSetupServices;

namespace {

// A full turn is 65536 units, so 0xC38E (50062) is about 275 degrees; the scene adds the
// turntable's angle to it for the light's heading.
constexpr uint16_t LightHeadingStart = 0xC38E;
constexpr uint32_t ReadyGreen = 0xFFA0FFA0;  // players of a ready connection
constexpr uint32_t RebaseAfterMs = 61000;
// Each arrow is one byte of the Latin code page, an angle quote, so SettingRow draws it with
// AddLatinControl and not with the control used for translated text.
const char ArrowLeft[] = "\x8B";
const char ArrowRight[] = "\x9B";

// Upper limit for the places shown above the grid; RightControls takes the smaller of this and the
// track's own grid size.
int gCarLimit = LocalRaceCarLimit;

// Valid only for a Screen that is the head of a SetupScreen, and it relies on head lying at the
// very start of that struct.
SetupScreen* AsSetupScreen(Screen* s) { return reinterpret_cast<SetupScreen*>(s); }

bool Multiplayer() { return gNet->multiplayerMode != 0; }
bool Dedicated() { return gMainLoop.dedicatedMode != DedicatedNone; }
// Indexes the connection table without a range test, so ownIndex must name an entry before the
// first frame; in single player CreateSetupScreen calls InitLocalConnection for this.
Connection& Own() { return gNet->connections[gNet->ownIndex]; }
bool OwnReady() { return Own().ready != 0; }

void Label(float x0, float y0, float x1, float y1, const char* text, InterfaceColour* style = &gColours.bigText) {
    AddControl(nullptr, x0, y0, x1, y1, 0, text, 0, 0, KindLabelLeft, style, nullptr);
}

void LatinLabel(float x0, float y0, float x1, float y1, const char* text, InterfaceColour* style) {
    AddLatinControl(nullptr, x0, y0, x1, y1, 0, text, 0, 0, KindLabelLeft, style, nullptr);
}

InterfaceControl* Button(Screen* s, float x0, float y0, float x1, float y1, int value, const char* text,
                         ControlCallback callback, InterfaceColour* style = &gColours.textUnselected) {
    return AddControl(s, x0, y0, x1, y1, value, text, 0, 0, KindButton, style, callback);
}

// A setting shown as text, or with its two arrows when it can be changed.
void SettingRow(Screen* s, float y, const char* label, const char* value, ControlCallback change, bool arrows) {
    Label(0.2f, y, 0.55f, y + 0.06f, label);
    if (!arrows) {
        Label(0.55f, y, 0.95f, y + 0.06f, value, &gColours.textSelected);
        return;
    }
    // The two arrows share one callback and differ only in their value: 0 for the left one, 1 for
    // the right one.
    AddLatinControl(s, 0.55f, y, 0.6f, y + 0.06f, 0, ArrowLeft, 0, 0, KindButton, &gColours.textUnselected, change);
    Label(0.61f, y, 0.9f, y + 0.06f, value, &gColours.textSelected);
    AddLatinControl(s, 0.9f, y, 0.95f, y + 0.06f, 1, ArrowRight, 0, 0, KindButton, &gColours.textUnselected, change);
}

// A control's value reaches its callback as the last argument; here that value is the code
// SetupScreenAction switches on.
void Action(Screen* s, ControlWord, ControlWord code) { SetupScreenAction(s, 0, code.Int()); }

// Neither answer argument is read: being called counts as consent, and code 1 leaves without
// asking again.
void LeaveAnswer(Screen* parent, int, int) { SetupScreenAction(parent, 0, 1); }

// Fills the screen's text buffers from the current state. It has to run before the control
// builders in the same frame, since they show these buffers; only the player count and the loading
// progress are written by the builders themselves.
void UpdateTexts(SetupScreen* s) {
    ClockTexts clock{};
    FormatClockTime(clock, gConfig.editorOptions);
    std::memcpy(s->localClock, clock.local, sizeof s->localClock);
    std::memcpy(s->utcClock, clock.universal, sizeof s->utcClock);
    const SessionSettings& st = gNet->settings;
    FormatQualifyingText(s->qualifyingText, sizeof s->qualifyingText, st.qualifyingMinutes);
    FormatRaceLengthText(s->raceLengthText, sizeof s->raceLengthText, st.raceLengthCode);
    FormatWindText(s->windText, sizeof s->windText, st.wind);
    // The track is the World's own name (the group's, "Map Name "); the configuration's stored name would only
    // repeat the configuration text below it.
    std::snprintf(s->trackText, sizeof s->trackText, "%s", gWorldPtr ? gWorldPtr->worldName : "");
    std::snprintf(s->configText, sizeof s->configText, "%s", gWorldPtr ? gWorldPtr->GetConfigName() : "");
    const char* variant = gWorldPtr ? gWorldPtr->GetVariantText() : nullptr;
    if (variant && variant[0])
        std::snprintf(s->variantText, sizeof s->variantText, "[%s]", variant);
    else
        s->variantText[0] = 0;
    if (gWorldPtr) gWorldPtr->GetConditionsText(s->conditionsText, gWorldPtr->currentConditions);
    std::snprintf(s->ownName, sizeof s->ownName, "%s", Own().name);
    // A player on the grid is shown with the car of their slot, anyone else with the car chosen in
    // the configuration. A name that is not in the car table is shown as it stands.
    const int own = gRace ? gRace->ownPlayerIndex : -1;
    const char* car = own >= 0 ? gRace->slots[own].carBlock.carName : gConfig.selectedCar;
    const int index = CarIndexFromName(car);
    std::snprintf(s->carName, sizeof s->carName, "%s", index >= 0 ? CarModels[index].name : car);
}

// Lays the rows out from the top down. y moves on even where a row is left out, so the rows below
// keep their place when a button disappears: with a World the track button stands at -0.19 whether
// or not the conditions and variant rows are shown.
void LeftControls(SetupScreen* s) {
    Screen* h = &s->head;
    float y = -0.78f;
    LatinLabel(-0.95f, y, -0.35f, y + 0.06f, s->ownName, &gColours.textSelected);
    y += 0.07f;
    if (!OwnReady()) Button(h, -0.95f, y, -0.6f, y + 0.06f, 4, GetText(TX_3a_playrbtn), Action);
    y += 0.07f;
    LatinLabel(-0.95f, y, -0.35f, y + 0.06f, s->carName, &gColours.textSelected);
    y += 0.07f;
    // The driver and garage buttons go once the own connection is ready, so the car and driver
    // cannot be changed from here until ready is cancelled. A dedicated host has no garage button
    // at all.
    if (!OwnReady() && !Dedicated()) Button(h, -0.95f, y, -0.6f, y + 0.06f, 2, GetText(TX_3a_garagbtn), Action);
    y += 0.1f;
    if (!gWorldPtr) {
        Label(-0.95f, y, -0.35f, y + 0.06f, GetText(TX_3a_notr_brk), &gColours.textUnavailable);
        y += 0.07f;
    } else {
        // The conditions are named only where the track offers more than one to choose from.
        if (gWorldPtr->conditions.size() > 1) Label(-0.95f, y, -0.35f, y + 0.06f, s->conditionsText);
        y += 0.07f;
        if (gWorldPtr->configCount > 0 && s->variantText[0]) Label(-0.95f, y, -0.35f, y + 0.06f, s->variantText);
        y += 0.07f;
        Label(-0.95f, y, -0.35f, y + 0.06f, s->configText, &gColours.textSelected);
        y += 0.07f;
        Label(-0.95f, y, -0.35f, y + 0.06f, s->trackText, &gColours.textSelected);
        y += 0.07f;
    }
    if (!OwnReady() && CanSelectTrack(gNet->ownIndex)) {
        const char* text = WorldLoading() ? GetText(TX_3a_load_brk) : GetText(TX_3a_trackbtn);
        Button(h, -0.95f, y, -0.6f, y + 0.06f, 3, text, Action);
    }
}

// The top of the race settings at the bottom right, and the least row height the grid is squeezed to.
constexpr float RaceSettingsTop = 0.55f;
constexpr float LeastGridRow = 0.03f;

// The height of what follows the grid: the single-player rules or the connections panel, with its gap.
float BelowGridHeight() {
    if (Multiplayer()) return 0.03f + ConnectionsPanelHeight();
    // The three steps are the title and the two toggles of AddHotLapOptions, after the 0.03 gap
    // RightControls leaves above them. A row added there must be counted here, or a full grid
    // pushes the rules into the race settings.
    return gScreens.hotLapMode ? 0.0f : 0.03f + 3.0f * MpRowStep + 0.02f;
}

// Adds one row per grid player from y downwards and returns the y below the last one, where
// RightControls places what follows. Without a race it returns y unchanged.
float GridRows(SetupScreen* s, float y) {
    Screen* h = &s->head;
    if (!gRace) return y;
    const int players = gRace->playerCount;
    const float scale = players > 24 ? 24.0f / float(players) : 1.0f;
    // A full grid (a single-player race takes 20 cars) would run over the race settings and GO: the rows close up
    // so that the grid and what follows it stay above them.
    const float room = RaceSettingsTop - BelowGridHeight() - y;
    // The row is the smallest of 0.06, the share of a grid above 24 players and the share of the
    // free room. The grid starts at y = -0.37, so with nothing below it the room is 0.92: 10
    // players would get 0.092 and are held at 0.06, 20 get 0.046. The 0.03 floor is applied last
    // and so also covers a room that is zero or negative.
    const float row = players > 0 ? std::max(LeastGridRow, std::min(0.06f * scale, room / float(players))) : 0.06f;
    // Indexed by the player's kind, so the order must follow the kind's values; the mask at the
    // lookup keeps the index within the four entries.
    static const TextId Kinds[4] = {TX_3a_ptp_locl, TX_3a_ptp_remt, TX_3a_ptp_lcai, TX_3a_ptp_rmai};
    for (int i = 0; i < players; ++i, y += row) {
        const PlayerSlot& slot = gRace->slots[i];
        bool ready = false;
        // A slot stores its connection's id, not its table index, hence the search. A player whose
        // connection is not in the table counts as not ready.
        for (int c = 0; c < gNet->connectionCount; ++c)
            if (gNet->connections[c].id == slot.record.connectionId) ready = gNet->connections[c].ready != 0;
        InterfaceColour* style = i == gScreens.selectedPlayer ? &gColours.textSelected : &gColours.textUnselected;
        // The controls are handed the address of their style, so this one is static and outlives
        // the call. Ready wins over selected: a chosen player whose connection is ready is still
        // drawn green.
        static InterfaceColour readyStyle{160, 255, 160, 0};
        if (ready) style = &readyStyle;
        (void)ReadyGreen;
        Button(h, 0.2f, y, 0.25f, y + row, i, "-", RemoveGridPlayer);
        AddLatinControl(h, 0.26f, y, 0.6f, y + row, i, slot.record.name, 0, 0, KindButton, style, SelectGridPlayer);
        Button(h, 0.6f, y, 0.72f, y + row, i, GetText(Kinds[slot.record.kind & 3]), SelectGridPlayer, style);
        LatinLabel(0.72f, y, 0.98f, y + row, slot.carBlock.carName, style);
    }
    return y;
}

// The single-player race's rules, where a multiplayer race shows its connections.
void AddHotLapOptions(Screen* h, float y) {
    constexpr MpColumn Options = {0.2f, 0.7f, 0.72f, 0.95f};
    MpText(Options, y, GetText(TX_3a_opselect), &gColours.titleGrey);
    // Each toggle carries its flag bit as the value, so one callback serves both rows. Despite the
    // function's name, RightControls adds these rows only outside hot lap mode.
    const uint32_t flags = uint32_t(gConfig.mpFlags);
    MpToggleRow(h, Options, y += MpRowStep, GetText(TX_3g_pitstopr), (flags & HostFlagMustPit) != 0,
                int(HostFlagMustPit), ToggleLocalSessionFlag);
    MpToggleRow(h, Options, y += MpRowStep, GetText(TX_3g_carreset), (flags & HostFlagCanReset) != 0,
                int(HostFlagCanReset), ToggleLocalSessionFlag);
}

// Builds the right column: skill, clocks, race buttons and grid, then the rules or the
// connections. Hot lap mode drops the skill row and the AI button but keeps their space. This must
// run before BottomControls, which offers Enter to GO only if joining has not claimed it here.
void RightControls(SetupScreen* s) {
    Screen* h = &s->head;
    float y = -0.78f;
    if (!gScreens.hotLapMode) {
        static const TextId Skills[5] = {TX_3a_rsk_noob, TX_3a_rsk_lrnr, TX_3a_rsk_okok, TX_3a_rsk_quik, TX_3a_rsk_prof};
        // The level comes from the configuration, so it is clamped to the table: a stored 7 reads
        // as the last entry, a negative value as the first.
        SettingRow(h, y, GetText(TX_3a_skillhdr), GetText(Skills[std::clamp(gConfig.skillLevel, 0, 4)]),
                   ChangeSkillLevel, true);
    }
    y += 0.07f;
    // The times are in the clock digits of the font's symbol table, the words in the language's code page.
    AddSymbolTextControl(nullptr, 0.2f, y, 0.32f, y + 0.06f, 0, s->localClock, 0, 0, KindLabelLeft, &gColours.bigText,
                         nullptr);
    Label(0.32f, y, 0.55f, y + 0.06f, GetText(TX_3g_time_loc));
    AddSymbolTextControl(nullptr, 0.56f, y, 0.68f, y + 0.06f, 0, s->utcClock, 0, 0, KindLabelLeft, &gColours.bigText,
                         nullptr);
    Label(0.68f, y, 0.95f, y + 0.06f, GetText(TX_3g_time_utc));
    y += 0.1f;
    if (gScreens.sessionKind == 0 && !Dedicated() && !gScreens.guestWaitingForTrack)
        Label(0.2f, y, 0.6f, y + 0.06f, GetText(TX_3a_race_hdr), &gColours.titleGrey);
    y += 0.07f;
    // AI drivers are offered only on a track that has a race path.
    if (!gScreens.hotLapMode && gWorldPtr && gWorldPtr->racePath)
        Button(h, 0.2f, y, 0.6f, y + 0.06f, 0, GetText(TX_3a_addaidrv), AddAiDriver);
    // One place on the screen serves three states: with the own player selected it offers to
    // spectate, with another or no slot selected to swap places, and with no own player on the
    // grid to join. Only the last one also takes the Enter key.
    const int own = gRace ? gRace->ownPlayerIndex : -1;
    if (own >= 0 && own == gScreens.selectedPlayer) {
        Button(h, 0.6f, y, 0.95f, y + 0.06f, 0, GetText(TX_3g_spec_btn), SpectateLocal);
    } else if (own >= 0) {
        Button(h, 0.6f, y, 0.95f, y + 0.06f, 1, GetText(TX_3a_swap_pos), JoinOrSwap);
    } else {
        Button(h, 0.6f, y, 0.95f, y + 0.06f, 0, GetText(TX_3a_joinrace), JoinOrSwap);
        s->enterAction = 1;
    }
    y += 0.1f;
    // Without a World there are no places, so the count reads for example (3/0); a track with 32
    // places and a limit of 20 gives 20.
    const int places = std::min(gWorldPtr ? gWorldPtr->GetMaxGridSize() : 0, SetupCarLimit());
    if (gScreens.hotLapMode)
        std::snprintf(s->playerCountText, sizeof s->playerCountText, "%s", GetText(TX_3a_starthdr));
    else
        std::snprintf(s->playerCountText, sizeof s->playerCountText, "%s (%d/%d)", GetText(TX_3a_starthdr),
                      gRace ? gRace->playerCount : 0, places);
    Label(0.2f, y, 0.6f, y + 0.06f, s->playerCountText, &gColours.titleGrey);
    if (!Multiplayer()) {
        // Saving and loading share one callback; the value 1 asks for saving, 0 for loading.
        Button(h, 0.6f, y, 0.77f, y + 0.06f, 1, GetText(TX_3a_sml_save), OpenGridFileEntry);
        Button(h, 0.78f, y, 0.95f, y + 0.06f, 0, GetText(TX_3a_sml_load), OpenGridFileEntry);
    }
    y += 0.07f;
    y = GridRows(s, y);
    if (Multiplayer())
        AddConnectionsPanel(h, 0.2f, y + 0.03f);
    else if (!gScreens.hotLapMode)
        AddHotLapOptions(h, y + 0.03f);
}

void BottomControls(SetupScreen* s) {
    Screen* h = &s->head;
    const char* backText = Multiplayer() ? (gNet->hostFlag ? GetText(TX_3a_endgmbtn) : GetText(TX_3a_leavebtn)) : nullptr;
    const bool changing = IsTrackChangePending();
    // In single player the button sends code 1 and leaves at once; in multiplayer it sends code 0,
    // which asks first. While a track change is pending the button gets no owner.
    AddBackButton(changing ? nullptr : h, Multiplayer() ? 0 : 1, Action, backText);
    const char* status = nullptr;
    // The first reason that applies is shown, and any reason leaves out the race settings and GO.
    // The test for a missing World must stay first, because the loading branch reads the World's
    // progress text.
    if (!gWorldPtr || (gWorldPtr && !WorldLoading() && gWorldPtr->configCount == 0)) {
        status = GetText(TX_3a_no_track);
    } else if (WorldLoading()) {
        std::snprintf(s->progressText, sizeof s->progressText, "%s", gWorldPtr->progressText);
        status = s->progressText;
    } else if ((!gRace || gRace->playerCount == 0) && !Dedicated()) {
        status = GetText(TX_3a_nodriver);
    } else if (gScreens.sessionKind != 0) {
        status = GetText(TX_3a_raceinpr);
    }
    if (status) {
        Label(0.4f, 0.88f, 1.0f, 0.96f, status, &gColours.textSelected);
        return;
    }
    const bool arrows = !OwnReady() && !gScreens.hotLapMode && CanSelectTrack(gNet->ownIndex);
    float y = RaceSettingsTop;
    // The row's space is kept when qualifying is not possible, so the race and wind rows do not
    // move.
    if (IsQualifyingPossible())
        SettingRow(h, y, Translate("Qualifying"), s->qualifyingText, ChangeQualifying, arrows);
    y += 0.07f;
    SettingRow(h, y, Translate("Race"), s->raceLengthText, ChangeRaceLength, arrows);
    y += 0.07f;
    SettingRow(h, y, Translate("Wind"), s->windText, ChangeWind, arrows);
    if (!OwnReady() && gRace && gRace->playerCount > 0) {
        const char* go = Multiplayer() ? GetText(TX_3a_readybtn) : GetText(TX_3a_capitlgo);
        // GO stays in view but loses its owner, callback and green colour while a local car is not
        // ready.
        const bool disabled = AnyLocalCarNotReady();
        AddControl(disabled ? nullptr : h, 0.75f, 0.85f, 1, 1, 0, go, 0, 0, KindSolidButton,
                   disabled ? &gColours.textUnavailable : &gColours.buttonGreen, disabled ? nullptr : SetReady);
        // RightControls ran earlier in this frame; if it set 1 for joining, Enter keeps that
        // meaning.
        if (s->enterAction == 0) s->enterAction = 2;
    } else if (OwnReady()) {
        AddControl(h, 0.75f, 0.85f, 1, 1, 0, GetText(TX_3a_cancelbt), 0, 0, KindSolidButton, &gColours.buttonRed,
                   ClearReady);
        if (s->enterAction == 0) s->enterAction = 3;
    }
}

// The idle setup screen's own host: the bundles of every 10 ms of game time are sent and applied here.
void RunLocalHostTicks() {
    NetState& n = *gNet;
    // Ticks that should have run since the session began: a game clock of 5000 and a start of 4200
    // make 80. The comparison comes first because the values are unsigned, and a clock behind the
    // start would wrap to a huge count.
    const uint32_t due = n.gameClock > n.clock.initTime ? (n.gameClock - n.clock.initTime) / 10u : 0u;
    // The state is tested again before each tick, since a tick can itself start a race; from then
    // on the session runs the ticks.
    while (n.localFrameCount < due && gGame.gameState == GameStopped && !gSession) {
        ++n.netTime;
        // Sends a bundle only while fewer have been sent than netTime counts, so a tick that
        // already has its bundle gets no second one.
        if (n.bundleFrameCount < n.netTime) SendBundle();
        RunNetFrame();
    }
}

// Keeps the clocks of a long idle setup screen small. It waits for 61 s of game time and a moment
// when this is the only connection, the outgoing bundle is empty and no received frame is queued,
// because the tick counters are about to be renumbered.
void RebaseIdleClocks() {
    NetState& n = *gNet;
    if (gMainLoop.gameTime < RebaseAfterMs || n.connectionCount != 1 || n.bundle[0] != EmptyBundleLength ||
        HasReceivedFrames())
        return;
    SessionClocks c;
    c.gameClock = gMainLoop.gameTime;
    c.initTime = n.clock.initTime;
    c.netTime = n.netTime;
    c.localFrame = n.localFrameCount;
    c.sentTick = n.bundleFrameCount;
    c.stamps[0] = n.clock.lastCorrectionTime;
    c.stampCount = 1;
    // Zero means that less than 100 whole ticks could be taken off; nothing was changed, so
    // nothing is written back.
    if (RebaseSessionClocks(c) == 0) return;
    // These values must be stored together. The main loop's time and the network's game clock get
    // the same value, and the ring takes the new local frame count; one left behind would be off
    // by the whole shift.
    gMainLoop.gameTime = c.gameClock;
    n.gameClock = c.gameClock;
    n.clock.initTime = c.initTime;
    n.netTime = c.netTime;
    n.localFrameCount = c.localFrame;
    n.bundleFrameCount = c.sentTick;
    n.ring.frameCount = c.localFrame;
    n.clock.lastCorrectionTime = c.stamps[0];
    RebaseConsoleTimers(c.removedMs);  // a dedicated host's console repaints as it would have
}

void IdleNetworkFrames(SetupScreen* s) {
    (void)s;
    if (gScreens.sessionKind != 0) return;
    SyncNetClocks();
    if (Multiplayer()) {
        UpdateNetTime();
        UpdateMultiplayer();
        // If a connection drops out while the frames run, it may have been the last one not ready,
        // so the start is tried again for those who remain.
        const int before = gNet->connectionCount;
        while (HasReceivedFrames() && gGame.gameState == GameStopped) RunNetFrame();
        if (gNet->connectionCount < before) StartRaceWhenReady();
        return;
    }
    // Rebasing lowers the ticks due and the ticks done by the same number, so RunLocalHostTicks
    // afterwards finds the same ticks still to run.
    RebaseIdleClocks();
    RunLocalHostTicks();
}

// A host's window is called after its host: the host name without colours and escapes, unless a "^" is left.
void NameWindowAfterHost(SetupScreen* s) {
    char name[sizeof gConfig.gameName];
    CopyTextNoColours(name, gConfig.gameName, int(sizeof name));
    UnescapeText(name);
    if (!name[0] || std::strchr(name, '^')) return;
    platform::SetWindowCaption(name);
    // Remembered so that CloseSetup puts the program's own caption back only if it was replaced
    // here.
    s->windowTitleSet = 1;
}

// A grid player clicked is shown for the selection's time; then the view goes back to the player's own car,
// unless the one clicked is a local driver.
void CountDownSelection() {
    // The timer is in milliseconds, and zero means that no selection is being timed. When it runs
    // out on a local driver the selection stays, now without a timer.
    if (!gRace || gRace->setupTimer <= 0) return;
    gRace->setupTimer -= ScreenFrameMs();
    if (gRace->setupTimer > 0) return;
    gRace->setupTimer = 0;
    const int selected = gScreens.selectedPlayer;
    const bool local = selected >= 0 && selected < gRace->playerCount &&
                       gRace->slots[selected].record.kind == LocalHuman;
    if (!local) ReleaseDisplayCar();
}

// A guest that joined while its host races enters that race: the host's session phase came with the start
// information. The track the host drives is loaded first; the cars then take their places as they are.
void EnterHostsRace(SetupScreen* s) {
    if (gSession || !Multiplayer() || gNet->hostFlag || gNet->replayPlayback || gGame.sessionPhase == 0) return;
    if (!gRace || gRace->carError || !WorldLoaded()) return;
    ReloadTrackIfChanged();
    // The reload may just have begun loading another track; the guest then tries again in a later
    // frame.
    if (WorldLoading()) return;
    // A non-zero kind marks a race in progress: IdleNetworkFrames stops its work and the bottom of
    // the screen says so.
    gScreens.sessionKind = gGame.sessionPhase;
    StartSetupSession(s, true);
}

// Tears the screen down in a fixed order. The global pointer goes first, so console commands
// arriving later find no screen. The grid is saved while the race and the hot lap flag still
// exist, and the race is freed after the network session has ended. The screen is deleted here, so
// the caller must not touch it again.
void CloseSetup(SetupScreen* s) {
    gScreens.setup = nullptr;
    if (s->windowTitleSet) platform::SetWindowCaption(ProgramCaption);
    if (gRace) {
        gRace->configuration = gWorldPtr ? gWorldPtr->currentConfig : 0;
        gRace->configurationFlags = gWorldPtr ? gWorldPtr->variantFlags : 0;
        gRace->conditions = gWorldPtr ? gWorldPtr->currentConditions : 0;
        gRace->hotLapping = 0;
        // Only a grid made in single player outside hot lap mode is written back to "cfg", which
        // CreateSetupScreen loads next time; a multiplayer grid leaves it as it was.
        if (!s->createdInMultiplayer && !gScreens.hotLapMode) SaveGrid(*gRace, "cfg");
    }
    gScreens.hotLapMode = 0;
    gScreens.sessionKind = 0;
    gScreens.selectedPlayer = -1;
    EndMultiplayerSession();
    FreeRace();
    if (gMainLoop.graphicsOn) gScreens.cameraScreen = 0;
    delete s;
}

}  // namespace

int SetupCarLimit() { return gCarLimit; }
// The limit stays within 1 and MaxRacePlayers whatever is asked for.
void SetSetupCarLimit(int limit) { gCarLimit = std::clamp(limit, 1, MaxRacePlayers); }

// Moves a session's clocks back together and returns the ticks removed. Say netTime is 6150,
// localFrame 6148, sentTick 6151, initTime 1230 and gameClock 62730: s is 6100 and 62200 ms come
// off, which leaves 50, 48, 51, 30 and 530. The ticks due, (gameClock - initTime) / 10, fall from
// 6150 to 50, exactly s.
uint32_t RebaseSessionClocks(SessionClocks& c) {
    // The smallest counter sets the limit, so none of the unsigned subtractions below can wrap;
    // whole hundreds keep each counter's last two digits.
    uint32_t s = std::min({c.netTime, c.localFrame, c.sentTick});
    s -= s % 100;
    if (s == 0) return 0;
    const uint32_t removed = c.initTime - c.initTime % 100;
    c.initTime %= 100;
    const uint32_t t = removed + 10 * s;
    c.removedMs = t;
    c.gameClock = c.gameClock >= t ? c.gameClock - t : 0;
    // A stamp older than the time removed becomes 0 instead of wrapping. At most four stamps are
    // moved, whatever stampCount says.
    for (int i = 0; i < c.stampCount && i < 4; ++i) c.stamps[i] = c.stamps[i] >= t ? c.stamps[i] - t : 0;
    c.netTime -= s;
    c.localFrame -= s;
    c.sentTick -= s;
    return s;
}

// Opens the screen and makes it the current one. In multiplayer the session already exists and is
// left alone; in single player the connection, race, track choice and grid are set up here, in
// that order.
Screen* CreateSetupScreen(Screen* parent) {
    auto* s = new SetupScreen();
    gScreens.setup = s;
    InitScreen(&s->head, parent, SetupScreenUpdate, SetupScreenKey, SetupScreenMouse, "setup", 1, 0);
    if (Multiplayer() && gNet->hostFlag) NameWindowAfterHost(s);
    s->lightHeadingOffset = LightHeadingStart;
    FocusScreen(&s->head);
    gScreens.cameraScreen = 1;
    // Kept from the start because leaving a multiplayer game switches to a local race before the
    // screen closes, and CloseSetup must still know where the grid came from.
    s->createdInMultiplayer = Multiplayer() ? 1 : 0;
    if (Multiplayer()) {
        IsSelectedCarAllowed();
    } else {
        SetSetupCarLimit(LocalRaceCarLimit);
        SetCarsAndHostFlags(0xFFFFFFFFu, 0);
        SetLocalSessionFlags();
        InitLocalConnection();
        SyncNetClocks();
        // Starting the session at the current game clock makes the ticks due begin at zero;
        // otherwise RunLocalHostTicks would try to catch up on the time since the program started.
        // The clocks are synchronised just before so that this value is current.
        gNet->clock.initTime = gNet->gameClock;
        Race* race = CreateRace();
        gGame.gameState = GameStopped;
        gMainLoop.gameState = GameStopped;
        if (gWorldPtr) {
            // Configurations count from 1. The inner max keeps the range valid for a World that
            // has no configurations yet, as a clamp whose upper bound lies below its lower one is
            // undefined.
            gConfig.config = std::clamp(gConfig.config, 1, std::max(1, gWorldPtr->configCount));
            gConfig.flip = std::clamp(gConfig.flip, 0, 3);
            if (WorldLoaded()) gWorldPtr->SelectConditions(gConfig.lighting);
        }
        SyncTrackChoiceToSession();
        bool gridLoaded = false;
        if (!gScreens.hotLapMode) {
            gridLoaded = LoadGrid(*race, "cfg", nullptr, true) == 1;
            if (gridLoaded) {
                ApplyLoadedGrid();
            } else if (gWorldPtr && gWorldPtr->racePath && (gWorldPtr->racePath->flags & 1)) {
                gNet->settings.raceLengthCode = 3;
            }
        }
        // A loaded grid is taken as it is; only without one does the player join with the selected
        // car, if that car is allowed.
        if (!gridLoaded && IsSelectedCarAllowed()) RequestJoin();
        // Written after LoadGrid, so the configured track replaces whatever track the loaded grid
        // carried.
        std::snprintf(race->trackName, sizeof race->trackName, "%s", gConfig.mapName);
        race->conditions = gConfig.lighting;
        race->configurationFlags = gConfig.flip;
        race->configuration = gConfig.config;
        if (gScreens.hotLapMode) {
            gNet->settings.qualifyingMinutes = 0;
            gNet->settings.raceLengthCode = 0;
            gNet->settings.wind = 0;
        }
    }
    if (gRace) {
        // Copied last, so the race gets the final values after the loaded grid, the track's
        // default length and the hot lap zeros have each had their say.
        gRace->qualifyingMinutes = gNet->settings.qualifyingMinutes;
        gRace->raceLength = gNet->settings.raceLengthCode;
        gRace->wind = gNet->settings.wind;
    }
    s->refreshDisplayCar = 1;
    if (gNet->hostFlag && WorldLoaded()) ReportTrackReady();
    return &s->head;
}

namespace {

// One frame of the screen; the order decides who owns it. Closing comes first, then idle
// networking, a running session, a child screen, and last the screen's own controls. It returns
// null only after the screen has been deleted.
Screen* SetupScreenFrame(Screen* screen) {
    SetupScreen* s = AsSetupScreen(screen);
    // A guest whose host is gone, because it left or lost the host, has no session to stay in: the screen closes
    // as soon as no child is open (an open question is answered first).
    if (Multiplayer() && !gNet->hostFlag && gNet->sessionEnded && gScreens.hostRestart == RestartNone)
        gScreens.hostRestart = RestartSessionEnded;
    if (!gSession && !screen->child) {
        // A pending restart closes the screen, but not while a track is loading. With graphics on,
        // the session-ended reason is used up here; other reasons stay set.
        if (gScreens.hostRestart != RestartNone && !WorldLoading()) {
            if (gMainLoop.graphicsOn && gScreens.hostRestart == RestartSessionEnded) gScreens.hostRestart = RestartNone;
            CloseScreen(screen);
        }
        if (InterfaceExiting() && s->quitState == 0) {
            s->quitState = 2;
            if (!Multiplayer()) SetupScreenAction(screen, 0, 1);
        }
        if (s->quitState == 2 && !Multiplayer()) CloseScreen(screen);
    }
    // The display car is freed while the screen still exists. After CloseSetup both screen and s
    // point to deleted memory, hence the immediate return.
    if (!screen->alive && !gSession) {
        FreeSetupScene();
        CloseSetup(s);
        return nullptr;
    }
    if (gGame.gameState == GameStopped && gScreens.hostRestart == RestartNone) {
        // The frames received here can bring the host's session phase, so entering its race is
        // tested after them.
        IdleNetworkFrames(s);
        EnterHostsRace(s);
    }
    if (gSession) {
        RunHostedSessionFrame(screen);
        // The session may have ended inside the call; only then does the frame go on to draw race
        // setup again.
        if (gSession) return screen;
        // The race has ended: the screen is back in race setup.
        gScreens.sessionKind = 0;
        gMainLoop.gameState = gGame.gameState;
    }
    // Cleared each frame and set again by the buttons that are built, so Enter does only what the
    // screen currently offers.
    s->enterAction = 0;
    if (screen->child) {
        RunChildScreen(screen);
        // The child may have closed during its own frame. With promptOpen set, the setup screen is
        // still drawn behind a prompt or question, though without its own controls; any other
        // child has the frame to itself.
        if (!screen->child) s->promptOpen = 0;
        if (!s->promptOpen) {
            // The World goes on loading under the child: a track chosen on the track screen loads while it
            // waits for the host.
            RunWorldLoadStep();
            return screen;
        }
    }
    if (InterfaceNoDraw() || !InterfaceGraphicsOn() || gScreens.hostRestart != RestartNone || s->quitState) {
        // A frame that draws nothing still moves the track's loading on.
        RunWorldLoadStep();
        return screen;
    }
    CountDownSelection();
    LoadMissingPlayerSkins();
    UpdateTexts(s);
    const char* title = gScreens.hotLapMode ? GetText(TX_3a_tit_hotl) : GetText(TX_3a_tit_sply);
    AddTitleBar(Multiplayer() ? gNet->connections[0].name : title, 0, Multiplayer());
    if (!screen->child) LeftControls(s);
    // Leaving a multiplayer game only sets this flag; the screen closes in the first frame that
    // finds multiplayer mode off.
    if (s->leaving && !Multiplayer()) CloseScreen(screen);
    if (gConfig.controlType == 1) TickForceFeedback(int(ScreenFrameMs()));  // a wheel at rest stays quiet
    if (!screen->child) {
        RightControls(s);
        BottomControls(s);
    }
    // The scene is optional: without the hook the screen works with its controls alone.
    if (gSetupServices.drawSetupScene) gSetupServices.drawSetupScene(s);
    if (Multiplayer()) DrawLagBars(0);
    RunWorldLoadStep();
    return screen;
}

}  // namespace

Screen* SetupScreenUpdate(Screen* screen) {
    Screen* next = SetupScreenFrame(screen);
    // A null result means the screen has been deleted, so it may be used only when the frame
    // returned one.
    if (next) AddFrontScreenDiDivButtons(screen, !screen->child);
    return next;
}

// A running session gets the keys first; with a child open or a restart pending they are ignored.
// In the switch, a handled key returns, while a break falls through to the sound at the end that
// marks a key without effect.
void SetupScreenKey(Screen* screen, int key) {
    if (gSession) {
        GameSessionKey(*gSession, key);
        return;
    }
    SetupScreen* s = AsSetupScreen(screen);
    if (screen->child || gScreens.hostRestart != RestartNone) return;
    const bool shift = gMainWindow.shiftHeld != 0;
    switch (key) {
        case 13:
            if (s->enterAction == 1) JoinOrSwap(screen, 1, 0);
            else if (s->enterAction == 2) SetReady(screen, 1, 0);
            else if (s->enterAction == 3) ClearReady(screen, 1, 0);
            return;
        case 27: case 'Q': case 'X':
            // Escape leaves with or without Shift, the letters only without it.
            if (shift && key != 27) break;
            SetupScreenAction(screen, 0, Multiplayer() ? 0 : 1);
            return;
        case '1': case vk::Numpad0 + 1:
            // The kick or ban vote that runs: this machine agrees (a single-player race has none).
            if (!Multiplayer()) break;
            if (!gNet->replayPlayback) SupportKickVote();
            return;
        case 'H':
            if (shift) break;
            gMessages.showHistory = gMessages.showHistory ? 0 : 1;
            return;
        case 'T':
            if (shift) break;
            OpenCommandPrompt(screen, nullptr);
            s->promptOpen = 1;
            return;
        // The keypad's divide key and the slash key open the prompt with the slash already typed,
        // ready for a command.
        case 111: case 191:
            OpenCommandPrompt(screen, "/");
            s->promptOpen = 1;
            return;
        case 'N':
            if (shift) {
                ToggleSoundWithNotice();
                return;
            }
            break;
        case 'O':
            if (shift && gSetupServices.createOptionsScreen) {
                ReleaseDisplayCar();
                SetChildScreen(screen, gSetupServices.createOptionsScreen(screen, 0));
                return;
            }
            break;
        case 'P':
            // The same conditions as the garage button, so the key cannot open the garage when the
            // button is not there.
            if (shift && !OwnReady() && !Dedicated()) {
                SetupScreenAction(screen, 0, 2);
                return;
            }
            break;
        case 'W':
            if (shift) {
                Sound().ReopenSoundWithNotice();
                return;
            }
            break;
        case 'B': case 'I':
            if (shift) {
                ClearDiDivButtonsKey(key == 'B');
                return;
            }
            break;
        default: break;
    }
    InterfaceSound(3);
}

void SetupScreenMouse(Screen* screen, const ScreenMouseEvent& event) {
    if (gSession) {
        PassMouseToSession(event);
        return;
    }
    if (gScreens.hostRestart == RestartNone) HandleInterfaceMouse(screen, event);
}

// The codes shared by buttons and keys: 0 asks before leaving, 1 leaves, 2 opens the garage, 3 the
// track screen and 4 the options at page 6. An unknown code does nothing.
void SetupScreenAction(Screen* screen, int, int code) {
    SetupScreen* s = AsSetupScreen(screen);
    switch (code) {
        case 0:
            OpenQuestionBox(screen, LeaveAnswer, gNet->hostFlag ? GetText(TX_3a_endonlin) : GetText(TX_3a_levonlin),
                            "", 0, 0, QuestionYesNo);
            s->promptOpen = 1;
            return;
        case 1:
            if (!Multiplayer()) {
                CloseScreen(screen);
            } else if (gNet->hostFlag) {
                // The host gives up the network session first and then gets a local race in its
                // place; the screen itself closes in a later frame through leaving.
                EndMultiplayerSession();
                CreateLocalRace(false, false);
                s->leaving = 1;
            } else {
                GuestDisconnect();
                s->leaving = 1;
            }
            return;
        case 2: GarageRequest(); return;
        case 3: SetChildScreen(screen, CreateTrackScreen(screen, 1)); return;
        case 4:
            ReleaseDisplayCar();
            if (gSetupServices.createOptionsScreen) SetChildScreen(screen, gSetupServices.createOptionsScreen(screen, 6));
            return;
        default: return;
    }
}

// Idle also demands that no session runs; IsSetupScreenTop stays true during a race as long as no
// child is open.
bool IsSetupScreenIdle() { return gScreens.setup && !gScreens.setup->head.child && !gSession; }
bool IsSetupScreenTop() { return gScreens.setup && !gScreens.setup->head.child; }

// The console commands pass the same arguments as the Enter key and do nothing while the setup
// screen is closed.
void CommandReady() {
    if (gScreens.setup) SetReady(&gScreens.setup->head, 1, 0);
}

void CommandCancel() {
    if (gScreens.setup) ClearReady(&gScreens.setup->head, 1, 0);
}

void CommandJoinRace() {
    if (gScreens.setup) JoinOrSwap(&gScreens.setup->head, 1, 0);
}

// Ends a selection at once: the view falls back to the last local driver on the grid or else the
// player's own choice, which is read afresh. It works without a screen or a race too.
void ReleaseDisplayCar() {
    if (gScreens.setup) gScreens.setup->refreshDisplayCar = 1;
    gScreens.selectedPlayer = -1;
    if (gRace) gRace->setupTimer = 0;
}

void ApplyLoadedGrid() {
    if (!gRace) return;
    const int own = gRace->ownPlayerIndex;
    // The configuration takes over the loaded slot's car only if the roster knows it; otherwise
    // the earlier choice stays.
    if (own >= 0 && CarIndexFromName(gRace->slots[own].carBlock.carName) >= 0)
        std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", gRace->slots[own].carBlock.carName);
    // CreateSetupScreen later copies the session settings back into the race, so without this step
    // the loaded grid's race length, qualifying and wind would be overwritten.
    gNet->settings.qualifyingMinutes = gRace->qualifyingMinutes;
    gNet->settings.raceLengthCode = gRace->raceLength;
    gNet->settings.wind = gRace->wind;
}
