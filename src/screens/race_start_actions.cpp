// Race start, race settings and track loading for the game setup screen.
#include "screens/race_start_actions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "commands/host_commands.h"
#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/player_profile.h"
#include "core/startup_log.h"
#include "graphics/graphics_subsystem.h"
#include "input/control_flags.h"
#include "interface/dialogs.h"
#include "interface/file_list.h"
#include "interface/message_list.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/race_settings.h"
#include "net/immediate_packets.h"
#include "net/layout_packets.h"
#include "net/send_cycle.h"
#include "race/ai_driver.h"
#include "race/ai_knowledge.h"
#include "race/ai_names.h"
#include "race/car_blocks.h"
#include "race/game_session.h"
#include "race/player_changes.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/start_grid.h"
#include "scene/human_system.h"
#include "screens/screens_state.h"
#include "screens/setup_screen.h"
#include "screens/track_screen.h"
#include "race/sound_services.h"
#include "sound/sound_system.h"
#include "world/layout.h"
#include "world/world.h"
#include "world/world_collision.h"

namespace {

// Upper ends for SteppedQualifying and SteppedRaceLength. Both are below 256, so a stepped value
// fits the single byte it gets in a packet.
constexpr int MaxQualifying = 240;
constexpr int MaxRaceLength = 238;

void Notice(const char* text) { ShowNoticeMessage(text); }

// True for the humans and the AI drivers that joined through this connection.
bool IsOwnSlot(const PlayerSlot& slot) { return slot.record.connectionId == OwnConnectionId(); }

bool LayoutHasStartPosition() { return gWorldPtr && gWorldPtr->layoutRoute.definesStart; }

// The first human slot of this connection, or -1 without a race or while this connection has no
// human in it; callers must test for that before indexing.
int OwnHumanIndex() {
    if (!gRace) return -1;
    for (int i = 0; i < gRace->playerCount; ++i)
        if (gRace->slots[i].record.kind == LocalHuman && IsOwnSlot(gRace->slots[i])) return i;
    return -1;
}

// The first byte names the request and the other three are its arguments: 11 removes or swaps
// players, 14 sets or clears ready, and 27, 28 and 29 change qualifying, race length and wind.
void Queue4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t packet[4] = {a, b, c, d};
    QueueGamePacket(packet, 4);
}

// The common refusals of join race, swap position and add AI driver; true when refused.
bool RefuseGridChange() {
    // A layout with its own start position takes one player: the first may join an empty grid, and
    // from then on changes are refused.
    if (LayoutHasStartPosition() && gRace && gRace->playerCount > 0) {
        Notice(GetText(TX_3a_ac_onest));
        return true;
    }
    if (gScreens.sessionKind != 0) {
        Notice(GetText(TX_3a_araceinp));
        return true;
    }
    return false;
}

// The car limit and the track: true (with its notice) when no player may be added.
bool CheckCarLimits() {
    // Without a world there is no grid size to compare with, so the request is refused without a
    // notice.
    if (!gWorldPtr) return true;
    // The smaller of the two limits counts: a grid of 20 is full once playerCount reaches 20,
    // provided MaxRacePlayers is not lower.
    if (gRace && gRace->playerCount >= std::min(gWorldPtr->GetMaxGridSize(), MaxRacePlayers)) {
        Notice(GetTranslatedText(35));
        return true;
    }
    return false;
}

// A limit separate from the track's in CheckCarLimits; it refuses without a notice, and no race
// means no limit reached.
bool RaceAtCarLimit() { return gRace && gRace->playerCount >= SetupCarLimit(); }

// Four header bytes with type 3, then the record. The packet leaves 64 bytes for the record, so
// PlayerRecord must not grow past that.
void SendJoinRequest(const PlayerRecord& record) {
    uint8_t packet[68] = {3, 0, 0, 0};
    std::memcpy(packet + 4, &record, sizeof record);
    SendImmediateToHost(packet, sizeof packet);
}

}  // namespace

// True when a running stream was stopped here. Callers pass that on to ResumeSoundOutput, so sound
// that was already off stays off.
bool PauseSoundOutput() {
    if (!Sound().SoundOn() || !gSoundSystem.streamRunning) return false;
    StopStreamBuffer();
    return true;
}

void ResumeSoundOutput() {
    SoundSystem& s = gSoundSystem;
    if (!Sound().SoundOn() || s.streamRunning || !s.device || s.streamBuffer < 0) return;
    // A nonzero result is an error; streamRunning then stays false, so a later call can try again.
    if (int r = s.device->Play(s.streamBuffer, true)) {
        ReportSoundError("Play:S", r);
        return;
    }
    s.streamRunning = true;
}

void ToggleSoundWithNotice() { Sound().ToggleSound(); }

// Copies the track choice from the configuration into the session settings. The name field is
// zeroed first so that nothing of a longer earlier name remains behind the terminator. The
// configuration is at least 1 and the variant keeps its low two bits.
void SyncTrackChoiceToSession() {
    SessionSettings& s = gNet->settings;
    std::memset(s.trackName, 0, sizeof s.trackName);
    std::snprintf(s.trackName, sizeof s.trackName, "%s", gConfig.mapName);
    s.configuration = uint8_t(std::max(1, gConfig.config));
    s.variant = uint8_t(gConfig.flip & 3);
    s.conditions = uint8_t(gConfig.lighting);
}

// Stages 1..15 load the file, 16 rebuilds the meshes; 0 is a finished (or failed) load.
bool WorldLoading() { return gWorldPtr && gWorldPtr->loadStage >= 1 && gWorldPtr->loadStage <= 16; }

// Stage 0 alone is not enough, because a failed load ends there too.
bool WorldLoaded() { return gWorldPtr && gWorldPtr->loadStage == 0 && !gWorldPtr->loadFailed; }

// Does one step of a running load per call and returns true when there was one, including the step
// that finishes or fails. False means there is nothing to load.
bool RunWorldLoadStep() {
    if (!WorldLoading()) return false;
    World& world = *gWorldPtr;
    world.LoadStep();
    if (world.loadStage == 0 && world.loadFailed) LogFormat("Track could not be loaded : %s", world.worldName);
    if (WorldLoaded()) {
        const char* variant = world.GetVariantText();
        LogFormat("Track loaded : %s %s%s%s (configuration %d)", world.worldName, world.GetTrackName(),
                  variant[0] ? " " : "", variant, world.currentConfig);
        // The physics get the world once it is complete; UnloadWorld detaches it again before
        // deleting it.
        AttachWorldToPhysics(*gWorldPtr);
        // A track changed under the single-player setup screen gets its layout as a new setup screen does.
        if (gNet->hostFlag && !gNet->multiplayerMode && gScreens.setup) ReportTrackReady();
    }
    return true;
}

void UnloadWorld() {
    if (!gWorldPtr) return;
    const bool paused = PauseSoundOutput();
    // A layout still streaming belongs to the old track.
    ResetLayoutSession();
    ClearLayoutName();
    // The physics must let go of the world before it is deleted.
    DetachWorldFromPhysics();
    delete gWorldPtr;
    gWorldPtr = nullptr;
    if (gMainLoop.graphicsOn) Graphics().ClearLightMap();
    if (paused) ResumeSoundOutput();
}

// Replaces the world with the track named in gConfig. Nothing happens while a game session exists,
// since that session is using the present world.
void LoadGameTrack() {
    if (gSession) return;
    // Pausing here, before UnloadWorld does its own pause, keeps the sound stopped until the new
    // world has been opened, because the inner call then finds no running stream to resume.
    const bool paused = gWorldPtr ? PauseSoundOutput() : false;
    if (gRace) std::snprintf(gRace->trackName, sizeof gRace->trackName, "%s", gConfig.mapName);
    UnloadWorld();
    // The code is the first two characters of the name in upper case, so "abcd" gives "AB"; a
    // shorter name gives a shorter code.
    char code[3] = {};
    for (int i = 0; i < 2 && gConfig.mapName[i]; ++i)
        code[i] = char(std::toupper(static_cast<unsigned char>(gConfig.mapName[i])));
    auto* world = new World();
    if (world->Open(gConfig.mapName, code, 1, 0, std::max(1, gConfig.config), gConfig.flip & 3, gConfig.lighting) != 1) {
        // gWorldPtr may already point at the failed world, and must not keep pointing at it after
        // the delete.
        delete world;
        if (gWorldPtr == world) gWorldPtr = nullptr;
    }
    SyncTrackChoiceToSession();
    if (paused) ResumeSoundOutput();
}

// Looks first for a group whose configuration of that number bears the name, ignoring case, then
// tries the name as a track of its own. Configurations count from 1, hence the index one lower.
// Null when neither fits.
const char* TrackGroupOfReplay(const char* trackName, int configuration) {
    if (!trackName) return nullptr;
    for (const TrackGroupInfo& g : TrackGroups)
        if (configuration >= 1 && configuration <= g.configCount &&
            strncasecmp(g.configNames[configuration - 1], trackName, 32) == 0)
            return g.name;
    const int index = FindTrackIndex(trackName);
    return index >= 0 ? TrackGroups[index].name : nullptr;
}

void LoadReplayTrack(const char* track, int configuration, int variant, int conditions) {
    const char* group = TrackGroupOfReplay(track, configuration);
    // An unknown track leaves the configuration and the present world as they are.
    if (!group) return;
    std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "%s", group);
    gConfig.config = configuration;
    gConfig.flip = variant & 3;
    gConfig.lighting = conditions;
    LoadGameTrack();
}

// Another track name needs a full load; the same track with another configuration, variant or
// conditions is switched in place. Having no world counts as another name.
void ReloadTrackIfChanged() {
    const bool sameName = gWorldPtr && strcasecmp(gWorldPtr->worldName, gConfig.mapName) == 0;
    if (!sameName) {
        const bool paused = PauseSoundOutput();
        LoadGameTrack();
        RefreshTrackScreen();
        if (paused) ResumeSoundOutput();
        return;
    }
    // While the load is running, or after it failed, there are no configurations to switch
    // between.
    if (!WorldLoaded()) return;
    World& w = *gWorldPtr;
    // The wishes are brought into the range this track offers: lighting 5 on a track with 3
    // conditions becomes 2.
    const int config = std::clamp(gConfig.config, 1, std::max(1, w.configCount));
    const int variant = std::clamp(gConfig.flip, 0, 3);
    const int rows = std::max(1, int(w.conditions.size()));
    const int conditions = std::clamp(gConfig.lighting, 0, rows - 1);
    // Nothing to switch, so the costlier selection below is left out.
    if (config == w.currentConfig && variant == w.variantFlags && conditions == w.currentConditions) return;
    RefreshTrackScreen();
    w.SelectConfig(config, variant);
    w.SelectConditions(conditions);
    // The settings take over what the world really selected, and are then copied to the session,
    // so that all three agree.
    gConfig.config = w.currentConfig;
    gConfig.flip = w.variantFlags;
    gConfig.lighting = w.currentConditions;
    SyncTrackChoiceToSession();
}

void ReportTrackReady() {
    ClearLayoutReadyFlags();
    // The newest layout of the track is laid on it; without one the guests are told the track is ready.
    char code[16] = {};
    GetCurrentTrackCode(code, sizeof code);
    char pattern[96];
    FormatLayoutPrefix(pattern, sizeof pattern, code);
    FileList list;
    list.Scan(pattern, SortNewest, FileNameLimit, nullptr, true, nullptr, false);
    // A result of 2 sets the same layoutReadyState and ends here, without the track ready packet.
    if (list.count > 0 && LoadLayoutForSession(list.entries[size_t(list.FindNewest())].name) == 2) {
        gScreens.layoutReadyState = 2;
        return;
    }
    gScreens.layoutReadyState = 0;
    // The packet goes out when no layout file was found. If one was found but loading gave another
    // result, just the state is reset.
    if (list.count == 0) Queue4(23, 0, 0, 0);
}

// True, with a notice, while a track change is pending; "join race" gives "Can't join race -
// changing track". Callers leave at once, before sending their request.
bool RefuseDuringTrackChange(const char* action) {
    if (!IsTrackChangePending()) return false;
    char text[96];
    std::snprintf(text, sizeof text, "Can't %s - changing track", action);
    Notice(text);
    return true;
}

bool AnyLocalCarNotReady() {
    if (!gRace) return false;
    for (int i = 0; i < gRace->playerCount; ++i) {
        const PlayerSlot& s = gRace->slots[i];
        // Players of other connections are not this machine's to wait for.
        if (s.record.kind != LocalHuman && s.record.kind != LocalAI) continue;
        // A slot holds things up while infoSent is set, or while its car name matches no known
        // car.
        if (s.infoSent || CarIndexFromName(s.carBlock.carName) < 0) return true;
    }
    return false;
}

// Returns the reason for refusing, or null when AI drivers may drive. Without checkSession just
// the path itself is tested, not the session settings.
const char* CheckAiAllowed(const TrackPath* path, bool checkSession) {
    if (!path || path->nodes.empty()) return GetText(TX_3h_ainodriv);
    if (!checkSession) return nullptr;
    // Qualifying, and a race length code of 0, also need a pit path.
    if ((IsQualifyingEnabled() || gNet->settings.raceLengthCode == 0) && path->pitNodes.empty())
        return GetText(TX_3h_ainodriv);
    if (gNet->settings.wind) return "AI drivers can't yet drive in windy conditions";
    return nullptr;
}

// Goes round the name list from nextAI, at most once, and leaves nextAI on the first free name
// rather than after it. If 3 is taken and 4 is free, nextAI becomes 4; once that driver is in the
// race, the next call moves on. False when all names are taken.
bool PickNextFreeAI() {
    for (int tries = 0; tries < AINameCount; ++tries) {
        const int index = gScreens.nextAI % AINameCount;
        gScreens.nextAI = (index + 1) % AINameCount;
        const char* name = gAINames[index].name;
        // The name of this connection counts as taken even when its driver is not on the grid.
        bool used = strncmp(gNet->connections[gNet->ownIndex].name, name, AINameSize) == 0;
        for (int i = 0; gRace && !used && i < gRace->playerCount; ++i)
            used = strncmp(gRace->slots[i].record.name, name, AINameSize) == 0;
        if (!used) {
            gScreens.nextAI = index;
            return true;
        }
    }
    return false;
}

// Checks each local AI driver in turn for a usable path, a known car, a knowledge file and a
// matching setup. The first failure shows its message and ends the check; without a race or world
// there is nothing to refuse.
bool CheckLocalAiDrivers() {
    if (!gRace || !gWorldPtr) return true;
    for (int i = 0; i < gRace->playerCount; ++i) {
        PlayerSlot& slot = gRace->slots[i];
        if (slot.record.kind != LocalAI) continue;
        if (const char* refusal = CheckAiAllowed(gWorldPtr->racePath, true)) {
            Notice(refusal);
            return false;
        }
        const int car = CarIndexFromName(slot.carBlock.carName);
        if (car < 0) {
            ShowMessageWithPath("Could not open file :", slot.carBlock.carName, ColourError);
            return false;
        }
        // Knowledge belongs to one pairing of track and car, and the file name is made from both
        // codes.
        char track[16];
        FormatWorldTrackCode(*gWorldPtr, track, sizeof track);
        const std::string file = MakeKnowledgeFileName(track, CarModels[car].code);
        AIKnowledge knowledge;
        // The node count of the race path goes along, as the knowledge is loaded for that path.
        if (!LoadAIKnowledge(knowledge, file.c_str(), int(gWorldPtr->racePath->nodes.size()))) {
            ShowMessageWithPath("Could not open file :", file.c_str(), ColourError);
            return false;
        }
        // The driver needs the wings and gearing it learnt the track with, unless it drives the player's setup.
        if (!gConfig.aiUsePlySetup && !knowledge.SetupMatches(slot.carBlock.setup)) {
            ShowMessagePair("ERROR : AI driver settings do not match -", slot.record.name, ColourError);
            // Loaded knowledge is freed on this exit as well as at the end of the loop.
            knowledge.Free();
            return false;
        }
        ReportKnowledgeFuelPlan(knowledge, slot.record, IsQualifyingEnabled(), !gConfig.aiUsePlySetup);
        knowledge.Free();
    }
    return true;
}

// Starts the session once the connections that matter are ready. It does nothing when the game is
// not stopped, a session exists or the grid is empty, so it can be called repeatedly while
// waiting.
void StartRaceWhenReady() {
    if (gGame.gameState != GameStopped || !gRace || gRace->playerCount == 0 || gSession) return;
    for (int c = 0; c < gNet->connectionCount; ++c) {
        bool hasPlayer = false;
        for (int i = 0; i < gRace->playerCount && !hasPlayer; ++i)
            hasPlayer = gRace->slots[i].record.connectionId == gNet->connections[c].id;
        // A connection without a player in the race is not waited for, so spectators cannot hold
        // up the start.
        if (hasPlayer && !gNet->connections[c].ready) return;
    }
    // 2 is qualifying and 1 the race. Any value but 0 makes RefuseGridChange and RemoveGridPlayer
    // refuse.
    gScreens.sessionKind = IsQualifyingEnabled() ? 2 : 1;
    ClearReadyFlags();
    if (!gWorldPtr) {
        gScreens.sessionKind = 1;
        return;
    }
    // The phase must be in the session settings and the game state before the session starts.
    gNet->settings.sessionPhase = gScreens.sessionKind;
    gGame.sessionPhase = gScreens.sessionKind;
    StartSetupSession(gScreens.setup, false);
    if (gNet->multiplayerMode && gNetServices.writeHostStatusFile) gNetServices.writeHostStatusFile();
}

// Copies the settings into the race and goes live. gRace must exist, as it is used without a test;
// StartRaceWhenReady checks it first.
void StartSetupSession(SetupScreen* screen, bool resume) {
    Race& race = *gRace;
    // The skill comes from the local configuration, held to 0..4, while qualifying, length and
    // wind come from the session settings.
    race.aiSkill = uint8_t(std::clamp(gConfig.skillLevel, 0, 4));
    race.qualifyingMinutes = gNet->settings.qualifyingMinutes;
    race.raceLength = gNet->settings.raceLengthCode;
    race.wind = gNet->settings.wind;
    race.hotLapping = uint8_t(gScreens.hotLapMode);
    std::snprintf(race.trackName, sizeof race.trackName, "%s", gConfig.mapName);
    ReleaseDisplayCar();
    // The game state is kept in two places, which must change together.
    gGame.gameState = GameLive;
    gMainLoop.gameState = GameLive;
    StartGameSession(screen, 0, resume ? 1 : 0);
}

// Also clears the selection when the car is unknown or the program runs as a dedicated host, so
// asking changes the configuration.
bool IsSelectedCarAllowed() {
    const int car = CarIndexFromName(gConfig.selectedCar);
    if (car < 0 || gMainLoop.dedicatedMode != DedicatedNone) {
        gConfig.selectedCar[0] = 0;
        return false;
    }
    return true;
}

// Builds the record of the human driver from the configuration and sends it to the host. The
// driver is not put on the grid here.
void RequestJoin() {
    if (CheckCarLimits()) return;
    const char* own = gNet->connections[gNet->ownIndex].name;
    // An empty name cannot clash and skips the check.
    if (gRace && own[0] && IsPlayerNameTaken(*gRace, own)) {
        ShowMessage(GetText(TX_3a_nosharnm), ColourError);
        return;
    }
    PlayerRecord record = {};
    record.kind = LocalHuman;
    record.flags = uint16_t(GetControlFlags(-1));  // the driver's gearbox, clutch and steering choices
    record.driverModel = uint8_t(LocalDriverModel());
    record.fuelStart = uint8_t(gConfig.fuelStart);
    record.fuelPit = uint8_t(gConfig.fuelPit);
    record.tyreLimit = uint8_t(gConfig.tyreLimit);
    record.pitStrategy = uint8_t(gConfig.strategy);
    SendJoinRequest(record);
}

// As RequestJoin, but for an AI driver, with fixed fuel, tyre and pit values instead of the
// player's own.
void RequestAddAI(int nameIndex) {
    if (CheckCarLimits() || nameIndex < 0 || nameIndex >= AINameCount) return;
    const char* name = gAINames[nameIndex].name;
    if (gRace && IsPlayerNameTaken(*gRace, name)) {
        ShowMessage(GetText(TX_3a_nosharnm), ColourError);
        return;
    }
    PlayerRecord record = {};
    // The name field holds the name and then the plate. The limit cuts a long name before
    // PlayerPlateOffset, terminator included, so the plate text copied next does not overwrite it.
    std::snprintf(record.name, PlayerPlateOffset, "%s", name);
    std::memcpy(record.name + PlayerPlateOffset, gAINames[nameIndex].shortText, PlayerPlateSize);
    record.kind = LocalAI;
    record.flags = 0x200;  // the automatic clutch: the AI changes gear by the shift buttons alone
    // The name's kind of figure (0 man, 1 woman) picks a driver figure of that kind.
    record.driverModel = uint8_t(FindHumanModelByKey(gAINames[nameIndex].figureKey));
    record.fuelStart = 40;
    record.fuelPit = 40;
    record.tyreLimit = 30;
    record.pitStrategy = 1;
    SendJoinRequest(record);
}

// The tests run from cheap to costly, since the last one loads a knowledge file for each local AI
// driver. Ready is sent when all of them pass.
void SetReady(Screen*, ControlWord, ControlWord) {
    if (RefuseDuringTrackChange("set ready") || AnyLocalCarNotReady()) return;
    if (!CheckLocalAiDrivers()) return;
    Queue4(14, 1, 0, 0);
}

void ClearReady(Screen*, ControlWord, ControlWord) { Queue4(14, 0, 0, 0); }

// Replaces just the two bits that these rows control; the other host options keep their values.
void SetLocalSessionFlags() {
    constexpr uint32_t rows = HostFlagMustPit | HostFlagCanReset;
    gNet->hostOptionFlags = (gNet->hostOptionFlags & ~rows) | (uint32_t(gConfig.mpFlags) & rows);
}

void ToggleLocalSessionFlag(Screen*, ControlWord, ControlWord flag) {
    // The exclusive or flips the bit, and the mask makes a flag other than these two do nothing.
    gConfig.mpFlags = int(uint32_t(gConfig.mpFlags) ^ (uint32_t(flag.Int()) & (HostFlagMustPit | HostFlagCanReset)));
    SetLocalSessionFlags();
}

// Value 0 asks to join; any other value asks to swap places with the selected player.
void JoinOrSwap(Screen*, ControlWord, ControlWord value) {
    if (RefuseGridChange()) return;
    if (value.Int() == 0) {
        if (!IsSelectedCarAllowed()) {
            // Without a usable car the player asks for the garage instead, with the same packet as
            // GarageRequest.
            Queue4(18, 0, 0, 0);
            return;
        }
        if (RefuseDuringTrackChange("join race") || RaceAtCarLimit()) return;
        RequestJoin();
        return;
    }
    if (RefuseDuringTrackChange("swap position")) return;
    const int own = OwnHumanIndex();
    const int selected = gScreens.selectedPlayer;
    // The selection may be older than the present grid, so it is checked against playerCount
    // before use.
    if (own < 0 || !gRace || selected < 0 || selected >= gRace->playerCount) return;
    // Players are named by their id rather than by slot index, so the request does not depend on
    // the grid order.
    Queue4(11, 1, gRace->slots[own].record.playerId, gRace->slots[selected].record.playerId);
}

void AddAiDriver(Screen* screen, ControlWord, ControlWord) {
    if (RefuseGridChange()) return;
    if (!IsSelectedCarAllowed()) {
        Queue4(18, 0, 0, 0);
        return;
    }
    // PickNextFreeAI comes last because it moves nextAI, which a refused request should leave
    // alone.
    if (RefuseDuringTrackChange("add AI driver") || RaceAtCarLimit() || !PickNextFreeAI()) return;
    const char* name = gAINames[gScreens.nextAI].name;
    // A clash with a driver of this connection gets a message box; RequestAddAI checks the names
    // of the whole race.
    if (gRace)
        for (int i = 0; i < gRace->playerCount; ++i)
            if (IsOwnSlot(gRace->slots[i]) && strncmp(gRace->slots[i].record.name, name, AINameSize) == 0) {
                ShowMessageBox(screen, GetText(TX_3a_nosamenm));
                return;
            }
    RequestAddAI(gScreens.nextAI);
}

// Sends packet 11 with 0, the removing form of the swap request. The slot itself is not changed
// here.
void RemoveGridPlayer(Screen*, ControlWord, ControlWord index) {
    if (gScreens.sessionKind != 0) {
        Notice(GetText(TX_3a_araceinp));
        return;
    }
    if (!gRace || index.Int() < 0 || index.Int() >= gRace->playerCount) return;
    Queue4(11, 0, gRace->slots[index.Int()].record.playerId, 0);
}

// Asks for the removal of the local humans; local AI drivers stay on the grid.
void SpectateLocal(Screen* screen, ControlWord click, ControlWord) {
    if (!gRace) return;
    for (int i = 0; i < gRace->playerCount; ++i)
        if (gRace->slots[i].record.kind == LocalHuman) RemoveGridPlayer(screen, click, i);
}

void SelectGridPlayer(Screen*, ControlWord, ControlWord index) {
    if (!gRace || index.Int() < 0 || index.Int() >= gRace->playerCount) return;
    gScreens.selectedPlayer = index.Int();
    // Selecting a player starts the setup timer again from its full value.
    gRace->setupTimer = SetupTimerStart;
}

// Steps within 0..240: 235 raised by 10 gives 240, and 5 lowered by 10 gives 0. A value already
// past the end it is moving towards is returned unchanged.
int SteppedQualifying(int minutes, int step, bool raise) {
    if (raise) return minutes < MaxQualifying ? std::min(minutes + step, MaxQualifying) : minutes;
    return minutes > 0 ? std::max(minutes - step, 0) : minutes;
}

// The same stepping for the race length code, within 0..238. It steps the code, not a number of
// laps.
int SteppedRaceLength(int code, int step, bool raise) {
    if (raise) return code < MaxRaceLength ? std::min(code + step, MaxRaceLength) : code;
    return code > 0 ? std::max(code - step, 0) : code;
}

// Wind has the three values 0, 1 and 2, and stops at both ends.
int SteppedWind(int wind, bool raise) {
    if (raise) return wind < 2 ? wind + 1 : wind;
    return wind > 0 ? wind - 1 : wind;
}

namespace {
// Bit 2 of the click selects steps of 10; any other click steps by 1.
int StepOf(ControlWord click) { return (click.Int() & 2) ? 10 : 1; }
}  // namespace

// The skill is a local setting, so it changes at once without a packet; StartSetupSession hands it
// to the race.
void ChangeSkillLevel(Screen*, ControlWord, ControlWord direction) {
    if (direction.Int() == 1) {
        if (gConfig.skillLevel < 4) ++gConfig.skillLevel;
    } else if (gConfig.skillLevel > 0) {
        --gConfig.skillLevel;
    }
}

void ChangeQualifying(Screen*, ControlWord click, ControlWord direction) {
    if (RefuseDuringTrackChange("change qualifying time")) return;
    const int now = gNet->settings.qualifyingMinutes;
    const int next = SteppedQualifying(now, StepOf(click), direction.Int() == 1);
    // The setting is not changed here, only asked for; at either end of the range nothing is sent.
    if (next != now) Queue4(27, uint8_t(next), 0, 0);
}

void ChangeRaceLength(Screen*, ControlWord click, ControlWord direction) {
    // A layout with its own start position fixes the length, so that refusal comes before the one
    // for a track change.
    if (LayoutHasStartPosition()) {
        Notice(GetText(TX_3a_ac_fixlp));
        return;
    }
    if (RefuseDuringTrackChange("change laps")) return;
    const int now = gNet->settings.raceLengthCode;
    const int next = SteppedRaceLength(now, StepOf(click), direction.Int() == 1);
    // The code travels as two bytes, the low one first: 200 is sent as 200 and 0.
    if (next != now) Queue4(28, 0, uint8_t(next), uint8_t(next >> 8));
}

void ChangeWind(Screen*, ControlWord, ControlWord direction) {
    if (RefuseDuringTrackChange("change wind")) return;
    const int now = gNet->settings.wind;
    const int next = SteppedWind(now, direction.Int() == 1);
    // As with qualifying, an unchanged value sends nothing.
    if (next != now) Queue4(29, uint8_t(next), 0, 0);
}

namespace {

// Empty text is ignored, and a failed save is reported under the name that was typed.
void SaveGridAnswer(Screen*, const char* text, int) {
    if (gRace && text && text[0] && !SaveGrid(*gRace, text)) ShowSaveError(text);
}

void LoadGridAnswer(Screen* screen, const char* text, int) {
    if (!gRace || !text || !text[0]) return;
    // The steps below follow a successful load, because the loaded players may not suit the
    // present track and the display car may no longer match.
    if (LoadGrid(*gRace, text, screen, true)) {
        ApplyLoadedGrid();
        CheckPlayersForTrack(*gRace);
        ReleaseDisplayCar();
    }
}

}  // namespace

// Saving and loading use the same path pattern and length limit, so a name typed for one finds the
// file of the other.
void OpenGridFileEntry(Screen* screen, ControlWord, ControlWord save) {
    if (save.Int())
        OpenTextEntry(screen, SaveGridAnswer, GetText(TX_3h_gridsave), 32, 0, "", 0, EntryKindSaveFile,
                      "data/grids/%s.voz");
    else
        OpenTextEntry(screen, LoadGridAnswer, GetText(TX_3h_gridload), 32, 0, "", 0, EntryKindOpenFile,
                      "data/grids/%s.voz");
}

void GarageRequest() {
    // The host answers by sending the player to the garage; a player already in the race leaves it first.
    const int own = OwnHumanIndex();
    // The request to leave is queued ahead of the garage request, which keeps the two in that
    // order.
    if (own >= 0) Queue4(11, 0, gRace->slots[own].record.playerId, 0);
    Queue4(18, 0, 0, 0);
}

// The id comes from the connection table rather than being ownIndex itself; slots store ids, so
// this is the value to compare them with.
int OwnConnectionId() { return gNet->connections[gNet->ownIndex].id; }
