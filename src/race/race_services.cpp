// The race's service hooks and the packet-loop link with their do-nothing defaults.
#include "race/race_services.h"

#include <cstdio>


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

void RaceSound(int sound) {
    if (gRaceServices.playSound) gRaceServices.playSound(sound);
}

void RaceVoice(int voice) {
    if (gRaceServices.playVoice) gRaceServices.playVoice(voice);
}
