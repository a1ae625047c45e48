/*
 * Checks the replaceable clock behind the platform time functions, first with fakes and then with
 * the system clock. A ScopedClock puts a fake in place for its lifetime, so the free functions
 * read and sleep on it without real waiting. The system tests use a SystemClock directly and allow
 * for time passing between readings.
 */
#include "platform/system/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets TZ for one test and restores it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        // The old value is copied into a string because setenv may invalidate the pointer from
        // getenv. had_ keeps an unset TZ apart from an empty one.
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library must read TZ again, or later tests would keep this zone.
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace

TEST(Clock, FakeClockWrapsAndDifferencesStaySigned) {
    // Starts 16 ms before the 32-bit counter wraps, so 32 ms later it reads 16.
    platform::FakeClock fake(0xFFFFFFF0u);
    platform::ScopedClock use(fake);
    uint32_t before = platform::GetMilliseconds();
    fake.Advance(0x20);
    uint32_t after = platform::GetMilliseconds();
    EXPECT_EQ(after, 0x10u);
    EXPECT_EQ(platform::MillisecondsBetween(before, after), 32);
    EXPECT_EQ(platform::MillisecondsBetween(after, before), -32);  // a clock that went back
}

TEST(Clock, FakeSleepAdvancesAndCounts) {
    platform::FakeClock fake(1000);
    platform::ScopedClock use(fake);
    platform::SleepMilliseconds(15);
    platform::SleepMilliseconds(10);
    EXPECT_EQ(platform::GetMilliseconds(), 1025u);
    EXPECT_EQ(fake.SleepCalls(), 2u);
    EXPECT_EQ(fake.TotalSlept(), 25u);
}

TEST(Clock, ScopedClocksNestAndRestore) {
    // Declared outside the blocks so that both fakes outlive the scopes that install them.
    platform::FakeClock outer(100), inner(200);
    {
        platform::ScopedClock useOuter(outer);
        {
            platform::ScopedClock useInner(inner);
            EXPECT_EQ(platform::GetMilliseconds(), 200u);
        }
        EXPECT_EQ(platform::GetMilliseconds(), 100u);
    }
    EXPECT_NE(&platform::CurrentClock(), &outer);
    EXPECT_NE(&platform::CurrentClock(), &inner);
}

TEST(Clock, FakeTimesOfDayAreWhatTheTestSet) {
    platform::FakeClock fake;
    platform::ScopedClock use(fake);
    // The two times are set apart from each other; no time zone links 13 to 11.
    platform::DateTime local;
    local.hour = 13;
    local.minute = 7;
    platform::DateTime universal;
    universal.hour = 11;
    fake.SetLocalTime(local);
    fake.SetUniversalTime(universal);
    EXPECT_EQ(platform::GetLocalTime().hour, 13);
    EXPECT_EQ(platform::GetLocalTime().minute, 7);
    EXPECT_EQ(platform::GetUniversalTime().hour, 11);
}

TEST(Clock, SystemClockSleepsAtLeastTheTimeAsked) {
    platform::SystemClock clock;
    uint32_t before = clock.Milliseconds();
    clock.Sleep(5);
    EXPECT_GE(platform::MillisecondsBetween(before, clock.Milliseconds()), 5);
}

TEST(Clock, SystemLocalTimeFollowsTheTimeZone) {
    // In a TZ string the offset counts hours west of UTC, hence the minus sign.
    ScopedTimeZone tz("XST-3");  // three hours east of UTC, no summer time
    platform::SystemClock clock;
    // Retry when a minute boundary passes between the readings.
    for (int attempt = 0; attempt < 3; ++attempt) {
        platform::DateTime u1 = clock.UniversalTime();
        platform::DateTime local = clock.LocalTime();
        platform::DateTime u2 = clock.UniversalTime();
        // Equal UTC readings on both sides mean the local one fell in the same minute.
        if (u1.minute != u2.minute || u1.hour != u2.hour) continue;
        // The remainder handles midnight: 22 UTC is 1 local.
        EXPECT_EQ(local.hour, (u1.hour + 3) % 24);
        EXPECT_EQ(local.minute, u1.minute);
        EXPECT_GE(local.month, 1);
        EXPECT_LE(local.month, 12);
        EXPECT_GE(u1.year, 2020);
        return;
    }
    FAIL() << "the minute changed on every attempt";
}
