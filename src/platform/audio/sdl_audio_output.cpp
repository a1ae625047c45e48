// The SDL audio output behind AudioDevice.
#include "platform/audio/sdl_audio_output.h"

#include <SDL.h>

#include <cstdio>

#include "platform/audio/audio_device.h"

namespace platform {

namespace {

constexpr int OutputFrames = 1024;  // about 23 ms per callback

// SDL passes the length in bytes and holds the device lock during this call. A full block of 4096
// bytes divides by 4 to 1024 frames.
void RenderCallback(void* userdata, Uint8* stream, int length) {
    static_cast<AudioDevice*>(userdata)->Render(reinterpret_cast<int16_t*>(stream), length / AudioFrameBytes);
}

}  // namespace

uint32_t OpenSdlAudioOutput(AudioDevice* device, char* error, size_t errorSize) {
    // SDL counts subsystem starts, so each successful one needs one quit: in the failure path
    // below or in CloseSdlAudioOutput.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::snprintf(error, errorSize, "%s", SDL_GetError());
        return 0;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = AudioRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = OutputFrames;
    wanted.callback = RenderCallback;
    wanted.userdata = device;
    SDL_AudioSpec obtained{};
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id == 0) {
        std::snprintf(error, errorSize, "%s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    // SDL opens a device paused, so no callback runs until this line.
    SDL_PauseAudioDevice(id, 0);
    return id;
}

void CloseSdlAudioOutput(uint32_t id) {
    // Zero means the open failed and has already given its subsystem start back, so quitting here
    // would release one too many.
    if (id == 0) return;
    SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void LockSdlAudioOutput(uint32_t id) { SDL_LockAudioDevice(id); }
void UnlockSdlAudioOutput(uint32_t id) { SDL_UnlockAudioDevice(id); }

}  // namespace platform
