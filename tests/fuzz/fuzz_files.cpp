// Fuzz targets of the small files and texts the program reads from outside: colour files, view files, key sets,
// controls, AI names and key messages, waves, Ogg music, command scripts and the command lines of peers, and the
// host's ban list.
#include <cstring>
#include <string>
#include <vector>

#include "commands/command_interpreter.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "fuzz_targets.h"
#include "graphics/colour_config.h"
#include "input/controls.h"
#include "input/key_sets.h"
#include "net/ban_list.h"
#include "interface/car_view_settings.h"
#include "physics/physics_services.h"
#include "physics/physics_world.h"
#include "race/ai_names.h"
#include "scene/view_files.h"
#include "sound/music_stream.h"
#include "sound/radio_playlist.h"
#include "sound/sound_mixer.h"
#include "sound/sound_system.h"
#include "sound/sound_text_services.h"
#include "sound/wave_file.h"
#include "vehicle/engine.h"
#include "world/world.h"

namespace {

void SilenceMessages() {
    gMessageSink = [](MessageKind, const char*) {};
}

const char* KeepEnglish(const char* english) { return english; }

void ResetSound() {
    ResetSoundSystem();
    FreeMusicWindow();
    gMusic = MusicStream();
    ResetRadio();
    ResetSoundMixerState();
    ResetPhysicsServices();
    ResetSoundStreamState();
}

// Nothing a fuzzed line asks for leaves the interpreter: no exit, no key presses, no chat sent.
class QuietContext : public CommandContext {
public:
    void RequestExit(int) override {}
    void SimulateKeyPress(int, int, int, int) override {}
};

}  // namespace

void FuzzColours(const uint8_t* data, size_t size) {
    WriteScratchFile("colours", "FZX_fz.col", data, size);
    ColourConfig config;
    LoadColourConfig(config, "data/colours/FZX_fz.col");
}

// The same bytes as a car's view file, as a track configuration's stored views and as the view settings.
void FuzzViews(const uint8_t* data, size_t size) {
    SilenceMessages();
    WriteScratchFile("views", "FZX.cvw", data, size);
    WriteScratchFile("views", "FZ1.tvw", data, size);
    WriteScratchFile("misc", "views.bin", data, size);
    std::memcpy(gCarViews.code, "FZX", 4);
    LoadCarViews();
    World world;
    std::strcpy(world.worldName, "FZ");
    world.currentConfig = 1;
    World* previous = gWorldPtr;
    gWorldPtr = &world;
    LoadStoredViews();
    gWorldPtr = previous;
    LoadViewSettings();
    std::memset(gCarViews.code, 0, sizeof gCarViews.code);
}

void FuzzKeySet(const uint8_t* data, size_t size) {
    WriteScratchFile("misc", "fz.kbs", data, size);
    ResetConfig();
    LoadKeySet("fz");
}

// The controls file of the keyboard and mouse (no controller is attached).
void FuzzControls(const uint8_t* data, size_t size) {
    WriteScratchFile("misc", "DEFAULT.con", data, size);
    ResetControls();
    SetDefaultControls();
    LoadControls();
    ApplyPedalCurve();
    ResetControls();
}

void FuzzAINames(const uint8_t* data, size_t size) {
    WriteScratchFile("misc", "drv.nam", data, size);
    WriteScratchFile("misc", "fkeys.msg", data, size);
    LoadAINames();
    LoadKeyMessages();
}

// A wave as the sound system reads its own (mono and stereo, looped or not) and as an engine wave.
void FuzzWave(const uint8_t* data, size_t size) {
    SilenceMessages();
    WriteScratchFile("sound", "fz.wav", data, size);
    for (bool mono : {false, true}) {
        WaveBuffer buffer;
        ReadWaveFile("data/sound/fz.wav", mono, 1u << 22, !mono, buffer);
    }
    EngineWave wave;
    LoadFloatWave("data/sound/fz.wav", 1u << 20, true, wave);
}

// An Ogg music file opened and played through the whole music ring on the manual audio backend.
void FuzzOgg(const uint8_t* data, size_t size) {
    SilenceMessages();
    WriteScratchFile("ogg", "fz.ogg", data, size);
    ResetSound();
    gSoundTextServices = {KeepEnglish};
    gSoundSystem.backend = platform::AudioBackendKind::Manual;
    std::snprintf(gConfig.musicDir, sizeof gConfig.musicDir, "data/ogg");
    SetMusicVolume(20);
    AllocateMusicWindow();
    InitSound();
    OpenMusicStream("fz");
    std::vector<int16_t> heard(2048 * 2);
    for (int i = 0; i < 96 && gMusic.playing && gSoundSystem.device; ++i) {
        gSoundSystem.device->Advance(2048, heard.data());
        RefillMusicBuffer();
        if (gMusic.file) RefillMusicData();
    }
    CloseMusicStream(true);
    ShutDownSound();
    ResetSound();
}

// A script file run as a guest's command would run it (so no line may start a program), then each of its lines
// as a line from a guest (cut to the length a chat packet carries).
void FuzzScript(const uint8_t* data, size_t size) {
    SilenceMessages();
    WriteScratchFile("script", "fz.qzt", data, size);
    QuietContext context;
    CommandInterpreter commands(context);
    commands.RunScript("fz", CommandSource::Guest);
    std::string line;
    for (size_t i = 0; i <= size && i < 4096; ++i) {
        if (i == size || data[i] == '\n' || line.size() == MaxChatTextLength) {
            commands.Execute(line.c_str(), true, CommandSource::Guest);
            line.clear();
        } else if (data[i]) {
            line += char(data[i]);
        }
    }
}

// The host's ban list file, read before a ban check as the host reads it when a guest asks to join.
void FuzzBans(const uint8_t* data, size_t size) {
    SilenceMessages();
    WriteScratchFile("misc", "bans.ban", data, size);
    while (!BanEntries().empty()) DeleteBanEntry(0);
    IsBanned("fuzz");
}
