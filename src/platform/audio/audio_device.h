// The audio output: one device at 44100 Hz, 16-bit stereo, that mixes looping or one-shot sample buffers, each
// with a play cursor that the output advances. Buffers hold 16-bit stereo frames at 44100, 22050 or 11025 Hz
// (slower ones are up-sampled by repeating frames). Offsets and cursors are in bytes (4 per frame).
// Writers lock a span of a buffer, fill it and unlock it; the span is a staging copy that unlocking copies into
// the buffer under the device lock, so the output thread never sees a half-written block and never waits on a
// writer's work. The output sums every playing buffer and saturates to 16 bits. A looping buffer keeps cycling
// whatever it holds when nobody refills it.
// Backends: SDL (a real device, or SDL's dummy driver) and a manual one whose cursors move only when a test
// calls Advance. Every call returns 0 or a negative error code.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

constexpr int AudioRate = 44100;
constexpr int AudioFrameBytes = 4;   // 16-bit stereo
constexpr int MaxAudioBuffers = 16;  // music, car stream and five interface sounds fit with room to spare

enum AudioError : int {
    AudioOk = 0,
    AudioNoDevice = -1,       // the device is not open
    AudioBadBuffer = -2,      // no such buffer
    AudioBadArgument = -3,    // a size, rate or span outside the buffer
    AudioOutOfBuffers = -4,
    AudioOpenFailed = -5,
    AudioNotLocked = -6,      // an unlock without a matching lock
};

enum class AudioBackendKind { Sdl, Manual };

// The calls a test can make fail once (manual backend only), to reach the error paths of the callers.
enum class AudioCall { Open, Create, Lock, Unlock, Play, SetPosition, GetPosition, Count };

class AudioDevice {
public:
    explicit AudioDevice(AudioBackendKind kind);
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    int Open();   // AudioOpenFailed with the backend's reason in LastError()
    void Close(); // releases every buffer
    bool IsOpen() const { return open_; }
    const char* LastError() const { return lastError_; }

    int CreateBuffer(int frames, int rate, int& id);
    int ReleaseBuffer(int id);
    // One or two spans (the second when the range wraps past the end); bytes are a multiple of 4.
    int Lock(int id, uint32_t offsetBytes, uint32_t bytes, void*& first, uint32_t& firstBytes, void*& second,
             uint32_t& secondBytes);
    int Unlock(int id, void* first, uint32_t firstBytes, void* second, uint32_t secondBytes);
    int Play(int id, bool looping);  // ignored while playing; a one-shot stops and rewinds to 0 at its end
    int Stop(int id);
    int SetCurrentPosition(int id, uint32_t bytes);
    // The play cursor is the next frame the output reads; the write cursor is the same frame.
    int GetCurrentPosition(int id, uint32_t& playBytes, uint32_t& writeBytes);
    bool IsPlaying(int id);
    int BufferFrames(int id) const;  // 0 for no buffer

    // Manual backend: renders `frames` device frames as the output would and advances every cursor; out may be
    // null. Does nothing for the SDL backend.
    void Advance(int frames, int16_t* out);
    void FailNextCall(AudioCall call, int code);  // manual backend only

    // The output's mixing (called by the backend with the device lock held).
    void Render(int16_t* out, int frames);

private:
    struct Buffer {
        bool used = false, playing = false, looping = false;
        int frames = 0;
        int step = 1;         // output frames per buffer frame: 1, 2 or 4
        int position = 0;     // next frame read
        int repeat = 0;       // output frames already taken from the current frame
        std::vector<int16_t> live, staging;
        int locks = 0;
    };
    bool Injected(AudioCall call, int& code);
    Buffer* Find(int id);
    const Buffer* Find(int id) const;
    void LockOutput();
    void UnlockOutput();

    AudioBackendKind kind_;
    bool open_ = false;
    uint32_t sdlDevice_ = 0;
    std::mutex manualLock_;
    Buffer buffers_[MaxAudioBuffers];
    std::vector<int32_t> sum_;
    int failCodes_[int(AudioCall::Count)] = {};
    char lastError_[128] = {};
};

}  // namespace platform
