/*
 * Supplies the time through one replaceable Clock: the free functions at the end ask CurrentClock,
 * which picks the installed clock or else the system one. InstallClock and ScopedClock change that
 * shared pointer without owning the clock, which must therefore outlive its installation.
 */
#include "platform/system/clock.h"

#include <cerrno>
#include <ctime>

namespace platform {
namespace {

SystemClock gSystemClock;
Clock* gClock = nullptr;  // nullptr means the system clock; set by InstallClock

DateTime FromTm(const struct tm& t) {
    DateTime d;
    d.year = t.tm_year + 1900;
    d.month = t.tm_mon + 1;
    d.day = t.tm_mday;
    d.hour = t.tm_hour;
    d.minute = t.tm_min;
    d.second = t.tm_sec;
    d.weekday = t.tm_wday;
    d.yearDay = t.tm_yday;
    return d;
}

}  // namespace

uint32_t SystemClock::Milliseconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits: 4294967296 ms reads as 0.
    return static_cast<uint32_t>(ms);
}

void SystemClock::Sleep(uint32_t ms) {
    struct timespec want;
    want.tv_sec = static_cast<time_t>(ms / 1000);
    // 1500 ms becomes 1 s and 500000000 ns, keeping the nanoseconds below one second as nanosleep
    // requires. A signal resumes with the time left.
    want.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    struct timespec left;
    while (nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
}

DateTime SystemClock::LocalTime() {
    time_t now = time(nullptr);
    struct tm t;
    if (!localtime_r(&now, &t)) return DateTime{};
    return FromTm(t);
}

DateTime SystemClock::UniversalTime() {
    time_t now = time(nullptr);
    struct tm t;
    if (!gmtime_r(&now, &t)) return DateTime{};
    return FromTm(t);
}

void FakeClock::Sleep(uint32_t ms) {
    ++sleepCalls_;
    totalSlept_ += ms;
    now_ += ms;
}

void InstallClock(Clock* clock) { gClock = clock; }

Clock& CurrentClock() { return gClock ? *gClock : gSystemClock; }

// Remembers the raw pointer, null included, so nested scopes must end in reverse order.
ScopedClock::ScopedClock(Clock& clock) : previous_(gClock) { gClock = &clock; }

ScopedClock::~ScopedClock() { gClock = previous_; }

uint32_t GetMilliseconds() { return CurrentClock().Milliseconds(); }
void SleepMilliseconds(uint32_t ms) { CurrentClock().Sleep(ms); }
DateTime GetLocalTime() { return CurrentClock().LocalTime(); }
DateTime GetUniversalTime() { return CurrentClock().UniversalTime(); }

}  // namespace platform
