// Multiplayer replay playback: a replay recorded by the host of a loopback session with two guests (real sockets on
// 127.0.0.1) plays back alone with the same packets applied in the same frames and the same results; damaged,
// cut and later files are refused with their message and left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/net_clock.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "net/immediate_packets.h"
#include "race/position_packets.h"
#include "race/race_net_link.h"
#include "net/send_cycle.h"
#include "platform/net/socket.h"
#include "support/loopback_join.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/immediate_handler.h"
#include "race/mpr_replay.h"
#include "race/race.h"
#include "race/race_services.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/car.h"
#include "vehicle/remote_car.h"
#include "vehicle/skin_files.h"
#include "world/world.h"

namespace {

constexpr uint32_t StartClock = 100000;
constexpr const char* TrackName = "LoopOval";

std::vector<std::string> gShown;
void Show(MessageKind, const char* text) { gShown.push_back(text); }
bool Shown(const std::string& part) {
    for (const std::string& s : gShown)
        if (s.find(part) != std::string::npos) return true;
    return false;
}

struct Applied {
    uint32_t frame;
    int sender;
    std::vector<uint8_t> bytes;
    bool operator==(const Applied& o) const { return frame == o.frame && sender == o.sender && bytes == o.bytes; }
};
std::vector<Applied> gApplied;     // game packets the race took, in order
std::vector<Applied> gImmediates;  // immediate packets handled

int ApplyAndLog(const uint8_t* packet, int sender, int length) {
    gApplied.push_back({gNet->localFrameCount, sender, std::vector<uint8_t>(packet, packet + length)});
    return ApplyGamePacket(packet, sender, length);
}
int IgnorePacket(const uint8_t*, int, int) { return 0; }
void LogImmediate(const uint8_t* packet, int sender, int length) {
    gImmediates.push_back({gNet->localFrameCount, sender, std::vector<uint8_t>(packet, packet + length)});
}

struct Instance {
    std::unique_ptr<NetState> state = std::make_unique<NetState>();
    void Use() const { gNet = state.get(); }
    NetState* operator->() const { return state.get(); }
    ~Instance() {
        NetState* before = gNet;
        gNet = state.get();
        ResetNetState();
        gNet = before == state.get() ? nullptr : before;
    }
};

PlayerRecord Player(const char* name, int connectionId, int playerId) {
    PlayerRecord r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.connectionId = uint8_t(connectionId);
    r.kind = LocalHuman;
    r.playerId = uint8_t(playerId);
    return r;
}

std::vector<uint8_t> Lap(int playerId, int laps, uint32_t lapTime, uint32_t raceTime) {
    std::vector<uint8_t> p = {39, uint8_t(playerId), uint8_t(laps), 0};
    for (uint32_t v : {lapTime, raceTime})
        for (int i = 0; i < 4; ++i) p.push_back(uint8_t(v >> (8 * i)));
    return p;
}

// The connections, players and clocks every test here shares: the network record of the program that records
// or plays, the race's services and a world with the replay's track.
class MprPlaybackBase : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = gNet;
        previousFolder_ = gMprFolder;
        gMprFolder = dir_.Path().c_str();
        ResetNetServices();
        ResetRaceServices();
        ResetSessionGlobals();
        gShown.clear();
        gApplied.clear();
        gImmediates.clear();
        InstallRaceNetLink();
        InstallMprReplays();
        gNetServices.applyGamePacket = ApplyAndLog;
        gNetServices.applyImmediatePacket = LogImmediate;
        gMessageSink = Show;
        world_.configCount = 1;
        std::snprintf(world_.configs[0].name, sizeof world_.configs[0].name, "%s", TrackName);
        previousWorld_ = gWorldPtr;
        gWorldPtr = &world_;
    }
    void TearDown() override {
        StopMPRRecording();
        CloseMPRReplay(true);
        FreeRace();
        gWorldPtr = previousWorld_;
        RemoveRaceNetLink();
        ResetNetServices();
        ResetRaceServices();
        gMessageSink = nullptr;
        ResetSessionGlobals();
        gMprFolder = previousFolder_;
        gMprStartStateWriter = nullptr;  // other recorder tests read frame records right after the header
        gNet = saved_;
    }

    // A race on the recording machine: one player per connection, each with a car; the guests' cars are remote.
    void MakeRace(int connections) {
        Race* race = CreateRace();
        std::snprintf(race->trackName, sizeof race->trackName, "%s", TrackName);
        race->raceLength = 2;
        race->countdown = 0;
        race->wind = 0;
        const char* names[3] = {"Host", "Anna", "Bert"};
        for (int c = 0; c < connections; ++c) {
            const int index = AddPlayerSlot(*race, Player(names[c], gNet->connections[c].id, c + 1));
            ASSERT_EQ(index, c);
            race->slots[index].car = std::make_unique<Car>();
            if (c != 0) race->slots[index].car->isRemote = 1;
        }
        gGame.sessionPhase = 1;
        gGame.gameState = GameLive;
    }

    // Plays the replay `name` from its start to its end as the game frame does: each race step the records of
    // that step go to the handlers. Every player gets a remote car, as the session start makes them.
    uint32_t PlayBack(Instance& player, const char* name, int& result,
                      const std::function<void()>& afterFrame = nullptr) {
        player.Use();
        ResetMultiplayerState(1, 0);
        gApplied.clear();
        gImmediates.clear();
        result = OpenMPRReplay(name);
        if (result != MprOk) return 0;
        result = StartMPRPlayback();
        if (result != MprOk) return 0;
        Race& race = *gRace;
        for (int i = 0; i < race.playerCount; ++i) {
            race.slots[i].car = std::make_unique<Car>();
            race.slots[i].car->isRemote = 1;
        }
        uint32_t frame = MprStartFrame();
        for (int n = 0; n < 5000; ++n, ++frame) {
            gRace->step = frame;
            const bool ended = PlayMPRUntil(frame, true) != 0;
            if (afterFrame) afterFrame();  // the last frame's records play before its end record
            if (ended) break;
        }
        return frame;
    }

    TempDir dir_;
    World world_;

private:
    NetState* saved_ = nullptr;
    World* previousWorld_ = nullptr;
    const char* previousFolder_ = nullptr;
};

// The session: a host and two guests joined over TCP, as the packet loop's own loopback tests build it.
class MprLoopback : public MprPlaybackBase {
protected:
    void SetUp() override {
        MprPlaybackBase::SetUp();
        JoinLoopbackSession(host_, guests_, StartClock);
        if (HasFatalFailure()) return;
        host_.Use();
    }
    void TearDown() override {
        host_.Use();
        MprPlaybackBase::TearDown();
    }

    // One 10 ms tick of one machine. Only one machine (the host unless a test says otherwise) holds the race: the
    // others' frames reach no race handler.
    void Tick(Instance& machine, const std::function<void()>& queue) {
        machine.Use();
        const bool host = &machine == raceHolder_;
        gNet->gameClock += 10;
        gNet->msClock += 10;
        gNet->frameMs = 10;
        UpdateNetTime();
        if (queue) queue();
        // The recorder is the recording machine's: the others' packet loops record nothing into it.
        const NetServices kept = gNetServices;
        if (!host) {
            gNetServices.applyGamePacket = IgnorePacket;
            gNetServices.recordBundle = nullptr;
            gNetServices.framesComplete = nullptr;
            gNetServices.recordImmediate = nullptr;
        }
        UpdateMultiplayer();
        while (int32_t(gNet->localFrameCount - (gNet->netTime - gNet->frameLag)) < 0 && HasReceivedFrames()) {
            Race* race = gRace;
            if (host && race) {
                // As the game frame: due results are confirmed before the frame, the race step follows the frames.
                race->step = gNet->localFrameCount - gNet->raceTimeBase;
                if (race->resultConfirmFrame && int32_t(gNet->localFrameCount - race->resultConfirmFrame) >= 0) {
                    race->resultConfirmFrame = 0;
                    ConfirmResults(*race);
                }
            }
            RunNetFrame();
        }
        gNetServices = kept;
    }

    static void Queue(const std::vector<uint8_t>& p) { ASSERT_TRUE(QueueGamePacket(p.data(), int(p.size()))); }

    Instance host_;
    Instance guests_[2];
    Instance* raceHolder_ = &host_;
};

TEST_F(MprLoopback, TheHostsRecordingPlaysBackWithTheSameResults) {
    host_.Use();
    MakeRace(3);
    // Positions the host receives from the guests' cars, as its packet loop stashes them.
    std::vector<std::vector<uint8_t>> lastPosition(3);
    auto position = [&](int slot, int t) {
        std::vector<uint8_t> record(MprPositionPacketSize);
        for (int i = 0; i < MprPositionPacketSize; ++i) record[size_t(i)] = uint8_t(i * 7 + t + slot);
        record[2] = uint8_t(slot + 1);  // the player id
        const uint32_t frame = gNet->localFrameCount - gNet->raceTimeBase;
        AddToPosStash(frame, host_->connections[slot].id, record.data());
        lastPosition[size_t(slot)] = record;
    };
    bool recording = false;
    for (int t = 0; t < 280; ++t) {
        Tick(host_, [&] {
            if (t == 5) {
                gRace->step = gNet->localFrameCount;
                recording = StartMPRRecording(false);
            }
            if (t == 10) Queue({60, 1, 0, 0});  // the host's driver makes a pit stop
            if (t == 20) Queue(Lap(1, 1, 3000, 3000));
            if (t == 40) Queue(Lap(1, 2, 2900, 5900));
            if (t == 100) {
                const uint8_t chat[8] = {1, 8, 0, 0, 'g', 'o', '!', 0};  // a message line to everybody
                AddToGamePStash(gNet->localFrameCount - gNet->raceTimeBase, 0, 8, chat);
            }
            // Positions go on past the last confirmation, so the replay runs that far.
            if (t >= 120 && t < 270 && t % 10 == 0) {
                position(1, t);
                position(2, t);
            }
        });
        Tick(guests_[0], [&] {
            if (t == 22) Queue(Lap(2, 1, 3100, 3100));
            if (t == 42) Queue(Lap(2, 2, 2950, 6050));
        });
        Tick(guests_[1], [&] {
            if (t == 15) Queue({66, 3, 5, 0});  // Bert takes a 30 second penalty
            if (t == 21) Queue(Lap(3, 1, 3050, 3050));
            if (t == 41) Queue(Lap(3, 2, 2800, 5850));
        });
    }
    ASSERT_TRUE(recording);
    host_.Use();
    StopMPRRecording();
    const std::vector<RaceResult> live(gRace->results, gRace->results + gRace->resultCount);
    const std::vector<Applied> liveApplied = gApplied;

    // What the race made of the packets, worked out by hand: 5900 for the host, 6050 for Anna, 5850 + 3000 for
    // Bert; all confirmed 100 frames after the last finish; the host's pit stop counted.
    ASSERT_EQ(live.size(), 3u);
    EXPECT_STREQ(live[0].playerName, "Host");
    EXPECT_EQ(live[0].totalTime, 5900u);
    EXPECT_EQ(live[0].pitStops, 1);
    EXPECT_STREQ(live[1].playerName, "Anna");
    EXPECT_EQ(live[1].totalTime, 6050u);
    EXPECT_STREQ(live[2].playerName, "Bert");
    EXPECT_EQ(live[2].totalTime, 8850u);
    EXPECT_EQ(live[2].penaltySeconds, 30);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(live[i].flags & ResultConfirmed) << i;
    ASSERT_GE(liveApplied.size(), 8u);

    char saved[ReplayNameLimit] = {};
    ASSERT_TRUE(SaveMPRAs("loop", false, saved));
    FreeRace();

    Instance player;
    int result = -1;
    const uint32_t endFrame = PlayBack(player, "loop", result);
    ASSERT_EQ(result, MprOk);
    EXPECT_FALSE(Shown("Unexpected end of file"));
    EXPECT_FALSE(Shown("Corrupted file"));
    EXPECT_EQ(player->replayPlayback, 1);
    EXPECT_EQ(player->connectionCount, 3);
    EXPECT_EQ(MprReplayLength(), endFrame - MprStartFrame());

    // The same packets from the same connections in the same frames, so the same results.
    EXPECT_EQ(gApplied, liveApplied);
    ASSERT_EQ(gRace->resultCount, int(live.size()));
    for (size_t i = 0; i < live.size(); ++i)
        EXPECT_EQ(std::memcmp(&gRace->results[i], &live[i], sizeof(RaceResult)), 0) << "result " << i;
    // The host's message line reached the handler once, from the host.
    ASSERT_EQ(gImmediates.size(), 1u);
    EXPECT_EQ(gImmediates[0].sender, 0);
    EXPECT_EQ(gImmediates[0].bytes[4], 'g');
    // Each guest's car holds the last position recorded for it.
    for (int slot = 1; slot < 3; ++slot) {
        const PlayerSlot& s = gRace->slots[slot];
        ASSERT_EQ(s.record.playerId, slot + 1);
        EXPECT_EQ(std::vector<uint8_t>(s.pendingRemote, s.pendingRemote + MprPositionPacketSize),
                  lastPosition[size_t(slot)])
            << slot;
        EXPECT_EQ(s.pendingPositionFlag, 1);
    }
    CloseMPRReplay(true);
    EXPECT_EQ(player->replayPlayback, 0);
    EXPECT_EQ(player->multiplayerMode, 0);
}


TEST_F(MprLoopback, TheHostsOwnChatLineGoesToTheGuestsAndIntoItsReplay) {
    host_.Use();
    MakeRace(3);
    const uint8_t chat[12] = {1, 12, 0, 0, 'g', 'r', 'e', 'e', 'n', '!', 0, 0};
    uint32_t sentFrame = 0;
    bool recording = false;
    for (int t = 0; t < 160; ++t) {
        Tick(host_, [&] {
            if (t == 5) {
                gRace->step = gNet->localFrameCount;
                recording = StartMPRRecording(false);
            }
            if (t == 10) Queue({60, 1, 0, 0});  // a bundle first: the recording keeps chat only after one
            if (t == 100) {
                sentFrame = gNet->localFrameCount - gNet->raceTimeBase;
                HostSendChat(chat, sizeof chat);
            }
        });
        Tick(guests_[0], nullptr);
        Tick(guests_[1], nullptr);
    }
    ASSERT_TRUE(recording);
    // Both guests handled the line as it came from the host.
    ASSERT_EQ(gImmediates.size(), 2u);
    for (const Applied& a : gImmediates) {
        EXPECT_EQ(a.sender, 0);
        EXPECT_EQ(a.bytes, std::vector<uint8_t>(chat, chat + sizeof chat));
    }
    host_.Use();
    StopMPRRecording();
    ASSERT_TRUE(SaveMPRAs("chat", false, nullptr));
    FreeRace();

    Instance player;
    int result = -1;
    PlayBack(player, "chat", result);
    ASSERT_EQ(result, MprOk);
    ASSERT_EQ(gImmediates.size(), 1u) << "the line plays once, from the host, in the frame it was sent";
    EXPECT_EQ(gImmediates[0].sender, 0);
    EXPECT_EQ(gImmediates[0].frame, sentFrame);
    EXPECT_EQ(gImmediates[0].bytes, std::vector<uint8_t>(chat, chat + sizeof chat));
}

// A guest's chat line goes through the host's own handler, which shows it, relays it and keeps it in the host's
// replay; the host's own car sends its positions, which the replay keeps too. Played back, the line comes from
// Anna and the host's car holds the last record it sent.
TEST_F(MprLoopback, AGuestsChatAndTheHostsOwnPositionsGoIntoTheHostsReplay) {
    gNetServices.applyImmediatePacket = [](const uint8_t* p, int sender, int length) {
        LogImmediate(p, sender, length);
        ApplyImmediatePacket(p, sender, length);
    };
    host_.Use();
    MakeRace(3);
    const uint8_t chat[12] = {1, 12, 0, 0, 'g', 'o', 'o', 'd', ' ', 'r', 'u', 0};
    std::vector<uint8_t> lastSent;
    bool recording = false;
    for (int t = 0; t < 320; ++t) {
        Tick(host_, [&] {
            if (t == 5) {
                gRace->step = gNet->localFrameCount;
                recording = StartMPRRecording(false);
            }
            if (t == 10) Queue({60, 1, 0, 0});
        });
        host_.Use();
        if (gRace->step >= PositionStartStep && t % 20 == 0 && t < 300) {
            Car& car = *gRace->slots[0].car;
            car.position.x = (100 + t) * 65536;
            car.drivetrain.gear = uint8_t(1 + (t / 20) % 4);  // a change sends at once
            const uint32_t before = gRace->slots[0].positionSentStep;
            SendCarPositions();
            if (gRace->slots[0].positionSentStep != before) {
                lastSent.assign(RemoteRecordSize, 0);
                WriteRemoteCarRecord(car, 1, uint16_t(gNet->netTime), lastSent.data());
            }
        }
        Tick(guests_[0], [&] {
            if (t == 60) SendImmediatePacket(0, chat, sizeof chat);
        });
        Tick(guests_[1], nullptr);
    }
    ASSERT_TRUE(recording);
    ASSERT_FALSE(lastSent.empty()) << "the host's car sent positions";
    host_.Use();
    StopMPRRecording();
    ASSERT_TRUE(SaveMPRAs("guestchat", false, nullptr));
    FreeRace();

    gShown.clear();
    Instance player;
    int result = -1;
    PlayBack(player, "guestchat", result);
    ASSERT_EQ(result, MprOk);
    std::vector<Applied> chats;
    for (const Applied& a : gImmediates)
        if (a.bytes[0] == 1) chats.push_back(a);
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0].sender, 1) << "from Anna";
    EXPECT_EQ(chats[0].bytes[2], 1) << "the host wrote Anna's id into the line it relayed";
    EXPECT_TRUE(Shown("good ru")) << "the replay shows the line";
    const PlayerSlot& own = gRace->slots[0];
    EXPECT_EQ(own.pendingPositionFlag, 1);
    EXPECT_EQ(std::vector<uint8_t>(own.pendingRemote + 3, own.pendingRemote + RemoteRecordSize),
              std::vector<uint8_t>(lastSent.begin() + 3, lastSent.end()))
        << "the host's car holds the last record it sent";
}

// A guest records: the host's position records for its own car and Bert's reach Anna's packet loop over TCP, wait
// in their slots for their step and go into her replay; playing it back parks the same records in the same frames.
TEST_F(MprLoopback, AGuestsReplayKeepsThePositionsItReceived) {
    Instance& anna = guests_[0];
    raceHolder_ = &anna;
    anna.Use();
    MakeRace(3);
    gRace->slots[0].car->isRemote = 1;  // the host's car
    gRace->slots[1].car->isRemote = 0;  // Anna drives her own
    struct Parked {
        int slot;
        uint32_t frame;
        std::vector<uint8_t> record;
        bool operator==(const Parked& o) const { return slot == o.slot && frame == o.frame && record == o.record; }
    };
    // Each record newly parked in a slot (the race step never passes them here: no game frame applies them).
    auto watch = [](std::vector<Parked>& into, uint32_t (&seen)[3]) {
        for (int slot = 0; slot < 3; ++slot) {
            const PlayerSlot& s = gRace->slots[slot];
            if (!s.pendingPositionFlag || s.pendingPositionStep == seen[slot]) continue;
            seen[slot] = s.pendingPositionStep;
            into.push_back({slot, s.pendingPositionStep,
                            std::vector<uint8_t>(s.pendingRemote, s.pendingRemote + PositionRecordSize)});
        }
    };
    auto record = [](int playerId, uint32_t stamp, int t) {
        std::vector<uint8_t> r(PositionRecordSize);
        for (int i = 3; i < PositionRecordSize; ++i) r[size_t(i)] = uint8_t(i * 5 + t + playerId);
        r[0] = uint8_t(stamp), r[1] = uint8_t(stamp >> 8), r[2] = uint8_t(playerId);
        return r;
    };
    std::vector<uint32_t> sentStamps;
    std::vector<Parked> live;
    uint32_t liveSeen[3] = {}, playedSeen[3] = {}, stepAtStale = 0;
    bool recording = false;
    for (int t = 0; t < 300; ++t) {
        Tick(host_, [&] {
            if (t == 10) Queue({60, 1, 0, 0});
            if (t >= 150 && t < 250 && t % 10 == 0) {
                // The host's car, Anna's own (hers to drive, so left alone) and Bert's, in one message.
                const uint32_t stamp = gNet->netTime;
                std::vector<uint8_t> three = record(1, stamp, t);
                for (int id : {2, 3}) {
                    const std::vector<uint8_t> r = record(id, stamp, t);
                    three.insert(three.end(), r.begin(), r.end());
                }
                SendPositionsByTcp(0, three.data(), int(three.size()));
                sentStamps.push_back(stamp);
            }
            if (t == 145) {
                // 150 ticks old, before any record for Bert's car: dropped for its age alone.
                const std::vector<uint8_t> stale = record(3, gNet->netTime - 150, t);
                SendPositionsByTcp(0, stale.data(), int(stale.size()));
            }
            if (t == 245) {
                // A newer record with 32 bytes too many: not a whole number of records, so none is taken.
                std::vector<uint8_t> odd = record(3, gNet->netTime, t);
                odd.resize(100);
                SendPositionsByTcp(0, odd.data(), int(odd.size()));
            }
        });
        Tick(anna, [&] {
            if (t == 5) {
                gRace->step = gNet->localFrameCount;
                recording = StartMPRRecording(false);
            }
        });
        anna.Use();
        if (t == 146) stepAtStale = gRace->step;
        watch(live, liveSeen);
        Tick(guests_[1], nullptr);
    }
    ASSERT_TRUE(recording);
    EXPECT_GE(stepAtStale, 100u) << "the stale record came when positions were already taken";
    anna.Use();
    StopMPRRecording();
    // Every message's records for the host's car and Bert's, parked for the step the host stamped them with.
    ASSERT_EQ(sentStamps.size(), 10u);
    ASSERT_EQ(live.size(), 20u);
    for (size_t k = 0; k < live.size(); ++k) {
        EXPECT_EQ(live[k].slot, k % 2 == 0 ? 0 : 2) << k;
        EXPECT_EQ(live[k].frame, sentStamps[k / 2]) << k;
        EXPECT_EQ(live[k].record, record(live[k].slot + 1, sentStamps[k / 2], 150 + 10 * int(k / 2))) << k;
    }
    ASSERT_TRUE(SaveMPRAs("positions", false, nullptr));
    FreeRace();

    Instance player;
    int result = -1;
    std::vector<Parked> played;
    PlayBack(player, "positions", result, [&] { watch(played, playedSeen); });
    ASSERT_EQ(result, MprOk);
    EXPECT_FALSE(Shown("Pos packet too late for MPR"));
    EXPECT_EQ(played, live);
}

}  // namespace

namespace {

// A short recording made through the recorder's own entry points: a host and one guest, a lap packet in a
// bundle, a message line and a position record.
class MprRefusals : public MprPlaybackBase {
protected:
    void SetUp() override {
        MprPlaybackBase::SetUp();
        machine_.Use();
        ResetMultiplayerState(1, 0);
        std::strcpy(gNet->connections[0].name, "Host");
        Connection& guest = gNet->connections[gNet->connectionCount++];
        guest.id = 1;
        std::strcpy(guest.name, "Anna");
        SetMultiplayerMode(true);
        MakeRace(2);
        gRace->step = 150;
        ASSERT_TRUE(StartMPRRecording(false));
        const std::vector<uint8_t> lap = Lap(2, 1, 3100, 3100);
        std::vector<uint8_t> bundle = {uint8_t(lap.size())};
        bundle.insert(bundle.end(), lap.begin(), lap.end());
        StashGameBundle(160, 1, int(bundle.size()), bundle.data());
        const uint8_t chat[8] = {1, 8, 0, 0, 'h', 'i', 0, 0};
        AddToGamePStash(161, 0, 8, chat);
        uint8_t position[MprPositionPacketSize] = {0, 0, 2};
        AddToPosStash(162, 1, position);
        StopMPRRecording();
        FreeRace();
        ASSERT_TRUE(platform::ReadWholeFile(dir_.File("temp_mpr.mpr"), good_));
        // The first frame record follows the start state, which ends with the session state (type 19).
        size_t at = MprStartStateOffset;
        while (at < good_.size()) {
            const size_t length = good_[at] ? good_[at] : 256;
            const bool last = good_[at + 1] == 19;
            at += 1 + length;
            if (last) break;
        }
        firstRecord_ = at;
    }

    Instance machine_;
    std::vector<uint8_t> good_;
    size_t firstRecord_ = 0;
};

// The skins the recording machine could not show go with its replay: opening the replay to play it lists them
// again, in their order, for the skin download offer. A name that ran to the end of its field is ended there;
// empty entries, names that could lead out of the skins folders, names that are no skin text and a name already
// listed are left out. Reading the replay's details for the browser leaves the list alone.
TEST_F(MprRefusals, TheSkinsMissingWhenRecordedAreMissingAgainWhenItPlays) {
    ClearMissingSkins();
    AddMissingSkin("XRG", "Blue Flame");
    AddMissingSkin("HEL", "Stripes");
    MakeRace(2);
    gRace->step = 150;
    ASSERT_TRUE(StartMPRRecording(false));
    ClearMissingSkins();
    AddMissingSkin("XRG", "Blue Flame");  // the list as the recording stops
    AddMissingSkin("HEL", "Stripes");
    AddMissingSkin("FZ5", "Gold");
    StopMPRRecording();
    FreeRace();
    std::vector<uint8_t> file;
    ASSERT_TRUE(platform::ReadWholeFile(dir_.File("temp_mpr.mpr"), file));
    constexpr size_t SkinList = 2640;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[SkinList + 40])), "FZ5_Gold");
    const char* added[] = {"", "ABC_../up", "NOCODE", "xrg_blue flame", "XRG_ABCDEFGHIJKLMNOPQRS"};
    for (size_t i = 0; i < 5; ++i) {
        uint8_t* entry = &file[SkinList + 20 * (3 + i)];
        std::memset(entry, 0, 20);
        std::memcpy(entry, added[i], std::min<size_t>(20, std::strlen(added[i])));
    }
    ASSERT_TRUE(platform::AtomicWriteFile(dir_.File("skins.mpr"), file.data(), file.size()));

    // A skin whose file is here now is not missing any more.
    ScopedWorkingFolder folder(dir_.Path());
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(platform::CreateFolder("data/skins_x"));
    ASSERT_TRUE(platform::AtomicWriteFile("data/skins_x/HEL_Stripes.dds", "DDS ", 4));

    ClearMissingSkins();
    ReplayInfo info;
    ReadMPRInfo("skins", info);
    EXPECT_EQ(MissingSkinCount(), 0) << "the browser reads details only";
    Instance player;
    player.Use();
    ResetMultiplayerState(1, 0);
    ASSERT_EQ(OpenMPRReplay("skins"), MprOk);
    std::vector<std::string> listed;
    for (int i = 0; i < MissingSkinCount(); ++i) listed.emplace_back(MissingSkinAt(i));
    EXPECT_EQ(listed, (std::vector<std::string>{"XRG_Blue Flame", "FZ5_Gold", "XRG_ABCDEFGHIJKLMNO"}));
    CloseMPRReplay(true);
    machine_.Use();
    ClearMissingSkins();
}

struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&, size_t firstRecord)> change;
    const char* message;
};

TEST_F(MprRefusals, TheUndamagedRecordingPlays) {
    ASSERT_TRUE(platform::AtomicWriteFile(dir_.File("good.mpr"), good_.data(), good_.size()));
    Instance player;
    int result = -1;
    const uint32_t end = PlayBack(player, "good", result);
    ASSERT_EQ(result, MprOk);
    EXPECT_EQ(end, 162u) << "the end record carries the last frame written";
    EXPECT_EQ(MprStartFrame(), 150u);
    EXPECT_EQ(MprReplayLength(), 12u);
    EXPECT_EQ(MprFurthestPlayed(), 12u) << "frames 150 to 161 played; 162 holds the end";
    ASSERT_EQ(gApplied.size(), 1u);
    EXPECT_EQ(gApplied[0].frame, 160u);
    EXPECT_EQ(gApplied[0].sender, 1) << "the guest's index";
    ASSERT_EQ(gImmediates.size(), 1u);
    EXPECT_EQ(gImmediates[0].frame, 161u);
    EXPECT_EQ(gRace->slots[1].pendingPositionStep, 162u);
    EXPECT_FALSE(Shown("Unexpected end of file"));
}

// A packet put first into the start state, with its length byte.
void InsertStartPacket(std::vector<uint8_t>& d, const std::vector<uint8_t>& packet) {
    std::vector<uint8_t> framed = {uint8_t(packet.size())};
    framed.insert(framed.end(), packet.begin(), packet.end());
    d.insert(d.begin() + MprStartStateOffset, framed.begin(), framed.end());
}

TEST_F(MprRefusals, DamagedCutAndLaterFilesAreRefusedWithTheirMessage) {
    const std::vector<Damage> cases = {
        {"cut inside the stream header", [](auto& d, size_t) { d.resize(6); }, "File failed header check"},
        {"cut inside the results", [](auto& d, size_t) { d.resize(2000); }, "File failed header check"},
        {"cut before the start state", [](auto& d, size_t) { d.resize(MprStartStateOffset); }, "Corrupted file"},
        {"cut inside the start state", [](auto& d, size_t) { d.resize(MprStartStateOffset + 30); }, "Corrupted file"},
        {"cut inside a record", [](auto& d, size_t first) { d.resize(first + 7); }, "Unexpected end of file"},
        {"cut before the end record", [](auto& d, size_t) { d.resize(d.size() - 4); }, "Unexpected end of file"},
        {"another file kind", [](auto& d, size_t) { std::memcpy(d.data(), "QZTSPR", 6); }, "File failed header check"},
        {"a later file version", [](auto& d, size_t) { d[7] = 7; }, "File was created by a later version"},
        {"an obsolete file version", [](auto& d, size_t) { d[7] = 4; }, "Obsolete replay"},
        {"a later revision", [](auto& d, size_t) { d[8] = 17; }, "Replay was made with a later version"},
        {"an obsolete revision", [](auto& d, size_t) { d[8] = 13; }, "Obsolete replay"},
        {"33 players", [](auto& d, size_t) { d[23] = 33; }, "File failed header check"},
        {"33 results", [](auto& d, size_t) { d[75] = 33; }, "File failed header check"},
        {"a start packet of 2 bytes", [](auto& d, size_t) { d[MprStartStateOffset] = 2; }, "Corrupted file"},
        {"a start packet of the wrong size",
         [](auto& d, size_t) { d[MprStartStateOffset] = 64; }, "Corrupted file"},
        {"a layout packet that removes in the start state",
         [](auto& d, size_t) { InsertStartPacket(d, {46, 1, 1, 2, 16, 0, 16, 0, 0, 0x84, 255, 0}); }, "Corrupted file"},
        {"a layout packet of 31 records in the start state",
         [](auto& d, size_t) {
             std::vector<uint8_t> load(4 + 8 * 31);
             load[0] = 46, load[1] = 31, load[2] = 1;
             InsertStartPacket(d, load);
         },
         "Corrupted file"},
        {"a bundle of 0 bytes", [](auto& d, size_t first) { d[first + 4] = 0, d[first + 5] = 0; }, "Corrupted file"},
        {"a bundle of 300 bytes", [](auto& d, size_t first) { d[first + 4] = 44, d[first + 5] = 1; },
         "Corrupted file"},
        {"an unknown record kind", [](auto& d, size_t first) { d[first + 2] = 200; }, "Unknown MPR packet type"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good_;
        c.change(bytes, firstRecord_);
        ASSERT_TRUE(platform::AtomicWriteFile(dir_.File("bad.mpr"), bytes.data(), bytes.size()));
        gShown.clear();
        Instance player;
        int result = -1;
        PlayBack(player, "bad", result);
        EXPECT_TRUE(Shown(c.message)) << (gShown.empty() ? std::string("nothing shown") : gShown.back());
        // Refused before any record played, or stopped at the damage: no packet after it reached a handler.
        EXPECT_TRUE(gApplied.size() <= 1u);
        if (result != MprOk) {
            EXPECT_FALSE(IsMprPlaying());
            EXPECT_EQ(player->replayPlayback, 0);
        }
        CloseMPRReplay(true);
        // Nothing lost: the file is as it was.
        std::vector<uint8_t> after;
        ASSERT_TRUE(platform::ReadWholeFile(dir_.File("bad.mpr"), after));
        EXPECT_EQ(after, bytes);
        machine_.Use();
    }
}

}  // namespace
