#include "race/sound_services.h"

namespace {
SoundServices* gSoundServices = nullptr;  // installed by the sound subsystem for the run
SoundServices gAbsentSound;               // holds no state
}

void InstallSoundServices(SoundServices* services) { gSoundServices = services; }
SoundServices& Sound() { return gSoundServices ? *gSoundServices : gAbsentSound; }
