// The race's service hooks and the packet-loop link with their do-nothing defaults.
#include "race/race_services.h"

#include <cstdarg>
#include <cstdio>

#include "core/startup_log.h"

namespace {
RaceNet gNoNetwork;
RaceNet* gInstalledNet = nullptr;
}  // namespace

RaceServices gRaceServices;

RaceNet& Net() { return gInstalledNet ? *gInstalledNet : gNoNetwork; }

void InstallRaceNet(RaceNet* net) {
    gInstalledNet = net;
    if (!net) gNoNetwork = RaceNet();
}

void ResetRaceServices() { gRaceServices = RaceServices{}; }

void RaceLog(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LogStep(text);
}

void RaceSound(int sound) {
    if (gRaceServices.playSound) gRaceServices.playSound(sound);
}

void RaceVoice(int voice) {
    if (gRaceServices.playVoice) gRaceServices.playVoice(voice);
}
