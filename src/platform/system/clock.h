// Time for the program: a millisecond clock, sleeping, and the time of day.
// The millisecond clock is a 32-bit value that wraps after about 49.7 days; compare two readings only through
// their difference (MillisecondsBetween). All calls go through the installed Clock, which is the system clock
// unless a test (or a headless harness) installs another one.
//
// FakeClock is the null backend for every test that needs time: it stands still until told to move, its
// Sleep advances it by the requested time, and its times of day are set by the test.
//   platform::FakeClock fake;
//   platform::ScopedClock use(fake);   // installed until the end of the scope
//   fake.Advance(16);
#pragma once

#include <cstdint>

namespace platform {

// A calendar time broken down as the C library does it, with readable field meanings.
struct DateTime {
    int year = 1970;    // e.g. 2024
    int month = 1;      // 1..12
    int day = 1;        // 1..31
    int hour = 0;       // 0..23
    int minute = 0;     // 0..59
    int second = 0;     // 0..60 (leap second)
    int weekday = 4;    // 0 Sunday .. 6 Saturday
    int yearDay = 0;    // 0..365
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t Milliseconds() = 0;  // wraps at 2^32
    virtual void Sleep(uint32_t ms) = 0;
    virtual DateTime LocalTime() = 0;
    virtual DateTime UniversalTime() = 0;
};

// CLOCK_MONOTONIC, nanosleep, localtime_r and gmtime_r.
class SystemClock final : public Clock {
public:
    uint32_t Milliseconds() override;
    void Sleep(uint32_t ms) override;
    DateTime LocalTime() override;
    DateTime UniversalTime() override;
};

class FakeClock final : public Clock {
public:
    explicit FakeClock(uint32_t startMs = 0) : now_(startMs) {}
    uint32_t Milliseconds() override { return now_; }
    void Sleep(uint32_t ms) override;  // advances the clock; counts the calls and the time slept
    DateTime LocalTime() override { return local_; }
    DateTime UniversalTime() override { return universal_; }

    void Advance(uint32_t ms) { now_ += ms; }  // wraps like the real clock
    void Set(uint32_t ms) { now_ = ms; }
    void SetLocalTime(const DateTime& t) { local_ = t; }
    void SetUniversalTime(const DateTime& t) { universal_ = t; }
    uint32_t SleepCalls() const { return sleepCalls_; }
    uint64_t TotalSlept() const { return totalSlept_; }

private:
    uint32_t now_;
    DateTime local_;
    DateTime universal_;
    uint32_t sleepCalls_ = 0;
    uint64_t totalSlept_ = 0;
};

// Installs a clock (not owned); nullptr goes back to the system clock.
void InstallClock(Clock* clock);
Clock& CurrentClock();

// Installs a clock for the lifetime of the object, then restores the one that was installed before.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

// Shorthands for the installed clock.
uint32_t GetMilliseconds();
void SleepMilliseconds(uint32_t ms);
DateTime GetLocalTime();
DateTime GetUniversalTime();

// later - earlier as a signed value, correct across the wrap; negative when the clock went back.
inline int32_t MillisecondsBetween(uint32_t earlier, uint32_t later) {
    return static_cast<int32_t>(later - earlier);
}

}  // namespace platform
