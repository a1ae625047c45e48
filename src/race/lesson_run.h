// One attempt at a training lesson, as the race sees it: the race it sets up (the local player, and three AI
// drivers in a race lesson), what the local car does while it runs (finish time, objects hit, false start,
// pit stops), the events that end it early, and the evaluation into a standard or the reasons for failing.
// The lesson state is gGame.lessonEndState: 0 none, 1 running, 2 an attempt dropped before the start, 3 the run
// ended, 4 evaluated. Times are hundredths of a second, countdowns milliseconds.
#pragma once

#include <cstdint>

#include "race/lessons.h"

enum LessonStateValue : int { LessonNone = 0, LessonRunning = 1, LessonDropped = 2, LessonEnded = 3, LessonEvaluated = 4 };

struct LessonRunResult {
    int32_t resultValue = 0;   // the course time (a braking test: the stopping time)
    bool hasResult = false;
    int objectsHit = 0;
    int endCountdown = 0;      // ms; 0 idle, -1 once the end was triggered
    int32_t bestPitStop = 0;   // hundredths
    int grade = -1;            // -1 none, 0..2 standards, 3 failed
    bool falseStart = false, pitSpeeding = false, passed = false, carCollision = false, wrongRoute = false,
         timeOut = false;
    int position = -1;         // race lessons: -1 not finished, 0..2 the finishing place, 3 failed
    float checkpointSpeed = 0; // m/s
};

// The lesson being run; active from the lesson screen's start to its close.
struct LessonRun {
    bool active = false;
    LessonHeader header;
    char name[LessonNameSize] = {};
    int lessonIndex = -1;      // the catalogue index whose profile byte a standard raises; -1 none
    LessonRunResult result;
    char resultText[1024] = {};
    char centreText[128] = {}; // the last text shown in the centre of the race view
    bool profileChanged = false;
};
extern LessonRun gLessonRun;
void ResetLessonRun();

bool IsLessonRunning();  // a lesson screen hosts the session (the session keys read it)

// The drive command's race: a new race on the world's track (1 lap; the race length given), the AI drivers
// of a race lesson, the local player in the lesson's car; the session started for hostScreen. False (with
// the race freed) when a car cannot be added.
bool StartLessonRace(void* hostScreen, int raceLength);
// Every frame while the session runs: the local car's state into the result and the end countdown.
void TrackLessonFrame(int frameMs);
// Builds the result text, the grade and the passed flag from the result (no side effects).
void EvaluateLessonResult(const LessonHeader& header, LessonRunResult& result, char* text, int size);
// The run ended: evaluated into gLessonRun, the profile raised and saved when a standard was reached.
void EvaluateLessonRun();

// Events from the race.
void OnLessonResult(int slot, int position);  // a confirmed result of a slot, 0-based place
void OnLessonCarCollision(const void* a, const void* b);
void OnLessonWrongRoute();
