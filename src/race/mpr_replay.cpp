// Multiplayer replays (see mpr_replay.h). Recording: the header is written at the start with empty results, frame
// records are appended as the packet loop completes frames, and the results and skin names are written at the end.
// Playback: the whole file is read into memory and every record is checked before its bytes reach a handler.
#include "race/mpr_replay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/startup_log.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "net/connection_table.h"
#include "net/layout_packets.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/packet_table.h"
#include "net/race_settings.h"
#include "physics/rigid_body.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/mpr_start_state.h"
#include "race/position_packets.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "vehicle/car.h"
#include "vehicle/skin_files.h"
#include "world/world.h"

const char* gMprFolder = "data/mpr";
// AddToPosStash adds this to the frame of each position packet it keeps, after its lateness check
// has used the unshifted frame.
uint32_t gMprPositionFrameOffset = 0;
// Called by StartMPRRecording once the fixed header is in the file. While it is null the start
// state stays empty, and StartMPRPlayback refuses a file without one as corrupted.
void (*gMprStartStateWriter)() = nullptr;

namespace {

// Where StopMPRRecording starts overwriting the header: 8 bytes of signature and version, 16 of
// settings, 16 of program version, track code and date and 32 of track name come before, 8 + 16 +
// 16 + 32 = 72. A field added ahead of this point moves it.
constexpr int ResultsOffset = 72;
constexpr int SkinListOffset = 2640;
constexpr int MprSkinNames = 64;
// The stash counts as recovered only once fewer than 63 position entries are held, so the full and
// recovered messages do not alternate with each packet around the limit.
constexpr int RecoveredBelow = 63;
// Also the largest start packet MPRWriteRaw accepts: its length has a single byte there, and 256
// just fits because 0 stands for it.
constexpr int MaxRecordLength = 256;

// A bundle or immediate packet waiting for its frame to be written. The value is the connection id
// cut to one byte, which playback turns back into an index with ConnectionIndexOf.
struct GameEntry {
    uint32_t frame;
    uint8_t kind, value;
    uint16_t length;
    uint8_t data[MaxRecordLength];
};

// A position packet waiting for its frame. Its size is fixed, so the record in the file carries no
// length; changing MprPositionPacketSize makes existing recordings unreadable.
struct PositionEntry {
    uint32_t frame;
    uint8_t value;
    uint8_t data[MprPositionPacketSize];
};

// The state of the one recording. An open file means recording is on; lastWritten is the newest
// frame already in the file, -1 before frame 0. The stashes hold what arrived for frames not yet
// written, and room is false from the first refused position packet until the stash has drained.
struct Recorder {
    FILE* file = nullptr;
    int64_t lastWritten = -1;
    bool firstBundle = false;
    bool room = true;
    uint32_t startFrame = 0;
    std::vector<GameEntry> game;
    std::vector<PositionEntry> positions;
};
Recorder gMpr;

std::string MprPath(const char* name) { return std::string(gMprFolder) + "/" + name + ".mpr"; }

void Write(const ReplayWriter& w) { w.AppendTo(gMpr.file); }

// Writes 80 bytes: 32 + 4 + 24 of text, 8 of laps, flags, pit stops and penalty, 8 of times and 4
// single bytes. The sum must equal MprResultRecordSize, because empty places are filled with that
// many zeros and ReadHead skips 32 records of that size.
void WriteResult(ReplayWriter& w, const RaceResult& r) {
    char name[32] = {};
    // The first 24 and the last 8 bytes are cleaned of colour codes each.
    CopyTextNoColours(name, r.playerName, 24);
    CopyTextNoColours(name + 24, r.playerName + 24, 8);
    w.Bytes(name, 32);
    w.Bytes(r.carCode, 4);
    w.Text(r.userName, 24);
    w.U16(r.laps);
    w.U16(r.playerFlags);
    w.U8(r.flags);
    w.U8(r.pitStops);
    w.U16(r.penaltySeconds);
    // Both times are stored multiplied by ten: 9345 goes into the file as 93450.
    w.U32(r.totalTime * 10u);
    w.U32(r.bestLap * 10u);
    w.U8(0);
    w.U8(r.gridPlace);
    w.U8(r.addedMass);
    w.U8(r.intakeRestriction);
}

}  // namespace

// Begins a new temp_mpr file, dropping whatever an unfinished recording left in the stashes. The
// field order and widths here are the file format: ReadHead reads the same sequence, and
// StopMPRRecording later overwrites the part from ResultsOffset on. Returns false, with a message,
// when there is no race or the file cannot be created.
bool StartMPRRecording(bool resume) {
    gMpr.game.clear();
    gMpr.positions.clear();
    gMpr.lastWritten = -1;
    gMpr.room = true;
    gMpr.firstBundle = false;
    if (gMpr.file) {
        std::fclose(gMpr.file);
        gMpr.file = nullptr;
    }
    const Race* race = gRace;
    const std::string path = MprPath("temp_mpr");
    // Mode w+b empties an earlier temporary recording, so one that was not saved under another
    // name is lost here.
    gMpr.file = race ? std::fopen(path.c_str(), "w+b") : nullptr;
    if (!gMpr.file) {
        ShowMessageLine(MessageKind::Error, "Could not create MPR file");
        return false;
    }
    gMpr.game.reserve(MprGameStashSize);
    gMpr.positions.reserve(MprPositionStashSize);
    ReplayWriter w;
    w.Bytes("QZTMPR", 6);
    w.U8(MprFileVersion >> 8);
    w.U8(MprFileVersion & 255);
    w.U8(MprRevision);
    w.U8(resume ? 1 : 0);
    w.U8(MaxRacePlayers);  // guest limit
    w.U8(MaxRacePlayers);  // player limit
    w.U32(0xFFFFFFFFu);    // allowed cars
    w.U32(Net().HostOptions());
    w.U8(race->raceLength);
    w.U8(race->aiSkill);
    w.U8(race->wind);
    w.U8(uint32_t(race->playerCount));
    w.Text(ProgramVersion, 8);
    uint8_t code[4];
    RaceTrackCode(*race, code);
    w.Bytes(code, 4);
    w.U32(uint32_t(std::time(nullptr)));
    w.Text(race->trackName, 32);
    w.U8(uint32_t(race->configuration));
    w.U8(uint32_t(race->configurationFlags));
    w.U8(uint32_t(race->conditions));
    // The result count and the length stay 0 until StopMPRRecording fills them in. A recording
    // that was never stopped therefore keeps length 0, which RestartMprReplay takes as the sign to
    // measure it.
    w.U8(0);
    w.U32(0);
    // Reserves the room for results and skin names, so that they can be written at the end without
    // moving the start state and frame records that follow.
    w.Zeros(32 * MprResultRecordSize + MprSkinNames * 20);
    w.U32(0);  // the start frame, written once the start state is in
    Write(w);
    if (gMprStartStateWriter) gMprStartStateWriter();
    // Read after the start state is written, then patched into the four bytes just before that
    // state.
    gMpr.startFrame = race->step;
    ReplayWriter frame;
    frame.U32(gMpr.startFrame);
    std::fseek(gMpr.file, MprStartStateOffset - 4, SEEK_SET);
    Write(frame);
    // Back to the end, or the first frame record would overwrite the start state.
    std::fseek(gMpr.file, 0, SEEK_END);
    return true;
}

bool IsMprRecording() { return gMpr.file != nullptr; }

// Appends one packet of the start state as a length byte and its bytes. A packet outside 1 to 256
// bytes is dropped silently, since the length byte could not describe it.
void MPRWriteRaw(const uint8_t* packet, int length) {
    if (!gMpr.file || !packet || length < 1 || length > MaxRecordLength) return;
    ReplayWriter w;
    w.U8(uint32_t(length & 255));  // 256 is written as 0
    w.Bytes(packet, size_t(length));
    Write(w);
}

// Writes the records of the frame after lastWritten and moves lastWritten on by one, even when the
// frame has none. It needs an open recording, as it does not test the file itself. With
// lastWritten 41, game entries of frame 42 or earlier go out stamped 42, while position entries go
// out only when their frame is exactly 42.
void FlushStashFrame() {
    const uint32_t f = uint32_t(gMpr.lastWritten + 1);
    ReplayWriter w;
    // Game entries of the frame in their order (an entry left behind by an earlier frame goes out with it).
    for (size_t i = 0; i < gMpr.game.size();) {
        const GameEntry& e = gMpr.game[i];
        if (int64_t(e.frame) > int64_t(f)) {
            ++i;
            continue;
        }
        w.RecordHead(f, e.kind, e.value);
        w.U16(e.length);
        w.Bytes(e.data, e.length);
        // Erasing keeps the arrival order of the entries that remain, which playback relies on to
        // repeat the packets in sequence. The index stays, as the next entry has moved into this
        // place.
        gMpr.game.erase(gMpr.game.begin() + std::ptrdiff_t(i));
    }
    // Position entries of the frame; each removed one is replaced by the last entry.
    for (size_t i = 0; i < gMpr.positions.size();) {
        if (gMpr.positions[i].frame != f) {
            ++i;
            continue;
        }
        w.RecordHead(f, MprPosition, gMpr.positions[i].value);
        w.Bytes(gMpr.positions[i].data, MprPositionPacketSize);
        // The index is not advanced, because the entry moved in from the back has not been looked
        // at yet. Order does not matter here as it does for the game entries.
        gMpr.positions[i] = gMpr.positions.back();
        gMpr.positions.pop_back();
    }
    Write(w);
    gMpr.lastWritten = f;
}

namespace {

// Copies a packet into the game stash; data need not outlive the call. Game packets are not
// dropped for lack of room: when the stash is full, frames are written early until an entry
// leaves. An entry that then arrives for a frame already written goes out with the next frame
// flushed.
void StashEntry(uint32_t frame, uint8_t kind, int connection, int length, const uint8_t* data) {
    if (!gMpr.file || !data || length < 1 || length > MaxRecordLength) return;
    if (int(gMpr.game.size()) >= MprGameStashSize) {
        ShowMessageLine(MessageKind::Line, "Warning : GamePStash is full");
        while (int(gMpr.game.size()) >= MprGameStashSize) FlushStashFrame();
    }
    GameEntry e;
    e.frame = frame;
    e.kind = kind;
    e.value = uint8_t(connection);
    e.length = uint16_t(length);
    std::memcpy(e.data, data, size_t(length));
    gMpr.game.push_back(e);
}

}  // namespace

void StashGameBundle(uint32_t frame, int connection, int length, const uint8_t* data) {
    if (!gMpr.file) return;
    // Opens the gate for the other two stashes: immediate and position packets that come before
    // the first bundle of a recording are ignored.
    gMpr.firstBundle = true;
    StashEntry(frame, MprBundle, connection, length, data);
}

void AddToGamePStash(uint32_t frame, int connection, int length, const uint8_t* packet) {
    // Playback treats an immediate record shorter than four bytes as corruption and stops there,
    // so such a packet must not reach the file.
    if (!gMpr.firstBundle || length < 4) return;
    StashEntry(frame, MprImmediate, connection, length, packet);
}

// Unlike game entries, a position packet is lost when it comes too late or finds the stash full.
// FlushStashFrame matches position frames exactly, so an entry for a frame already written would
// never leave the stash.
void AddToPosStash(uint32_t frame, int value, const uint8_t* packet) {
    if (!gMpr.file || !gMpr.firstBundle || !packet) return;
    if (int64_t(frame) <= gMpr.lastWritten) {
        ShowMessageLine(MessageKind::Line, "Pos packet too late for MPR");
        return;
    }
    const int held = int(gMpr.positions.size());
    if (held >= MprPositionStashSize) {
        // Reported once for each spell without room, not for each lost packet.
        if (gMpr.room) ShowMessageLine(MessageKind::Line, "MP Replay : Out of stash space");
        gMpr.room = false;
        return;
    }
    if (!gMpr.room && held < RecoveredBelow) {
        ShowMessageLine(MessageKind::Line, "MP Replay : Stash space recovered");
        gMpr.room = true;
    }
    PositionEntry e;
    e.frame = frame + gMprPositionFrameOffset;
    e.value = uint8_t(value);
    std::memcpy(e.data, packet, MprPositionPacketSize);
    gMpr.positions.push_back(e);
}

int MprGameStashCount() { return int(gMpr.game.size()); }
int MprPositionStashCount() { return int(gMpr.positions.size()); }

// Completes the recording: flushes the stashes, appends the end record, then goes back to fill in
// the results, length and skins. An open replay is closed first, even when nothing is being
// recorded.
void StopMPRRecording() {
    if (IsMprPlaying()) CloseMPRReplay(false);
    if (!gMpr.file) return;
    int64_t last = gMpr.lastWritten;
    // Stashed entries may belong to frames beyond the last one written, so the flush runs up to
    // the newest frame found in either stash.
    for (const GameEntry& e : gMpr.game) last = std::max(last, int64_t(e.frame));
    for (const PositionEntry& e : gMpr.positions) last = std::max(last, int64_t(e.frame));
    while (gMpr.lastWritten < last) FlushStashFrame();
    const uint32_t lastFrame = uint32_t(std::max<int64_t>(gMpr.lastWritten, 0));
    // Frames from the start frame to the end record: start 1000 and end 4000 give 3000, the same
    // count FindMPRLength reaches by walking the records.
    const uint32_t length = lastFrame - gMpr.startFrame;
    ReplayWriter end;
    // The value 0 tells a proper end from a file that breaks off, for which ReadRecordHeader
    // leaves 255.
    end.RecordHead(lastFrame, MprEnd, 0);
    Write(end);
    const Race* race = gRace;
    ReplayWriter w;
    const int results = race ? std::min<int>(race->resultCount, 32) : 0;
    w.U8(race ? uint32_t(race->configuration) : 0);
    w.U8(race ? uint32_t(race->configurationFlags) : 0);
    w.U8(race ? uint32_t(race->conditions) : 0);
    w.U8(uint32_t(results));
    w.U32(length);
    for (int i = 0; i < 32; ++i) {
        if (i < results) WriteResult(w, race->results[i]);
        else w.Zeros(MprResultRecordSize);
    }
    // The skins this machine could not show: whoever plays the replay is offered them.
    for (int i = 0; i < MprSkinNames; ++i) w.Text(MissingSkinAt(i), 20);
    std::fseek(gMpr.file, ResultsOffset, SEEK_SET);
    Write(w);
    std::fclose(gMpr.file);
    gMpr.file = nullptr;
    gMpr.game.clear();
    gMpr.positions.clear();
}

// Renames the temporary recording. The recording has to be stopped first, as the saveMpr hook
// does, or the results and end record are not in it yet. The name really used comes back in
// savedName, which may be null and otherwise must hold ReplayNameLimit bytes.
bool SaveMPRAs(const char* name, bool overwrite, char* savedName) {
    const char* failure = nullptr;
    char used[ReplayNameLimit] = {};
    if (!SaveRecordingAs(MprPath("temp_mpr").c_str(), gMprFolder, "mpr", name, overwrite, used, failure)) {
        // A failed rename keeps the recording and says why.
        ShowMessageLine(MessageKind::Error, "Could not rename MPR - %s", failure ? failure : "Unknown error");
        return false;
    }
    ShowMessageLine(MessageKind::Line, "Saved MP replay - %s", used);
    LogFormat("Replay saved : %s", MprPath(used).c_str());
    if (savedName) std::snprintf(savedName, ReplayNameLimit, "%s", used);
    return true;
}

// Builds a name from the track code and race: five laps with 12 players and 10 results end in
// _race_5L_12R_10F. Qualifying is tested first, then hours, then laps; with none of them only the
// player count follows the code.
bool SaveMPRReplay(char* savedName) {
    const Race* race = gRace;
    uint8_t codeBytes[4] = {};
    if (race) RaceTrackCode(*race, codeBytes);
    char code[5] = {};
    std::memcpy(code, codeBytes, 4);
    const int players = race ? race->playerCount : 0, results = race ? race->resultCount : 0;
    const int laps = race ? DecodeRaceLaps(race->raceLength) : 0, hours = race ? DecodeRaceHours(race->raceLength) : 0;
    char name[96];
    if (gGame.sessionPhase == 2)
        std::snprintf(name, sizeof name, "%s_qual_%dM_%dR_%dQ", code, race ? race->qualifyingMinutes : 0, players,
                      results);
    else if (hours > 0)
        std::snprintf(name, sizeof name, "%s_race_%dH_%dR_%dF", code, hours, players, results);
    else if (laps > 0)
        std::snprintf(name, sizeof name, "%s_race_%dL_%dR_%dF", code, laps, players, results);
    else
        std::snprintf(name, sizeof name, "%s_%dR", code, players);
    return SaveMPRAs(name, false, savedName);
}

// -------------------------------------------------------------------------------------------------------------------
// Playback.

namespace {

constexpr int HeaderSettingsOffset = 8;
constexpr int StartFrameOffset = MprStartStateOffset - 4;
constexpr int MinStartPacket = 4;
constexpr int MinImmediateLength = 4;
constexpr uint8_t LayoutStartPacket = 46;

// The fixed header as ReadHead decodes it. The results are skipped and not kept; only their count
// is.
struct MprHead {
    int revision = 0;
    uint8_t resume = 0, guestLimit = 0, playerLimit = 0;
    uint32_t allowedCars = 0, options = 0;
    uint8_t raceLength = 0, aiSkill = 0, wind = 0, playerCount = 0;
    uint8_t versionAndTrack[16] = {};
    char trackName[32] = {};
    uint8_t configuration = 0, configurationFlags = 0, conditions = 0, resultCount = 0;
    uint32_t length = 0;
    char skins[MprSkinNames][20] = {};
};

// The four-byte head of the next record, read ahead so that PlayMPRUntil can see whether it
// belongs to the current frame before touching its payload. The frame holds only the low 16 bits:
// frame 70000 is stamped 4464.
struct PendingRecord {
    uint16_t frame = 0;
    uint8_t kind = MprEnd, value = 255;  // value 255: the file ended without an end record
};

// The one replay being played. OpenMPRReplay sets open, StartMPRPlayback sets started, and the
// frame functions work only after the latter. The reader runs over the buffer of data, so data
// must not be resized or replaced without building r again.
struct Player {
    bool open = false, started = false, newRace = false;
    std::vector<uint8_t> data;
    ReplayReader r;
    int fileVersion = 0;
    MprHead head;
    uint32_t startFrame = 0, length = 0;
    size_t streamStart = 0;
    PendingRecord pending;
    char name[ReplayNameLimit] = {};
    uint32_t furthest = 0;  // frames played so far, counted from the start frame
};
Player gPlay;

void ShowReplayError(const char* text) { ShowMessageLine(MessageKind::Error, "%s", text); }

int HeaderFailure(const std::string& path) {
    ShowMessageLine(MessageKind::Error, "File failed header check : %s", path.c_str());
    return MprCannotOpen;
}

// The fixed header up to the start state. Counts that would index the race's tables are checked here.
int ReadHead(ReplayReader& r, int fileVersion, MprHead& h) {
    r.Seek(HeaderSettingsOffset);
    h.revision = r.U8();
    h.resume = r.U8();
    h.guestLimit = r.U8();
    h.playerLimit = r.U8();
    h.allowedCars = r.U32();
    h.options = r.U32();
    h.raceLength = r.U8();
    h.aiSkill = r.U8();
    h.wind = r.U8();
    h.playerCount = r.U8();
    r.Bytes(h.versionAndTrack, sizeof h.versionAndTrack);  // version text, track code, date
    r.Text(h.trackName, sizeof h.trackName);
    h.configuration = r.U8();
    h.configurationFlags = r.U8();
    h.conditions = r.U8();
    h.resultCount = r.U8();
    h.length = r.U32();
    r.Skip(size_t(32) * MprResultRecordSize);
    for (auto& skin : h.skins) r.Text(skin, sizeof skin);
    // Tested before the revision, because a short file leaves fields that mean nothing.
    if (r.Failed() || r.Size() < size_t(MprStartStateOffset)) return MprCannotOpen;
    if (h.revision > MprRevision) return MprLaterVersion;
    if (h.revision < MprOldestRevision || fileVersion < MprOldestFileVersion) return MprObsolete;
    if (h.playerCount > MaxRacePlayers || h.resultCount > MaxRacePlayers) return MprCannotOpen;
    return MprOk;
}

void ReadRecordHeader() {
    ReplayReader& r = gPlay.r;
    // Fewer than four bytes cannot hold a record head. The default pending record then reports an
    // unexpected end, and the leftover bytes are passed over.
    if (r.Remaining() < 4) {
        gPlay.pending = PendingRecord{};
        r.Seek(r.Size());
        return;
    }
    gPlay.pending.frame = r.U16();
    gPlay.pending.kind = r.U8();
    gPlay.pending.value = r.U8();
}

// The packet loop's index of a recorded connection id; -1 when the id names no connection any more.
int ConnectionIndexOf(int id) {
    if (!gNet) return -1;
    if (gNet->connectionCount > 0 && gNet->connections[0].id == id) return 0;
    const int index = FindConnectionIndexById(id);
    return index > 0 ? index : -1;
}

// Corrupted means a record with an impossible kind or length; Cut means that the file ends inside
// a record.
enum class RecordOutcome { Done, Corrupted, Cut };

// The payload of the pending record; with apply it goes to the handler the live packet went to.
RecordOutcome HandleRecord(uint32_t frame, bool apply) {
    ReplayReader& r = gPlay.r;
    const PendingRecord p = gPlay.pending;
    switch (p.kind) {
        case MprBundle:
        case MprImmediate: {
            if (r.Remaining() < 2) return RecordOutcome::Cut;
            const int length = r.U16();
            const int least = p.kind == MprBundle ? 1 : MinImmediateLength;
            if (length < least || length > MaxRecordLength) return RecordOutcome::Corrupted;
            if (r.Remaining() < size_t(length)) return RecordOutcome::Cut;
            const uint8_t* bytes = r.Here();
            // A record whose connection has left is still consumed, only not handled; otherwise
            // the next record head would be read from its payload.
            const int index = apply ? ConnectionIndexOf(p.value) : -1;
            if (index >= 0) {
                // Recorded packets pass the same checks as live ones before a handler sees them.
                if (p.kind == MprBundle) DispatchBundle(index, length, bytes);
                else if (ValidateImmediatePacket(bytes, index, length) == 0) HandleImmediatePacket(bytes, index, length);
            }
            r.Skip(size_t(length));
            return RecordOutcome::Done;
        }
        case MprPosition: {
            if (r.Remaining() < size_t(MprPositionPacketSize)) return RecordOutcome::Cut;
            if (apply) ApplyMprPosition(r.Here(), frame);
            r.Skip(MprPositionPacketSize);
            return RecordOutcome::Done;
        }
        default: return RecordOutcome::Corrupted;
    }
}

// After a frame's records: connections that left are removed and due results confirmed, as the live frame does.
void FinishFrame() {
    if (gNet) {
        for (int i = 1; i < gNet->connectionCount;) {
            if (gNet->connections[i].leaveReason) {
                RemoveConn(i);
                continue;
            }
            ++i;
        }
    }
    Race* race = gRace;
    // The signed difference keeps the test right when the frame counter wraps. A confirm frame of
    // 0 means nothing is due, and it is cleared before confirming so that the results are
    // confirmed once.
    if (race && race->resultConfirmFrame && int32_t(Net().LocalFrame() - race->resultConfirmFrame) >= 0) {
        race->resultConfirmFrame = 0;
        ConfirmResults(*race);
    }
}

// Ends playback after a damaged record: the packet loop leaves playback and the race stays as it is.
void StopAfterDamage(const char* text, bool apply) {
    if (apply) ShowReplayError(text);
    gPlay.pending = PendingRecord{};
    gPlay.pending.value = 0;
    gPlay.pending.frame = 0;
}

// The packet loop's hooks while recording.
void HookRecordBundle(uint32_t frame, int connectionId, int length, const uint8_t* data) {
    if (gMpr.file) StashGameBundle(frame, connectionId, length, data);
}

// Writes each frame up to the newest complete one, one flush per frame, so no frame number is
// skipped. With lastWritten 99 and newestComplete 102, frames 100, 101 and 102 are written.
void HookFramesComplete(int32_t newestComplete) {
    if (!gMpr.file) return;
    while (gMpr.lastWritten < int64_t(newestComplete)) FlushStashFrame();
}

}  // namespace

// Fills info for a replay list without touching the race or the open replay. A file of a later or
// obsolete version still gets its fields filled in, but its status is refused.
int ReadMPRInfo(const char* name, ReplayInfo& info) {
    std::vector<uint8_t> data;
    int version = 0;
    if (!OpenReplayForInfo(gMprFolder, name, "mpr", "QZTMPR", MprFileVersion, info, version, data)) return info.status;
    ReplayReader r(data.data(), data.size());
    MprHead h;
    const int code = ReadHead(r, version, h);
    if (code == MprCannotOpen) return info.status;
    // The sizes are those of the destination, so these fields of ReplayInfo must not grow beyond
    // the 32 and 16 bytes held in MprHead.
    std::memcpy(info.trackName, h.trackName, sizeof info.trackName);
    std::memcpy(info.versionAndTrack, h.versionAndTrack, sizeof info.versionAndTrack);
    info.raceLength = h.raceLength;
    info.wind = h.wind;
    info.playerCount = h.playerCount;
    info.configuration = h.configuration;
    info.configurationFlags = h.configurationFlags;
    info.conditions = h.conditions;
    // For multiplayer replays this field carries the number of results.
    info.timingMode = h.resultCount;
    info.length = h.length;
    if (code == MprLaterVersion) ShowReplayError("Replay was made with a later version");
    else if (code == MprObsolete) ShowReplayError("Obsolete replay");
    info.status = code == MprOk ? ReplayInfoOk : ReplayInfoRefused;
    return info.status;
}

int ApplyMprPosition(const uint8_t* record, uint32_t frame) { return ApplyPosPacket(record, frame, 0, "MPR"); }

// Reads the file, creates the race and gets the track ready; StartMPRPlayback must follow before
// frames can be played. Failures return a code after a message or the reader's own code, and leave
// no replay open.
int OpenMPRReplay(const char* name) {
    CloseMPRReplay(false);
    if (gWorldPtr && gWorldPtr->IsLoading()) {
        ShowReplayError("Still loading track");
        return MprBusy;
    }
    Player& p = gPlay;
    p = Player{};
    const int read = ReadReplayForPlayback(gMprFolder, name, "mpr", "QZTMPR", MprFileVersion, p.fileVersion, p.data);
    if (read != 0) {
        p = Player{};
        return read;
    }
    const std::string path = MprPath(name);
    p.r = ReplayReader(p.data.data(), p.data.size());
    MprHead& h = p.head;
    const int code = ReadHead(p.r, p.fileVersion, h);
    if (code != MprOk) {
        if (code == MprLaterVersion) ShowReplayError("Replay was made with a later version");
        else if (code == MprObsolete) ShowReplayError("Obsolete replay");
        else HeaderFailure(path);
        p = Player{};
        return code;
    }
    // Set before the simulation revision changes, since CloseMPRReplay puts the revision back only
    // for an open replay. The failure paths below depend on it.
    p.open = true;
    p.length = h.length;
    SimulationRevision = h.revision;  // the rules the recorded race ran under, until the session ends
    std::snprintf(p.name, sizeof p.name, "%s", name);
    RestoreMissingSkins(h.skins, MprSkinNames);
    if (gNet) gNet->hostOptionFlags = h.options;
    Race* race = CreateRace();
    p.newRace = true;
    World* world = gWorldPtr;
    const bool sameTrack = world && std::strncmp(world->GetTrackName(), h.trackName, 32) == 0;
    if ((!sameTrack || h.revision < 15) && gRaceServices.loadGameTrack)
        gRaceServices.loadGameTrack(h.trackName, h.configuration, h.configurationFlags, h.conditions);
    world = gWorldPtr;
    if (!world || std::strncmp(world->GetTrackName(), h.trackName, 32) != 0) {
        // The message has to come before the close, which clears the header that h refers to.
        ShowMessageLine(MessageKind::Error, "Could not open file : %s", h.trackName);
        CloseMPRReplay(true);
        return MprNoTrack;
    }
    // A world that is loading now was started by loadGameTrack above, which already received these
    // settings; a loaded one may still stand on another configuration or other conditions.
    if (!world->IsLoading()) {
        if (world->currentConfig != h.configuration || world->variantFlags != h.configurationFlags)
            world->SelectConfig(h.configuration, h.configurationFlags);
        if (world->currentConditions != h.conditions) world->SelectConditions(h.conditions);
    }
    race->startSecond = 0;
    race->aiSkill = 0;
    race->qualifyingMinutes = 0;
    race->raceLength = 0;
    race->wind = 0;
    std::snprintf(race->trackName, sizeof race->trackName, "%s", h.trackName);
    race->configuration = h.configuration;
    race->configurationFlags = h.configurationFlags;
    race->conditions = h.conditions;
    return MprOk;
}

// Rebuilds the connections and race from the start state, then sets the clock and reads the first
// record head. It needs an open replay, a race and the network state. A start state that breaks
// off, fails a check or brings no connection closes the replay and frees the race.
int StartMPRPlayback() {
    Player& p = gPlay;
    Race* race = gRace;
    if (!p.open || !race || !gNet) return MprCannotOpen;
    ReplayReader& r = p.r;
    r.Seek(StartFrameOffset);
    p.startFrame = r.U32();
    ResetMultiplayerState(1, 0);
    gNet->connectionCount = 0;  // the start state brings every connection, the host's first
    // Set after ResetMultiplayerState, so that the reset cannot undo them.
    gNet->replayPlayback = 1;
    gNet->replayVersion = p.head.revision;
    FreeRacePlayers(*race);
    race->playerCount = 0;
    race->resultCount = 0;
    // The race is driven on the replay's layout alone (none when it was driven without one); older files hold no
    // layout and play on the one that is loaded.
    const bool ownLayout = p.fileVersion >= MprLayoutFileVersion;
    if (ownLayout) ClearLayoutForNewRace();
    bool ended = false, damaged = false;
    while (!ended && !damaged) {
        if (r.Remaining() < 1) break;
        int length = r.U8();
        if (length == 0) length = 256;  // a 256-byte packet is written with the length byte 0
        // Leaving the loop here keeps ended false, which is reported below as a corrupted file.
        // The minimum of four bytes also covers the read of packet[3] for layout packets.
        if (length < MinStartPacket || r.Remaining() < size_t(length) || ValidatePacketSize(r.Here(), length)) break;
        const uint8_t* packet = r.Here();
        if (packet[0] == LayoutStartPacket) {
            // Laid as a load from the host, as on a joining guest; only loads belong in a start state.
            if (ownLayout) damaged = packet[3] != 0 || HandleLayoutEditPacket(packet, 0, length) != 0;
        } else {
            ended = ApplyMprStartPacket(packet, length) == MprStartEnded;
        }
        r.Skip(size_t(length));
    }
    if (!ended || gNet->connectionCount < 1) {
        ShowReplayError("Corrupted file");
        CloseMPRReplay(true);
        return MprCorrupted;
    }
    gNet->ownIndex = 0;
    SortConnectionsByName();
    SetMultiplayerMode(true);
    race->step = p.startFrame;
    uint32_t& gameMs = Net().GameMs();
    // Raising the clock first keeps the unsigned subtraction from wrapping. With start frame 5000
    // and a clock of 80000 ms, the init time becomes 30000, and 80000 - 30000 is the 50000 ms of
    // frame 5000.
    if (gameMs < p.startFrame * 10u) gameMs = p.startFrame * 10u;
    // The network clock stands at the start frame, so the game frame plays on from there in real time.
    Net().InitTime() = gameMs - p.startFrame * 10u;
    // The first frame record begins here; FindMPRLength returns to this place after its walk.
    p.streamStart = r.Position();
    ReadRecordHeader();
    p.started = true;
    return MprOk;
}

// Plays the records stamped with this frame and returns 0 while the replay goes on, 1 at its end
// or on damage. Call it for consecutive frames: it stops at the first record with another stamp,
// so the records of a skipped frame would block those behind them.
int PlayMPRUntil(uint32_t frame, bool apply) {
    Player& p = gPlay;
    if (!p.started) return 1;
    if (apply) Net().LocalFrame() = frame;
    const uint16_t stamp = uint16_t(frame & 0xFFFFu);
    for (;;) {
        const PendingRecord now = p.pending;
        if (now.kind == MprEnd) {
            if (now.value == 255) {
                if (apply) ShowReplayError("Unexpected end of file");
                return 1;
            }
            // The end record's own frame ends playback before FinishFrame. With start 1000 and end
            // 4000 the last finished frame is 3999, so furthest becomes 3000, equal to the length.
            if (now.frame == 0 || now.frame == stamp) return 1;
            break;
        }
        if (now.frame != stamp) break;
        if (now.kind != MprBundle && now.kind != MprImmediate && now.kind != MprPosition) {
            StopAfterDamage("Unknown MPR packet type", apply);
            return 1;
        }
        const RecordOutcome outcome = HandleRecord(frame, apply);
        if (outcome == RecordOutcome::Corrupted) {
            StopAfterDamage("Corrupted file", apply);
            return 1;
        }
        if (outcome == RecordOutcome::Cut) {
            p.pending = PendingRecord{};
            if (apply) ShowReplayError("Unexpected end of file");
            return 1;
        }
        ReadRecordHeader();
    }
    if (apply) {
        FinishFrame();
        p.furthest = std::max(p.furthest, frame - p.startFrame + 1);
    }
    return 0;
}

// Counts frames by a dry run from the start frame until the end or damage, then rewinds to the
// first record. The walk begins at the reader's current place, so it belongs before the first
// played frame.
bool FindMPRLength() {
    Player& p = gPlay;
    if (!p.started) return false;
    uint32_t frame = p.startFrame;
    // A frame with no record reads nothing, so the walk is bounded by the 16-bit frame stamps of the records.
    for (uint32_t n = 0; n < 0x7FFFFFFFu && PlayMPRUntil(frame, false) == 0; ++n) ++frame;
    p.length = frame - p.startFrame;
    p.r.Seek(p.streamStart);
    ReadRecordHeader();
    return true;
}

// Clears the player and undoes multiplayer mode if playback had set it. With freeRace the race is
// freed even when no replay was open, so pointers to its cars must be dropped beforehand.
void CloseMPRReplay(bool freeRace) {
    Player& p = gPlay;
    const bool wasOpen = p.open;
    if (wasOpen) SimulationRevision = 16;  // the replay's rules go with it, also when it failed to open
    p = Player{};
    if (wasOpen && gNet && gNet->replayPlayback) {
        gNet->replayPlayback = 0;
        SetMultiplayerMode(false);
    }
    if (freeRace) FreeRace();
}

bool RestartMprReplay(GameSession& session) {
    Unpause();
    char name[ReplayNameLimit];
    // Copied because closing clears gPlay, and the name with it.
    std::snprintf(name, sizeof name, "%s", gPlay.name);
    // The old race's cars go with it: nothing of the session may point at them.
    session.bodies.Clear();
    session.localCar = nullptr;
    session.viewedCar = nullptr;
    CloseMPRReplay(true);
    const int state = gGame.gameState, loopState = gMainLoop.gameState;  // the packet loop's reset stops the game
    const bool ok = OpenMPRReplay(name) == MprOk && StartMPRPlayback() == MprOk;
    // A zero length comes from a recording whose header was not completed; it is measured now,
    // while the reader still stands at the first record.
    if (ok && gPlay.length == 0) FindMPRLength();
    gGame.gameState = state;
    gMainLoop.gameState = loopState;
    if (!ok) return false;
    CreateSessionCars(session, 0);
    return true;
}

// Does not measure a replay whose header gives length 0; FindMPRLength does that.
bool OpenAndStartMprReplay(const char* name) {
    return OpenMPRReplay(name) == MprOk && StartMPRPlayback() == MprOk;
}

bool IsMprPlaying() { return gPlay.started; }
uint32_t MprReplayLength() { return gPlay.length; }
uint32_t MprStartFrame() { return gPlay.startFrame; }
uint32_t MprFurthestPlayed() { return gPlay.furthest; }
void SetMprFurthestPlayed(uint32_t frames) { gPlay.furthest = frames; }
const char* MprReplayName() { return gPlay.name; }

// Connects recording to the packet loop and the session keys. Until it has run,
// gMprStartStateWriter is null and a recording gets no start state.
void InstallMprReplays() {
    gMprStartStateWriter = WriteMprStartState;
    InstallStartInfoSteps();  // the recording starts with the start information's steps
    gNetServices.recordBundle = HookRecordBundle;
    gNetServices.framesComplete = HookFramesComplete;
    gNetServices.recordImmediate = AddToGamePStash;
    gSessionKeys.recordingMpr = IsMprRecording;
    gSessionKeys.saveMpr = [](const char* name) {
        // Stopping first completes and closes the temporary file, so the rename takes a whole
        // recording.
        StopMPRRecording();
        return SaveMPRAs(name, false, nullptr);
    };
}
