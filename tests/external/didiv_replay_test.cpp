// A program steers the replay that plays over DiDiv on loopback: it asks for a time, the replay seeks there
// (forwards, or from its start when the time lies behind), pauses as asked, and the reply says where it stands;
// "TINY 22" describes the replay; a time beyond the end and another replay that cannot be opened are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/byte_fields.h"
#include "external_fixture.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/spr_replay.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"

namespace {

constexpr int RecordedFrames = 600;  // 6 s of a two-car race

// The content and a short replay recorded in it once for the tests below.
const std::string& Content() {
    static std::unique_ptr<TempDir> folder;
    static std::string path;
    if (!folder) {
        folder = std::make_unique<TempDir>();
        std::string error;
        if (!HeadlessRace::WriteContent(folder->Path(), 4, error)) return path;
        platform::CreateFolder(folder->Path() + "/data/spr");
        HeadlessRace harness(folder->Path());
        HeadlessRaceSetup setup;
        setup.cars = 2;
        setup.laps = 1;
        setup.recordReplay = true;
        if (!harness.Start(setup, error)) return path;
        for (int f = 0; f < RecordedFrames; ++f) harness.Frame();
        StopRecordingForSession(*gSession);
        char saved[64] = {};
        if (SaveSPRAs("short", true, saved) && std::strcmp(saved, "short") == 0) path = folder->Path();
    }
    return path;
}

class DiDivReplay : public ExternalTest {
protected:
    void SetUp() override {
        ExternalTest::SetUp();
        ASSERT_FALSE(Content().empty());
        harness = std::make_unique<HeadlessRace>(Content());
        HeadlessRaceSetup setup;
        setup.cars = 1;
        std::string error;
        ASSERT_TRUE(harness->Start(setup, error)) << error;
        GameSession* live = gSession;
        EndGameSession(*live);
        delete live;
        gSession = nullptr;
        FreeRace();
        InstallReplays();
        ASSERT_TRUE(gRaceServices.startReplaySession && gRaceServices.startReplaySession(nullptr, "short", 0));
        InstallExternal();  // over the race services the harness started from
        ASSERT_TRUE(Open());
        ASSERT_TRUE(client.ConnectTcp(gDiDiv.port));
        client.SendInit(0, 0, 1, "Director");
        ClientPacket version;
        ASSERT_TRUE(Await(version, 2));
    }
    void TearDown() override {
        ResetExternal();
        harness.reset();
        ExternalTest::TearDown();
    }
    void Frame() {
        clockMs += 10;
        harness->Frame();
        Pump();
    }
    bool Await(ClientPacket& out, uint8_t type, int frames = 3000) {
        for (int i = 0; i < frames; ++i) {
            Frame();
            if (client.Take(type, out)) return true;
        }
        return false;
    }
    void AskFor(uint32_t timeMs, bool paused, const char* name = "", uint8_t kind = 0) {
        ClientPacket p(80, 0);
        p[0] = 80;
        p[1] = 48;
        p[2] = 9;  // ReqI
        p[4] = kind;
        p[5] = paused ? 1 : 0;
        PutU32(p.data() + 8, timeMs);
        std::strncpy(reinterpret_cast<char*>(p.data() + 16), name, 63);
        client.Send(p);
    }
    static std::string NameOf(const ClientPacket& p) { return std::string(reinterpret_cast<const char*>(p.data() + 16)); }

    std::unique_ptr<HeadlessRace> harness;
    DiDivClient client;
};

TEST_F(DiDivReplay, TheReplaySeeksToTheAskedTimeAndTheReplySaysWhereItStands) {
    const uint32_t lengthMs = SprReplayLength() * 10;
    ASSERT_GT(lengthMs, 4000u);
    for (int f = 0; f < 100; ++f) Frame();

    struct Case {
        uint32_t timeMs;
        bool paused;
    } cases[] = {{2500, true}, {1000, false}, {3730, true}, {3730, true}};  // on, back, on, and where it is
    for (const Case& c : cases) {
        AskFor(c.timeMs, c.paused);
        ClientPacket reply;
        ASSERT_TRUE(Await(reply, 48)) << c.timeMs;
        ASSERT_EQ(reply.size(), 80u);
        EXPECT_EQ(reply[2], 9);
        EXPECT_EQ(reply[3], 0) << "error, for " << c.timeMs;
        EXPECT_EQ(reply[4], 0) << "a single-player replay";
        EXPECT_EQ(reply[5], c.paused ? 1 : 0);
        EXPECT_EQ(GetU32(reply.data() + 8), c.timeMs);
        EXPECT_EQ(GetU32(reply.data() + 12), lengthMs);
        EXPECT_EQ(NameOf(reply), "short");
        // The race stands at the step of that time (10 ms a step), paused or playing as asked.
        EXPECT_EQ(RaceStep(), c.timeMs / 10);
        EXPECT_EQ(gGame.paused != 0, c.paused);
    }

    client.SendTiny(22, 4);
    ClientPacket described;
    ASSERT_TRUE(Await(described, 48));
    EXPECT_EQ(described[2], 4);
    EXPECT_EQ(described[3], 0);
    EXPECT_EQ(GetU32(described.data() + 8), 3730u);
    EXPECT_EQ(NameOf(described), "short");
}

TEST_F(DiDivReplay, ATimeBeyondTheEndOrAnotherReplayThatCannotOpenIsRefusedAndNothingMoves) {
    for (int f = 0; f < 50; ++f) Frame();
    const uint32_t lengthMs = SprReplayLength() * 10;
    struct Case {
        const char* what;
        uint32_t timeMs;
        const char* name;
        int error;
    } cases[] = {
        {"beyond the end", lengthMs + 10, "", 8},
        {"beyond the end, by name", lengthMs + 10, "short", 8},
        {"another replay while the screens cannot take it", 0, "other", 3},
    };
    for (const Case& c : cases) {
        const uint32_t step = RaceStep();
        AskFor(c.timeMs, false, c.name);
        ClientPacket reply;
        ASSERT_TRUE(Await(reply, 48, 50)) << c.what;
        EXPECT_EQ(reply[3], c.error) << c.what;
        EXPECT_FALSE(gGame.seekActive) << c.what;
        EXPECT_LT(RaceStep(), step + 60) << c.what;  // played on by its frames only
    }
}

}  // namespace
