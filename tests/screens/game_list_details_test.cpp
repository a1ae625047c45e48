// The meeting room's lines for the racers on one host: the header, and the racers shared evenly over up to six
// lines, each with its car's short code and lap, coloured as finished when a race has run past its length.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "net/meeting_room.h"
#include "net/race_settings.h"
#include "screens/game_list_screen.h"

namespace {

void AddRacer(MeetingRoom& room, const char* name, int car, int lap) {
    HostDetailsEntry& d = room.details[room.detailsCount++];
    d.userId = uint32_t(room.detailsCount);
    d.car = uint8_t(car);
    d.lap = uint8_t(lap);
    std::snprintf(d.name, sizeof d.name, "%s", name);
}

TEST(HostDetailLines, HeaderAndRacersWithCarsAndLaps) {
    MeetingRoom room;
    std::strcpy(room.detailsHostName, "Alpha");
    room.raceLength = 5;
    AddRacer(room, "Ann", 0, 6);   // past the race's five laps: finished
    AddRacer(room, "", 1, 2);      // name not known yet
    AddRacer(room, "Cy", 255, 0);  // no car
    char lines[7][320];
    ASSERT_EQ(BuildHostDetailLines(room, lines), 2);
    char length[64];
    FormatRaceLengthText(length, sizeof length, 5);
    EXPECT_EQ(std::string(lines[0]), std::string("^LAlpha^8 : ") + length + " (connections : 3)");
    EXPECT_STREQ(lines[1], "Ann ^6(ORB-L6)^8 ? ^3(ORT-L2)^8 Cy");

    // In qualifying nobody shows as finished, and the header names the qualifying.
    room.qualifyMinutes = 10;
    BuildHostDetailLines(room, lines);
    FormatQualifyingText(length, sizeof length, 10);
    EXPECT_EQ(std::string(lines[0]), std::string("^LAlpha^8 : ") + length + " (connections : 3)");
    EXPECT_STREQ(lines[1], "Ann ^3(ORB-L6)^8 ? ^3(ORT-L2)^8 Cy");
}

TEST(HostDetailLines, RacersAreSharedEvenlyOverTheLines) {
    struct Case {
        int racers, lines, firstLineNames;
    } const cases[] = {{1, 1, 1}, {8, 1, 8}, {9, 2, 5}, {10, 2, 5}, {17, 3, 6}, {48, 6, 8}};
    for (const Case& c : cases) {
        MeetingRoom room;
        for (int i = 0; i < c.racers; ++i) AddRacer(room, "R", 255, 0);
        char lines[7][320];
        EXPECT_EQ(BuildHostDetailLines(room, lines), c.lines + 1) << c.racers;
        int names = 1;
        for (const char* p = lines[1]; (p = std::strstr(p, ", ")); p += 2) ++names;
        EXPECT_EQ(names, c.firstLineNames) << c.racers;
    }
}

}  // namespace
