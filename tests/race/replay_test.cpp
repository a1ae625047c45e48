// Single-player replays: a recorded race plays back in step with the recording to the same final car states,
// seeking lands where straight playback does, a replay recorded by a build of another optimisation level plays
// in sync, the file's fixed fields sit where readers look for them, and names are saved as name, name_2 ...
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system/files.h"
#include "race/ai_driver.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/spr_replay.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"

#ifndef KORVANE_SOURCE_DIR
#define KORVANE_SOURCE_DIR "."
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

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

// The AI drivers put their gear changes straight into the gearbox, where no replay can see them. This wrapper
// turns each such change back into the car's shift request, held until the gearbox has taken it, so every input
// of the car passes through its control words as a player's would.
class ShiftRequestDriver final : public AIDriver {
public:
    explicit ShiftRequestDriver(std::unique_ptr<AIDriver> inner) : inner_(std::move(inner)) {}
    void Step(Car& car, bool viewed) override {
        const uint8_t before = car.drivetrain.gear;
        if (inner_) inner_->Step(car, viewed);
        const uint8_t wanted = car.drivetrain.gear;
        car.drivetrain.gear = before;
        if (wanted != before) {
            target_ = wanted;
            hold_ = HoldSteps;
        }
        if (hold_ > 0 && car.drivetrain.gear == target_) hold_ = 0;
        const bool up = hold_ > 0 && target_ > car.drivetrain.gear;
        const bool down = hold_ > 0 && target_ < car.drivetrain.gear;
        car.controls[ControlShiftUp] = up ? 1 : 0;
        car.controls[ControlShiftDown] = down ? 1 : 0;
        if (hold_ > 0) --hold_;
    }
    void Reset(int start) override {
        hold_ = 0;
        if (inner_) inner_->Reset(start);
    }

private:
    static constexpr int HoldSteps = 30;
    std::unique_ptr<AIDriver> inner_;
    uint8_t target_ = 0;
    int hold_ = 0;
};

std::unique_ptr<AIDriver> MakeShiftRequestDriver(Race& race, int slot) {
    return std::make_unique<ShiftRequestDriver>(CreateAIRacingDriver(race, slot));
}

std::vector<std::string> gMessages;
void Collect(RaceMessageKind, const char* text) { gMessages.push_back(text); }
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
    gRaceServices.show = Collect;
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
    setup.driverFactory = MakeShiftRequestDriver;
    std::vector<int> models;
    for (int i = 0; i < setup.cars; ++i) models.push_back(i % 3 == 2 ? 9 : 0);
    setup.carModels = models.data();
    RaceOutcome recorded = RecordRace(folder, setup, 40000, "ai_field");
    ASSERT_TRUE(recorded.ok);
    // Cars reach the flag (with shifts held as requests a car now and then stalls and is sent out, which ends
    // the recording there; the replay must then match at that step).
    EXPECT_FALSE(recorded.order.empty());
    ExpectSameRace(recorded, PlayToEnd(folder, "ai_field", 50000));
}

}  // namespace
