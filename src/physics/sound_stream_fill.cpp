// Keeps the streaming sound buffer ahead of its play cursor after each physics step.
#include "physics/physics_services.h"
#include "physics/physics_world.h"

SoundStreamState gSoundStream;

void ResetSoundStreamState() { gSoundStream = {0}; }

namespace {

constexpr float LowestSpeedFactor = 0.24f;
constexpr float HighestSpeedFactor = 1.01f;
constexpr int SampleRate = 44100;
constexpr uint32_t BytesPerFrame = 4;

// In C++ the remainder of a negative number is negative or zero, so the buffer length is added
// before the second remainder: -100 becomes StreamBufferFrames - 100.
int Wrap(int frames) { return ((frames % StreamBufferFrames) + StreamBufferFrames) % StreamBufferFrames; }

// The master volume while a decided vote counts down: silent up to 50, fading in above.
float VoteFadeFactor(PhysicsRace* race) {
    if (!race || !race->IsVotePending()) return 1.0f;
    int countdown = race->VoteCountdown();
    if (countdown < 1 || countdown > 99) return 1.0f;
    // A countdown of 75 gives 0.5 and 99 gives 0.98, just short of full volume.
    return countdown <= 50 ? 0.0f : static_cast<float>(countdown - 50) * 0.02f;
}

}  // namespace

void FillSoundStream(int mode) {
    SoundStreamDevice* sound = gPhysicsServices.sound;
    if (!sound || !sound->IsRunning() || sound->IsPaused()) return;
    float factor = sound->SpeedFactor();
    // Written as a negated range so that a NaN factor is refused too.
    if (!(factor >= LowestSpeedFactor && factor <= HighestSpeedFactor)) return;
    int lead = static_cast<int>(sound->LatencySeconds() * SampleRate);
    if (lead < 0) lead = 0;

    if (!sound->IsStreaming()) {
        if (sound->VoicesSpeedFactor() != factor) sound->RebuildVoices(factor);
        sound->StartStream();
        // Only the start position is set here; mixing begins with a later call.
        gSoundStream.writePosition = Wrap(StreamBlockFrames * (lead / StreamBlockFrames + 1));
        return;
    }
    uint32_t playBytes = 0;
    if (int error = sound->GetCurrentPosition(playBytes)) {
        sound->ReportError("GetCurrentPosition:P", error);
        return;
    }
    int play = Wrap(static_cast<int>(playBytes / BytesPerFrame));
    // The first block boundary past the play cursor plus the latency: if they add up to 2.5
    // blocks, the target is block 3.
    int target = Wrap(StreamBlockFrames * ((lead + play) / StreamBlockFrames + 1));
    int& write = gSoundStream.writePosition;
    if (write == target) {
        // Mode 1 mixes one block more even when the stream is already full enough.
        if (mode != 1) return;
        target = Wrap(target + StreamBlockFrames);
    }
    // Measured from the play cursor, so the comparison still holds when either position has
    // wrapped.
    int writeAhead = Wrap(write - play), targetAhead = Wrap(target - play);
    if (writeAhead > targetAhead) {
        // Being one block ahead is what mode 1 leaves behind, so it is let be. Any other lead
        // means the position is out of step, and it is set to the target.
        if (writeAhead - targetAhead != StreamBlockFrames) write = target;
        return;
    }

    float volume = sound->MasterVolume();
    float fade = VoteFadeFactor(gPhysicsServices.race);
    if (fade != 1.0f) sound->SetMasterVolume(volume * fade);
    for (int blocks = 0; write != target && blocks < StreamBufferFrames / StreamBlockFrames; ++blocks) {
        void* data = nullptr;
        constexpr uint32_t blockBytes = StreamBlockFrames * BytesPerFrame;
        if (int error = sound->Lock(static_cast<uint32_t>(write) * BytesPerFrame, blockBytes, data)) {
            sound->ReportError("Lock:P", error);
            // The write position hasn't moved yet, so the next call can try the same block again.
            break;
        }
        sound->MixSoundBlock(data);
        write = Wrap(write + StreamBlockFrames);
        sound->Unlock(data, blockBytes);
        // Mode 0 mixes at most one block per call.
        if (mode == 0) break;
    }
    // Reached after a failed lock as well, so the faded volume never outlasts the call.
    if (fade != 1.0f) sound->SetMasterVolume(volume);
}
