// The title screen, the logo and the version line.
#include "screens/title_screen.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/instance_handoff.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/startup_log.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/screen_records.h"
#include "interface/text_draw.h"
#include "net/connection_table.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/session_keys.h"
#include "race/race_services.h"
#include "screens/entry_screen.h"
#include "screens/first_start_wizard.h"
#include "screens/race_start_actions.h"
#include "screens/screen_pictures.h"
#include "screens/screens_state.h"
#include "race/sound_services.h"
#include "scene/skins.h"
#include "sound/radio_playlist.h"
#include "sound/sound_system.h"
#include "world/world.h"

// Runs the start-up title as a state machine that RunPhase moves on once per update.
// TitleScreenUpdate runs a world load step, adds the frame time to phaseTimer, lets RunPhase act
// on the current phase and then either runs the replay session or draws the logo. The phases lead
// from the replay search through track loading, skin conversion and the logo to the attract replay
// and the close. The skip flag, set by a key, a program exit or the kind of start, cuts them
// short. CloseTitle deletes the screen and returns the one that follows it.
TitleReplayServices gTitleReplayServices;

namespace {

// Values for gWorldLoadBudget. The larger one holds from StartTitleTrackLoad until a frame runs no
// load step; CloseTitle sets the normal one again in case the title closes earlier.
constexpr int TitleLoadBudgetMs = 100;
constexpr int NormalLoadBudgetMs = 50;
constexpr uint32_t StatusGrey = 0xFF949494;
constexpr char WebAddress[] = "www.korvane.example";

// Relies on head being the first member of TitleScreen, so that both share one address.
TitleScreen* AsTitleScreen(Screen* s) { return reinterpret_cast<TitleScreen*>(s); }

bool PlainStart() { return gMainLoop.startMode == StartPlain; }

// The clamp keeps a level outside 0..255 from spilling into the neighbouring channels. Level 128
// gives 0xFF808080.
uint32_t Grey(int level) {
    const uint32_t l = uint32_t(std::clamp(level, 0, 255));
    return 0xFF000000u | l << 16 | l << 8 | l;
}

// Copies the track, configuration, variant and conditions of a replay into gConfig, so that the
// world loaded next is the one the replay was driven on. An unreadable header leaves gConfig as it
// was.
void CurrentTrackFromReplay(const char* name) {
    char track[32] = {};
    int configuration = 1, variant = 0, conditions = 0;
    if (!gTitleReplayServices.readReplayInfo || !gTitleReplayServices.readReplayInfo(name, track, configuration, variant, conditions))
        return;
    std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "%s", track);
    gConfig.config = configuration;
    gConfig.flip = variant;
    gConfig.lighting = conditions;
}

// Drops the values it reads: the caller only needs to know that the header can be read, and
// gConfig stays untouched.
bool ReadsAsReplay(const char* name) {
    char track[32] = {};
    int configuration = 1, variant = 0, conditions = 0;
    return gTitleReplayServices.readReplayInfo && gTitleReplayServices.readReplayInfo(name, track, configuration, variant, conditions);
}

// With no replay of the current track on the default track, the sample replay of the installation is put where
// replays are and chosen. A sample that cannot be written only costs the attract sequence.
void UseSampleReplay(TitleScreen* s) {
    // A score above 0 means that a replay of the current track was found, and the sample only fits
    // the first track group.
    if (s->bestScore > 0 || strcasecmp(gConfig.mapName, TrackGroups[0].name) != 0) return;
    if (!platform::IsRegularFile(TitleSampleReplayFile)) return;
    platform::CreateFolder("data/spr");
    if (!CopyDataFile(TitleSampleReplayFile, "data/spr/temp.spr")) {
        ShowErrorMessage("File creation problem");
        return;
    }
    // Chosen only once the copy reads as a replay. The name goes without folder and extension, as
    // readReplayInfo takes it.
    if (ReadsAsReplay("temp")) std::snprintf(s->chosenReplay, sizeof s->chosenReplay, "temp");
}

void EndReplaySearch(TitleScreen* s) {
    UseSampleReplay(s);
    StartTitleTrackLoad(s);
}

// Examines one replay header per call, so a long list is spread over many frames instead of
// holding up one. The best score so far is kept in the screen between calls. An unreadable header
// ends the search with whatever has been chosen by then.
void ChooseOneReplay(TitleScreen* s) {
    if (s->examined >= s->replays.count || !gTitleReplayServices.readReplayInfo) {
        EndReplaySearch(s);
        return;
    }
    const char* name = s->replays.entries[size_t(s->examined)].name;
    char track[32] = {};
    int configuration = 1, variant = 0, conditions = 0;
    if (!gTitleReplayServices.readReplayInfo(name, track, configuration, variant, conditions)) {
        EndReplaySearch(s);
        return;
    }
    const int score = ReplayMatchScore(track, conditions, gConfig.mapName, gConfig.lighting);
    // Only a better score replaces the choice, so among equals the first in the list stays. Scores
    // 0, 2, 2, 3 choose the second entry, then the fourth.
    if (score > s->bestScore) {
        s->bestScore = score;
        std::snprintf(s->chosenReplay, sizeof s->chosenReplay, "%s", name);
    }
    ++s->examined;
    // 3 is the highest score ReplayMatchScore gives, so the remaining headers need not be read.
    if (s->bestScore == 3) StartTitleTrackLoad(s);
    else if (s->examined >= s->replays.count) EndReplaySearch(s);
}

// Start-up has already started the sound system with the title screen; the logo comes with the title's piece.
void StartTitleMusic(TitleScreen* s) {
    s->phase = PhaseShowLogo;
    s->phaseTimer = 0;
    if (!s->skip) Sound().OpenMusicPiece(TitleMusicPiece);
}

// Hands the screen over to a replay session. The phase and timer are set before the session
// starts; if it cannot start, the focus is reset and the title closes instead of waiting for a
// session.
void StartReplay(TitleScreen* s) {
    s->skip = 0;
    s->phaseTimer = 0;
    s->phase = PhasePlayReplay;
    if (!gRaceServices.startReplaySession || !gRaceServices.startReplaySession(&s->head, s->chosenReplay, 1)) {
        ResetScreenFocus(&s->head);
        s->phase = PhaseClose;
        return;
    }
    gMainLoop.gameState = GameSprReplay;
}

void RunPhase(TitleScreen* s) {
    switch (s->phase) {
        case PhaseFindReplays:
            // Without a reader no replay can be judged, so the track from the settings is loaded
            // straight away.
            if (s->skip || !gTitleReplayServices.readReplayInfo) {
                StartTitleTrackLoad(s);
            } else {
                s->replays.Scan("data/spr/*.spr", SortNewest, FileNameLimit, nullptr, true, nullptr, false);
                s->phase = PhaseChooseReplay;
            }
            return;
        case PhaseChooseReplay: ChooseOneReplay(s); return;
        case PhaseLoadTrack:
            // loadStepRan comes from the same frame's RunWorldLoadStep. The first frame without a
            // step means that loading is over, and only then does the timer for the logo start
            // from 0.
            if (s->loadStepRan) return;
            s->phaseTimer = 0;
            gWorldLoadBudget = NormalLoadBudgetMs;
            if (s->skinsToConvert > 0) s->phase = PhaseConvertSkins;
            else StartTitleMusic(s);
            return;
        case PhaseConvertSkins:
            // One JPEG skin a frame becomes a DDS file; a quit ends the conversion.
            if (gMainWindow.exitState != ExitNone || !ConvertNextSkin(false)) {
                s->skinsToConvert = 0;
                StartTitleMusic(s);
            } else {
                ++s->skinsDone;
            }
            return;
        case PhaseShowLogo:
            // The logo stays for 14000 ms, of which the first 9000 are the fade-in. A skip ends it
            // sooner, but not while a load step still ran this frame.
            if (s->phaseTimer >= TitleShowMs || (s->skip && !s->loadStepRan)) {
                s->phaseTimer = 0;
                s->phase = PhaseFadeOut;
            }
            return;
        case PhaseFadeOut: {
            const bool done = gMainLoop.dedicatedMode != DedicatedNone || s->phaseTimer >= TitleFadeOutMs || s->skip;
            if (!done) return;
            // The replay needs a loaded world and a chosen file. A skipped title goes straight to
            // closing.
            if (!s->skip && gWorldPtr && s->chosenReplay[0]) StartReplay(s);
            else s->phase = PhaseClose;
            return;
        }
        case PhasePlayReplay:
            if (!gSession || s->phaseTimer >= TitleReplayMs || s->skip) {
                // The session is asked to end and then gets one more frame to act on it. gSession
                // is tested again in between, because the request itself may have ended the
                // session.
                if (gSession) EndSessionRequest();
                if (gSession) RunHostedSessionFrame(&s->head);
                s->phase = PhaseClose;
            }
            return;
        case PhaseClose: CloseScreen(&s->head); return;
        default: return;
    }
}

// Draws the logo for the phase and a status line near the bottom edge. The fading logo belongs to
// a plain start that loads a track; other starts show it only while loading under skip or
// converting skins.
void DrawTitle(TitleScreen* s) {
    const bool plainWithTrack = PlainStart() && !s->noTrack;
    switch (s->phase) {
        case PhaseLoadTrack:
            if (s->skip && !s->noTrack) DrawLogo(0xFFFFFFFF, 0, 3);
            break;
        case PhaseConvertSkins: DrawLogo(0xFFFFFFFF, 0, 3); break;
        case PhaseShowLogo:
            if (plainWithTrack) {
                // A skip shows the logo at full brightness at once, even in the middle of the
                // fade-in.
                const int level = s->skip || s->phaseTimer >= TitleFadeInMs ? 255 : TitleFadeLevel(s->phaseTimer, TitleFadeInMs);
                DrawLogo(Grey(level), 0, 3);
            }
            break;
        case PhaseFadeOut:
            // Fading out feeds the remaining time to the same curve: 1500 ms into the 3000 gives
            // level 128, and the end gives 0.
            if (plainWithTrack && s->phaseTimer < TitleFadeOutMs)
                DrawLogo(Grey(TitleFadeLevel(TitleFadeOutMs - s->phaseTimer, TitleFadeOutMs)), 0, 3);
            break;
        default: break;
    }
    if (s->phase == PhaseConvertSkins) {
        char line[96];
        // The number shown is the skin being worked on, one more than those done, held at the
        // total so that the line cannot read "4 of 3".
        std::snprintf(line, sizeof line, "Converting skin %d of %d : %s", std::min(s->skinsDone + 1, s->skinsToConvert),
                      s->skinsToConvert, NextSkinToConvert());
        DrawString(line, -1.0f, 0.95f, 0.02f, 0.04f, 0, StatusGrey, StatusGrey, -1, 0);
    } else if (WorldLoading() && gWorldPtr->progressText[0])
        DrawString(gWorldPtr->progressText, -1.0f, 0.95f, 0.02f, 0.04f, 0, StatusGrey, StatusGrey, -1, 0);
}

// Deletes the screen, so the parent is read and the background restored first. The caller must go
// on with the returned screen and not touch the old one.
Screen* CloseTitle(TitleScreen* s) {
    gWorldLoadBudget = NormalLoadBudgetMs;
    Sound().CloseMusicStream();
    LoadRadioList();  // the menus' music comes from the playlist from here on
    Screen* parent = s->head.parent;
    Screen* next = gConfig.welcomeB5 && gMainLoop.graphicsOn ? CreateFirstStartWizard(parent) : CreateEntryScreen(parent);
    gConfig.background = s->savedBackground;
    delete s;
    return next;
}

}  // namespace

// Computes in 64 bits because t * t can reach almost 2^32. With 750 of 3000 ms, t is 16384, t2
// 4096 and t3 1024, so the curve is 10240 and the level 40. Periods of 0 or less count as
// finished.
int TitleFadeLevel(int elapsedMs, int periodMs) {
    if (periodMs <= 0 || elapsedMs >= periodMs) return 255;
    if (elapsedMs <= 0) return 0;
    const int64_t t = (int64_t(elapsedMs) << 16) / periodMs;              // 16.16
    const int64_t t2 = (t * t) >> 16, t3 = (t2 * t) >> 16;
    const int64_t curve = 3 * t2 - 2 * t3;                                 // 16.16, 0..1
    // Rounding can take the curve to a full 65536 just before the end, as at 8999 of 9000 ms,
    // which would give 256.
    return int(std::min<int64_t>(curve >> 8, 255));
}

// Track names compare without regard to case, and a null name counts as another track.
int ReplayMatchScore(const char* replayTrack, int replayConditions, const char* currentTrack, int currentConditions) {
    if (!replayTrack || !currentTrack || strcasecmp(replayTrack, currentTrack) != 0) return 0;
    return replayConditions == currentConditions ? 3 : 2;
}

// The fade is over half a second before the replay ends: with 750 ms left the factor is 0.5, and
// from 500 ms down it is 0.
float TitleReplayVolume(int timerMs) {
    const int remaining = TitleReplayMs - timerMs;
    if (remaining >= 1000) return 1.0f;
    if (remaining <= 500) return 0.0f;
    return float(remaining - 500) / 500.0f;
}

Screen* CreateTitleScreen(int startMode) {
    auto* s = new TitleScreen();
    InitScreen(&s->head, nullptr, TitleScreenUpdate, TitleScreenKey, TitleScreenMouse, nullptr, 1, 0);
    FocusScreen(&s->head);
    // A start that hands over a file (or another mode than the plain start) leaves the track to that road.
    const bool handedOver = gOpenRequest.kind != OpenNone;
    if (!gConfig.welcomeB5 && startMode != StartHost &&
        (handedOver || startMode != StartPlain || (gConfig.editorOptions & 4)))
        s->noTrack = 1;
    // The open request is cleared only when the title loads a track itself; otherwise it is kept
    // for whoever handles it.
    if (!s->noTrack) {
        ResetOpenRequest();
    }
    s->skinsToConvert = gConfig.localSkinsDds ? ListSkinsToConvert(false) : 0;
    InitLocalConnection();
    // Saved before it is zeroed, since CloseTitle puts it back into gConfig.
    s->savedBackground = gConfig.background;
    gConfig.background = 0;
    // These starts go past the replay search straight to the loading phase. With noTrack set that
    // call changes only the phase.
    if (s->noTrack || startMode != StartPlain || gHostOptions.didivPort != 0) {
        s->skip = 1;
        StartTitleTrackLoad(s);
    }
    if (gMainLoop.graphicsOn && !gConfig.startWindowed) CentreCursor();
    return &s->head;
}

void StartTitleTrackLoad(TitleScreen* s) {
    s->phase = PhaseLoadTrack;
    if (s->noTrack) return;
    if (s->chosenReplay[0]) CurrentTrackFromReplay(s->chosenReplay);
    LogStep(gConfig.mapName);
    LoadGameTrack();
    gWorldLoadBudget = TitleLoadBudgetMs;
    // The settings take over what the world actually selected, which may differ from what was
    // asked for.
    if (gWorldPtr) {
        gConfig.config = gWorldPtr->currentConfig;
        gConfig.flip = gWorldPtr->variantFlags;
        gConfig.lighting = gWorldPtr->currentConditions;
    }
}

Screen* TitleScreenUpdate(Screen* screen) {
    TitleScreen* s = AsTitleScreen(screen);
    if (!screen->alive) return CloseTitle(s);
    // Must come before RunPhase, which reads loadStepRan to tell whether loading goes on.
    s->loadStepRan = RunWorldLoadStep() ? 1 : 0;
    if (InterfaceExiting()) s->skip = 1;
    s->phaseTimer += ScreenStepMs();
    RunPhase(s);
    Sound().UpdateRadio(true);
    if (gSession && s->phase == PhasePlayReplay) {
        // The car volume is shared with the rest of the program, so the faded value holds for this
        // one session frame and the kept one is put back at once.
        const float factor = TitleReplayVolume(s->phaseTimer);
        const float kept = gSoundSystem.carVolume;
        gSoundSystem.carVolume = kept * factor;
        RunHostedSessionFrame(&s->head);
        gSoundSystem.carVolume = kept;
        return screen;
    }
    if (!InterfaceNoDraw() && InterfaceGraphicsOn()) DrawTitle(s);
    return screen;
}

void TitleScreenKey(Screen* screen, int key) {
    // While the replay session runs it gets every key, so Escape and Space do not set skip here.
    if (gSession) {
        GameSessionKey(*gSession, key);
        return;
    }
    TitleScreen* s = AsTitleScreen(screen);
    if (key == 27 || key == 32) s->skip = 1;
    else if (key == 'H') gMessages.showHistory = gMessages.showHistory ? 0 : 1;
}

void TitleScreenMouse(Screen*, const ScreenMouseEvent& event) { PassMouseToSession(event); }

// Sizes the logo from its width and the screen shape, so that it keeps its proportions. On a 16:9
// screen layout 0 gets a half height of about 0.50; layout 1 is shrunk to 0.32, which brings its
// half width from 0.88 to about 0.56. Layout 2 starts at half the width and stays at about 0.25.
void DrawLogo(uint32_t colour, int layout, int caption) {
    float halfWidth = layout == 2 ? 0.44f : 0.88f;
    const float aspect = gMainLoop.heightToWidth > 0 ? 1.0f / gMainLoop.heightToWidth : 1.0f;
    float halfHeight = halfWidth * 0.32f * aspect;
    if (layout != 0 && halfHeight > 0.32f) {
        const float k = 0.32f / halfHeight;
        halfWidth *= k;
        halfHeight *= k;
    }
    const float cy = layout == 1 ? -0.54f : layout == 2 ? -0.6f : 0.0f;
    if (layout == 2) {
        const uint32_t dark = 0xB0000000;
        DrawPictureQuad({nullptr, -halfWidth - 0.04f, cy - halfHeight - 0.04f, halfWidth + 0.04f,
                         cy + halfHeight + 0.04f, 0, 0, 1, 1, dark});
    }
    // Only the top 0.32 of the picture is drawn, matching the 0.32 in the height above; the two
    // must change together. Without the picture the captions still appear.
    if (Material* sign = SignPicture())
        DrawPictureQuad({sign, -halfWidth, cy - halfHeight, halfWidth, cy + halfHeight, 0, 0, 1, 0.32f, colour});
    if (caption == 3) {
        const float width = GetStringWidth(WebAddress, 0.05f, 0);
        DrawString(WebAddress, -width * 0.5f, 0.76f, 0.05f, 0.05f, 0, colour, colour, -1, 0);
    }
    if (caption == 1 || caption == 3) DrawVersionLine(colour);
}

// Centred by its measured width, below the web address that DrawLogo puts at 0.76.
void DrawVersionLine(uint32_t colour) {
    char line[32];
    std::snprintf(line, sizeof line, "Korvane %s", ProgramVersion);
    const float width = GetStringWidth(line, 0.05f, 0);
    DrawString(line, -width * 0.5f, 0.9f, 0.05f, 0.05f, 0, colour, colour, -1, 0);
}
