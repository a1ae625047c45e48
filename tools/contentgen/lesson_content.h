// The training lessons: the catalogue, one lesson file, English text, layout and picture per lesson, written to
// <outDir>/data/training. Runs after the tracks are written: the layouts are laid along the circuits' paths.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "race/lessons.h"

// How a lesson's layout is laid on its circuit.
enum class LessonLayoutKind : int {
    None,        // no layout: the race starts from the grid
    EdgeCones,   // a start position past the finish line and cones just off the road on the outside of every bend
    Slalom,      // a start position past the finish line and a row of cones on the centre line of the first straight
    BrakingGate, // a start position (an open area's: its grid's first place) and, on the straight ahead, a route
                 // line across the road (the braking checkpoint) with a cone beside each end
    OpenSlalom,  // an open area's start position, a tighter row of cones straight ahead and a route through it: a
                 // checkpoint just ahead of the start and the finish line past the last cone
};

struct LessonPlan {
    const char* name;             // the file name, also the layout's and the picture's
    const char* title;
    LessonType type;
    LessonDifficulty difficulty;
    const char* track;            // the track group; configuration 1
    LessonLayoutKind layout;
    // The time (hundredths) the reference driver of the lesson tests takes with the lesson's car, measured by
    // LessonRun.ReferenceTimesAreTheRecordedOnes; the targets follow from it. 0 for a race lesson. A braking
    // test: the time from the checkpoint to the stop.
    int32_t referenceTime;
    // A braking test: the speed (km/h, whole) the reference driver passes the checkpoint at, flat out from the
    // start; the lesson asks for nine tenths of it. 0 for the other lessons.
    int referenceSpeed;
    const char* tips;
    const char* purpose;
    const char* objective;
    // The pit stop the lesson asks for, in seconds; 0 none.
    uint8_t pitStopSeconds;
};

constexpr int LessonPlanCount = 8;
extern const LessonPlan LessonPlans[LessonPlanCount];
constexpr const char* LessonCar = "Orrin Burrow 1.4";
// The slalom's cones lie on the path from this many metres past the start, this far apart.
constexpr double SlalomFirstCone = 60.0, SlalomConeSpacing = 26.0;
constexpr int SlalomConeCount = 5;
// The open area's slalom: cones from this many metres past the start, this far apart; its route's checkpoint and
// finish line lie these many metres past the start.
constexpr double OpenSlalomFirstCone = 40.0, OpenSlalomConeSpacing = 18.0;
constexpr int OpenSlalomConeCount = 7;
constexpr double OpenSlalomCheckpoint = 20.0, OpenSlalomFinish = 180.0;
// The braking test's checkpoint lies this many metres past the start; the car has this many steps from the start
// to come to a stop after it.
constexpr double BrakingGateDistance = 150.0;
constexpr uint32_t BrakingRunSteps = 6000;
// The pit stop lesson's stop. The crew refuels the car (the lesson's default fuel options), which takes longer:
// the car is held this long, and a driver who leaves before the crew has finished has made no stop.
constexpr uint8_t PitStopSeconds = 5;

// The header a plan becomes: target 1 the reference time rounded up to a tenth, target 2 a tenth more, and a
// time limit of 1.3 times target 1; a braking test asks for nine tenths of the reference speed at the checkpoint
// (whole km/h) and gives BrakingRunSteps to stop.
LessonHeader LessonHeaderFor(const LessonPlan& plan);
// The objective may name the checkpoint speed (a braking test) or the pit stop's seconds with a %d.
std::string LessonText(const LessonPlan& plan);
int BrakingCheckpointKmh(const LessonPlan& plan);

// The autocross area's group: open tarmac without a path.
inline bool IsOpenArea(const char* track) { return std::strncmp(track, "Autocross", 9) == 0; }

bool GenerateLessons(const std::string& outDir);
