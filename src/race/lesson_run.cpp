// One attempt at a training lesson: its race, what the local car does, the events that end it and the evaluation.
#include "race/lesson_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "core/text_utils.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "net/connection_table.h"
#include "race/braking_test.h"
#include "race/car_progress.h"
#include "race/game_session.h"
#include "race/pit_lane.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car.h"

// Carries one lesson attempt from race set-up to a graded result, with gLessonRun and
// gGame.lessonEndState as the state shared by the steps. The header must be filled in before
// StartLessonRace, which builds the race, clears the previous result and starts the session.
// TrackLessonFrame then gathers what the local car does and runs the end countdown, while the
// race's event callbacks add results and faults or restart that countdown. When the countdown runs
// out the attempt ends, and EvaluateLessonRun turns the gathered result into text, a grade and
// perhaps a higher standard in the profile.
LessonRun gLessonRun;

namespace {

constexpr int ResultCountdownMs = 3000;
constexpr int FailCountdownMs = 5000;
constexpr int NoCarCountdownMs = 1000;
constexpr int FalseStartPenalty = 3000;  // hundredths a false start adds to the car's penalty time
constexpr int ObjectPenalty = 200;       // hundredths each object hit adds
constexpr int LessonAISkill = 4;
constexpr uint8_t PitSpeedingReason = 4;

// The text is kept in gLessonRun even when no service is registered to draw it. The kept copy is
// cut to the buffer, while the service gets the full text.
void ShowCentre(const char* text) {
    std::snprintf(gLessonRun.centreText, sizeof gLessonRun.centreText, "%s", text);
    if (gRaceServices.setCentreText) gRaceServices.setCentreText(text);
}

// The text without its leading "- ".
const char* WithoutDash(const char* text) { return std::strncmp(text, "- ", 2) == 0 ? text + 2 : text; }

// The size is that of the whole buffer, and the text must already be terminated. A line that does
// not fit is cut and loses its newline; once the buffer is full, further lines are dropped. An
// empty line adds a blank row.
void Append(char* text, int size, const char* line) {
    const int used = int(std::strlen(text));
    if (used < size - 1) std::snprintf(text + used, size_t(size - used), "%s\n", line);
}

// Looked up afresh on each call, so no slot pointer is kept across frames. Null without a race, a
// session or a local car, or when that car has no slot.
PlayerSlot* LocalSlot() {
    if (!gRace || !gSession || !gSession->localCar) return nullptr;
    const int i = FindSlotOfCar(*gRace, gSession->localCar);
    return i >= 0 ? &gRace->slots[i] : nullptr;
}

// False once the car has finished, so a collision or a wrong turn after the line does not spoil
// the result.
bool LocalCarRunning() {
    const PlayerSlot* s = LocalSlot();
    return s && s->car && !s->car->timing.finished;
}

// Ends the attempt: a replay of it is saved and played behind the result when recording ran; otherwise the
// session ends and the run counts as ended at once.
void EndAttempt() {
    if (gSession && gGame.lessonEndState == LessonRunning) FinishAttempt(*gSession);
    // FinishAttempt may move the state on by itself. If it is still LessonRunning here, nothing
    // took over the ending and the session is closed directly.
    if (gGame.lessonEndState == LessonRunning) {
        gGame.lessonEndState = LessonEnded;
        EndSessionRequest();
    }
}

bool AddLessonAI(Race& race, int grade, const char* car) {
    static const TextId Names[3] = {TX_3a_rsk_prof, TX_3a_rsk_quik, TX_3a_rsk_okok};
    PlayerRecord record = {};
    // The translated name in the translation's code page; a plate in Japanese or Chinese letters would not
    // fit its 8 bytes, so those take the standard's capital form.
    const int page = TranslationCodePage();
    // The name field holds two texts: the name up to PlayerPlateOffset and the plate behind it.
    // The limit keeps a long translation out of the plate's bytes.
    std::snprintf(record.name, PlayerPlateOffset, "%s", GetText(Names[grade]));
    AddCodePageEscape(record.name, PlayerPlateOffset, page);
    // One byte longer than the plate, to give snprintf room for its terminator. The copy below
    // leaves that byte out, so an eight-letter plate is stored unterminated and a shorter one is
    // filled up with zeros.
    char plate[PlayerPlateSize + 1] = {};
    const char* plateText = IsJapaneseOrChineseCodePage(page) ? StandardCapitalName(grade) : record.name;
    std::snprintf(plate, sizeof plate, "%.8s", plateText);
    std::memcpy(record.name + PlayerPlateOffset, plate, PlayerPlateSize);
    record.kind = LocalAI;
    record.flags = 0x200;  // the automatic clutch: the AI changes gear by the shift buttons alone
    record.fuelStart = uint8_t(gConfig.fuelStart);
    record.fuelPit = uint8_t(gConfig.fuelPit);
    record.tyreLimit = uint8_t(gConfig.tyreLimit);
    record.pitStrategy = uint8_t(gConfig.strategy);
    record.playerId = uint8_t(AllocatePlayerId(race));
    const int slot = AddPlayerSlot(race, record);
    if (slot < 0) return false;
    std::snprintf(race.slots[slot].carBlock.carName, sizeof race.slots[slot].carBlock.carName, "%s", car);
    return true;
}

}  // namespace

// This wipes the header, the active flag and the lesson index too, so a lesson has to be filled in
// after the reset. The braking test and the required pit stop are held outside gLessonRun and need
// their own calls.
void ResetLessonRun() {
    gLessonRun = LessonRun();
    SetBrakingTest(false);
    SetRequiredPitStopTime(0);
}

// Stays true after the run has ended or been evaluated, as long as the lesson is active. Code that
// needs the car still driving has to test LocalCarRunning as well.
bool IsLessonRunning() { return gLessonRun.active && gGame.lessonEndState != LessonNone; }

bool StartLessonRace(void* hostScreen, int raceLength) {
    const LessonHeader& h = gLessonRun.header;
    DisarmWrongWayCheck();
    // A fresh local connection starts the network clock now: the time spent on the menus since the last one is not
    // stepped through at the run's first frame (it used up a timed lesson's time allowed before the car was seen).
    InitLocalConnection();
    Race* race = CreateRace();
    race->aiSkill = LessonAISkill;
    race->startSecond = 4;
    race->qualifyingMinutes = 0;
    race->raceLength = uint8_t(raceLength);
    race->wind = 0;
    if (gWorldPtr) std::snprintf(race->trackName, sizeof race->trackName, "%s", h.track);
    // Set before any driver is added, because the AI records and the local player's record both
    // copy these values from gConfig.
    gConfig.fuelStart = 50;  // the default fuel options
    gConfig.fuelPit = 30;
    gConfig.tyreLimit = 30;
    gConfig.strategy = 1;
    if (h.type == LessonRaceAI)
        for (int grade = 0; grade < 3; ++grade)
            if (!AddLessonAI(*race, grade, h.car)) {
                FreeRace();
                return false;
            }
    std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", h.car);
    PlayerRecord record = {};
    PlayerCarBlock block = {};
    // The service may fill in the whole record. The fields the lesson decides are written after
    // it, so the player's own choices cannot change them.
    if (gRaceServices.fillLocalHumanRecord) gRaceServices.fillLocalHumanRecord(record, block);
    record.kind = LocalHuman;
    record.fuelStart = uint8_t(gConfig.fuelStart);
    record.fuelPit = uint8_t(gConfig.fuelPit);
    record.tyreLimit = uint8_t(gConfig.tyreLimit);
    record.pitStrategy = uint8_t(gConfig.strategy);
    if (!record.name[0]) std::snprintf(record.name, PlayerPlateOffset, "%s", "Driver");
    record.playerId = uint8_t(AllocatePlayerId(*race));
    const int slot = AddPlayerSlot(*race, record);
    if (slot < 0) {
        FreeRace();
        return false;
    }
    // The whole block goes in first and the lesson's car name on top of it; the other way round
    // the block would bring back the car the service filled in.
    race->slots[slot].carBlock = block;
    std::snprintf(race->slots[slot].carBlock.carName, sizeof block.carName, "%s", h.car);
    race->ownPlayerIndex = slot;

    gGame.lessonEndState = LessonRunning;
    // Both stay set for the session; its end clears them.
    SetRequiredPitStopTime(int32_t(h.pitStopTime) * 100);
    SetBrakingTest(h.type == LessonBrakingTest);
    gConfig.sprAutoSave = 1;
    gConfig.showNames = 0;
    gGame.sessionPhase = 1;
    gGame.gameState = GameLive;
    // Cleared before the session starts, so its events land in a fresh result. Header, name and
    // lesson index stay, which lets the same lesson be driven again.
    gLessonRun.result = LessonRunResult();
    gLessonRun.resultText[0] = 0;
    gLessonRun.centreText[0] = 0;
    // TrackLessonFrame latches the false start, so a mark left from an earlier run would count
    // against this one.
    ClearFalseStart();
    StartGameSession(hostScreen, 0, 0);
    // A free drive shows the viewed car's racing line.
    if (h.type == LessonFreeDrive) gGame.aiDebugDisplay = 1;
    return true;
}

void TrackLessonFrame(int frameMs) {
    LessonRunResult& r = gLessonRun.result;
    const LessonHeader& h = gLessonRun.header;
    if (gGame.lessonEndState != LessonRunning) return;
    PlayerSlot* slot = LocalSlot();
    if (!slot || !slot->car) {
        // A missing car gets a short countdown instead of an immediate end. The test for 0 keeps
        // later frames from restarting it.
        if (r.endCountdown == 0) r.endCountdown = NoCarCountdownMs;
    } else {
        const Car& car = *slot->car;
        r.falseStart = r.falseStart || FalseStartMarked();
        if (car.timing.finished) {
            // The finish is taken over once; later frames leave the stored values alone.
            if (!r.hasResult) {
                r.hasResult = true;
                r.resultValue = h.type == LessonBrakingTest ? car.progress.stoppingTime : car.timing.totalTime;
                r.checkpointSpeed = car.progress.speedAtCheckpoint;
            }
        } else {
            // Objects are counted back from the penalty time. With a false start, 3400 gives 3400
            // - 3000 = 400, which is 2 objects. The lower bound of 0 covers a false start that is
            // marked before its penalty has been added.
            const int32_t penalty = std::max(0, slot->penaltyTime - (r.falseStart ? FalseStartPenalty : 0));
            r.objectsHit = std::max(r.objectsHit, int(penalty / ObjectPenalty));
        }
        // Latched, because the pending penalty may be gone again by the time the run is evaluated.
        if (slot->pendingPenalty != 0 && slot->penaltyReason == PitSpeedingReason) r.pitSpeeding = true;
        r.bestPitStop = std::max(r.bestPitStop, car.pitLane.lastPitStopTime);
    }
    if (r.endCountdown == 0) {
        // A race lesson does not start its countdown here but waits for its confirmed place in
        // OnLessonResult.
        if (r.hasResult && h.type != LessonRaceAI) {
            r.endCountdown = ResultCountdownMs;
        } else if (!r.hasResult && h.type != LessonRaceAI && slot && slot->car) {
            const Car& car = *slot->car;
            // Before the start the difference is negative. Without the clamp the unsigned cast
            // would make it huge and time the run out at once.
            const uint32_t running = uint32_t(std::max(0, car.stepCount - car.timing.raceStartStep));
            // In a braking test timeLimit bounds the stopping time, so the run itself has its own
            // limit. A limit of 6000 lets step 6000 pass and ends the run at 6001.
            const uint32_t limit = h.type == LessonBrakingTest ? h.runTimeLimit : h.timeLimit;
            if (running > limit) {
                ShowCentre(GetText(TX_3g_not_time));
                r.timeOut = true;
                r.endCountdown = FailCountdownMs;
            }
        }
    } else if (r.endCountdown > 0) {
        r.endCountdown = std::max(0, r.endCountdown - frameMs);
        if (r.endCountdown == 0) {
            // Set to -1 because 0 means idle and would let the next frame start a new countdown.
            r.endCountdown = -1;
            EndAttempt();
        }
    }
}

void EvaluateLessonResult(const LessonHeader& h, LessonRunResult& r, char* text, int size) {
    char line[160];
    text[0] = 0;
    r.passed = false;
    r.grade = -1;
    // An unfinished run keeps grade -1 rather than 3 and gets a single line of text. A free drive
    // has no finish to reach and goes on to the checks.
    if (!r.hasResult && h.type != LessonFreeDrive) {
        Append(text, size, GetText(r.timeOut ? TX_3g_not_time : TX_3g_not_fini));
        return;
    }
    bool tooLong = false, notFast = false;
    if (h.type == LessonTimedCourse || h.type == LessonBrakingTest) tooLong = uint32_t(r.resultValue) > h.timeLimit;
    if (h.type == LessonBrakingTest) notFast = r.checkpointSpeed < h.checkpointSpeed;
    if (h.type == LessonRaceAI) tooLong = r.position == 3;
    const int objects = h.type == LessonFreeDrive ? 0 : r.objectsHit;
    bool noPitStop = false, shortPitStop = false;
    if (h.pitStopTime != 0) {
        noPitStop = r.bestPitStop == 0;
        // Whole seconds are compared: with 5 s required, a stop of 499 hundredths counts as 4 and
        // is too short, while 500 is enough.
        shortPitStop = !noPitStop && r.bestPitStop / 100 < int32_t(h.pitStopTime);
    }
    if (h.type == LessonFreeDrive) tooLong = notFast = false;
    const bool failed = tooLong || notFast || noPitStop || shortPitStop;
    // A free drive is excused its time and the objects hit, but a false start, pit speeding, a
    // collision or a wrong route still fails it.
    if (!failed && !r.falseStart && objects == 0 && !r.pitSpeeding && !r.carCollision && !r.wrongRoute) {
        r.passed = true;
        Append(text, size, GetText(TX_3g_congrats));
        Append(text, size, "");
        // In a race the finishing place is the grade. Otherwise the time decides: with targets
        // 6000 and 6500, a time of 6000 gives 0, 6400 gives 1 and 6501 gives 2.
        if (h.type == LessonRaceAI)
            r.grade = r.position;
        else if (h.type == LessonFreeDrive)
            r.grade = -1;
        else
            r.grade = uint32_t(r.resultValue) <= h.targetTime1 ? 0 : uint32_t(r.resultValue) <= h.targetTime2 ? 1 : 2;
        if (r.grade >= 0 && r.grade <= 2) {
            // The translated text serves as the format and must hold exactly one string
            // placeholder. StandardName takes the profile's value, so grade 0 is passed as 3.
            std::snprintf(line, sizeof line, GetText(TX_3g_stndrd_x), StandardName(3 - r.grade));
            Append(text, size, line);
        }
        return;
    }
    Append(text, size, GetText(TX_3g_comp_but));
    Append(text, size, "");
    // All the reasons that apply are listed, not just the first.
    if (r.falseStart) Append(text, size, GetText(TX_3h_false_st));
    if (notFast) Append(text, size, GetText(TX_3g_not_fast));
    if (tooLong) Append(text, size, GetText(h.type == LessonBrakingTest ? TX_3g_slo_stop : TX_3g_too_long));
    if (noPitStop) Append(text, size, GetText(TX_3g_nopitstp));
    if (shortPitStop) Append(text, size, GetText(TX_3g_not_long));
    if (objects == 1) Append(text, size, GetText(TX_3g_hit_1_ob));
    if (objects > 1) {
        std::snprintf(line, sizeof line, GetText(TX_3g_hit_x_ob), objects);
        Append(text, size, line);
    }
    if (r.carCollision) Append(text, size, GetText(TX_3g_coll_car));
    if (r.wrongRoute) Append(text, size, GetText(TX_3g_wrong_rt));
    if (r.pitSpeeding) Append(text, size, GetText(TX_3g_exce_spd));
    r.grade = 3;
}

void EvaluateLessonRun() {
    EvaluateLessonResult(gLessonRun.header, gLessonRun.result, gLessonRun.resultText, sizeof gLessonRun.resultText);
    const int grade = gLessonRun.result.grade;
    gLessonRun.profileChanged = false;
    // A refused index or a standard no better than the stored one returns false, which spares the
    // profile a needless save.
    if (grade >= 0 && grade <= 2 && RecordLessonStandard(gLessonRun.lessonIndex, grade)) {
        gLessonRun.profileChanged = true;
        SavePlayerProfile(ProfileSave::WithConfiguration);  // a refused profile file is left alone
    }
    gGame.lessonEndState = LessonEvaluated;
}

void OnLessonResult(int slot, int position) {
    if (!IsLessonRunning() || gLessonRun.header.type != LessonRaceAI || !gRace) return;
    if (slot < 0 || slot >= gRace->playerCount) return;
    LessonRunResult& r = gLessonRun.result;
    const PlayerSlot* local = LocalSlot();
    if (local == &gRace->slots[slot]) {
        // Places beyond the third are folded into 3, which the evaluation treats as failed.
        r.position = std::min(position, 3);
        r.hasResult = true;
        r.resultValue = local->car ? local->car->timing.totalTime : 0;
        // A countdown already running is restarted from the full time, but one that has fired (-1)
        // is left alone, or the attempt would end twice.
        if (r.endCountdown >= 0) r.endCountdown = ResultCountdownMs;
    } else if (position == 2 && r.position < 0) {
        // Another car has taken the third place while the local car has none, so fourth is the
        // best left and the run is stopped early.
        ShowCentre(GetText(TX_3g_not_time));
        r.timeOut = true;
        r.position = 3;
        if (r.endCountdown >= 0) r.endCountdown = FailCountdownMs;
    }
}

void OnLessonCarCollision(const void* a, const void* b) {
    if (!IsLessonRunning() || gLessonRun.header.type != LessonRaceAI || gLessonRun.result.carCollision) return;
    if (!gSession || !gSession->localCar || !LocalCarRunning()) return;
    // Cast to the CarBody part first, since the callers' untyped pointers are compared by address
    // and a base part may lie at another address than the whole car.
    const void* local = static_cast<const CarBody*>(gSession->localCar);
    if (a != local && b != local) return;
    gLessonRun.result.carCollision = true;
    ShowCentre(WithoutDash(GetText(TX_3g_coll_car)));
}

void OnLessonWrongRoute() {
    if (!IsLessonRunning() || gLessonRun.result.wrongRoute || !LocalCarRunning()) return;
    gLessonRun.result.wrongRoute = true;
    ShowCentre(WithoutDash(GetText(TX_3g_wrong_rt)));
    // A wrong route cuts the run short, whereas a collision is just recorded and the race goes on.
    if (gLessonRun.result.endCountdown >= 0) gLessonRun.result.endCountdown = FailCountdownMs;
}
