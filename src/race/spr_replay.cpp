// Single-player replay recording and playback (see spr_replay.h). The file is written in two passes: the head and
// the packet stream while the race runs, then the summary header, the validation words and the enciphered setups
// when the recording stops. Playback holds the whole file in memory and walks its packet stream step by step.
#include "race/spr_replay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/startup_log.h"
#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/checksums.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "net/net_services.h"
#include "net/packet_table.h"
#include "physics/rigid_body.h"
#include "platform/system/files.h"
#include "race/braking_test.h"
#include "race/game_session.h"
#include "race/mpr_replay.h"
#include "race/pit_lane.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "race/sound_services.h"
#include "race/start_grid.h"
#include "vehicle/car.h"
#include "vehicle/car_setup.h"
#include "vehicle/skin_files.h"
#include "world/layout.h"
#include "world/world.h"
#include "world/world_object.h"
#include "world/world_services.h"

const char* gSprFolder = "data/spr";

namespace {

constexpr int SlotSetupOffset = 92;     // the setup's place in a slot record
constexpr int SummaryOffset = 64;       // SPRHeader
constexpr int SummarySize = 128;
constexpr int ValidationOffset = 192;
constexpr int SkinListOffset = 200;
constexpr int HotLapBlockOffset = 134;  // in the file; 18 bytes
constexpr int HotLapBlockSize = 18;
// The rules a lesson gives the race logic, in the four bytes before the random state: flags (bit 0 the braking
// test), a zero byte and the required pit stop time in hundredths (16 bits).
constexpr int LessonRulesOffset = SprFixedHeaderSize - 8;
constexpr int LessonRulesSize = 4;
constexpr uint8_t RuleBrakingTest = 1;
constexpr int MaxRecordedGamePacket = 246;

std::string SprPath(const char* name) { return std::string(gSprFolder) + "/" + name + ".spr"; }
std::string TempPath() { return SprPath("temp_spr"); }

// The validation words and the setup key: our own scheme, shared by writer and reader. They bind the setups to
// the header so a replay whose header was changed does not silently drive other cars. Obfuscation, not secrecy.
struct ReplayKeyFacts {
    uint16_t value = 0;      // the validation value, 0 while a recording has not stopped
    uint16_t playerFlags = 0;
    uint8_t lapBlock[HotLapBlockSize] = {};  // best lap time and hot-lap splits as written
    uint32_t fileLength = 0;
    char driver[32] = {};
    char car[32] = {};
    bool hasRules = false;  // a file of SprLessonRulesVersion on: the lesson rules are checked too
    uint8_t rules[LessonRulesSize] = {};
};

uint32_t CheckWord(const ReplayKeyFacts& f) {
    uint32_t r = CrcAddInt(0x6E5D4C3Bu, f.value);
    r = CrcAddShort(r, f.playerFlags);
    r = CrcAddBytes(r, f.lapBlock, sizeof f.lapBlock);
    r = CrcAddBytes(r, f.driver, sizeof f.driver);
    r = CrcAddBytes(r, f.car, sizeof f.car);
    return f.hasRules ? CrcAddBytes(r, f.rules, sizeof f.rules) : r;
}

// The lesson rules in force now, as the header keeps them.
void CurrentLessonRules(uint8_t rules[LessonRulesSize]) {
    const int32_t stop = std::clamp(RequiredPitStopTime(), 0, 0xFFFF);
    rules[0] = BrakingTestOn() ? RuleBrakingTest : 0;
    rules[1] = 0;
    rules[2] = uint8_t(stop);
    rules[3] = uint8_t(stop >> 8);
}

TeaKey BuildReplayKey(const ReplayKeyFacts& f) {
    TeaKey key;
    key.k[0] = CrcAddShort(CrcAddInt(0x5A17C0DEu, f.value), f.playerFlags);
    key.k[1] = CrcAddInt(CrcAddBytes(0x2B0D9E31u ^ f.value, f.lapBlock, sizeof f.lapBlock), f.fileLength);
    key.k[2] = CrcAddBytes(0x7C3F1A05u + f.value, f.driver, sizeof f.driver);
    key.k[3] = CrcAddBytes(CrcAddInt(0x13E8B6D2u, f.fileLength), f.car, sizeof f.car);
    return key;
}

void ShowReplayError(const char* format, const char* arg = "") {
    ShowMessageLine(MessageKind::Error, format, arg);
}

// ---------------------------------------------------------------------------------------------------------------
// Recording

struct Recorder {
    FILE* file = nullptr;
    uint32_t startStep = 0;
    int playerCount = 0;
    long slotsOffset = 0;
    uint8_t savedSetups[MaxRacePlayers][CarSetupBytes] = {};
    uint8_t rules[LessonRulesSize] = {};  // as written into the header
};
Recorder gRec;

void Append(const ReplayWriter& w) { w.AppendTo(gRec.file); }

uint32_t CurrentStep() { return gRace ? gRace->step : 0; }

// The player the summary names: the last local human.
int SummaryPlayer(const Race& race) {
    int found = -1;
    for (int i = 0; i < race.playerCount; ++i)
        if (race.slots[i].record.kind == LocalHuman) found = i;
    return found;
}

void TimeBytes(uint8_t* out, uint32_t hundredths) {
    out[0] = uint8_t(hundredths / 6000);
    out[1] = uint8_t(hundredths % 6000 / 100);
    out[2] = uint8_t(hundredths % 100);
    out[3] = 0;
}

uint32_t TimeFromBytes(const uint8_t* b) { return uint32_t(b[2]) + uint32_t(b[1]) * 100 + uint32_t(b[0]) * 6000; }

void BuildLapBlock(const Race& race, int player, uint8_t block[HotLapBlockSize]) {
    std::memset(block, 0, HotLapBlockSize);
    if (race.hotLapping && race.bestHotLapSplits > 0) {
        block[0] = uint8_t(race.bestHotLapNumber);
        block[1] = uint8_t(race.bestHotLapSplits);
        for (int i = 0; i < 4 && i < race.bestHotLapSplits; ++i)
            TimeBytes(block + 2 + 4 * i, uint32_t(race.bestHotLapSplitTimes[i]));
        return;
    }
    if (player >= 0 && race.slots[player].bestLap > 0) {
        block[1] = 1;
        const uint32_t best = uint32_t(race.slots[player].bestLap);
        std::memcpy(block + 2, &best, 4);  // little-endian host
    }
}

bool WriteHead(const Race& race, const std::string& path) {
    BinaryStream s;
    if (!s.Create(nullptr, path.c_str(), "QZTSPR", SprFileVersion)) return false;
    const World* world = gWorldPtr;
    s.WriteByte(SprRevision);
    s.WriteByte(MaxRacePlayers);
    s.WriteByte(race.countdown);
    s.WriteByte(gGame.sessionPhase == 2 ? race.qualifyingMinutes : 0);
    s.WriteByte(race.raceLength);
    s.WriteByte(race.aiSkill);
    s.WriteByte(race.wind);
    s.WriteByte(uint8_t(race.hotLapping && world ? world->GetTimingMode() : 0));
    char version[8] = {};
    std::snprintf(version, sizeof version, "%s", ProgramVersion);
    s.WriteBytes(version, 8);
    uint8_t code[4];
    RaceTrackCode(race, code);
    s.WriteBytes(code, 4);
    uint8_t aids[4] = {};  // driving-aid bytes of a hot-lap car: the car keeps no such bytes, so zero
    s.WriteBytes(aids, 4);
    s.WriteFixedString(race.trackName, 32);
    uint8_t zeros[SprFixedHeaderSize - SummaryOffset] = {};
    s.WriteBytes(zeros, LessonRulesOffset - SummaryOffset);
    CurrentLessonRules(gRec.rules);
    s.WriteBytes(gRec.rules, sizeof gRec.rules);
    s.WriteUInt(race.randomState);
    for (int i = 0; i < race.playerCount; ++i) s.WriteBytes(zeros, SprPlayerValuesSize);
    TeaKey none = {};
    for (int i = 0; i < race.playerCount; ++i)
        WriteSlotRecord(race.slots[i], s, SlotRecordMode::HeaderFirst, none, gRec.savedSetups[i]);
    // The layout the race is driven on, its objects in the world's order.
    if (world) {
        WriteLayoutBody(*world, s, race.raceLength, false);
    } else {
        s.WriteShort(0);
        s.WriteByte(race.raceLength);
        s.WriteByte(3);
    }
    return s.Close();
}

void WriteSummary(const Race& race, uint32_t length) {
    FILE* f = gRec.file;
    std::fflush(f);
    std::fseek(f, 0, SEEK_END);
    ReplayKeyFacts facts;
    facts.fileLength = uint32_t(std::ftell(f));
    const int player = SummaryPlayer(race);
    if (player >= 0) {
        CopyTextNoColours(facts.driver, race.slots[player].record.name, 32);
        std::snprintf(facts.car, sizeof facts.car, "%s", race.slots[player].carBlock.carName);
        facts.playerFlags = race.slots[player].record.flags;
    }
    BuildLapBlock(race, player, facts.lapBlock);
    facts.hasRules = true;
    std::memcpy(facts.rules, gRec.rules, sizeof facts.rules);
    // The program's own 16-bit generator, stepped on a copy so the race's draws stay as they were.
    Random16 generator = gGeneralRandom;
    generator.value = uint16_t(generator.value ^ length ^ facts.fileLength);
    facts.value = generator.Next();
    if (facts.value == 0) facts.value = 1;  // 0 marks a recording that never stopped

    ReplayWriter w;
    w.Bytes(facts.driver, 32);
    w.Bytes(facts.car, 32);
    w.U8(uint32_t(race.configuration));
    w.U8(uint32_t(race.configurationFlags));
    w.U8(uint32_t(race.conditions));
    w.U8(uint32_t(gRec.playerCount));
    w.U16(facts.playerFlags);
    w.Bytes(facts.lapBlock, HotLapBlockSize);
    w.U32(Net().HostOptions());
    w.U32(length);
    w.Text(Net().ConnectionName(0), 32);
    w.U32(facts.value);
    w.U32(CheckWord(facts));
    // The skins this machine could not show (the first 48): whoever plays the replay is offered them.
    for (int i = 0; i < SprSkinNames; ++i) w.Text(MissingSkinAt(i), SprSkinNameSize);
    std::fseek(f, SummaryOffset, SEEK_SET);
    std::fwrite(w.bytes.data(), 1, w.bytes.size(), f);

    const TeaKey key = BuildReplayKey(facts);
    for (int i = 0; i < gRec.playerCount; ++i) {
        uint8_t setup[CarSetupBytes];
        for (int b = 0; b < CarSetupBlocks; ++b) TeaEncipher(gRec.savedSetups[i] + 8 * b, setup + 8 * b, key);
        std::fseek(f, gRec.slotsOffset + long(i) * SlotRecordSize + SlotSetupOffset, SEEK_SET);
        std::fwrite(setup, 1, sizeof setup, f);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Playback

struct Pending {
    uint16_t step = 0;
    uint8_t type = SprEnd;
    uint8_t arg = 255;
};

struct Player {
    bool open = false, started = false, newRace = false, outOfSync = false;
    std::vector<uint8_t> data;
    ReplayReader r;
    size_t streamStart = 0;
    Pending pending;
    int revision = 0, fileVersion = 0, playerCount = 0;
    uint32_t length = 0;
    uint8_t savedQualifyingMinutes = 0;
    char name[ReplayNameLimit] = {};
    ReplayKeyFacts facts;
    uint32_t checkWord = 0;
    uint32_t furthest = 0;  // steps played so far, counted from the replay's first step
};
Player gPlay;

void ReadPacketHeader() {
    ReplayReader& r = gPlay.r;
    if (r.Remaining() < 4) {
        gPlay.pending = Pending{};  // the file ended without an end packet
        r.Seek(r.Size());
        return;
    }
    gPlay.pending.step = r.U16();
    gPlay.pending.type = r.U8();
    gPlay.pending.arg = r.U8();
}

bool ReplayCheckMode() { return gMainLoop.startMode == StartReplayCheck; }

// In replay-checking mode a replay that cannot be played also ends the program, with the failure as exit code.
int ExitWhenChecking(int code) {
    if (ReplayCheckMode() && code != SprOk && code != SprBusy) RequestExit(code);
    return code;
}

// The loaded world must be the replay's track; its configuration and conditions become the replay's.
bool SelectReplayTrack(World& world, const char* trackName, int configuration, int flags, int conditions) {
    if (world.loadFailed || std::strncmp(world.GetTrackName(), trackName, 32) != 0) {
        ShowMessageLine(MessageKind::Error, "Could not open file : %.32s", trackName);
        return false;
    }
    if (world.currentConfig != configuration || world.variantFlags != flags) world.SelectConfig(configuration, flags);
    if (world.currentConditions != conditions) world.SelectConditions(conditions);
    return true;
}

int HeaderFailure(const std::string& path) {
    ShowMessageLine(MessageKind::Error, "File failed header check : %s", path.c_str());
    return SprCannotOpen;
}

// The settings part of the header, shared by the info record and playback. Fails with a status when the file
// cannot be played by this version.
struct SprHead {
    int revision = 0;
    uint8_t settings[7] = {};  // player limit, start second, qualifying, length, skill, wind, timing mode
    uint8_t versionAndTrack[16] = {};
    char trackName[32] = {};
    uint8_t configuration = 0, configurationFlags = 0, conditions = 0, playerCount = 0;
    uint32_t length = 0;
};

int ReadHead(ReplayReader& r, int fileVersion, bool requireCurrent, SprHead& h) {
    r.Seek(StreamHeaderSize);
    h.revision = r.U8();
    r.Bytes(h.settings, sizeof h.settings);
    r.Bytes(h.versionAndTrack, sizeof h.versionAndTrack);
    r.Text(h.trackName, sizeof h.trackName);
    r.Skip(32 + 32);
    h.configuration = r.U8();
    h.configurationFlags = r.U8();
    h.conditions = r.U8();
    h.playerCount = r.U8();
    r.Seek(156);
    h.length = r.U32();
    if (r.Failed() || r.Size() < size_t(SprFixedHeaderSize) || h.playerCount > MaxRacePlayers) return SprCannotOpen;
    if (h.revision > SprRevision) return SprLaterVersion;
    if (h.revision < (requireCurrent ? SprRevision : SprOldestRevision) || fileVersion < SprOldestFileVersion)
        return SprObsolete;
    return SprOk;
}

void ShowHeadFailure(int code, const std::string& path) {
    if (code == SprLaterVersion) ShowReplayError("Replay was made with a later version");
    else if (code == SprObsolete) ShowReplayError("Obsolete replay");
    else HeaderFailure(path);
}

void ApplyControlChanges(int slot, const uint8_t* entries, int count) {
    Race* race = gRace;
    if (!race || slot >= race->playerCount || !race->slots[slot].car) return;
    Car& car = *race->slots[slot].car;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = entries + 4 * i;
        car.controls[e[1]] = uint16_t(e[2] | e[3] << 8);
    }
}

// The payload of the pending packet; false when the file is damaged there.
bool HandlePacket(uint32_t step, bool apply) {
    ReplayReader& r = gPlay.r;
    const Pending p = gPlay.pending;
    switch (p.type) {
        case SprControlChanges: {
            if (r.Remaining() < 4) return false;
            const int count = r.Here()[0];
            if (count < 1 || count > CarControlCount || r.Remaining() < size_t(4 * count)) return false;
            const uint8_t* entries = r.Here();
            for (int i = 0; i < count; ++i)
                if (entries[4 * i + 1] >= CarControlCount || (i > 0 && entries[4 * i] != 0)) return false;
            if (apply && p.arg < MaxRacePlayers) ApplyControlChanges(p.arg, entries, count);
            r.Skip(size_t(4 * count));
            return true;
        }
        case SprPositionCheck: {
            const uint32_t crc = r.U32();
            if (r.Failed()) return false;
            if (apply && gRace && crc != HashCarPositions(*gRace, step)) {
                if (!gPlay.outOfSync) {
                    Sound().StopStreamBuffer();
                    LogFormat("Replay out of sync : %s at step %u", gPlay.name, step);
                }
                gPlay.outOfSync = true;
                if (ReplayCheckMode()) {
                    RequestExit(SprOutOfSync);
                    EndSessionRequest();
                }
            }
            return true;
        }
        case SprGamePacket:
        case SprImmediatePacket: {
            const int length = p.arg;
            if (length < 1 || r.Remaining() < size_t(length)) return false;
            const uint8_t* packet = r.Here();
            if (apply) {
                if (p.type == SprGamePacket) {
                    // Replayed packets go through the same checks as live ones when they are applied.
                    if (length <= MaxRecordedGamePacket) Net().QueueGamePacket(packet, length);
                } else if (ValidateImmediatePacket(packet, 0, length) == 0) {
                    HandleImmediatePacket(packet, 0, length);
                }
            }
            r.Skip(size_t(length));
            return true;
        }
        default: return false;
    }
}

bool KnownType(uint8_t type) {
    return type == SprControlChanges || type == SprPositionCheck || type == SprGamePacket ||
           type == SprImmediatePacket || type == SprEnd;
}

// Builds the cars of the replay's players in a running session: fresh cars, so the replay starts from the same
// state the recording did. Replays have no AI drivers: the recorded controls drive every car.
void RebuildSessionCars() {
    Race* race = gRace;
    if (!race) return;
    auto factory = gRaceServices.createAIDriver;
    gRaceServices.createAIDriver = nullptr;
    for (int i = 0; i < race->playerCount; ++i) {
        race->slots[i].ai.reset();
        race->slots[i].car.reset();
        if (!(race->slots[i].slotFlags & 1)) AddCar(i);
    }
    gRaceServices.createAIDriver = factory;
}

// Hooks installed into the race services.
// The game step's playback: a replay starts at race step 0.
bool HookPlayUntil(uint32_t step) {
    if (PlaySPRUntil(step, true) != 0) return false;
    gPlay.furthest = std::max(gPlay.furthest, step + 1);
    return true;
}

bool HookSave(const char* name, char* savedName) {
    StopSPRRecording();
    gGame.sprRecording = 0;
    return name ? SaveSPRAs(name, false, savedName) : SaveSPRReplay(savedName);
}

// Playback with its length known: a recording that was never completed is read through once first (the entry
// screen does this as a step of its own, showing it).
int StartPlaybackWithLength() {
    const int result = StartSPRPlayback();
    if (result == SprOk && gPlay.length == 0) FindSPRLength();
    return result;
}

bool HookOpenInSession(const char* name) {
    CloseSPRReplay(false);
    if (OpenSPRReplay(name, false) != SprOk) return false;
    if (StartPlaybackWithLength() != SprOk) return false;
    if (gSession) RebuildSessionCars();
    return true;
}

void HookRecordGamePacket(const uint8_t* packet, int length, int delay) {
    WriteRecordedGamePacket(packet, length, delay);
}

}  // namespace

// -------------------------------------------------------------------------------------------------------------------

bool StartSPRRecording() {
    if (gRec.file) StopSPRRecording();
    Race* race = gRace;
    if (!race) return false;
    gRec = Recorder{};
    gRec.playerCount = race->playerCount < MaxRacePlayers ? race->playerCount : MaxRacePlayers;
    const std::string path = TempPath();
    if (!WriteHead(*race, path) || !(gRec.file = std::fopen(path.c_str(), "r+b"))) {
        ShowReplayError("Could not create SPR file");
        return false;
    }
    std::fseek(gRec.file, 0, SEEK_END);
    gRec.slotsOffset = SprFixedHeaderSize + long(gRec.playerCount) * SprPlayerValuesSize;
    gRec.startStep = race->step;
    return true;
}

void StopSPRRecording() {
    if (gPlay.open) CloseSPRReplay(false);
    if (!gRec.file) return;
    const uint32_t step = CurrentStep();
    ReplayWriter w;
    w.RecordHead(step, SprEnd, 0);
    Append(w);
    if (gRace) WriteSummary(*gRace, step - gRec.startStep);
    std::fclose(gRec.file);
    gRec.file = nullptr;
}

bool IsSprRecording() { return gRec.file != nullptr; }

void WriteControlChanges(int slot, int count, const uint16_t* pairs) {
    if (!gRec.file || count < 1 || count > CarControlCount || slot < 0 || slot >= MaxRacePlayers) return;
    ReplayWriter w;
    w.RecordHead(CurrentStep(), SprControlChanges, uint8_t(slot));
    for (int i = 0; i < count; ++i) {
        w.U8(i == 0 ? uint32_t(count) : 0);
        w.U8(pairs[2 * i]);
        w.U16(pairs[2 * i + 1]);
    }
    Append(w);
}

void WritePositionChecksum(uint32_t step, uint32_t crc) {
    if (!gRec.file) return;
    ReplayWriter w;
    w.RecordHead(step, SprPositionCheck, 0);
    w.U32(crc);
    Append(w);
}

void WriteRecordedGamePacket(const uint8_t* data, int length, int stepOffset) {
    if (!gRec.file || !data || length < 1 || length > MaxRecordedGamePacket) return;
    ReplayWriter w;
    w.RecordHead(CurrentStep() - uint32_t(stepOffset), SprGamePacket, uint8_t(length));
    w.Bytes(data, size_t(length));
    Append(w);
}

void WriteRecordedImmediatePacket(const uint8_t* data, int length) {
    if (!gRec.file || !data || length < 1 || length > 255) return;
    ReplayWriter w;
    w.RecordHead(CurrentStep(), SprImmediatePacket, uint8_t(length));
    w.Bytes(data, size_t(length));
    Append(w);
}

bool SaveSPRAs(const char* name, bool overwrite, char* savedName) {
    const char* failure = nullptr;
    char used[ReplayNameLimit] = {};
    if (!SaveRecordingAs(TempPath().c_str(), gSprFolder, "spr", name, overwrite, used, failure)) {
        ShowMessageLine(MessageKind::Error, "Could not rename SPR - %s", failure ? failure : "Unknown error");
        return false;
    }
    if (!(gSessionKeys.lessonRunning && gSessionKeys.lessonRunning()))
        ShowMessageLine(MessageKind::Line, "Saved SP replay - %s", used);
    LogFormat("Replay saved : %s", SprPath(used).c_str());
    if (savedName) std::snprintf(savedName, ReplayNameLimit, "%s", used);
    return true;
}

bool SaveSPRReplay(char* savedName) {
    const Race* race = gRace;
    char name[128] = {};
    char driver[32] = {};
    const int player = race ? SummaryPlayer(*race) : -1;
    if (player >= 0) CopyTextNoColours(driver, race->slots[player].record.name, 24);
    uint8_t code[4] = {};
    if (race) RaceTrackCode(*race, code);
    char codeText[5] = {};
    std::memcpy(codeText, code, 4);
    int n = std::snprintf(name, sizeof name, "%s_%s", driver, codeText);
    const char* carCode = player >= 0 ? CarCodeFromName(race->slots[player].carBlock.carName) : nullptr;
    if (carCode) n += std::snprintf(name + n, sizeof name - size_t(n), "_%s", carCode);
    if (race && race->hotLapping && race->bestHotLapSplits > 0) {
        const uint32_t t = uint32_t(race->bestHotLapSplitTimes[race->bestHotLapSplits - 1]);
        std::snprintf(name + n, sizeof name - size_t(n), "_%u%02u%02u", t / 6000, t % 6000 / 100, t % 100);
    } else if (player >= 0 && race->slots[player].finished) {
        for (int i = 0; i < race->resultCount; ++i)
            if (race->results[i].playerId == race->slots[player].record.playerId)
                std::snprintf(name + n, sizeof name - size_t(n), "_%s", PositionText(i + 1));
    }
    return SaveSPRAs(name, false, savedName);
}

int ReadSPRInfo(const char* name, ReplayInfo& info, bool requireCurrent) {
    std::vector<uint8_t> data;
    int version = 0;
    if (!OpenReplayForInfo(gSprFolder, name, "spr", "QZTSPR", SprFileVersion, info, version, data)) return info.status;
    ReplayReader r(data.data(), data.size());
    SprHead h;
    const int code = ReadHead(r, version, requireCurrent, h);
    if (code == SprCannotOpen) return info.status;
    std::memcpy(info.trackName, h.trackName, sizeof info.trackName);
    std::memcpy(info.versionAndTrack, h.versionAndTrack, sizeof info.versionAndTrack);
    info.conditions = h.conditions;
    info.configuration = h.configuration;
    info.configurationFlags = h.configurationFlags;
    info.raceLength = h.settings[3];
    info.wind = h.settings[5];
    info.playerCount = h.playerCount;
    info.timingMode = h.settings[6];
    info.length = h.length;
    info.status = code == SprOk ? ReplayInfoOk : ReplayInfoRefused;
    if (code == SprLaterVersion) ShowReplayError("Replay was made with a later version");
    else if (code == SprObsolete) ShowReplayError("Obsolete replay");
    return info.status;
}

static int OpenSprReplayOnce(const char* name, bool newRace) {
    CloseSPRReplay(false);
    if (gWorldPtr && gWorldPtr->IsLoading()) {
        ShowReplayError("Still loading track");
        return SprBusy;
    }
    Player& p = gPlay;
    p = Player{};
    const int read = ReadReplayForPlayback(gSprFolder, name, "spr", "QZTSPR", SprFileVersion, p.fileVersion, p.data);
    if (read != 0) {
        p = Player{};
        return read;
    }
    const std::string path = SprPath(name);
    p.r = ReplayReader(p.data.data(), p.data.size());
    SprHead h;
    int code = ReadHead(p.r, p.fileVersion, false, h);
    if (code != SprOk) {
        ShowHeadFailure(code, path);
        p = Player{};
        return code;
    }
    // Older replays of races are no longer played. A race replay is checked too: it plays to its end, every
    // position check compared, so the build's own sample replay can be proved in step with the program.
    if (h.settings[6] == 0 && h.revision < 13) {
        ShowReplayError("Obsolete replay");
        p = Player{};
        return SprObsolete;
    }
    p.open = true;
    p.revision = h.revision;
    // The replay plays by the rules it was recorded under until the session ends; before revision 15 fewer of
    // the track's surfaces were solid.
    SimulationRevision = h.revision;
    if (h.revision < 15) gSolidObjectMask = 0x01;
    p.playerCount = h.playerCount;
    p.length = h.length;
    p.facts.fileLength = uint32_t(p.data.size());
    std::snprintf(p.name, sizeof p.name, "%s", name);
    ReplayReader& r = p.r;
    r.Seek(SummaryOffset);
    r.Bytes(p.facts.driver, 32);
    r.Bytes(p.facts.car, 32);
    if (newRace) {
        CreateRace();
        p.newRace = true;
    }
    Race* race = gRace;
    if (!race) {
        CloseSPRReplay(false);
        return SprCannotOpen;
    }
    World* world = gWorldPtr;
    const bool sameTrack = world && std::strncmp(world->GetTrackName(), h.trackName, 32) == 0;
    if (!gSession && (!sameTrack || h.revision < 16) && gRaceServices.loadGameTrack)
        gRaceServices.loadGameTrack(h.trackName, h.configuration, h.configurationFlags, h.conditions);
    // A track that has just started loading is checked once it has loaded (StartSPRPlayback).
    world = gWorldPtr;
    if (!world || (!world->IsLoading() && !SelectReplayTrack(*world, h.trackName, h.configuration,
                                                              h.configurationFlags, h.conditions))) {
        CloseSPRReplay(newRace);
        return SprNoTrack;
    }
    p.savedQualifyingMinutes = race->qualifyingMinutes;
    race->countdown = h.settings[1];
    race->startSecond = h.settings[1];
    race->qualifyingMinutes = h.settings[2];
    race->raceLength = h.settings[3];
    race->aiSkill = h.settings[4];
    race->wind = h.settings[5];
    race->hotLapping = h.settings[6] != 0;
    gGame.startCountdown = h.settings[1];
    gGame.sessionPhase = h.settings[2] ? 2 : 1;
    std::snprintf(race->trackName, sizeof race->trackName, "%s", h.trackName);
    race->configuration = h.configuration;
    race->configurationFlags = h.configurationFlags;
    race->conditions = h.conditions;
    return SprOk;
}

static int StartSprPlaybackOnce() {
    Player& p = gPlay;
    Race* race = gRace;
    if (!p.open || !race) return SprCannotOpen;
    ReplayReader& r = p.r;
    const std::string path = SprPath(p.name);
    r.Seek(132);
    p.facts.playerFlags = r.U16();
    r.Bytes(p.facts.lapBlock, HotLapBlockSize);
    if (race->hotLapping) {
        const uint8_t* b = p.facts.lapBlock;
        race->bestHotLapNumber = b[0];
        race->bestHotLapSplits = b[1] <= 4 ? b[1] : 4;
        for (int i = 0; i < 4; ++i) race->bestHotLapSplitTimes[i] = int32_t(TimeFromBytes(b + 2 + 4 * i));
    }
    if (ReplayCheckMode() && race->hotLapping && p.facts.lapBlock[0] == 0) {
        ShowReplayError("No KDQX best lap");
        CloseSPRReplay(p.newRace);
        return SprNoBestLap;
    }
    p.facts.hasRules = p.fileVersion >= SprLessonRulesVersion;
    if (p.facts.hasRules) {
        r.Seek(LessonRulesOffset);
        r.Bytes(p.facts.rules, sizeof p.facts.rules);
    }
    r.Seek(ValidationOffset);
    p.facts.value = uint16_t(r.U32());
    p.checkWord = r.U32();
    if (p.facts.value != 0 && p.checkWord != CheckWord(p.facts)) {
        HeaderFailure(path);
        CloseSPRReplay(p.newRace);
        return SprCannotOpen;
    }
    char skins[SprSkinNames][SprSkinNameSize] = {};
    for (auto& skin : skins) r.Bytes(skin, sizeof skin);
    if (!r.Failed()) RestoreMissingSkins(skins, SprSkinNames);
    World* world = gWorldPtr;
    if (!world || !SelectReplayTrack(*world, race->trackName, race->configuration, race->configurationFlags,
                                     race->conditions)) {
        CloseSPRReplay(p.newRace);
        return SprNoTrack;
    }
    r.Seek(SprFixedHeaderSize - 4);
    race->randomState = r.U32();
    if (world && world->GetMaxGridSize() < p.playerCount) {
        ShowReplayError("Not enough start positions");
        CloseSPRReplay(p.newRace);
        return SprNoStartPositions;
    }
    r.Skip(size_t(p.playerCount) * SprPlayerValuesSize);
    if (r.Failed() || r.Remaining() < size_t(p.playerCount) * SlotRecordSize + 4) {
        HeaderFailure(path);
        CloseSPRReplay(p.newRace);
        return SprCannotOpen;
    }
    // Setups are enciphered once the recording stopped; a recording that never stopped has them zero.
    const bool decipher = p.facts.value != 0;
    const TeaKey key = BuildReplayKey(p.facts);
    FreeRacePlayers(*race);
    for (PlayerSlot& slot : race->slots) slot = PlayerSlot();
    race->playerCount = 0;
    for (int i = 0; i < p.playerCount; ++i) {
        BinaryStream s;
        s.OpenBody(r.Here(), SlotRecordSize);
        PlayerSlot& slot = race->slots[i];
        const bool ok = ReadSlotRecord(slot, s, p.fileVersion, decipher, key);
        r.Skip(SlotRecordSize);
        if (!ok) {
            slot = PlayerSlot();
            HeaderFailure(path);
            CloseSPRReplay(p.newRace);
            return SprCannotOpen;
        }
        race->playerCount = i + 1;
    }
    // The layout body: a count of 8-byte records after the laps and flags bytes. A new race is driven on the
    // replay's layout alone; a replay of the session's own race finds that race's layout in place.
    const uint8_t* layoutBody = r.Here();
    const uint32_t layoutCount = r.U16();
    r.Skip(2);
    if (r.Failed() || r.Remaining() < size_t(layoutCount) * 8) {
        HeaderFailure(path);
        CloseSPRReplay(p.newRace);
        return SprCannotOpen;
    }
    if (p.newRace && p.fileVersion >= SprLessonRulesVersion) {
        world->ClearLayout();
        BinaryStream body;
        body.OpenBody(layoutBody, 4 + size_t(layoutCount) * 8);
        if (ReadLayoutObjects(*world, body, LayoutFileVersion, false, true) < 0) {
            HeaderFailure(path);
            CloseSPRReplay(p.newRace);
            return SprCannotOpen;
        }
        ClearLayoutName();  // not a saved layout of the track's
    }
    r.Skip(size_t(layoutCount) * 8);
    // The race logic judges the replay by the rules the recorded race ran under.
    SetBrakingTest((p.facts.rules[0] & RuleBrakingTest) != 0);
    SetRequiredPitStopTime(int32_t(p.facts.rules[2] | p.facts.rules[3] << 8));
    p.streamStart = r.Position();
    ReadPacketHeader();
    p.started = true;
    p.outOfSync = false;
    return SprOk;
}

const char* SprReplayName() { return gPlay.open ? gPlay.name : ""; }

int OpenSPRReplay(const char* name, bool newRace) { return ExitWhenChecking(OpenSprReplayOnce(name, newRace)); }

int StartSPRPlayback() { return ExitWhenChecking(StartSprPlaybackOnce()); }

int PlaySPRUntil(uint32_t step, bool apply) {
    Player& p = gPlay;
    if (!p.started) return 1;
    const uint16_t stamp = uint16_t(step & 0xFFFFu);
    for (;;) {
        const Pending now = p.pending;
        if (now.type == SprEnd) {
            if (now.arg == 255) {
                if (apply) ShowReplayError("Unexpected end of file");
                return 1;
            }
            if (now.step == 0 || now.step == stamp) return 1;
            return 0;
        }
        if (now.step != stamp) return 0;
        if (!KnownType(now.type)) {
            if (apply) ShowReplayError("Unknown SPR packet type");
            return 1;
        }
        if (!HandlePacket(step, apply)) {
            // A damaged or cut packet: the replay ends where the file stops making sense.
            p.pending = Pending{};
            if (apply) ShowReplayError("Unexpected end of file");
            return 1;
        }
        ReadPacketHeader();
    }
}

bool FindSPRLength() {
    Player& p = gPlay;
    if (!p.started) return false;
    uint32_t step = 0;
    // A 16-bit stamp cannot go past a position check, so every 256 steps at least one packet is read.
    while (PlaySPRUntil(step, false) == 0 && step < 0x7FFFFFFFu) ++step;
    p.length = step;
    p.r.Seek(p.streamStart);
    ReadPacketHeader();
    return true;
}

void CloseSPRReplay(bool freeRace) {
    Player& p = gPlay;
    if (p.open && gRace) gRace->qualifyingMinutes = p.savedQualifyingMinutes;
    if (p.open) {  // the replay's rules go with it, also when it failed to open
        SimulationRevision = 16;
        gSolidObjectMask = 0x41;
    }
    p = Player{};
    if (freeRace) FreeRace();
}

bool IsSprPlaying() { return gPlay.started; }
bool SprReplayOutOfSync() { return gPlay.outOfSync; }
uint32_t SprReplayLength() { return gPlay.length; }
uint32_t SprFurthestPlayed() { return gPlay.furthest; }
void SetSprFurthestPlayed(uint32_t steps) { gPlay.furthest = steps; }

bool StartSprReplaySession(void* hostScreen, const char* name, int kind) {
    if (gSession) return false;
    if (OpenSPRReplay(name, true) != SprOk) return false;
    if (StartPlaybackWithLength() != SprOk) return false;
    std::snprintf(gGame.sprName, sizeof gGame.sprName, "%s", name);
    gGame.gameState = GameSprReplay;
    auto factory = gRaceServices.createAIDriver;
    gRaceServices.createAIDriver = nullptr;  // the recorded controls drive every car
    StartGameSession(hostScreen, kind, 0);
    gRaceServices.createAIDriver = factory;
    return true;
}

void InstallReplays() {
    gRaceServices.startSprRecording = StartSPRRecording;
    gRaceServices.stopSprRecording = StopSPRRecording;
    gRaceServices.recordControlChanges = [](int slot, int count, const uint16_t* pairs) {
        WriteControlChanges(slot, count, pairs);
    };
    gRaceServices.recordPositionCheck = WritePositionChecksum;
    gRaceServices.playReplayUntil = HookPlayUntil;
    gRaceServices.saveSprRecording = HookSave;
    gRaceServices.openSprReplay = HookOpenInSession;
    gRaceServices.startReplaySession = StartSprReplaySession;
    gNetServices.recordGamePacket = HookRecordGamePacket;
    InstallMprReplays();
}
