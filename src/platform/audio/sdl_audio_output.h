// The SDL side of the audio device: opens one output at 44100 Hz, signed 16-bit, stereo, with no changes
// allowed, whose callback renders through AudioDevice::Render.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class AudioDevice;

// 0 when the output could not be opened (the reason is written into error).
uint32_t OpenSdlAudioOutput(AudioDevice* device, char* error, size_t errorSize);
void CloseSdlAudioOutput(uint32_t id);
void LockSdlAudioOutput(uint32_t id);
void UnlockSdlAudioOutput(uint32_t id);

}  // namespace platform
