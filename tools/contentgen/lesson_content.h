// The training lessons: the catalogue, one lesson file, English text, layout and picture per lesson, written to
// <outDir>/data/training. Runs after the tracks are written: the layouts are laid along the circuits' paths.
#pragma once

#include <cstdint>
#include <string>

#include "race/lessons.h"

// How a lesson's layout is laid on its circuit.
enum class LessonLayoutKind : int {
    None,        // no layout: the race starts from the grid
    EdgeCones,   // a start position past the finish line and cones just off the road on the outside of every bend
    Slalom,      // a start position past the finish line and a row of cones on the centre line of the first straight
};

struct LessonPlan {
    const char* name;             // the file name, also the layout's and the picture's
    const char* title;
    LessonType type;
    LessonDifficulty difficulty;
    const char* track;            // the track group; configuration 1
    LessonLayoutKind layout;
    // The time (hundredths) the reference driver of the lesson tests takes with the lesson's car, measured by
    // LessonRun.ReferenceTimesAreTheRecordedOnes; the targets follow from it. 0 for a race lesson.
    int32_t referenceTime;
    const char* tips;
    const char* purpose;
    const char* objective;
};

constexpr int LessonPlanCount = 5;
extern const LessonPlan LessonPlans[LessonPlanCount];
constexpr const char* LessonCar = "Orrin Burrow 1.4";
// The slalom's cones lie on the path from this many metres past the start, this far apart.
constexpr double SlalomFirstCone = 60.0, SlalomConeSpacing = 26.0;
constexpr int SlalomConeCount = 5;

// The header a plan becomes: target 1 the reference time rounded up to a tenth, target 2 a tenth more, and a
// time limit of 1.3 times target 1.
LessonHeader LessonHeaderFor(const LessonPlan& plan);
std::string LessonText(const LessonPlan& plan);

bool GenerateLessons(const std::string& outDir);
