// The sound subsystem as the rest of the program reaches it: the services of start-up and the frame loop, the
// streaming buffer the physics step fills, and the volume hand-over after cfg.txt is read.
#pragma once

class SoundStreamDevice;

// Installs the services and the cfg.txt hooks. The title screen starts the sound with InitSoundSystem.
void InstallSoundSystem();
// The stream buffer for the physics step (the game session puts it into the physics services).
SoundStreamDevice* SoundStream();
