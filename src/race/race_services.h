// What the race session needs of the rest of the program: the packet loop (RaceNet), and the interface, sound
// and AI services (RaceServices). Nothing here is required: without an installed packet loop no game packet
// travels and the clocks are the race's own; without the services sounds and drawing do nothing, so a headless
// race runs without them.
#pragma once

#include <cstdint>
#include <memory>

class AIDriver;
struct FixedVec3;
struct GameSession;
struct Race;

// The packet loop as the game frame and the race see it. The defaults describe a program with no network:
// single player, host of itself, nothing queued or received.
class RaceNet {
public:
    virtual ~RaceNet() = default;

    // Roles.
    virtual bool IsMultiplayer() { return false; }
    virtual bool IsHost() { return true; }
    virtual bool IsLiveMultiplayerHost() { return false; }
    virtual bool IsMprPlayback() { return false; }
    virtual int LeaveState() { return 0; }
    virtual uint32_t HostOptions() { return 0; }

    // Packets.
    virtual void QueueGamePacket(const uint8_t* packet, int length) { (void)packet; (void)length; }
    // Also records the packet into a single-player replay being recorded.
    virtual void QueueGamePacketRecorded(const uint8_t* packet, int length, int stepOffset) {
        (void)stepOffset;
        QueueGamePacket(packet, length);
    }
    virtual void SendImmediateToHost(const uint8_t* packet, int length) { (void)packet; (void)length; }
    virtual void HostSendImmediate(const uint8_t* packet, int length, int connection) {
        (void)packet; (void)length; (void)connection;
    }
    // The host handles the packet itself and sends it to every guest.
    virtual void HostBroadcastImmediate(const uint8_t* packet, int length) { (void)packet; (void)length; }
    // The host removes a connection for driving the wrong way: kicked, or banned for 12 hours.
    virtual void WrongWayKick(int connection, bool ban) { (void)connection; (void)ban; }

    // The frame's network work.
    virtual void UpdateNetTime() {}
    virtual void UpdateMultiplayer() {}
    virtual void SendBundle() {}
    virtual void RunNetFrame() { ++localFrame_; }
    virtual bool HasReceivedFrames() { return false; }
    virtual void SendCarPositions() {}

    // Connections and votes.
    virtual int ConnectionCount() { return 1; }
    virtual int ConnectionId(int index) { return index == 0 ? 0 : -1; }
    virtual int ConnectionIndexById(int id) { return id == 0 ? 0 : -1; }
    virtual int OwnConnectionIndex() { return 0; }
    virtual const char* ConnectionName(int index) { (void)index; return ""; }
    virtual int ConnectionVote(int index) { return index == 0 ? hostVote_ : 0; }
    virtual void SetConnectionVote(int index, int vote) {
        if (index == 0) hostVote_ = vote;
    }
    virtual void ClearVotes() { hostVote_ = 0; }

    // Clocks (Part of the packet loop's state; the defaults are the race's own copies).
    virtual uint32_t& GameMs() { return gameMs_; }
    virtual uint32_t& InitTime() { return initTime_; }
    virtual uint32_t& NetTime() { return netTime_; }
    virtual uint32_t& LocalFrame() { return localFrame_; }
    virtual uint32_t& SentTick() { return sentTick_; }
    virtual uint32_t FrameDelay() { return 0; }
    virtual uint32_t& RaceStartTick() { return raceStartTick_; }

protected:
    uint32_t gameMs_ = 0, initTime_ = 0, netTime_ = 0, localFrame_ = 0, sentTick_ = 0, raceStartTick_ = 0;
    int hostVote_ = 0;
};

RaceNet& Net();                     // the installed packet loop, or the no-network default
void InstallRaceNet(RaceNet* net);  // not owned; null uninstalls

struct RaceServices {
    void (*playSound)(int sound) = nullptr;  // interface sound
    void (*playVoice)(int voice) = nullptr;  // effect voice
    // The AI controller for a local AI slot; none leaves the slot without one.
    std::unique_ptr<AIDriver> (*createAIDriver)(Race& race, int slot) = nullptr;
    // The local driver got a car (at the race start, on joining, on taking control again): its own script runs,
    // the one named after the car's three-letter code.
    void (*runCarScript)(const char* carCode) = nullptr;
    // A local human's record and car block made from the current profile (start grids keep only the id).
    void (*fillLocalHumanRecord)(struct PlayerRecord& record, struct PlayerCarBlock& block) = nullptr;
    // Single-player replays: the recorder takes each slot's changed controls (index, value pairs) and the position
    // check of every 256th step; the player plays recorded packets up to a step and answers false at the end.
    // Without a player a replay has nothing to play and ends at once.
    void (*recordControlChanges)(int slot, int count, const uint16_t* pairs) = nullptr;
    void (*recordPositionCheck)(uint32_t step, uint32_t crc) = nullptr;
    bool (*playReplayUntil)(uint32_t step) = nullptr;
    // Stops single-player recording and saves it (under its automatic name when name is null); the saved
    // name goes to savedName (64 bytes). False when nothing was saved.
    bool (*saveSprRecording)(const char* name, char* savedName) = nullptr;
    // Opens a saved single-player replay and starts playing it; false (with its message) when it cannot.
    bool (*openSprReplay)(const char* name) = nullptr;
    // The race start begins a single-player recording (false when the file cannot be made); the session stops it.
    bool (*startSprRecording)() = nullptr;
    void (*stopSprRecording)() = nullptr;
    // THE ENTRY FOR SCREENS: opens data/spr/<name>.spr and starts a game session playing it (kind as
    // StartGameSession, 1 for the title screen's attract replay); false, with the replay's message shown, when it
    // cannot be played. The replay's track must be loaded, or loadGameTrack installed to load it.
    bool (*startReplaySession)(void* hostScreen, const char* name, int kind) = nullptr;
    // An outside program's seek in the replay (SeekPlayingReplay) ended: 0 there, 9 the session ended first, 11
    // the seek was blocked.
    void (*replaySeekFinished)(int error) = nullptr;
    // Loads a track with its configuration, variant flags and conditions for a replay (the screens install it).
    void (*loadGameTrack)(const char* track, int configuration, int flags, int conditions) = nullptr;
    // A reset of the car to its place on the track, asked by the player (true) or by the race; none: the
    // race's own RequestCarReset (tests put a recorder here).
    void (*requestCarReset)(class Car& car, bool byUser) = nullptr;
    // The kind of a driver figure model: 0 male, 1 female, 2 other or unknown.
    int (*humanModelKind)(int model) = nullptr;
    // The number of driver figures this machine has (0 while none are loaded, as on a dedicated host).
    int (*humanFigureCount)() = nullptr;
    // Called with the name of each stage of the game frame and step as it runs (tests follow the order).
    void (*trace)(const char* stage) = nullptr;
    // The info of this machine's human player was applied: a garage waiting for its ready to be taken closes.
    void (*playerEntryApplied)() = nullptr;
    // A game session starts: the race display resets its state.
    void (*sessionStarted)() = nullptr;
    // The hosting screen is called "garage" while its session runs: the rename answers the name it had. At the
    // session's end that name comes back (while the screen is still shown) and, when the session let the menu
    // background go, the nearest named screen from the focus up sets its picture again.
    const char* (*renameHostScreen)(void* screen, const char* name) = nullptr;
    void (*restoreHostScreen)(void* screen, const char* name, bool background) = nullptr;
    // A lesson's text in the middle of the race view (an empty text clears it).
    void (*setCentreText)(const char* text) = nullptr;
    // The in-race display over the 3D view, once a frame after the scene.
    void (*drawRaceHud)(GameSession& session) = nullptr;
    // The viewed car's dashboard painted into the dashboard texture that the cockpit shows, before the scene; the
    // texture of a display dashboard, which is shown on screen after the scene (drawDashboardPanel), or none.
    struct Texture* (*paintDashboard)(const class Car& car, float frameRate) = nullptr;
    void (*drawDashboardPanel)(struct Texture* display) = nullptr;
    // Skins, one job at a time while the cars stand (the skin downloader and the scene install these): a
    // finished download that waits (its car code and skin name) and its use; a car's job: 0 none, 1 its skin and
    // driver are to be reloaded, 2 its skin is to be loaded; and the two jobs.
    bool (*skinDownloadWaiting)(char code[4], char skin[16]) = nullptr;
    void (*processDownloadedSkin)() = nullptr;
    int (*carSkinJob)(const class Car& car) = nullptr;
    void (*reloadCarSkin)(class Car& car) = nullptr;
    void (*loadCarSkin)(class Car& car) = nullptr;
    // The race view (the scene installs these): the camera fields start afresh with each session; the frame's 3D
    // drawing (camera, mirror, sky, scene passes, then the display hooks above); the skid marks and smoke cleared
    // at a race start and the smoke stepped with each game step; and what the car step feeds, a skid mark into the
    // ring (its index, -1 when none was added; `last` continues a running mark) and smoke and dust.
    void (*resetRaceViews)() = nullptr;
    void (*drawRaceView)(GameSession& session, float frameSeconds) = nullptr;
    // The frame of a session that draws no 3D view (a dedicated host's window, the network left): the frame rate
    // and the centre message over a black screen.
    void (*drawMinimalHud)(GameSession& session) = nullptr;
    // The free camera's stored views of the loaded track: read when a session starts, written (when changed) as
    // it ends.
    void (*loadStoredViews)() = nullptr;
    void (*saveStoredViews)() = nullptr;
    void (*clearSkidMarksAndParticles)() = nullptr;
    void (*updateParticles)() = nullptr;
    // The layout editor's camera (the screens install these): one 10 ms step, first in each game step while the
    // editor is open; and the request to re-align it when the pause changes.
    void (*editorCameraStep)() = nullptr;
    void (*editorCameraReset)() = nullptr;
    int32_t (*addSkidMark)(const FixedVec3& a, const FixedVec3& b, float strength, int32_t last) = nullptr;
    void (*addParticle)(const FixedVec3& at, const FixedVec3& velocity, int32_t size, int32_t growth,
                        const uint8_t* colour, int32_t count) = nullptr;
};

extern RaceServices gRaceServices;  // installed at start-up
void ResetRaceServices();

void RaceSound(int sound);
void RaceVoice(int voice);
inline void RaceTrace(const char* stage) {
    if (gRaceServices.trace) gRaceServices.trace(stage);
}
