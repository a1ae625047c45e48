// Ogg Vorbis decoding into the music buffer, through libogg and libvorbis.
#include "sound/music_stream.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/config_keys.h"
#include "core/message_sink.h"
#include "platform/system/files.h"
#include "sound/sound_text_services.h"
#include "sound/sound_system.h"

// Plays one Ogg Vorbis file at a time into a looping ring buffer. OpenMusicStream fills the window
// from the file and reads the headers; after that RefillMusicBuffer decodes into the part of the
// ring already played, and RefillMusicData slides the window on through the file. Both refills
// have to keep being called: decoding pauses when the window is nearly used up and resumes after a
// slide. The functions share gMusic and gDecoder, and a cleared ok flag tells them that the stream
// has ended or failed.
MusicStream gMusic;

namespace {

constexpr uint32_t TakeBytes = 4096;
// Pieces are 4096 bytes, so from a window read from its start readPosition goes from 122880 to
// 126976, past this mark but below DecodeLimit. One more piece reaches 131072, and decoding waits
// for the slide.
constexpr uint32_t SlideMark = 122880;    // consumed bytes that make the window slide
constexpr uint32_t DecodeLimit = 130048;  // past this the window must slide before decoding goes on
constexpr int ChunkFrames = 4096;
constexpr int MinimumSpace = 1024;

// The libogg and libvorbis states of the open file.
struct Decoder {
    ogg_sync_state sync;
    ogg_stream_state stream;
    ogg_page page;
    ogg_packet packet;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    // These record which library states are set up, so FreeDecoder can also run after a setup that
    // stopped halfway.
    bool syncUp = false, streamUp = false, infoUp = false, dspUp = false;
};
Decoder gDecoder;

// Where decoded frames go: the one or two spans of the locked music ring, counted from the write position.
struct RingSpan {
    int16_t* first = nullptr;
    int firstFrames = 0;
    int16_t* second = nullptr;
    // k counts stereo frames of two samples: with firstFrames at 1000, frame 1200 lies 400 samples
    // into the second span.
    int16_t* Frame(int k) const { return k < firstFrames ? first + k * 2 : second + (k - firstFrames) * 2; }
};

void FreeDecoder() {
    Decoder& d = gDecoder;
    if (d.dspUp) {
        // Block and dsp state go before the info, because the dsp state refers to it.
        vorbis_block_clear(&d.block);
        vorbis_dsp_clear(&d.dsp);
    }
    if (d.streamUp) ogg_stream_clear(&d.stream);
    if (d.infoUp) {
        vorbis_comment_clear(&d.comment);
        vorbis_info_clear(&d.info);
    }
    if (d.syncUp) ogg_sync_clear(&d.sync);
    d.syncUp = d.streamUp = d.infoUp = d.dspUp = false;
}

// Up to 4096 bytes of the window into the synchroniser, never past the bytes the window holds.
uint32_t TakeFromWindow() {
    MusicStream& m = gMusic;
    const uint32_t bytes = std::min(TakeBytes, m.windowFill - m.readPosition);
    // A result of 0 means the window is used up, which is the end of the file only if
    // MusicFullyHanded agrees.
    if (bytes == 0) return 0;
    char* to = ogg_sync_buffer(&gDecoder.sync, long(bytes));
    std::memcpy(to, m.window.data() + m.readPosition, bytes);
    ogg_sync_wrote(&gDecoder.sync, long(bytes));
    m.readPosition += bytes;
    m.bytesHanded += bytes;
    return bytes;
}

bool Fail(const char* english) {
    SoundError(english);
    gMusic.ok = false;
    return false;
}

// The two header packets after the first.
bool ReadSecondaryHeaders() {
    // Reads the comment and setup headers, which may span pages. Skipped bytes are passed over,
    // and more data is taken when no whole page is left. The window does not slide here, so both
    // headers must lie within its first fill.
    Decoder& d = gDecoder;
    int headers = 0;
    while (headers < 2) {
        while (headers < 2) {
            int r = ogg_sync_pageout(&d.sync, &d.page);
            if (r == 0) break;
            if (r != 1) continue;
            ogg_stream_pagein(&d.stream, &d.page);
            while (headers < 2) {
                r = ogg_stream_packetout(&d.stream, &d.packet);
                if (r == 0) break;
                if (r < 0 || vorbis_synthesis_headerin(&d.info, &d.comment, &d.packet) < 0)
                    return Fail("OGG: Corrupt secondary header");
                ++headers;
            }
        }
        if (headers < 2 && TakeFromWindow() == 0) return Fail("OGG: End of file before finding all Vorbis headers");
    }
    return true;
}

bool SetUpDecoder() {
    Decoder& d = gDecoder;
    MusicStream& m = gMusic;
    ogg_sync_init(&d.sync);
    d.syncUp = true;
    m.endOfStream = false;
    m.ok = true;
    // The first page has to be complete within this one piece of at most 4096 bytes.
    const uint32_t taken = TakeFromWindow();
    if (ogg_sync_pageout(&d.sync, &d.page) != 1)
        return Fail(taken == TakeBytes ? "OGG: Input does not appear to be an Ogg bitstream" : "OGG: Run out of data");
    ogg_stream_init(&d.stream, ogg_page_serialno(&d.page));
    d.streamUp = true;
    vorbis_info_init(&d.info);
    vorbis_comment_init(&d.comment);
    d.infoUp = true;
    if (ogg_stream_pagein(&d.stream, &d.page) < 0) return Fail("OGG: Error reading first page of Ogg bitstream data");
    if (ogg_stream_packetout(&d.stream, &d.packet) != 1) return Fail("OGG: Error reading initial header packet");
    if (vorbis_synthesis_headerin(&d.info, &d.comment, &d.packet) < 0)
        return Fail("OGG: This Ogg bitstream does not contain Vorbis audio data");
    if (!ReadSecondaryHeaders()) return false;
    for (int i = 0; i < d.comment.comments; ++i) {
        char line[256];
        std::snprintf(line, sizeof line, "OGG: %s", d.comment.user_comments[i]);
        ShowMessageLine(MessageKind::Line, "%s", line);
    }
    m.channels = d.info.channels;
    m.framesPerStep = ChunkFrames / std::max(1, m.channels);
    vorbis_synthesis_init(&d.dsp, &d.info);
    vorbis_block_init(&d.dsp, &d.block);
    d.dspUp = true;
    m.decoderState = 0;
    return true;
}

// Clamped while still a float, since an out-of-range value cannot be converted to int16_t
// reliably: volume 1 and v = 1.2 give 39320, which becomes 32767. The volume is applied here, so a
// change affects only frames decoded afterwards.
int16_t MusicSample(float v) {
    float s = std::nearbyint(gSoundSystem.musicVolume * 32767.0f * v);
    return int16_t(std::clamp(s, -32767.0f, 32767.0f));
}

// One thing at a time; returns the frames written (at most `space`).
int DecoderStep(const RingSpan& ring, int written, int space) {
    // Steps that merely change the state return 0, and the caller keeps calling until the space
    // runs low, the window must slide or the stream ends.
    Decoder& d = gDecoder;
    MusicStream& m = gMusic;
    switch (m.decoderState) {
    case 0:
        for (;;) {
            const int r = ogg_sync_pageout(&d.sync, &d.page);
            if (r == 1) {
                ogg_stream_pagein(&d.stream, &d.page);
                m.decoderState = 1;
                return 0;
            }
            if (r < 0 || TakeFromWindow() == 0) {
                // An empty window only ends the stream once the whole file is handed over; otherwise it waits
                // for the window to slide.
                if (r == 0 && !MusicFullyHanded()) return 0;
                // Clearing ok also marks a normal end: decoding stops and RadioTick closes the
                // file. A negative page result ends the track here at once, unlike in the header
                // reading.
                m.endOfStream = true;
                m.ok = false;
                return 0;
            }
        }
    case 1:
        for (;;) {
            const int r = ogg_stream_packetout(&d.stream, &d.packet);
            if (r < 0) continue;
            if (r == 0) {
                if (ogg_page_eos(&d.page)) {
                    m.endOfStream = true;
                    m.ok = false;
                } else {
                    m.decoderState = 0;
                }
                return 0;
            }
            if (vorbis_synthesis(&d.block, &d.packet) == 0) vorbis_synthesis_blockin(&d.dsp, &d.block);
            // A rejected packet, or one that yields no samples yet, comes here too; state 2 then
            // finds nothing and falls back to state 1.
            m.decoderState = 2;
            return 0;
        }
    default: {
        float** pcm = nullptr;
        const int samples = vorbis_synthesis_pcmout(&d.dsp, &pcm);
        if (samples <= 0) {
            m.decoderState = 1;
            return 0;
        }
        // What does not fit stays in the decoder: of 2048 samples with space for 1500, 548 are
        // left for the next call, as the state remains 2.
        const int n = std::min({samples, m.framesPerStep, space});
        const int right = m.channels > 1 ? 1 : 0;
        for (int i = 0; i < n; ++i) {
            int16_t* out = ring.Frame(written + i);
            out[0] = MusicSample(pcm[0][i]);
            out[1] = MusicSample(pcm[right][i]);
        }
        m.writePosition = (m.writePosition + n) % MusicBufferFrames;
        vorbis_synthesis_read(&d.dsp, n);
        return n;
    }
    }
}

void CloseFile() {
    FreeDecoder();
    if (gMusic.file) std::fclose(gMusic.file);
    gMusic.file = nullptr;
    gMusic.externalStart = false;
    gMusic.ok = false;
}

}  // namespace

void AllocateMusicWindow() { gMusic.window.assign(MusicWindowBytes, 0); }

void FreeMusicWindow() {
    CloseFile();
    // Swapping with an empty vector releases the memory, which clear() alone would not.
    std::vector<uint8_t>().swap(gMusic.window);
}

void SetMusicVolume(float setting) { gSoundSystem.musicVolume = VolumeFactor(setting); }

void MusicPath(const char* name, char* out, size_t size) {
    std::snprintf(out, size, "%s/%s.ogg", gConfig.musicDir[0] ? gConfig.musicDir : "data/ogg", name);
}

bool MusicFileOpen() { return gMusic.file != nullptr; }
bool MusicFullyHanded() { return gMusic.bytesHanded >= gMusic.length; }

void OpenMusicStream(const char* name) {
    MusicStream& m = gMusic;
    SoundSystem& s = gSoundSystem;
    if (s.state == 0 || !s.device) return;
    char path[256];
    MusicPath(name, path, sizeof path);
    FILE* file = platform::IsSafeName(name) ? platform::OpenForRead(path) : nullptr;
    if (!file) {
        SoundMessageWithDetail("Could not open file :", name);
        return;
    }
    // The new file is already open at this point, so a name that cannot be opened leaves the
    // current music running.
    CloseMusicStream(false);
    if (!m.playing) {
        const bool clear = s.state == 1;
        if (clear) {
            m.writePosition = m.lastChunk = 0;
            s.state = 2;
        }
        if (!ClearAndPlayBuffer(s.musicBuffer, MusicBufferFrames, clear, true)) {
            std::fclose(file);
            return;
        }
        m.playing = true;
    }
    if (m.window.size() != MusicWindowBytes) AllocateMusicWindow();
    // From here on gMusic owns the file and CloseFile closes it; the failure path above has to
    // close it itself.
    m.file = file;
    uint64_t length = 0;
    platform::GetFileSize(platform::ResolvePath(path), length);
    m.length = length;
    const uint32_t first = uint32_t(std::min<uint64_t>(length, MusicWindowBytes));
    m.windowFill = uint32_t(std::fread(m.window.data(), 1, first, file));
    m.bytesRead = m.windowFill;
    m.bytesHanded = 0;
    m.readPosition = 0;
    if (SetUpDecoder()) {
        // Marks music started from outside the playlist; PickTrack clears the flag for its own
        // tracks.
        m.externalStart = true;
        return;
    }
    SoundMessageWithDetail("Error initialising :", path);
    CloseMusicStream(true);
}

void CloseMusicStream(bool stop) {
    MusicStream& m = gMusic;
    SoundSystem& s = gSoundSystem;
    m.currentTrack = -1;
    CloseFile();
    // Without stop the buffer keeps playing, so the next track can carry on at writePosition. With
    // stop, state 2 goes back to 1, which makes the next open clear the buffer and reset the ring
    // positions.
    if (stop && m.playing) {
        if (s.device && s.musicBuffer >= 0) {
            s.device->Stop(s.musicBuffer);
            s.device->SetCurrentPosition(s.musicBuffer, 0);
        }
        m.playing = false;
        if (s.state == 2) s.state = 1;
    }
}

void RefillMusicBuffer() {
    MusicStream& m = gMusic;
    SoundSystem& s = gSoundSystem;
    if (s.state == 0 || !s.device) return;
    uint32_t play = 0, write = 0;
    if (int r = s.device->GetCurrentPosition(s.musicBuffer, play, write)) {
        ReportSoundError("GetCurrentPosition:U", r);
        return;
    }
    // The play position is in bytes, 4 per frame: 50000 holds 3 whole pieces of 16384, which gives
    // frame 12288.
    const int chunk = int(play / 16384) * ChunkFrames;
    if (chunk == m.lastChunk) return;
    int space = chunk - m.writePosition;
    // The space runs from writePosition to the start of the chunk being played. With chunk 12288
    // and writePosition 60000 it is -47712 + 65536 = 17824 frames: 5536 up to the ring's end and
    // 12288 from its start.
    if (space <= 0) space += MusicBufferFrames;
    void *first = nullptr, *second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    if (int r = s.device->Lock(s.musicBuffer, uint32_t(m.writePosition) * 4, uint32_t(space) * 4, first, firstBytes,
                               second, secondBytes)) {
        ReportSoundError("Lock:U", r);
        return;
    }
    // Set after the lock has succeeded, so a failed lock is tried again on the next call.
    m.lastChunk = chunk;
    const RingSpan ring{static_cast<int16_t*>(first), int(firstBytes / 4), static_cast<int16_t*>(second)};
    const auto mustSlide = [] { return !MusicFullyHanded() && gMusic.readPosition > DecodeLimit; };
    if (m.file && m.ok && !mustSlide()) {
        int written = 0;
        while (space - written >= MinimumSpace) {
            written += DecoderStep(ring, written, space - written);
            if (!m.ok || mustSlide()) break;
        }
    }
    if (int r = s.device->Unlock(s.musicBuffer, first, firstBytes, second, secondBytes))
        ReportSoundError("Unlock:U", r);
}

void RefillMusicData() {
    MusicStream& m = gMusic;
    if (!m.file || MusicFullyHanded() || m.readPosition <= SlideMark) return;
    // Rounding down to a multiple of 4 can leave up to 3 used bytes in front: position 126979
    // slides by 126976 and becomes 3.
    const uint32_t offset = m.readPosition & ~3u;
    std::memmove(m.window.data(), m.window.data() + offset, m.windowFill - offset);
    m.windowFill -= offset;
    m.readPosition -= offset;
    const uint64_t wanted = std::min<uint64_t>(m.length - m.bytesRead, MusicWindowBytes - m.windowFill);
    const size_t got = std::fread(m.window.data() + m.windowFill, 1, size_t(wanted), m.file);
    m.windowFill += uint32_t(got);
    m.bytesRead += got;
}
