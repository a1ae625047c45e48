// korvane-sample-replay <game folder>: records the title screen's sample replay, a short race of AI drivers on the
// default track, through the headless race harness into <game folder>/data/misc/title.spr.
#include <cstdio>
#include <string>

#include "core/car_tables.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/spr_replay.h"
#include "support/race_harness.h"

namespace {

// The title plays at most 37 s: a little more is recorded so that the replay never ends before the title cuts it.
constexpr int RecordedFrames = 4000;  // 10 ms each
constexpr int Cars = 5;
constexpr char SavedName[] = "title_sample";

int Fail(const char* what) {
    std::fprintf(stderr, "korvane-sample-replay: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane-sample-replay <game folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    platform::CreateFolder(folder + "/data/spr");
    platform::CreateFolder(folder + "/data/misc");
    HeadlessRace harness(folder);
    HeadlessRaceSetup setup;
    setup.cars = Cars;
    setup.laps = 2;
    setup.realAI = true;
    // A mixed field looks better behind the logo than five copies of one car.
    const int models[Cars] = {0, 3, 6, 9, 12};
    setup.carModels = models;
    setup.worldName = TrackGroups[0].name;
    setup.recordReplay = true;
    std::string error;
    if (!harness.Start(setup, error)) return Fail(error.c_str());
    if (!IsSprRecording()) return Fail("the race does not record");
    for (int f = 0; f < RecordedFrames && IsSprRecording() && gSession; ++f) harness.Frame();
    if (gSession) StopRecordingForSession(*gSession);
    char saved[64] = {};
    if (IsSprRecording() || !SaveSPRAs(SavedName, true, saved)) return Fail("the recording could not be saved");
    // The harness works in the game folder while it lives.
    const std::string from = std::string("data/spr/") + saved + ".spr";
    if (std::rename(from.c_str(), "data/misc/title.spr") != 0) return Fail("the recording could not be moved to data/misc");
    std::printf("korvane-sample-replay: %d steps of %d cars on %s\n", int(harness.RaceStep()), Cars, TrackGroups[0].name);
    return 0;
}
