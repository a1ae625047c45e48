// Multiplayer replay recording (see mpr_replay.h): the header is written at the start with empty results, frame
// records are appended as the packet loop completes frames, and the results and skin names are written at the end.
#include "race/mpr_replay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/text_utils.h"
#include "net/race_settings.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"

const char* gMprFolder = "data/mpr";
uint32_t gMprPositionFrameOffset = 0;
void (*gMprStartStateWriter)() = nullptr;

namespace {

constexpr int ResultsOffset = 72;
constexpr int SkinListOffset = 2640;
constexpr int MprSkinNames = 64;
constexpr int RecoveredBelow = 63;
constexpr int MaxBundleLength = 256;

struct GameEntry {
    uint32_t frame;
    uint8_t kind, value;
    uint16_t length;
    uint8_t data[MaxBundleLength];
};

struct PositionEntry {
    uint32_t frame;
    uint8_t value;
    uint8_t data[MprPositionPacketSize];
};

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
    w.U32(r.totalTime * 10u);
    w.U32(r.bestLap * 10u);
    w.U8(0);
    w.U8(r.gridPlace);
    w.U8(r.addedMass);
    w.U8(r.intakeRestriction);
}

}  // namespace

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
    gMpr.file = race ? std::fopen(path.c_str(), "w+b") : nullptr;
    if (!gMpr.file) {
        RaceShow(RaceMessageKind::Error, "Could not create MPR file");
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
    w.U8(0);
    w.U32(0);
    w.Zeros(32 * MprResultRecordSize + MprSkinNames * 20);
    w.U32(0);  // the start frame, written once the start state is in
    Write(w);
    if (gMprStartStateWriter) gMprStartStateWriter();
    gMpr.startFrame = race->step;
    ReplayWriter frame;
    frame.U32(gMpr.startFrame);
    std::fseek(gMpr.file, MprStartStateOffset - 4, SEEK_SET);
    Write(frame);
    std::fseek(gMpr.file, 0, SEEK_END);
    return true;
}

bool IsMprRecording() { return gMpr.file != nullptr; }

void MPRWriteRaw(const uint8_t* packet, int length) {
    if (!gMpr.file || !packet || length < 1 || length > MaxBundleLength) return;
    ReplayWriter w;
    w.U8(uint32_t(length & 255));  // 256 is written as 0
    w.Bytes(packet, size_t(length));
    Write(w);
}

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
        gMpr.positions[i] = gMpr.positions.back();
        gMpr.positions.pop_back();
    }
    Write(w);
    gMpr.lastWritten = f;
}

namespace {

void StashEntry(uint32_t frame, uint8_t kind, int connection, int length, const uint8_t* data) {
    if (!gMpr.file || !data || length < 1 || length > MaxBundleLength) return;
    if (int(gMpr.game.size()) >= MprGameStashSize) {
        RaceShow(RaceMessageKind::Message, "Warning : GamePStash is full");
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
    gMpr.firstBundle = true;
    StashEntry(frame, MprBundle, connection, length, data);
}

void AddToGamePStash(uint32_t frame, int connection, int length, const uint8_t* packet) {
    if (!gMpr.firstBundle || length < 4) return;
    StashEntry(frame, MprImmediate, connection, length, packet);
}

void AddToPosStash(uint32_t frame, int value, const uint8_t* packet) {
    if (!gMpr.file || !gMpr.firstBundle || !packet) return;
    if (int64_t(frame) <= gMpr.lastWritten) {
        RaceShow(RaceMessageKind::Message, "Pos packet too late for MPR");
        return;
    }
    const int held = int(gMpr.positions.size());
    if (held >= MprPositionStashSize) {
        if (gMpr.room) RaceShow(RaceMessageKind::Message, "MP Replay : Out of stash space");
        gMpr.room = false;
        return;
    }
    if (!gMpr.room && held < RecoveredBelow) {
        RaceShow(RaceMessageKind::Message, "MP Replay : Stash space recovered");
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

void StopMPRRecording() {
    if (!gMpr.file) return;
    int64_t last = gMpr.lastWritten;
    for (const GameEntry& e : gMpr.game) last = std::max(last, int64_t(e.frame));
    for (const PositionEntry& e : gMpr.positions) last = std::max(last, int64_t(e.frame));
    while (gMpr.lastWritten < last) FlushStashFrame();
    const uint32_t lastFrame = uint32_t(std::max<int64_t>(gMpr.lastWritten, 0));
    const uint32_t length = lastFrame - gMpr.startFrame;
    ReplayWriter end;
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
    SkinInUse skins[MaxSkinsInUse];
    const int skinCount = race ? ListCarsAndSkinsInUse(*race, skins, MaxSkinsInUse) : 0;
    for (int i = 0; i < MprSkinNames; ++i) w.Text(i < skinCount ? skins[i].name : "", 20);
    std::fseek(gMpr.file, ResultsOffset, SEEK_SET);
    Write(w);
    std::fclose(gMpr.file);
    gMpr.file = nullptr;
    gMpr.game.clear();
    gMpr.positions.clear();
}

bool SaveMPRAs(const char* name, bool overwrite, char* savedName) {
    const char* failure = nullptr;
    char used[ReplayNameLimit] = {};
    if (!SaveRecordingAs(MprPath("temp_mpr").c_str(), gMprFolder, "mpr", name, overwrite, used, failure)) {
        // A failed rename keeps the recording and says why.
        RaceShow(RaceMessageKind::Error, "Could not rename MPR - %s", failure ? failure : "Unknown error");
        return false;
    }
    RaceShow(RaceMessageKind::Message, "Saved MP replay - %s", used);
    if (savedName) std::snprintf(savedName, ReplayNameLimit, "%s", used);
    return true;
}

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

int ReadMPRInfo(const char* name, ReplayInfo& info) {
    std::vector<uint8_t> data;
    int version = 0;
    if (!OpenReplayForInfo(gMprFolder, name, "mpr", "QZTMPR", MprFileVersion, info, version, data)) return info.status;
    ReplayReader r(data.data(), data.size());
    r.Seek(8);
    const int revision = r.U8();
    r.Seek(20);
    info.raceLength = r.U8();
    r.Skip(1);
    info.wind = r.U8();
    info.playerCount = r.U8();
    r.Bytes(info.versionAndTrack, 16);
    r.Text(info.trackName, 32);
    info.configuration = r.U8();
    info.configurationFlags = r.U8();
    info.conditions = r.U8();
    info.timingMode = r.U8();  // the result count
    info.length = r.U32();
    if (r.Failed() || data.size() < size_t(MprStartStateOffset)) return info.status;
    if (revision > MprRevision) {
        RaceShow(RaceMessageKind::Error, "Replay was made with a later version");
        info.status = ReplayInfoRefused;
    } else if (revision < MprOldestRevision || version < MprFileVersion) {
        RaceShow(RaceMessageKind::Error, "Obsolete replay");
        info.status = ReplayInfoRefused;
    } else {
        info.status = ReplayInfoOk;
    }
    return info.status;
}
