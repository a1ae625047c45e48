/*
 * Checks how one-byte race settings become laps, hours, texts and track codes, and how the session
 * predicates combine those settings with the state of the race. The conversions are called
 * directly, while the predicates read gNet->settings and ask the race through the gRaceQueries
 * hooks, which the tests replace with small lambdas. Those hooks are global, so the tests that set
 * them reset them at both ends.
 */
#include "net/race_settings.h"
#include "net_fixture.h"

// Codes 1 to 100 are laps, 101 to 190 go on in steps of ten laps, and 191 to 238 are hours counted
// from 190: 150 would be 100 + 50 x 10 = 600 laps, 192 is two hours. Zero and codes from 239 up
// decode to no laps and no hours, which reads as practice.
TEST(RaceLength, CodeTables) {
    struct Case {
        int code, laps, hours;
        const char* text;
    } cases[] = {
        {0, 0, 0, "practice"},       {1, 1, 0, "race 1 lap"},      {2, 2, 0, "race 2 laps"},
        {100, 100, 0, "race 100 laps"}, {101, 110, 0, "race 110 laps"}, {190, 1000, 0, "race 1000 laps"},
        {191, 0, 1, "race 1 hour"},  {192, 0, 2, "race 2 hours"},  {238, 0, 48, "race 48 hours"},
        {239, 0, 0, "practice"},     {255, 0, 0, "practice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(DecodeRaceLaps(c.code), c.laps);
        EXPECT_EQ(DecodeRaceHours(c.code), c.hours);
        char text[32];
        FormatRaceLengthText(text, sizeof text, c.code);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(RaceTexts, QualifyingWindAndVariants) {
    char t[32];
    FormatQualifyingText(t, sizeof t, 0);
    EXPECT_STREQ(t, "no qualify");
    FormatQualifyingText(t, sizeof t, 1);
    EXPECT_STREQ(t, "qual 1 min");
    FormatQualifyingText(t, sizeof t, 45);
    EXPECT_STREQ(t, "qual 45 mins");
    FormatWindText(t, sizeof t, 0);
    EXPECT_STREQ(t, "no wind");
    FormatWindText(t, sizeof t, 1);
    EXPECT_STREQ(t, "low wind");
    FormatWindText(t, sizeof t, 2);
    EXPECT_STREQ(t, "high wind");
    EXPECT_STREQ(VariantLetter(1), "R");
    EXPECT_STREQ(VariantLetter(3), "Y");
    EXPECT_STREQ(VariantLetter(0), "");
    EXPECT_STREQ(GetVariantText(1), "REV");
}

TEST(RaceTimes, SplitTimes) {
    uint8_t s[5];
    // Times are in hundredths of a second, so 360000 is an hour and 6000 a minute.
    SplitTime(s, 2 * 360000 + 3 * 6000 + 4 * 100 + 5);
    EXPECT_EQ(s[0], 2);
    EXPECT_EQ(s[1], 3);
    EXPECT_EQ(s[2], 4);
    EXPECT_EQ(s[3], 5);
    EXPECT_EQ(s[4], 0);
    uint8_t shortTime[4];
    // 400000 is 66 minutes 40 seconds; the short form has no hours, so it stops at 60:00.00.
    SplitShortTime(shortTime, 400000);
    EXPECT_EQ(shortTime[0], 60);
    EXPECT_EQ(shortTime[1], 0);
    EXPECT_EQ(shortTime[2], 0);
    SplitShortTime(shortTime, 12345);
    EXPECT_EQ(shortTime[0], 2);
    EXPECT_EQ(shortTime[1], 3);
    EXPECT_EQ(shortTime[2], 45);
}

class TrackCodes : public NetTest {};

TEST_F(TrackCodes, CodesFromTheChoiceAndFromPackets) {
    SessionSettings& s = gNet->settings;
    std::strcpy(s.trackName, "velmora ring");
    s.configuration = 2;
    s.variant = 1;
    s.conditions = 3;
    char code[16];
    GetCurrentTrackCode(code, sizeof code);
    // Two capitalised letters of the name, the configuration number and the variant letter; the
    // conditions do not show in the code.
    EXPECT_STREQ(code, "VE2R");

    // The caller sets the type byte; WriteTrackChoice fills in the bytes from 1 on, with the name
    // at offset 4.
    uint8_t packet[36] = {10};
    WriteTrackChoice(packet);
    EXPECT_EQ(packet[1], 2);
    EXPECT_EQ(packet[2], 1);
    EXPECT_EQ(packet[3], 3);
    EXPECT_STREQ(reinterpret_cast<char*>(packet + 4), "velmora ring");
    FormatTrackCodeFromPacket(code, sizeof code, packet);
    EXPECT_STREQ(code, "VE2R");

    // A one-letter name cannot supply two letters, so XX stands in; variant 0 adds no letter after
    // the 4.
    uint8_t shortName[36] = {10, 4, 0, 0, 'q'};
    FormatTrackCodeFromPacket(code, sizeof code, shortName);
    EXPECT_STREQ(code, "XX4");
    // A name without a terminator inside its 32 bytes is read only within them.
    uint8_t full[40] = {10, 1, 2, 0};
    std::memset(full + 4, 'k', 32);
    std::memset(full + 36, 'z', 4);
    FormatTrackCodeFromPacket(code, sizeof code, full);
    EXPECT_STREQ(code, "KK1X");
}

TEST_F(TrackCodes, SessionPredicatesAskTheRace) {
    ResetRaceQueries();
    gNet->settings.raceLengthCode = 5;
    EXPECT_FALSE(IsRaceSession()) << "no race object";
    // The length code alone does not make a race session: the same settings give true once the
    // hook reports a race.
    gRaceQueries.hasRace = [] { return true; };
    gRaceQueries.trackLoaded = [] { return true; };
    EXPECT_TRUE(IsRaceSession());
    gNet->settings.sessionPhase = 2;
    EXPECT_FALSE(IsRaceSession());
    gNet->settings.qualifyingMinutes = 10;
    EXPECT_TRUE(IsQualifyingEnabled());
    gNet->settings.variant = 2;
    EXPECT_FALSE(IsQualifyingEnabled()) << "open configurations have no qualifying";
    EXPECT_FALSE(IsQualifyingPossible());
    EXPECT_TRUE(IsOtherTrackLoaded());
    // With no first track to offer, the call reports failure; once the hook names one, it also
    // sets configuration 1 and variant 0.
    EXPECT_FALSE(SetDefaultTrack());
    gRaceQueries.firstTrackName = [] { return "Aster Bay"; };
    EXPECT_TRUE(SetDefaultTrack());
    EXPECT_STREQ(gNet->settings.trackName, "Aster Bay");
    EXPECT_EQ(gNet->settings.configuration, 1);
    EXPECT_EQ(gNet->settings.variant, 0);

    gNet->settings.raceLengthCode = 192;  // two hours
    // In a timed race the clock alone is not enough. This hook reports a rival still running for
    // lap counts below 30, so 20 laps at exactly two hours is unfinished and 30 laps is finished,
    // but not one hundredth of a second earlier.
    gRaceQueries.unfinishedCarWithLaps = [](int, int laps) { return laps < 30; };
    EXPECT_FALSE(HasCompletedRace(20, 2 * 360000, 0)) << "another car still racing with as many laps";
    EXPECT_TRUE(HasCompletedRace(30, 2 * 360000, 0));
    EXPECT_FALSE(HasCompletedRace(30, 2 * 360000 - 1, 0));
    gNet->settings.raceLengthCode = 10;
    // In a lap race the lap count decides: the time is 0 and the hook would still report a rival
    // for 10 laps, yet the race is complete.
    EXPECT_TRUE(HasCompletedRace(10, 0, 0));
    EXPECT_FALSE(HasCompletedRace(9, 0, 0));
    ResetRaceQueries();
}

// The packet loop's view of a required pit stop: a race object in its race phase, a pit lane, a length code above
// 1 (a timed race too) and the host's "mustpit" option 0x40 (in single player the setup screen's row sets it);
// lacking any one of them, no stop.
TEST_F(TrackCodes, APitStopIsRequiredOnlyWhenEveryConditionHolds) {
    ResetRaceQueries();
    // Static variables can be read by the lambdas without a capture, so each case changes the
    // answers without installing new hooks.
    static bool race, pits;
    gRaceQueries.hasRace = [] { return race; };
    gRaceQueries.hasPitLane = [] { return pits; };
    // Most rows break one condition of the first row. The option values show that bit 0x40 alone
    // counts: 0xFFFF contains it and passes, while 0xBF has every other bit of the low byte and
    // fails.
    struct Case {
        const char* what;
        bool multiplayer, hasRace, hasPits;
        int phase, length;
        uint32_t options;
        bool required;
    } cases[] = {
        {"all hold", true, true, true, 1, 5, 0x40, true},
        {"among other options", true, true, true, 1, 2, 0xFFFF, true},
        {"a timed race", true, true, true, 1, 191, 0x40, true},
        {"one lap", true, true, true, 1, 1, 0x40, false},
        {"practice", true, true, true, 1, 0, 0x40, false},
        {"qualifying", true, true, true, 2, 5, 0x40, false},
        {"no phase yet", true, true, true, 0, 5, 0x40, false},
        {"no pit lane", true, true, false, 1, 5, 0x40, false},
        {"no race object", true, false, true, 1, 5, 0x40, false},
        {"not asked", true, true, true, 1, 5, 0xBF, false},
        {"single player with the row on", false, true, true, 1, 5, 0x40, true},
        {"single player with the row off", false, true, true, 1, 5, 0x80, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        race = c.hasRace;
        pits = c.hasPits;
        gNet->multiplayerMode = c.multiplayer ? 1 : 0;
        gNet->settings.sessionPhase = c.phase;
        gNet->settings.raceLengthCode = uint8_t(c.length);
        gNet->hostOptionFlags = c.options;
        EXPECT_EQ(IsPitStopRequired(), c.required);
    }
    // The checks above do not stop the test on failure, so this clean-up is reached even when a
    // case fails.
    gNet->multiplayerMode = 0;
    gNet->hostOptionFlags = 0;
    ResetRaceQueries();
}
