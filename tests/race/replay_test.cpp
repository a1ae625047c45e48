// Single-player replays: a recorded race plays back in step with the recording to the same final car states,
// seeking lands where straight playback does, a replay recorded by a build of another optimisation level plays
// in sync, the file's fixed fields sit where readers look for them, and names are saved as name, name_2 ...
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "platform/system/files.h"
#include "race/ai_driver.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/replay_control.h"
#include "race/spr_replay.h"
#include "race_content.h"
#include "support/race_harness.h"
#include "vehicle/skin_files.h"
#include "support/temp_dir.h"

#ifndef KORVANE_SOURCE_DIR
#define KORVANE_SOURCE_DIR "."
#endif

namespace {

// A content folder with a grid for 20 cars and, on request, the AI knowledge of the roster cars used here.
const std::string& ReplayContent(bool withAI) {
    static std::unique_ptr<TempDir> dir;
    static std::string path;
    static bool aiWritten = false;
    if (!dir) {
        dir = std::make_unique<TempDir>();
        std::string error;
        if (HeadlessRace::WriteContent(dir->Path(), 20, error)) path = dir->Path();
        else std::fprintf(stderr, "replay content: %s\n", error.c_str());
        if (!path.empty()) platform::CreateFolder(path + "/data/spr");
    }
    if (withAI && !aiWritten && !path.empty()) {
        const int cars[] = {0, 9};
        std::string error;
        if (!HeadlessRace::WriteAIKnowledge(path, cars, 2, error)) std::fprintf(stderr, "ai content: %s\n", error.c_str());
        aiWritten = true;
    }
    return path;
}

std::vector<std::string> gMessages;
void Collect(MessageKind, const char* text) { gMessages.push_back(text); }
bool Said(const char* text) {
    for (const std::string& m : gMessages)
        if (m.find(text) != std::string::npos) return true;
    return false;
}

struct RaceOutcome {
    bool ok = false;
    uint32_t step = 0;   // steps run when the recording stopped, or when the replay ended
    uint32_t hash = 0;   // every car's state hash at that moment
    std::vector<int> order;
    bool outOfSync = false;
};

std::vector<int> ResultOrder() {
    std::vector<int> order;
    if (gRace)
        for (int i = 0; i < gRace->resultCount; ++i) order.push_back(gRace->results[i].playerId);
    return order;
}

// The race's state at the moment the recording stops.
HeadlessRace* gRecording = nullptr;
RaceOutcome* gStopped = nullptr;
void CaptureAndStop() {
    if (gRecording && gStopped && !gStopped->ok && IsSprRecording()) {
        gStopped->ok = true;
        gStopped->step = gRecording->RaceStep();
        gStopped->hash = gRecording->CarStateHash();
        gStopped->order = ResultOrder();
    }
    StopSPRRecording();
}

// Runs a race to its confirmed results (or maxFrames), stops the recording and saves it as `name`.
RaceOutcome RecordRace(const std::string& folder, HeadlessRaceSetup setup, int maxFrames, const char* name) {
    RaceOutcome out;
    setup.recordReplay = true;
    HeadlessRace harness(folder);
    std::string error;
    if (!harness.Start(setup, error)) {
        ADD_FAILURE() << error;
        return out;
    }
    EXPECT_TRUE(IsSprRecording());
    // A car sent out of the race stops the recording (a replay could not bring it back): the comparison is then
    // made where the recording stopped.
    RaceOutcome stopped;
    gRecording = &harness;
    gStopped = &stopped;
    gRaceServices.stopSprRecording = CaptureAndStop;
    for (int f = 0; f < maxFrames && IsSprRecording() && !harness.AllResultsConfirmed(); ++f) harness.Frame();
    StopRecordingForSession(*gSession);
    gRecording = nullptr;
    gStopped = nullptr;
    char saved[64] = {};
    out = stopped;
    out.ok = stopped.ok && !IsSprRecording() && SaveSPRAs(name, true, saved) && std::strcmp(saved, name) == 0;
    return out;
}

HeadlessRace* gPlayback = nullptr;
RaceOutcome* gEnded = nullptr;

void OnStage(const char* stage) {
    if (std::strcmp(stage, "ReplayEnded") == 0 && gEnded && !gEnded->ok) {
        gEnded->ok = true;
        gEnded->step = gPlayback->RaceStep();
        gEnded->hash = gPlayback->CarStateHash();
        gEnded->order = ResultOrder();
        gEnded->outOfSync = SprReplayOutOfSync();
    }
}

// Loads the track through the harness, ends its live session and starts a session playing the replay through
// the screens' entry.
bool StartPlayback(HeadlessRace& harness, const char* name) {
    HeadlessRaceSetup setup;
    setup.cars = 1;
    std::string error;
    if (!harness.Start(setup, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    GameSession* live = gSession;
    EndGameSession(*live);
    delete live;
    gSession = nullptr;
    FreeRace();
    InstallReplays();
    gMessages.clear();
    gMessageSink = Collect;
    if (!gRaceServices.startReplaySession || !gRaceServices.startReplaySession(nullptr, name, 0)) {
        ADD_FAILURE() << "the replay did not start: " << (gMessages.empty() ? "" : gMessages.back());
        return false;
    }
    gSession->exitAtReplayEnd = 1;
    return true;
}

RaceOutcome PlayToEnd(const std::string& folder, const char* name, int maxFrames) {
    RaceOutcome out;
    HeadlessRace harness(folder);
    if (!StartPlayback(harness, name)) return out;
    gPlayback = &harness;
    gEnded = &out;
    gRaceServices.trace = OnStage;
    for (int f = 0; f < maxFrames && gSession && !out.ok; ++f) harness.Frame();
    gRaceServices.trace = nullptr;
    gEnded = nullptr;
    gPlayback = nullptr;
    EXPECT_FALSE(Said("Unexpected end of file"));
    return out;
}

void ExpectSameRace(const RaceOutcome& recorded, const RaceOutcome& played) {
    ASSERT_TRUE(played.ok) << "the replay did not reach its end";
    EXPECT_FALSE(played.outOfSync);
    EXPECT_EQ(played.step, recorded.step);
    EXPECT_EQ(played.hash, recorded.hash);
    EXPECT_EQ(played.order, recorded.order);
}

// The full field takes minutes under the address sanitizer; there a shorter AI race checks the same thing and the
// ordinary build runs the whole one.
TEST(SprReplay, AnAIRaceOfTwentyCarsPlaysBackWithoutGoingOutOfSync) {
    const std::string& folder = ReplayContent(true);
    ASSERT_FALSE(folder.empty());
    HeadlessRaceSetup setup;
    setup.cars = Sanitized ? 6 : 20;
    setup.laps = Sanitized ? 1 : 3;
    setup.realAI = true;
    std::vector<int> models;
    for (int i = 0; i < setup.cars; ++i) models.push_back(i % 3 == 2 ? 9 : 0);
    setup.carModels = models.data();
    RaceOutcome recorded = RecordRace(folder, setup, 40000, "ai_field");
    ASSERT_TRUE(recorded.ok);
    // Cars reach the flag (a car sent out of the race ends the recording there; the replay must then match at
    // that step). The AI changes gear only through the car's shift buttons, so the replay repeats every change.
    EXPECT_FALSE(recorded.order.empty());
    std::printf("recorded %u steps of %d cars, %zu classified\n", recorded.step, setup.cars, recorded.order.size());
    ExpectSameRace(recorded, PlayToEnd(folder, "ai_field", 50000));
}

}  // namespace

namespace {

// Three AI cars, one lap: the race of the short replays.
HeadlessRaceSetup ShortRaceSetup() {
    HeadlessRaceSetup setup;
    setup.cars = 3;
    setup.laps = 1;
    setup.realAI = true;
    return setup;
}

// One short AI race recorded once for the tests below.
const char* ShortReplay() {
    static bool recorded = false, ok = false;
    if (!recorded) {
        recorded = true;
        const std::string& folder = ReplayContent(true);
        if (folder.empty()) return nullptr;
        const HeadlessRaceSetup setup = ShortRaceSetup();
        RaceOutcome out = RecordRace(folder, setup, 20000, "short");
        ok = out.ok;
        if (!ok) std::fprintf(stderr, "short replay: stopped at %u, recording %d\n", out.step, int(IsSprRecording()));
    }
    return ok ? "short" : nullptr;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::vector<uint8_t> data;
    platform::ReadWholeFile(path, data);
    return data;
}

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Plays the running replay session until the race step reaches `step` or a seek ends.
void FramesUntil(HeadlessRace& harness, uint32_t step, int limit) {
    for (int f = 0; f < limit && gSession && harness.RaceStep() < step; ++f) harness.Frame();
}

TEST(SprReplay, SeekingForwardAndBackLandsOnTheStateOfStraightPlayback) {
    const char* name = ShortReplay();
    ASSERT_NE(name, nullptr);
    const std::string& folder = ReplayContent(true);
    constexpr uint32_t Target = 1700, Beyond = 2600;  // after the green light, inside the lap
    uint32_t straight = 0;
    {
        HeadlessRace harness(folder);
        ASSERT_TRUE(StartPlayback(harness, name));
        FramesUntil(harness, Target, 5000);
        ASSERT_EQ(harness.RaceStep(), Target);
        straight = harness.CarStateHash();
    }
    HeadlessRace harness(folder);
    ASSERT_TRUE(StartPlayback(harness, name));
    FramesUntil(harness, 300, 1000);
    ASSERT_EQ(SeekReplay(Beyond, 0), 0);
    for (int f = 0; f < 2000 && gGame.seekActive; ++f) harness.Frame();
    EXPECT_EQ(harness.RaceStep(), Beyond);
    EXPECT_EQ(SprFurthestPlayed(), Beyond) << "steps 0 to Beyond - 1 played";
    ASSERT_EQ(SeekReplay(Target, 0), 0) << "back: the replay starts again and runs forward";
    for (int f = 0; f < 2000 && gGame.seekActive; ++f) harness.Frame();
    ASSERT_EQ(harness.RaceStep(), Target);
    EXPECT_EQ(SprFurthestPlayed(), Beyond) << "the restart keeps how far the replay had been played";
    EXPECT_EQ(harness.CarStateHash(), straight);
    EXPECT_FALSE(SprReplayOutOfSync());
}

// The replay bar's range is the replay's; it shows while the mouse has moved lately; a seek past the end lands
// on the end, the start button seeks to step 0 and pauses there, and the pause button pauses and resumes.
TEST(SprReplay, TheReplayBarSeeksWithinTheReplaysRange) {
    const char* name = ShortReplay();
    ASSERT_NE(name, nullptr);
    HeadlessRace harness(ReplayContent(true));
    ASSERT_TRUE(StartPlayback(harness, name));
    FramesUntil(harness, 300, 1000);
    uint32_t first = 1, length = 0;
    ASSERT_TRUE(ReplayRange(first, length));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(length, SprReplayLength());
    ASSERT_GT(length, 300u);
    gSession->cursorTimer = 0;
    EXPECT_FALSE(ShowReplayBar(*gSession));
    gSession->cursorTimer = 1500;
    EXPECT_TRUE(ShowReplayBar(*gSession));
    SeekReplayWithinRange(length + 5000);
    EXPECT_EQ(gGame.seekTarget, length);
    for (int f = 0; f < 5000 && gGame.seekActive; ++f) harness.Frame();
    EXPECT_EQ(harness.RaceStep(), length);
    OnReplayBarClick(BarToStart, false);
    EXPECT_EQ(gGame.seekTarget, 0u);
    for (int f = 0; f < 5000 && gGame.seekActive; ++f) harness.Frame();
    EXPECT_EQ(harness.RaceStep(), 0u);
    EXPECT_NE(gGame.paused, 0) << "the start button pauses there";
    OnReplayBarClick(BarPause, false);
    EXPECT_EQ(gGame.paused, 0);
}

TEST(SprReplay, TheFileHoldsItsHeaderFieldsAndAPacketStreamEndingAtTheStopStep) {
    const char* name = ShortReplay();
    ASSERT_NE(name, nullptr);
    const std::vector<uint8_t> d = ReadFileBytes(ReplayContent(true) + "/data/spr/short.spr");
    ASSERT_GT(d.size(), 1168u);
    EXPECT_EQ(std::string(d.begin(), d.begin() + 6), "QZTSPR");
    EXPECT_EQ(d[6], 0);
    EXPECT_EQ(d[7], 252);
    EXPECT_EQ(d[8], 16) << "simulation revision";
    EXPECT_EQ(d[12], 1) << "race length: one lap";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[32])), HeadlessRace::OvalName);
    EXPECT_EQ(d[131], 3) << "player count";
    EXPECT_EQ(Le32(d, 1160), 0u) << "a race that is not a lesson has no lesson rules";
    const uint32_t length = Le32(d, 156);
    EXPECT_GT(length, 1000u);
    // The end packet closes the file, stamped with the stop step.
    const size_t end = d.size() - 4;
    EXPECT_EQ(Le16(d, end), uint16_t(length));
    EXPECT_EQ(d[end + 2], 255);
    EXPECT_EQ(d[end + 3], 0);
    // Walk the stream from after the three slot records and the empty layout body.
    size_t at = 1168 + 3 * 12 + 3 * 260;
    ASSERT_EQ(Le16(d, at), 0) << "no layout objects";
    at += 4;
    uint32_t checks = 0, lastStamp = 0;
    bool ordered = true;
    while (at + 4 <= d.size()) {
        const uint16_t stamp = Le16(d, at);
        const uint8_t type = d[at + 2], arg = d[at + 3];
        at += 4;
        if (type == 255) break;
        // Stamps never go back (16-bit wrap aside, which this short race does not reach).
        ordered = ordered && stamp >= lastStamp;
        lastStamp = stamp;
        if (type == 254) {
            const int k = d[at];
            ASSERT_GE(k, 1);
            ASSERT_LE(k, 18);
            EXPECT_LT(arg, 3) << "slot index";
            bool seen[18] = {};
            for (int i = 0; i < k; ++i) {
                EXPECT_EQ(d[at + 4 * i], i == 0 ? k : 0);
                const int index = d[at + 4 * i + 1];
                ASSERT_LT(index, 18);
                EXPECT_FALSE(seen[index]) << "a control is written once per packet";
                seen[index] = true;
            }
            at += size_t(4 * k);
        } else if (type == 252) {
            EXPECT_EQ(stamp % 256, 0) << "position checks come every 256 steps";
            ++checks;
            at += 4;
        } else {
            ASSERT_TRUE(type == 251 || type == 250) << int(type);
            at += arg;
        }
    }
    EXPECT_TRUE(ordered);
    EXPECT_EQ(at, d.size()) << "the end packet is the last thing in the file";
    EXPECT_EQ(checks, (length + 255) / 256) << "one check at every multiple of 256 below the length";
}

// Replays damaged in the ways files get damaged are refused with their message, and the file is left as it was.
TEST(SprReplay, DamagedAndForeignFilesAreRefusedWithTheirMessage) {
    const char* name = ShortReplay();
    ASSERT_NE(name, nullptr);
    const std::string& folder = ReplayContent(true);
    const std::vector<uint8_t> good = ReadFileBytes(folder + "/data/spr/short.spr");
    ASSERT_GT(good.size(), 2000u);
    const size_t streamStart = 1168 + 3 * 12 + 3 * 260 + 4;
    struct Case {
        const char* label;
        size_t cut;                  // keep this many bytes (0: all)
        size_t at;                   // then write `bytes` here
        std::vector<uint8_t> bytes;
        const char* message;
        int code;
        int info;  // the info record's status: lists read only the header
    };
    const std::vector<Case> cases = {
        {"cut in the stream header", 5, 0, {}, "File failed header check", SprCannotOpen, 6},
        {"cut in the settings", 100, 0, {}, "File failed header check", SprCannotOpen, 6},
        {"cut in the slot records", 1168 + 36 + 300, 0, {}, "File failed header check", SprCannotOpen, 0},
        {"wrong file kind", 0, 0, {'Q', 'Z', 'T', 'M', 'P', 'R'}, "File failed header check", SprCannotOpen, 6},
        {"later file version", 0, 6, {0, 253}, "later version", SprLaterVersion, 7},
        {"older file version", 0, 6, {0, 249}, "Obsolete replay", SprObsolete, 7},
        {"later revision", 0, 8, {17}, "Replay was made with a later version", SprLaterVersion, 7},
        {"old revision", 0, 8, {11}, "Obsolete replay", SprObsolete, 7},
        {"33 players", 0, 131, {33}, "File failed header check", SprCannotOpen, 6},
        {"a changed car name", 0, 96, {'X'}, "File failed header check", SprCannotOpen, 0},
        {"a braking test's rule added", 0, 1160, {1}, "File failed header check", SprCannotOpen, 0},
        {"a required pit stop added", 0, 1162, {0xF4, 0x01}, "File failed header check", SprCannotOpen, 0},
        {"layout count beyond the file", 0, streamStart - 4, {0xFF, 0xFF}, "File failed header check", SprCannotOpen, 0},
    };
    HeadlessRace harness(folder);
    HeadlessRaceSetup setup;
    setup.cars = 1;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    gMessageSink = Collect;
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.cut) bytes.resize(c.cut);
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + std::ptrdiff_t(c.at));
        const std::string path = folder + "/data/spr/damaged.spr";
        ASSERT_TRUE(platform::AtomicWriteFile(path, bytes.data(), bytes.size()));
        gMessages.clear();
        int code = OpenSPRReplay("damaged", false);
        if (code == SprOk) code = StartSPRPlayback();
        EXPECT_EQ(code, c.code) << c.label;
        EXPECT_TRUE(Said(c.message)) << c.label << ": " << (gMessages.empty() ? "no message" : gMessages.back());
        EXPECT_FALSE(IsSprPlaying()) << c.label;
        EXPECT_EQ(ReadFileBytes(path), bytes) << c.label << ": the file is left alone";
        ReplayInfo info;
        const int status = ReadSPRInfo("damaged", info, false);
        EXPECT_EQ(status, c.info) << c.label;
        CloseSPRReplay(false);
    }
    ReplayInfo info;
    ASSERT_EQ(ReadSPRInfo(name, info, true), ReplayInfoOk);
    EXPECT_STREQ(info.trackName, HeadlessRace::OvalName);
    EXPECT_EQ(info.playerCount, 3);
    EXPECT_EQ(info.length, Le32(good, 156));
}

// A file cut inside its packet stream plays up to the cut and ends with "Unexpected end of file"; a packet of a
// kind that does not exist ends it with "Unknown SPR packet type".
TEST(SprReplay, AStreamCutOrDamagedEndsPlaybackWhereItStops) {
    const char* name = ShortReplay();
    ASSERT_NE(name, nullptr);
    const std::string& folder = ReplayContent(true);
    const std::vector<uint8_t> good = ReadFileBytes(folder + "/data/spr/short.spr");
    const size_t streamStart = 1168 + 3 * 12 + 3 * 260 + 4;
    const uint32_t length = Le32(good, 156);
    HeadlessRace harness(folder);
    HeadlessRaceSetup setup;
    setup.cars = 1;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    gMessageSink = Collect;
    struct Case {
        const char* label;
        size_t cut;
        size_t at;
        uint8_t byte;
        const char* message;
        bool early;  // ends before the recorded length
    };
    const std::vector<Case> cases = {
        {"whole", 0, 0, 0, nullptr, false},
        {"cut in the middle", streamStart + (good.size() - streamStart) / 2, 0, 0, "Unexpected end of file", true},
        {"cut inside the last packet header", good.size() - 2, 0, 0, "Unexpected end of file", false},
        {"unknown packet kind", 0, streamStart + 2, 200, "Unknown SPR packet type", true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.cut) bytes.resize(c.cut);
        if (c.at) bytes[c.at] = c.byte;
        ASSERT_TRUE(platform::AtomicWriteFile(folder + "/data/spr/cut.spr", bytes.data(), bytes.size()));
        gMessages.clear();
        ASSERT_EQ(OpenSPRReplay("cut", false), SprOk) << c.label;
        ASSERT_EQ(StartSPRPlayback(), SprOk) << c.label;
        uint32_t step = 0;
        while (step < 200000 && PlaySPRUntil(step, true) == 0) ++step;
        if (c.message) { EXPECT_TRUE(Said(c.message)) << c.label; }
        else EXPECT_TRUE(gMessages.empty()) << c.label << ": " << gMessages.front();
        if (c.early) { EXPECT_LT(step, length) << c.label; }
        else EXPECT_GE(step + 1, length) << c.label;
        CloseSPRReplay(false);
    }
}

// A single-player replay keeps up to 48 skins its machine could not show, after the check word: starting it
// lists them again for the skin download offer (names that could lead out of the skins folders left out).
TEST(SprReplay, TheSkinsItKeptAsMissingAreListedAgainWhenItStarts) {
    const char* name = ShortReplay();
    ASSERT_NE(name, nullptr);
    const std::string& folder = ReplayContent(true);
    std::vector<uint8_t> bytes = ReadFileBytes(folder + "/data/spr/short.spr");
    ASSERT_GT(bytes.size(), 1168u);
    const char* kept[] = {"XRG_Blue", "HEL_..", "HEL_Star"};
    for (size_t i = 0; i < 48; ++i) {
        uint8_t* entry = &bytes[200 + 20 * i];
        std::memset(entry, 0, 20);
        if (i < 3) std::memcpy(entry, kept[i], std::strlen(kept[i]));
    }
    ASSERT_TRUE(platform::AtomicWriteFile(folder + "/data/spr/skins.spr", bytes.data(), bytes.size()));
    HeadlessRace harness(folder);
    HeadlessRaceSetup setup;
    setup.cars = 1;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    ClearMissingSkins();
    AddMissingSkin("FZ5", "Gold");  // seen before: the replay's list takes its place
    ASSERT_EQ(OpenSPRReplay("skins", false), SprOk);
    ASSERT_EQ(StartSPRPlayback(), SprOk) << "the check word does not cover the list";
    std::vector<std::string> listed;
    for (int i = 0; i < MissingSkinCount(); ++i) listed.emplace_back(MissingSkinAt(i));
    EXPECT_EQ(listed, (std::vector<std::string>{"XRG_Blue", "HEL_Star"}));
    CloseSPRReplay(false);
    ClearMissingSkins();
}

TEST(SprReplay, SavedNamesTakeTheNextFreeNumberAndLongOrUnsafeNamesAreRefused) {
    TempDir dir;
    const char* previous = gSprFolder;
    gSprFolder = dir.Path().c_str();
    gMessages.clear();
    gMessageSink = Collect;
    auto makeTemp = [&] { dir.Write("temp_spr.spr", "QZTSPR\x00\xfb"); };
    char saved[64] = {};
    makeTemp();
    ASSERT_TRUE(SaveSPRAs("Race one", false, saved));
    EXPECT_STREQ(saved, "Race one");
    makeTemp();
    ASSERT_TRUE(SaveSPRAs("Race one", false, saved));
    EXPECT_STREQ(saved, "Race one_2");
    EXPECT_TRUE(platform::IsRegularFile(dir.File("Race one.spr")));
    EXPECT_TRUE(platform::IsRegularFile(dir.File("Race one_2.spr")));
    EXPECT_TRUE(Said("Saved SP replay - Race one_2"));
    makeTemp();
    ASSERT_TRUE(SaveSPRAs("Race one", true, saved)) << "overwrite replaces the first candidate";
    EXPECT_STREQ(saved, "Race one");
    const struct {
        std::string name;
        const char* failure;
    } refused[] = {
        {std::string(64, 'a'), "Name is too long"},
        {"..", "Invalid characters"},
    };
    for (const auto& r : refused) {
        makeTemp();
        gMessages.clear();
        EXPECT_FALSE(SaveSPRAs(r.name.c_str(), false, saved)) << r.name;
        EXPECT_TRUE(Said(r.failure)) << r.name;
        EXPECT_TRUE(platform::IsRegularFile(dir.File("temp_spr.spr"))) << "a failed save keeps the recording";
    }
    // Separators are forbidden file-name characters: they are removed, so the file stays in the folder.
    makeTemp();
    ASSERT_TRUE(SaveSPRAs("in/out", false, saved));
    EXPECT_STREQ(saved, "inout");
    EXPECT_TRUE(platform::IsRegularFile(dir.File("inout.spr")));
    gSprFolder = previous;
    gMessageSink = nullptr;
}

}  // namespace

namespace {

// The folder of this source file, for the committed replay below (tests run from the build folder).
std::string SourceFolder() {
    static std::string folder;
    if (folder.empty()) {
        std::string file = __FILE__;
        if (!file.empty() && file[0] != '/') {
            char here[4096];
            if (getcwd(here, sizeof here)) file = std::string(here) + "/" + file;
        }
        folder = file.substr(0, file.rfind('/'));
    }
    return folder;
}
const bool gSourceFolderKnown = !SourceFolder().empty();  // resolved before any test changes folder

// data/spr_o0.spr was recorded by a build without optimisation (-O0) from the race below; spr_o0.txt holds the
// step at which its recording stopped and the car-state hash there. Every other build (optimised, sanitized)
// must drive the same race from it. To record it again after a change of the physics or the content:
//   cmake -S . -B build-o0 -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=OFF && cmake --build build-o0 --target test_race
//   (cd build-o0 && KORVANE_RECORD_GOLDEN=../tests/race/data ./test_race --gtest_filter='*OptimisationLevel*')
TEST(SprReplay, AReplayRecordedByABuildOfAnotherOptimisationLevelPlaysInStep) {
    const std::string& folder = ReplayContent(true);
    ASSERT_FALSE(folder.empty());
    if (const char* out = std::getenv("KORVANE_RECORD_GOLDEN")) {
        const HeadlessRaceSetup setup = ShortRaceSetup();
        RaceOutcome recorded = RecordRace(folder, setup, 20000, "golden");
        ASSERT_TRUE(recorded.ok);
        ASSERT_TRUE(platform::CopyFileBytes(folder + "/data/spr/golden.spr", std::string(out) + "/spr_o0.spr"));
        std::ofstream(std::string(out) + "/spr_o0.txt") << recorded.step << " " << recorded.hash << "\n";
        GTEST_SKIP() << "recorded";
    }
    ASSERT_TRUE(gSourceFolderKnown);
    std::ifstream facts(SourceFolder() + "/data/spr_o0.txt");
    RaceOutcome expected;
    ASSERT_TRUE(facts >> expected.step >> expected.hash) << "tests/race/data/spr_o0.txt";
    ASSERT_TRUE(platform::CopyFileBytes(SourceFolder() + "/data/spr_o0.spr", folder + "/data/spr/spr_o0.spr"));
    RaceOutcome played = PlayToEnd(folder, "spr_o0", 20000);
    ASSERT_TRUE(played.ok);
    EXPECT_FALSE(played.outOfSync);
    EXPECT_EQ(played.step, expected.step);
    EXPECT_EQ(played.hash, expected.hash);
}

}  // namespace

// Replay checking: a replay that cannot be checked ends the program with the exit code of its failure, and the
// refusals outside that mode keep their ordinary messages.
namespace {

// The fixed part of a replay header, zero apart from the stream header, the revision and the timing mode.
std::vector<uint8_t> ReplayHeader(int revision, int timingMode) {
    std::vector<uint8_t> d(SprFixedHeaderSize + 64, 0);
    const char id[] = "QZTSPR";
    for (int i = 0; i < 6; ++i) d[size_t(i)] = uint8_t(id[i]);
    d[6] = SprFileVersion >> 8;
    d[7] = SprFileVersion & 255;
    d[8] = uint8_t(revision);
    d[15] = uint8_t(timingMode);
    return d;
}

class ReplayCheck : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = gSprFolder;
        gSprFolder = dir_.Path().c_str();
        ResetRaceServices();
        gMessageSink = Collect;
        gMessages.clear();
        savedMode_ = gMainLoop.startMode;
    }
    void TearDown() override {
        CloseSPRReplay(true);
        gSprFolder = previous_;
        ResetRaceServices();
        gMessageSink = nullptr;
        gMainLoop.startMode = savedMode_;
        gMainLoop.exitCode = 0;
        gMainLoop.quitFlag = 0;
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(platform::AtomicWriteFile(dir_.File(std::string(name) + ".spr"), bytes.data(), bytes.size()));
    }
    TempDir dir_;
    const char* previous_ = nullptr;
    int savedMode_ = 0;
};

TEST_F(ReplayCheck, EachRefusalEndsTheProgramWithItsCode) {
    struct Case {
        const char* name;
        int revision, timingMode;
        bool written;
        const char* message;
        int exitCode;
    };
    const Case cases[] = {
        {"missing", 16, 1, false, "Could not open file", 2},
        {"later", 17, 1, true, "Replay was made with a later version", 3},
        {"obsolete", 11, 1, true, "Obsolete replay", 4},
        {"old race", 12, 0, true, "Obsolete replay", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.written) Write(c.name, ReplayHeader(c.revision, c.timingMode));
        gMessages.clear();
        gMainLoop.startMode = StartReplayCheck;
        gMainLoop.exitCode = 0;
        gMainLoop.quitFlag = 0;
        EXPECT_EQ(OpenSPRReplay(c.name, true), c.exitCode);
        EXPECT_TRUE(Said(c.message));
        EXPECT_EQ(gMainLoop.exitCode, c.exitCode);
        EXPECT_EQ(gMainLoop.quitFlag, 1);
    }
}

// A race replay is checked like a hot lap: it plays to its end with every position check compared (exit code
// 13), and a replay whose cars no longer drive as recorded ends the check at the first check that differs (10).
TEST_F(ReplayCheck, ARaceReplayPlaysToItsEndAndADivergenceEndsTheCheck) {
    gSprFolder = previous_;  // the harness works in the content folder, whose data/spr holds the replay
    const char* name = ShortReplay();
    ASSERT_NE(name, nullptr);
    const std::string& folder = ReplayContent(true);
    std::vector<uint8_t> changed = ReadFileBytes(folder + "/data/spr/short.spr");
    // A steering change of the first car well after the green light turns the other way.
    size_t at = 1168 + 3 * 12 + 3 * 260 + 4;
    size_t steer = 0;
    uint32_t steerStamp = 0;
    while (!steer && at + 4 <= changed.size()) {
        const uint16_t stamp = Le16(changed, at);
        const uint8_t type = changed[at + 2], arg = changed[at + 3];
        at += 4;
        if (type == 255) break;
        if (type == 254) {
            for (int i = 0; i < changed[at]; ++i)
                if (arg == 0 && stamp > 1500 && changed[at + 4 * i + 1] == ControlSteer) {
                    steer = at + 4 * i + 2;
                    steerStamp = stamp;
                }
            at += size_t(4 * changed[at]);
        } else {
            at += type == 252 ? 4 : arg;
        }
    }
    ASSERT_NE(steer, 0u) << "no steering change to alter";
    EXPECT_NE(ReadText(folder + "/deb.log").find("Replay saved : data/spr/short.spr"), std::string::npos)
        << "the recording's save is logged";
    changed[steer + 1] ^= 0x80;
    ASSERT_TRUE(platform::AtomicWriteFile(folder + "/data/spr/changed.spr", changed.data(), changed.size()));
    const uint32_t length = Le32(changed, 156);

    struct Case {
        const char* replay;
        int exitCode;
        bool outOfSync;
    };
    for (const Case c : {Case{"short", 13, false}, Case{"changed", 10, true}}) {
        SCOPED_TRACE(c.replay);
        HeadlessRace harness(folder);
        gMainLoop.startMode = StartReplayCheck;
        gMainLoop.exitCode = 0;
        gMainLoop.quitFlag = 0;
        ASSERT_TRUE(StartPlayback(harness, c.replay));
        gSession->exitAtReplayEnd = 0;  // a check ends the session itself
        uint32_t lastStep = 0;
        for (int f = 0; f < 20000 && gSession; ++f) {
            harness.Frame();
            lastStep = harness.RaceStep();
        }
        EXPECT_EQ(gSession, nullptr) << "the check ends the session";
        EXPECT_EQ(gMainLoop.quitFlag, 1);
        EXPECT_EQ(gMainLoop.exitCode, c.exitCode);
        if (c.outOfSync) {
            EXPECT_GT(lastStep, steerStamp);
            EXPECT_LE(lastStep, (steerStamp / 256 + 2) * 256 + 1) << "a check just after the change ends it";
            EXPECT_NE(ReadText(folder + "/deb.log").find("Replay out of sync : changed at step"), std::string::npos);
        } else {
            EXPECT_GE(lastStep, length);
        }
    }
}

TEST_F(ReplayCheck, OutsideCheckingOnlyOldRaceReplaysAreRefused) {
    gMainLoop.startMode = StartPlain;
    Write("old_race", ReplayHeader(12, 0));
    EXPECT_EQ(OpenSPRReplay("old_race", true), SprObsolete);
    EXPECT_TRUE(Said("Obsolete replay"));
    EXPECT_EQ(gMainLoop.exitCode, 0) << "only replay checking ends the program";
    gMessages.clear();
    // A race replay of revision 13 or later is not refused for being a race (it then needs its track).
    Write("new_race", ReplayHeader(16, 0));
    OpenSPRReplay("new_race", true);
    EXPECT_FALSE(Said("Obsolete replay"));
    EXPECT_FALSE(Said("Not a hotlap replay"));
}

}  // namespace
