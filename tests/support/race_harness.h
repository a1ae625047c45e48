// A headless race for tests and benchmarks: the program's own single-player road (its packet ring, the game
// frame and step) with graphics off, a fake clock that moves 10 ms a frame and seeded random sources. Cars load
// from data/veh like the program's; every car is a local AI slot driven by a scripted PathDriver that keeps the
// lane it starts in and waits for the green light. The content (car definitions and a small oval) is written
// into a folder of the caller's choice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class World;
struct Race;
struct FixedVec3;

// Metres between two points on the ground plane (16.16 positions, heights left out).
double GroundMetres(const FixedVec3& a, const FixedVec3& b);

// The car families' body models as the content generator makes them, installed so that cars get their hulls.
void UseGeneratedBodyModels();

struct HeadlessRaceSetup {
    int cars = 8;
    int laps = 3;                  // the race length byte
    uint16_t seed = 0x2468;        // GeneralRandom and StepRandom
    float fastestCruise = 20.0f;   // m/s of the pole car; each place behind goes slower by cruiseStep
    float cruiseStep = 0.5f;
    int carModel = 0;              // index into the roster
    int localHumanSlot = -1;       // a slot driven by the local player's controls instead of a script
    bool realAI = false;           // the program's AI drivers instead of the scripted ones
    int aiSkill = 4;               // with realAI
    const int* carModels = nullptr;  // with realAI: one roster index per car (carModel for all when none)
    const char* worldName = nullptr; // a world of the content folder instead of the oval
    bool recordReplay = false;     // the race records a single-player replay to data/spr/temp_spr.spr
    // Makes each slot's driver instead of the scripted or AI ones (the AI factory is CreateAIRacingDriver).
    std::unique_ptr<class AIDriver> (*driverFactory)(Race& race, int slot) = nullptr;
    // Instead of the race above: sets up the race on the loaded world and starts the session itself (a lesson
    // run does); false with a reason.
    bool (*ownRace)(World& world, std::string& error) = nullptr;
};

class HeadlessRace {
public:
    // Writes data/veh (the roster's definitions) and data/wld/<OvalName>.wld with a grid for `gridPlaces` cars.
    static bool WriteContent(const std::string& folder, int gridPlaces, std::string& error);
    static constexpr const char* OvalName = "HeadlessOval";
    // The AI knowledge files of the oval for the given roster cars (after WriteContent).
    static bool WriteAIKnowledge(const std::string& folder, const int* carModels, int count, std::string& error);

    explicit HeadlessRace(const std::string& folder);
    ~HeadlessRace();
    HeadlessRace(const HeadlessRace&) = delete;
    HeadlessRace& operator=(const HeadlessRace&) = delete;

    // Loads the world, fills the race with scripted AI slots, starts the session. False with a reason.
    bool Start(const HeadlessRaceSetup& setup, std::string& error);
    void Frame();                 // the clock moves 10 ms; GeneralRandom is drawn; one game frame
    int RunToGreenLight(int maxFrames);  // frames until the green light, at most maxFrames; -1 when it stays red
    bool AllResultsConfirmed() const;
    uint32_t CarStateHash() const;  // every car's state hash, in slot order
    uint32_t RaceStep() const;
    int CarContacts() const;      // car-to-car contacts the physics reported since the start
    // Counts from now on the contacts the physics reports between this car and any other.
    void WatchCarContacts(const class Car* car);
    int WatchedCarContacts() const;
    int WatchedContactSlot() const;  // the race slot of the car in the watched car's latest contact, -1 none
    double LapLength() const;     // m

    World* world() { return world_.get(); }
    // Ends the session and frees the race, the world and the services (the destructor does it too).
    void Stop();

private:
    std::string folder_;
    std::unique_ptr<World> world_;
    std::string previousFolder_;
    bool started_ = false;
};
