// The start information a host sends a guest joining a running race, from the host's race to the guest's: a
// headless race of eight cars and a ninth player waiting without one plays the host; its joiner's stream is read
// back from a socket and laid into a fresh race as the joining guest's start handler lays it, and the cars the
// guest then builds carry the condition, damage and laps the host's had. The vote state follows for everybody.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/guest_admission.h"
#include "net/join_client.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/start_info.h"
#include "platform/net/socket.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/mpr_replay.h"
#include "race/race.h"
#include "race/race_net_link.h"
#include "race_content.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"
#include "vehicle/car.h"
#include "vehicle/car_packets.h"
#include "world/layout.h"
#include "world/layout_records.h"
#include "world/object_type.h"
#include "world/world.h"

namespace {

using Packet = std::vector<uint8_t>;

// The raw messages of a joiner's stream: [length][packet] each, the immediate ones [length][1][packet].
struct Stream {
    std::vector<Packet> raw, immediate;
};

Stream Split(const std::string& bytes) {
    Stream s;
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = uint8_t(bytes[at]);
        if (length == 0 || at + 1 + length > bytes.size()) break;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at + 1;
        // A raw packet starts with its type (never 0); an immediate message with its kind byte 1 and then the
        // packet; bundles (kind 0) carry the stream the guest missed.
        if (p[0] == 1) s.immediate.emplace_back(p + 1, p + length);
        else if (p[0] != 0) s.raw.emplace_back(p, p + length);
        at += 1 + length;
    }
    return s;
}

std::vector<Packet> OfType(const std::vector<Packet>& all, int type) {
    std::vector<Packet> out;
    for (const Packet& p : all)
        if (p[0] == type) out.push_back(p);
    return out;
}

// The game packets waiting in the running machine's outgoing bundle.
std::vector<Packet> BundledPackets() {
    std::vector<Packet> out;
    for (int at = EmptyBundleLength; at < gNet->bundle[0];) {
        const int length = gNet->bundle[at];
        out.emplace_back(gNet->bundle + at + 1, gNet->bundle + at + 1 + length);
        at += 1 + length;
    }
    return out;
}

PlayerRecord Waiting(const char* name, int id) {
    PlayerRecord r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.kind = RemoteHuman;
    r.playerId = uint8_t(id);
    r.connectionId = 9;
    return r;
}

class StartInformation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(RaceContentFolder().empty());
        HeadlessRaceSetup setup;
        setup.cars = 8;
        std::string error;
        ASSERT_TRUE(harness_.Start(setup, error)) << error;
        ASSERT_GE(harness_.RunToGreenLight(3000), 0);
        for (int i = 0; i < 300; ++i) harness_.Frame();
        gMessageSink = [](MessageKind, const char*) {};
        InstallRaceNetLink();
        ASSERT_GE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
        platform::SetNonBlocking(pair_[0]);
        platform::SetNonBlocking(pair_[1]);
    }
    void TearDown() override {
        RemoveRaceNetLink();
        gMessageSink = nullptr;
        gRace = hostRace_ ? hostRace_ : gRace;
        if (pair_[0] >= 0) close(pair_[0]);
        if (pair_[1] >= 0) close(pair_[1]);
    }

    // The host turns live with a guest being admitted on client 0, which packet 20 then names.
    void AdmitJoiner() {
        NetState& n = *gNet;
        n.hostFlag = 1;
        n.multiplayerMode = 1;
        n.replayPlayback = 0;
        n.clients[0] = NetClient{};
        n.clients[0].socket = pair_[0];
        n.clients[0].sendBuffer.Init();
        n.clientCount = 1;
        n.joinerState = JS_PROTECTED;
        uint8_t joined[60] = {20, 40, 0, 0};
        std::strcpy(reinterpret_cast<char*>(joined + 4), "Joiner");
        ASSERT_EQ(SendStartInfo(joined), 0);
        // A flush sends at most one piece; the rest follows on later flushes.
        std::string bytes;
        char b[4096];
        for (int i = 0; i < 1000 && n.clients[0].sendBuffer.length > 0; ++i) {
            FlushClient(0, false);
            for (int r; (r = int(::read(pair_[1], b, sizeof b))) > 0;) bytes.append(b, size_t(r));
        }
        ASSERT_EQ(n.clients[0].sendBuffer.length, 0);
        stream_ = Split(bytes);
        n.clients[0].socket = -1;  // the pair is the test's to close
    }

    // The guest's race, built from the stream as the joining guest's start handler builds it.
    void BuildGuestRace() {
        hostRace_ = gRace;
        ResetRace(guestRace_);
        gRace = &guestRace_;
        for (const Packet& p : stream_.raw)
            // The layout chunks would go to the one World both races share here: they are checked as sent.
            if (p[0] != 19 && p[0] != 7 && p[0] != 46) gJoinServices.startPacket(p.data(), int(p.size()));
        gRace = hostRace_;
    }

    // A multiplayer replay of the running race into the folder, as temp_mpr: its start state and nothing more.
    static void RecordReplayInto(const TempDir& folder) {
        gMprFolder = folder.Path().c_str();
        InstallMprReplays();
        ASSERT_TRUE(StartMPRRecording(true));
        StopMPRRecording();
    }

    HeadlessRace harness_{RaceContentFolder()};
    int pair_[2] = {-1, -1};
    Stream stream_;
    Race guestRace_;
    Race* hostRace_ = nullptr;
};

TEST_F(StartInformation, AJoinerReceivesEveryCarsConditionDamageAndRaceStateAndTheVotes) {
    Race& race = *gRace;
    ASSERT_EQ(race.playerCount, 8);
    // A multiplayer race holds at most 3 drivers per connection: here each player has its own.
    for (int i = 0; i < race.playerCount; ++i) race.slots[i].record.connectionId = uint8_t(i + 1);
    ASSERT_GE(AddPlayerSlot(race, Waiting("Waiting", 60)), 0);  // a ninth player: the second results page
    // The host's cars as they stand: an engine worn, a tank half used, two damage records, a car three laps on
    // with penalties and a pit stop behind it, and the waiting player finished.
    Car& worn = *race.slots[1].car;
    worn.engine.health = 0.6f;
    worn.fuel *= 0.5f;
    worn.events[0] = CarEvent{5, 40, 0x1234};
    worn.events[1] = CarEvent{9, 200, 0x0A0B};
    worn.eventCount = 2;
    PlayerSlot& ahead = race.slots[2];
    ahead.reportedLaps = 3;
    ahead.lastLineTime = 123456;
    ahead.bestLap = 40111;
    ahead.pitStops = 1;
    ahead.pendingPenalty = 5;
    ahead.penaltyReason = 3;
    ahead.penaltyTime = 3000;
    race.slots[8].finished = 1;
    race.slots[8].reportedLaps = 2;
    uint8_t wornCondition[ConditionPacketSize];
    worn.FillConditionPacket(wornCondition, race.slots[1].record.playerId);
    gGame.voteResult = 2;  // a restart decided, 5.5 s to go
    gGame.voteCountdown = 550;
    gNet->connections[0].voted = 1;
    // A layout of 65 markers: chunks of 30, 30 and 5.
    for (int i = 0; i < 65; ++i) {
        LayoutMarker m;
        m.record.x = int16_t(16 * i);
        m.record.index = 255;
        gWorldPtr->layout.markers.push_back(m);
    }

    AdmitJoiner();
    if (HasFatalFailure()) return;

    // In order: the players with their setups, conditions and damage, the connections, the results pages, the
    // start state last; the start frame comes as an immediate packet.
    const std::vector<Packet>& raw = stream_.raw;
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw.back()[0], 19);
    EXPECT_EQ(OfType(raw, 4).size(), 9u);
    EXPECT_EQ(OfType(raw, 2).size(), 8u) << "one condition per car; the waiting player has none";
    ASSERT_EQ(OfType(raw, 58).size(), 1u) << "damage only for the damaged car";
    EXPECT_EQ(OfType(raw, 58)[0].size(), 68u);
    const std::vector<Packet> pages = OfType(raw, 59);
    ASSERT_EQ(pages.size(), 2u) << "nine players: two pages";
    EXPECT_EQ(pages[0][1], 0);
    EXPECT_EQ(pages[1][1], 8);
    EXPECT_EQ(pages[1][2], 1) << "the second page's first row finished";
    for (int b = 4 + 16; b < 132; ++b) ASSERT_EQ(pages[1][size_t(b)], 0) << "rows past the last player are empty";
    ASSERT_EQ(OfType(stream_.immediate, 34).size(), 1u);
    const std::vector<Packet> chunks = OfType(raw, 46);
    ASSERT_EQ(chunks.size(), 3u);
    const int counts[3] = {30, 30, 5};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(chunks[size_t(c)][1], counts[c]);
        EXPECT_EQ(chunks[size_t(c)][2], c == 2 ? 1 : 0) << "only the last chunk is marked";
        EXPECT_EQ(chunks[size_t(c)].size(), size_t(4 + 8 * counts[c]));
        const LayoutObjectRecord first = LayoutObjectRecord::FromBytes(chunks[size_t(c)].data() + 4);
        EXPECT_EQ(first.x, 16 * 30 * c) << "the markers in their order";
    }

    // The vote state goes to every machine in frame order: the restart, its whole seconds left rounded up, who
    // voted (the host), nobody else.
    std::vector<Packet> votes = OfType(BundledPackets(), 85);
    ASSERT_EQ(votes.size(), 1u);
    ASSERT_EQ(votes[0].size(), 52u);
    EXPECT_EQ(std::vector<uint8_t>(votes[0].begin(), votes[0].begin() + 7), (std::vector<uint8_t>{85, 1, 2, 6, 1, 0, 0}));

    BuildGuestRace();
    ASSERT_EQ(guestRace_.playerCount, 9);
    const PlayerSlot& guestWorn = guestRace_.slots[1];
    EXPECT_EQ(guestWorn.startBlocks, 3);
    EXPECT_EQ(0, std::memcmp(guestWorn.startCondition, wornCondition, ConditionPacketSize));
    const uint8_t damage[8] = {5, 40, 0x34, 0x12, 9, 200, 0x0B, 0x0A};
    EXPECT_EQ(0, std::memcmp(guestWorn.startDamage, damage, sizeof damage));
    const PlayerSlot& guestAhead = guestRace_.slots[2];
    EXPECT_EQ(guestAhead.reportedLaps, 3);
    EXPECT_EQ(guestAhead.lastLineTime, 123456u);
    EXPECT_EQ(guestAhead.bestLap, 40111);
    EXPECT_EQ(guestAhead.pitStops, 1);
    EXPECT_EQ(guestAhead.pendingPenalty, 5);
    EXPECT_EQ(guestAhead.penaltyReason, 3);
    EXPECT_EQ(guestAhead.penaltyTime, 3000);
    EXPECT_EQ(guestRace_.slots[8].finished, 1);
    EXPECT_EQ(guestRace_.slots[8].reportedLaps, 2);
    EXPECT_EQ(guestRace_.slots[0].bestLap, race.slots[0].bestLap);

    // The cars the guest builds take it all: here the host's own race builds the two cars again from the
    // guest's blocks (the second driven elsewhere, as on a guest).
    race.slots[1].startBlocks = guestWorn.startBlocks;
    std::memcpy(race.slots[1].startCondition, guestWorn.startCondition, ConditionPacketSize);
    std::memcpy(race.slots[1].startDamage, guestWorn.startDamage, sizeof guestWorn.startDamage);
    RemovePlayerCar(1);
    AddJoiningPlayerCar(1);
    ASSERT_NE(race.slots[1].car, nullptr);
    const Car& rebuilt = *race.slots[1].car;
    uint8_t rebuiltCondition[ConditionPacketSize];
    rebuilt.FillConditionPacket(rebuiltCondition, race.slots[1].record.playerId);
    EXPECT_EQ(rebuiltCondition[2], 153) << "engine at 60 %";
    EXPECT_EQ(rebuiltCondition[4], wornCondition[4]) << "the fuel the host's car had";
    ASSERT_EQ(rebuilt.eventCount, 2);
    EXPECT_EQ(rebuilt.events[1].priority, 200);
    EXPECT_EQ(rebuilt.events[1].data, 0x0A0B);
    EXPECT_EQ(rebuilt.rebuildRequest, 1u) << "the body takes the damage before the car's next step";
    EXPECT_EQ(race.slots[1].startBlocks, 0);

    race.slots[2].record.kind = RemoteAI;
    race.slots[2].startBlocks = guestAhead.startBlocks;
    RemovePlayerCar(2);
    AddJoiningPlayerCar(2);
    ASSERT_NE(race.slots[2].car, nullptr);
    EXPECT_EQ(race.slots[2].car->timing.laps, 3);
    EXPECT_EQ(race.slots[2].car->timing.totalTime, 123456);
}

// The start information goes in its four steps, each left out when it has nothing to send (here no layout and no
// earlier results): the players, then the connections, the results pages and the start state. A multiplayer
// replay recorded in the same race begins with the same packets in the same order.
TEST_F(StartInformation, AJoinerAndAReplayGetTheSameStepsInTheSameOrder) {
    ASSERT_TRUE(gWorldPtr->layout.markers.empty());
    ASSERT_EQ(gRace->resultCount, 0);
    AdmitJoiner();
    if (HasFatalFailure()) return;
    std::vector<int> joined;
    for (const Packet& p : stream_.raw) joined.push_back(p[0]);
    ASSERT_FALSE(joined.empty());
    EXPECT_EQ(joined.front(), 4) << "the layout step has nothing to send";
    EXPECT_EQ(std::count(joined.begin(), joined.end(), 49), 0) << "no earlier race, no results";
    EXPECT_EQ(joined.back(), 19);
    const auto firstConnection = std::find(joined.begin(), joined.end(), 7);
    ASSERT_NE(firstConnection, joined.end());
    EXPECT_EQ(std::count(firstConnection, joined.end(), 4), 0) << "the players come before the connections";

    TempDir folder;
    const char* keptFolder = gMprFolder;
    RecordReplayInto(folder);
    gMprFolder = keptFolder;
    gMprStartStateWriter = nullptr;
    std::vector<uint8_t> file;
    ASSERT_TRUE(platform::ReadWholeFile(folder.File("temp_mpr.mpr"), file));
    std::vector<int> recorded;
    for (size_t at = MprStartStateOffset; at < file.size();) {
        const size_t length = file[at] ? file[at] : 256;
        if (at + 1 + length > file.size()) break;
        recorded.push_back(file[at + 1]);
        if (file[at + 1] == 19) break;
        at += 1 + length;
    }
    EXPECT_EQ(recorded, joined);
}

// A multiplayer replay recorded in a running race (joined late, or after earlier races) starts from what was
// seen: played back on a machine of its own, its start state gives the cars their condition and damage and the
// players their laps, times, pit stops, penalties and finishes, as a joining guest gets them.
TEST_F(StartInformation, AReplayRecordedInARunningRaceStartsWithTheCarsAndTimingThatWereSeen) {
    Race& race = *gRace;
    ASSERT_GE(AddPlayerSlot(race, Waiting("Waiting", 60)), 0);  // a ninth player without a car: two pages
    Car& worn = *race.slots[1].car;
    worn.engine.health = 0.6f;
    worn.fuel *= 0.5f;
    worn.events[0] = CarEvent{5, 40, 0x1234};
    worn.events[1] = CarEvent{9, 200, 0x0A0B};
    worn.eventCount = 2;
    PlayerSlot& ahead = race.slots[2];
    ahead.reportedLaps = 3;
    ahead.lastLineTime = 123456;
    ahead.bestLap = 40111;
    ahead.pitStops = 1;
    ahead.pendingPenalty = 5;
    ahead.penaltyReason = 3;
    ahead.penaltyTime = 3000;
    race.slots[8].finished = 1;
    race.slots[8].reportedLaps = 2;
    uint8_t wornCondition[ConditionPacketSize], freshCondition[ConditionPacketSize];
    worn.FillConditionPacket(wornCondition, race.slots[1].record.playerId);
    race.slots[3].car->FillConditionPacket(freshCondition, race.slots[3].record.playerId);
    const std::string track = race.trackName;
    ASSERT_FALSE(track.empty());

    TempDir folder;
    const char* keptFolder = gMprFolder;
    RecordReplayInto(folder);
    harness_.Stop();  // the recording machine's race, world and network go

    // Another machine with the track loaded plays it.
    World world;
    world.configCount = 1;
    std::snprintf(world.configs[0].name, sizeof world.configs[0].name, "%s", track.c_str());
    gWorldPtr = &world;
    InstallRaceNetLink();
    InstallMprReplays();
    ResetMultiplayerState(1, 0);
    const int opened = OpenMPRReplay("temp_mpr");
    const int started = opened == MprOk ? StartMPRPlayback() : -1;
    EXPECT_EQ(opened, MprOk);
    EXPECT_EQ(started, MprOk);
    if (started == MprOk) {
        const Race& played = *gRace;
        ASSERT_EQ(played.playerCount, 9);
        const PlayerSlot& w = played.slots[1];
        EXPECT_EQ(w.startBlocks & 3, 3) << "condition and damage wait for the car";
        EXPECT_EQ(0, std::memcmp(w.startCondition, wornCondition, ConditionPacketSize));
        const uint8_t damage[8] = {5, 40, 0x34, 0x12, 9, 200, 0x0B, 0x0A};
        EXPECT_EQ(0, std::memcmp(w.startDamage, damage, sizeof damage));
        EXPECT_EQ(played.slots[3].startBlocks & 2, 0) << "an undamaged car has no damage records";
        EXPECT_EQ(0, std::memcmp(played.slots[3].startCondition, freshCondition, ConditionPacketSize));
        EXPECT_EQ(played.slots[8].startBlocks & 3, 0) << "a player without a car has no condition";
        const PlayerSlot& a = played.slots[2];
        EXPECT_EQ(a.reportedLaps, 3);
        EXPECT_EQ(a.lastLineTime, 123456u);
        EXPECT_EQ(a.bestLap, 40111);
        EXPECT_EQ(a.pitStops, 1);
        EXPECT_EQ(a.pendingPenalty, 5);
        EXPECT_EQ(a.penaltyReason, 3);
        EXPECT_EQ(a.penaltyTime, 3000);
        EXPECT_EQ(played.slots[8].finished, 1) << "the second page";
        EXPECT_EQ(played.slots[8].reportedLaps, 2);
    }
    CloseMPRReplay(true);
    gWorldPtr = nullptr;
    gMprFolder = keptFolder;
    gMprStartStateWriter = nullptr;
}

// The layout a multiplayer replay was recorded on: its objects (a kind with a colour, a plain kind), its route (a
// start, a finish line and a checkpoint) and enough circles for a second load packet come back on a World that has
// no layout, in the order they were laid. A replay of a race driven without a layout clears the one that is loaded;
// a file of the version before replays kept their layout plays on the loaded one, as it always did.
using LaidRecords = std::vector<LayoutObjectRecord>;

LayoutObjectRecord LaidRecord(int x, int y, int flags, int index, int heading, int z = 0) {
    LayoutObjectRecord r;
    r.x = int16_t(x);
    r.y = int16_t(y);
    r.z = int8_t(z);
    r.flags = uint8_t(flags);
    r.index = uint8_t(index);
    r.heading = uint8_t(heading);
    return r;
}

// Two objects, the three route records and 32 restricted circles of 1 m, 10 m apart: 37 records.
LaidRecords ALayout() {
    constexpr int Tyre = 50, Cone = 20;
    LaidRecords r = {LaidRecord(320, -160, 2, Tyre, 17, 3), LaidRecord(480, -160, 0, Cone, 200)};
    r.push_back(LaidRecord(640, 320, 0x80, 0, 64));                      // start position
    r.push_back(LaidRecord(800, 320, 0x80 | (12 << 2), 0, 128));         // finish line, 12 m
    r.push_back(LaidRecord(960, 320, 0x80 | (10 << 2) | 1, 0, 150));     // checkpoint 1, 10 m
    for (int i = 0; i < 32; ++i) r.push_back(LaidRecord(i * 160, 1600, 0x80 | (1 << 2), LayoutMarkerIndex, i));
    return r;
}

// Another machine's World with the track loaded and the built-in kinds the layouts here use.
void LoadTrackWithLayoutKinds(World& world, const std::string& track) {
    world.configCount = 1;
    std::snprintf(world.configs[0].name, sizeof world.configs[0].name, "%s", track.c_str());
    world.types.resize(BuiltInKindCount);
    for (int kind : {20, 50}) {
        world.types[size_t(kind)].builtIn = 1;
        world.types[size_t(kind)].modelKind = 2;
    }
}

void Lay(World& world, const LaidRecords& records) {
    bool start = false, route = false;
    for (const LayoutObjectRecord& r : records) AddLayoutObject(world, r, nullptr, start, route);
    BuildLayoutRoute(world);
}

// The world's layout read back: its placed objects in their order, then its markers.
LaidRecords LayoutOf(const World& world) {
    LaidRecords out;
    for (size_t i = world.objects.size() - size_t(world.layoutObjectCount); i < world.objects.size(); ++i) {
        LayoutObjectRecord r;
        PackLayoutObject(r, static_cast<const PlacedObject&>(*world.objects[i]));
        out.push_back(r);
    }
    for (const LayoutMarker& m : world.layout.markers) out.push_back(m.record);
    return out;
}

TEST_F(StartInformation, AReplayPlaysOnTheLayoutItWasRecordedOn) {
    World& recording = *gWorldPtr;
    ASSERT_GE(recording.types.size(), size_t(BuiltInKindCount));
    ASSERT_TRUE(recording.types[50].builtIn && recording.types[20].builtIn) << "the track knows tyres and cones";
    ASSERT_EQ(recording.layoutObjectCount, 0);
    const std::string track = gRace->trackName;
    TempDir folder;
    const char* keptFolder = gMprFolder;
    gMprFolder = folder.Path().c_str();
    InstallMprReplays();
    auto record = [](const char* name) {
        ASSERT_TRUE(StartMPRRecording(true));
        StopMPRRecording();
        ASSERT_TRUE(SaveMPRAs(name, true, nullptr));
    };
    record("bare");
    Lay(recording, ALayout());
    ASSERT_EQ(LayoutOf(recording), ALayout()) << "laid as given";
    record("laid");
    harness_.Stop();
    // The file of the version before: the same start state, as no layout packet went into it.
    std::vector<uint8_t> older;
    ASSERT_TRUE(platform::ReadWholeFile(folder.File("bare.mpr"), older));
    ASSERT_EQ(older[7], 6);
    older[7] = 5;
    ASSERT_TRUE(platform::AtomicWriteFile(folder.File("older.mpr"), older.data(), older.size()));

    // Objects first, then markers: the order the world keeps them in.
    const LaidRecords loaded = {LaidRecord(-800, 40, 0x80 | (9 << 2), 0, 30), LaidRecord(60, 60, 3, 50, 1),
                                LaidRecord(100, 100, 0x80 | (3 << 2), LayoutMarkerIndex, 9)};
    struct Case {
        const char* replay;
        bool layoutLoaded;
        LaidRecords expected;
        bool startFromLayout;
    };
    const Case cases[] = {
        {"laid", false, ALayout(), true},
        {"laid", true, ALayout(), true},
        {"bare", true, {}, false},
        {"older", true, loaded, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.replay) + (c.layoutLoaded ? " on a loaded layout" : " on no layout"));
        // Another machine with the track loaded (and the kinds the layout uses) plays it.
        World world;
        LoadTrackWithLayoutKinds(world, track);
        if (c.layoutLoaded) Lay(world, loaded);
        ASSERT_EQ(LayoutOf(world).size(), c.layoutLoaded ? loaded.size() : 0u);
        gWorldPtr = &world;
        InstallRaceNetLink();
        InstallMprReplays();
        ResetMultiplayerState(1, 0);
        const int opened = OpenMPRReplay(c.replay);
        const int started = opened == MprOk ? StartMPRPlayback() : -1;
        EXPECT_EQ(opened, MprOk);
        EXPECT_EQ(started, MprOk);
        EXPECT_EQ(LayoutOf(world), c.expected);
        EXPECT_EQ(world.layout.route.startPresent, c.startFromLayout);
        EXPECT_EQ(world.layout.route.count, c.startFromLayout ? 2 : 0) << "the finish line and a checkpoint";
        CloseMPRReplay(true);
        RemoveRaceNetLink();
        gWorldPtr = nullptr;
    }
    gMprFolder = keptFolder;
    gMprStartStateWriter = nullptr;
}

// A joining guest ends up with the host's layout and nothing else: what it had loaded itself goes when its race is
// made for the join, before the host's load chunks (read back from the joiner's stream) are laid; a host without a
// layout leaves the guest none.
TEST_F(StartInformation, AJoinerLaysTheHostsLayoutInPlaceOfItsOwn) {
    Lay(*gWorldPtr, ALayout());
    AdmitJoiner();
    if (HasFatalFailure()) return;
    const std::vector<Packet> hostChunks = OfType(stream_.raw, 46);
    ASSERT_EQ(hostChunks.size(), 2u) << "37 records: chunks of 30 and 7";
    const std::string track = gRace->trackName;
    harness_.Stop();

    // The joiner's own layout: an object, a start position and a circle.
    const LaidRecords own = {LaidRecord(-800, 40, 0x80 | (9 << 2), 0, 30), LaidRecord(60, 60, 3, 50, 1),
                             LaidRecord(100, 100, 0x80 | (3 << 2), LayoutMarkerIndex, 9)};
    struct Case {
        const char* what;
        bool joinerLaid, hostLaid;
        LaidRecords expected;
        bool startFromLayout;
    };
    const Case cases[] = {
        {"own layout, host's layout", true, true, ALayout(), true},
        {"no layout, host's layout", false, true, ALayout(), true},
        {"own layout, host without one", true, false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        LoadTrackWithLayoutKinds(world, track);
        if (c.joinerLaid) Lay(world, own);
        ASSERT_EQ(LayoutOf(world), c.joinerLaid ? own : LaidRecords{});
        gWorldPtr = &world;
        InstallRaceNetLink();
        ResetMultiplayerState(1, 0);
        ASSERT_NE(gJoinServices.createRace, nullptr);
        ASSERT_NE(gJoinServices.startPacket, nullptr);
        gJoinServices.createRace();
        if (c.hostLaid) {
            for (const Packet& p : hostChunks) EXPECT_EQ(gJoinServices.startPacket(p.data(), int(p.size())), 0);
        }
        EXPECT_EQ(LayoutOf(world), c.expected);
        EXPECT_EQ(world.layout.route.startPresent, c.startFromLayout);
        gJoinServices.freeRace();
        RemoveRaceNetLink();
        gWorldPtr = nullptr;
    }
}

// The skins in use go to a joining guest before it loads anything: every car's skin and every helmet, each name
// once, as "<car code>_<skin>" and "HEL_<skin>".
TEST_F(StartInformation, TheSkinsInUseNameEveryCarAndHelmetOnce) {
    Race& race = *gRace;
    const char* skins[3] = {"Red", "Red", "Blue"};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(race.slots[i].carBlock.colours.name, sizeof race.slots[i].carBlock.colours.name, "%s", skins[i]);
        std::snprintf(race.slots[i].record.helmetSkin, sizeof race.slots[i].record.helmetSkin, "Stripe");
    }
    ASSERT_NE(gAdmissionServices.collectSkins, nullptr);
    uint8_t records[64][24] = {};
    const int count = gAdmissionServices.collectSkins(records, 64);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.emplace_back(reinterpret_cast<const char*>(records[i] + 4));
    const std::string code(race.slots[0].car->code, 3);
    EXPECT_EQ(names, (std::vector<std::string>{code + "_Red", "HEL_Stripe", code + "_Blue"}));
}

// The prefix characters of the host's remote-control programs follow the start frame, which clears a joiner's
// list; a host without any sends none.
TEST_F(StartInformation, TheHostsProgramPrefixesFollowTheStartFrame) {
    for (const char prefix : {char(0), '!'}) {
        SCOPED_TRACE(prefix ? "a prefix" : "none");
        gNet->settings.hostPrefixes[2] = prefix;
        AdmitJoiner();
        if (HasFatalFailure()) return;
        std::vector<int> types;
        for (const Packet& p : stream_.immediate) types.push_back(p[0]);
        const auto frame = std::find(types.begin(), types.end(), 34);
        ASSERT_NE(frame, types.end());
        const std::vector<Packet> prefixes = OfType(stream_.immediate, 84);
        if (!prefix) {
            EXPECT_TRUE(prefixes.empty());
            continue;
        }
        ASSERT_EQ(prefixes.size(), 1u);
        EXPECT_EQ(prefixes[0], (Packet{84, 0, 0, 0, 0, 0, '!', 0, 0, 0, 0, 0}));
        EXPECT_EQ(std::find(types.begin(), types.end(), 84) - frame, 1) << "right after the start frame";
    }
}

// Between races the host's race settings are the session's: a race length, qualifying time or wind set at the
// setup screen (or typed on a dedicated host's console) reaches the race only when it starts, so a guest joining
// before then is given the session's values, and its race takes them.
TEST_F(StartInformation, AGuestJoiningBetweenRacesGetsTheSessionsRaceSettings) {
    const SessionGlobals kept = gGame;
    gGame.gameState = GameStopped;
    Race& race = *gRace;
    race.raceLength = 0;  // the last session's practice
    race.qualifyingMinutes = 0;
    race.wind = 0;
    gNet->settings.raceLengthCode = 1;  // "/laps 1"
    gNet->settings.qualifyingMinutes = 20;
    gNet->settings.wind = 2;
    AdmitJoiner();
    gGame = kept;
    if (HasFatalFailure()) return;
    const std::vector<Packet> states = OfType(stream_.raw, 19);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0][3], 20) << "qualifying minutes";
    EXPECT_EQ(states[0][4], 1) << "one lap";
    EXPECT_EQ(states[0][5], 2) << "wind";

    // The guest's race takes them from the start state.
    const SessionSettings hostSettings = gNet->settings;
    hostRace_ = gRace;
    ResetRace(guestRace_);
    gRace = &guestRace_;
    gJoinServices.startPacket(states[0].data(), int(states[0].size()));
    gRace = hostRace_;
    gGame = kept;
    gNet->settings = hostSettings;
    EXPECT_EQ(guestRace_.raceLength, 1);
    EXPECT_EQ(guestRace_.qualifyingMinutes, 20);
    EXPECT_EQ(guestRace_.wind, 2);
}

}  // namespace
