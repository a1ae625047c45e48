// Buffers, cursors and the output mix of the audio device; the SDL calls live in sdl_audio_output.cpp.
#include "platform/audio/audio_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/audio/sdl_audio_output.h"

namespace platform {

AudioDevice::AudioDevice(AudioBackendKind kind) : kind_(kind) {}

AudioDevice::~AudioDevice() { Close(); }

// Hands out a planted error code once and clears it, so the call after that runs normally.
bool AudioDevice::Injected(AudioCall call, int& code) {
    int& slot = failCodes_[int(call)];
    if (slot == 0) return false;
    code = slot;
    slot = 0;
    return true;
}

void AudioDevice::FailNextCall(AudioCall call, int code) {
    // On the SDL backend the request is ignored, so real output never sees planted errors.
    if (kind_ == AudioBackendKind::Manual) failCodes_[int(call)] = code;
}

int AudioDevice::Open() {
    // Opening an open device succeeds and changes nothing.
    if (open_) return AudioOk;
    int code = 0;
    if (Injected(AudioCall::Open, code)) {
        std::snprintf(lastError_, sizeof lastError_, "injected failure");
        return code;
    }
    if (kind_ == AudioBackendKind::Sdl) {
        sdlDevice_ = OpenSdlAudioOutput(this, lastError_, sizeof lastError_);
        if (sdlDevice_ == 0) return AudioOpenFailed;
    }
    open_ = true;
    return AudioOk;
}

void AudioDevice::Close() {
    if (!open_) return;
    // The output is closed before the buffers are reset, because Render reads them.
    if (kind_ == AudioBackendKind::Sdl) CloseSdlAudioOutput(sdlDevice_);
    sdlDevice_ = 0;
    open_ = false;
    for (Buffer& b : buffers_) b = Buffer();
}

// Guards the buffer state that Render reads. The manual lock is a plain mutex, so a thread that
// holds it must not take it again.
void AudioDevice::LockOutput() {
    if (kind_ == AudioBackendKind::Sdl)
        LockSdlAudioOutput(sdlDevice_);
    else
        manualLock_.lock();
}

void AudioDevice::UnlockOutput() {
    if (kind_ == AudioBackendKind::Sdl)
        UnlockSdlAudioOutput(sdlDevice_);
    else
        manualLock_.unlock();
}

// Null for a closed device as well as for a bad or unused id, so calls made after Close report a
// bad buffer.
AudioDevice::Buffer* AudioDevice::Find(int id) {
    if (!open_ || id < 0 || id >= MaxAudioBuffers || !buffers_[id].used) return nullptr;
    return &buffers_[id];
}

const AudioDevice::Buffer* AudioDevice::Find(int id) const {
    if (!open_ || id < 0 || id >= MaxAudioBuffers || !buffers_[id].used) return nullptr;
    return &buffers_[id];
}

int AudioDevice::CreateBuffer(int frames, int rate, int& id) {
    id = -1;
    if (!open_) return AudioNoDevice;
    int code = 0;
    if (Injected(AudioCall::Create, code)) return code;
    // The limit on frames also keeps a buffer's size in bytes well within 32 bits.
    if (frames <= 0 || frames > (1 << 24) || (rate != 44100 && rate != 22050 && rate != 11025))
        return AudioBadArgument;
    for (int i = 0; i < MaxAudioBuffers; ++i) {
        if (buffers_[i].used) continue;
        // The samples are allocated before the output is locked, so mixing waits only for the
        // move.
        Buffer fresh;
        fresh.used = true;
        fresh.frames = frames;
        // How many output frames each stored frame lasts: a buffer at half of AudioRate gets 2.
        fresh.step = AudioRate / rate;
        fresh.live.assign(size_t(frames) * 2, 0);
        fresh.staging.assign(size_t(frames) * 2, 0);
        LockOutput();
        buffers_[i] = std::move(fresh);
        UnlockOutput();
        id = i;
        return AudioOk;
    }
    return AudioOutOfBuffers;
}

int AudioDevice::ReleaseBuffer(int id) {
    if (!Find(id)) return AudioBadBuffer;
    LockOutput();
    buffers_[id] = Buffer();
    UnlockOutput();
    return AudioOk;
}

// Hands out staging memory, so the caller can write while the live samples go on playing. A range
// that runs past the end comes back in two parts: in a buffer of 1000 bytes, 400 bytes from offset
// 800 give 200 at the end and 200 at the start.
int AudioDevice::Lock(int id, uint32_t offsetBytes, uint32_t bytes, void*& first, uint32_t& firstBytes,
                      void*& second, uint32_t& secondBytes) {
    first = second = nullptr;
    firstBytes = secondBytes = 0;
    Buffer* b = Find(id);
    if (!b) return AudioBadBuffer;
    int code = 0;
    if (Injected(AudioCall::Lock, code)) return code;
    const uint32_t total = uint32_t(b->frames) * AudioFrameBytes;
    // Offset and size must be whole frames, otherwise the left and right samples could be split.
    if (offsetBytes >= total || bytes == 0 || bytes > total || offsetBytes % AudioFrameBytes ||
        bytes % AudioFrameBytes)
        return AudioBadArgument;
    uint8_t* base = reinterpret_cast<uint8_t*>(b->staging.data());
    first = base + offsetBytes;
    firstBytes = std::min(bytes, total - offsetBytes);
    if (firstBytes < bytes) {
        second = base;
        secondBytes = bytes - firstBytes;
    }
    ++b->locks;
    return AudioOk;
}

// Copies the written spans from staging to live, where Render can hear them. Each span must be a
// pointer into staging, as Lock returned it. On an error the lock stays counted and nothing is
// copied.
int AudioDevice::Unlock(int id, void* first, uint32_t firstBytes, void* second, uint32_t secondBytes) {
    Buffer* b = Find(id);
    if (!b) return AudioBadBuffer;
    int code = 0;
    if (Injected(AudioCall::Unlock, code)) return code;
    if (b->locks == 0) return AudioNotLocked;
    uint8_t* staging = reinterpret_cast<uint8_t*>(b->staging.data());
    uint8_t* live = reinterpret_cast<uint8_t*>(b->live.data());
    const size_t total = size_t(b->frames) * AudioFrameBytes;
    const void* spans[2] = {first, second};
    const uint32_t sizes[2] = {firstBytes, secondBytes};
    // Both spans are checked before either is copied, so a bad second span can't leave half an
    // update.
    for (int i = 0; i < 2; ++i) {
        if (!spans[i] || sizes[i] == 0) continue;
        const uint8_t* p = static_cast<const uint8_t*>(spans[i]);
        if (p < staging || p + sizes[i] > staging + total) return AudioBadArgument;
    }
    LockOutput();
    for (int i = 0; i < 2; ++i) {
        if (!spans[i] || sizes[i] == 0) continue;
        size_t offset = size_t(static_cast<const uint8_t*>(spans[i]) - staging);
        std::memcpy(live + offset, staging + offset, sizes[i]);
    }
    UnlockOutput();
    --b->locks;
    return AudioOk;
}

int AudioDevice::Play(int id, bool looping) {
    Buffer* b = Find(id);
    if (!b) return AudioBadBuffer;
    int code = 0;
    if (Injected(AudioCall::Play, code)) return code;
    LockOutput();
    // A buffer that is already playing keeps its looping setting and its position.
    if (!b->playing) {
        b->playing = true;
        b->looping = looping;
    }
    UnlockOutput();
    return AudioOk;
}

int AudioDevice::Stop(int id) {
    Buffer* b = Find(id);
    if (!b) return AudioBadBuffer;
    LockOutput();
    // The position is kept, so a later Play resumes from here.
    b->playing = false;
    UnlockOutput();
    return AudioOk;
}

int AudioDevice::SetCurrentPosition(int id, uint32_t bytes) {
    Buffer* b = Find(id);
    if (!b) return AudioBadBuffer;
    int code = 0;
    if (Injected(AudioCall::SetPosition, code)) return code;
    if (bytes >= uint32_t(b->frames) * AudioFrameBytes) return AudioBadArgument;
    LockOutput();
    b->position = int(bytes / AudioFrameBytes);
    // The new frame then gets its full number of repeats, whatever was left of the old one.
    b->repeat = 0;
    UnlockOutput();
    return AudioOk;
}

int AudioDevice::GetCurrentPosition(int id, uint32_t& playBytes, uint32_t& writeBytes) {
    playBytes = writeBytes = 0;
    Buffer* b = Find(id);
    if (!b) return AudioBadBuffer;
    int code = 0;
    if (Injected(AudioCall::GetPosition, code)) return code;
    LockOutput();
    // Both cursors are equal, since this device keeps a single position per buffer.
    playBytes = writeBytes = uint32_t(b->position) * AudioFrameBytes;
    UnlockOutput();
    return AudioOk;
}

bool AudioDevice::IsPlaying(int id) {
    Buffer* b = Find(id);
    if (!b) return false;
    LockOutput();
    bool playing = b->playing;
    UnlockOutput();
    return playing;
}

int AudioDevice::BufferFrames(int id) const {
    const Buffer* b = Find(id);
    return b ? b->frames : 0;
}

// Moves the manual device forward by hand. Without an output array the mix goes to scratch memory,
// but the cursors still advance and one-shot sounds still end.
void AudioDevice::Advance(int frames, int16_t* out) {
    if (kind_ != AudioBackendKind::Manual || !open_ || frames <= 0) return;
    std::vector<int16_t> scratch;
    if (!out) {
        scratch.resize(size_t(frames) * 2);
        out = scratch.data();
    }
    std::lock_guard<std::mutex> hold(manualLock_);
    Render(out, frames);
}

// Mixes the playing buffers into stereo frames and moves their cursors. It takes no lock itself;
// Advance holds the manual one around the call.
void AudioDevice::Render(int16_t* out, int frames) {
    // The sum buffer only grows, so later calls of the same size or smaller don't allocate.
    if (sum_.size() < size_t(frames) * 2) sum_.resize(size_t(frames) * 2);
    std::fill(sum_.begin(), sum_.begin() + frames * 2, 0);
    for (Buffer& b : buffers_) {
        if (!b.used || !b.playing) continue;
        const int16_t* data = b.live.data();
        for (int i = 0; i < frames; ++i) {
            sum_[size_t(i) * 2] += data[size_t(b.position) * 2];
            sum_[size_t(i) * 2 + 1] += data[size_t(b.position) * 2 + 1];
            // The frame is output again until it has been heard step times, which brings lower
            // rates up to the output rate without interpolation.
            if (++b.repeat < b.step) continue;
            b.repeat = 0;
            if (++b.position < b.frames) continue;
            b.position = 0;
            // A one-shot buffer stops with its position back at 0, so the next Play starts from
            // the beginning. The rest of its output stays silent.
            if (!b.looping) {
                b.playing = false;
                break;
            }
        }
    }
    // Clipping waits until all buffers are summed, so loud parts of opposite sign can still
    // cancel: 30000 + 10000 - 15000 gives 25000, while 40000 would become 32767.
    for (int i = 0; i < frames * 2; ++i) out[i] = int16_t(std::clamp(sum_[size_t(i)], -32768, 32767));
}

}  // namespace platform
