// The engine-sound editor's values, mask rows and files.
#include "sound/engine_sound_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/car_tables.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "platform/system/files.h"
#include "sound/sound_text_services.h"
#include "sound/sound_mixer.h"
#include "sound/wave_file.h"
#include "vehicle/car.h"

// Lets the sound of one car's engine be tuned, stored and fetched. A changed value is clamped to
// its row in this table, which is indexed by value number, and the whole working copy then goes
// into the car's engine. Loading, saving and undoing pass the engine between the car and files in
// data/engine, and keep the working copy, the changed flag and the player's stored engine choice
// in step. New waves or a new engine also restart the car's sound record. Loading a pack changes
// stored choices only, so its caller has to reload the viewed car.
const EngineSoundValueInfo EngineSoundValues[EngineSoundValueCount] = {
    {"Exhaust pipe tone %.0f", 20, 50},
    {"Tone variation %.2f", 0, 1},
    {"Silencers %.2f", 0.15f, 0.5f},
    {"Unevenness %.2f", 0, 0.05f},
    {"Exhaust pulse tone %.2f", 1, 3},
    {"Off power tone %.2f", 0.1f, 1},
    {"Off power volume %.2f", 0.1f, 1},
    {"Idle volume boost %.2f", 0, 1},
    {"Turbo recorded @ %.0f rpm", 50000, 150000},
    {"Turbo volume %.1f", 0.1f, 2},
    {"Turbo muffler %.2f", 0.5f, 0.9f},
    {"Dump valve volume %.1f", 0.1f, 2},
    {"Dump valve muffler %.2f", 0.5f, 0.9f},
    {"Gear whine recorded @ %.0f rpm", 500, 10000},
    {"Gear whine volume %.1f", 0.1f, 2},
    {"Gear whine muffler %.2f", 0.5f, 0.9f},
    {"Air intake volume %.1f", 0.1f, 2},
    {"Air intake muffler %.2f", 0.5f, 0.9f},
    {"Gear shift volume %.1f", 0.1f, 2},
    {"Gear shift muffler %.2f", 0.5f, 0.9f},
    {"Starter volume %.1f", 0.1f, 2},
    {"Starter muffler %.2f", 0.5f, 0.9f},
    {"Exhaust volume %.1f", 0.5f, 6},
    {"Cockpit muffling %.2f", 0.8f, 0.95f},
    {"Wind volume %.1f", 0.5f, 1},
    {"Skid volume %.1f", 0.5f, 1},
    {"Header MIX %.2f", 0, 1},
    {"Collector MIX %.2f", 0, 1},
    {"Tail MIX %.2f", 0, 1},
};

// Holds each value number from 0 to 28 exactly once; a number left out would have no slider.
// Entries index EngineSoundValues, so reordering here moves rows without changing what a value
// means.
const int EngineSoundSliderOrder[EngineSoundSliderCount] = {4,  5,  6,  7,  3,  0,  1,  26, 27, 28,
                                                            2,  22, 23, 8,  10, 9,  12, 11, 13, 15,
                                                            14, 17, 16, 19, 18, 21, 20, 24, 25};

// The panel uses mask bits 0 to 7 as indices here, so the order must follow SoundMaskBit: 0
// exhaust, 6 gear shift, 7 starter. Each limit is half the size in its prompt, as for 16-bit
// values: 4096 for 8 KB, 32768 for 64 KB.
const EngineWaveSlot EngineWaveSlots[EngineWaveCount] = {
    {"Exhaust pulse (max 8 KB)", 4096, false},   {"Looping wave (max 64 KB)", 32768, true},
    {"Looping wave (max 64 KB)", 32768, true},   {"Looping wave (max 64 KB)", 32768, true},
    {"Looping wave (max 64 KB)", 32768, true},   {"Looping wave (max 64 KB)", 32768, true},
    {"Gear shift (max 16 kb)", 8192, false},     {"Starter motor (max 64 KB)", 32768, false},
};

EngineSoundEditor gEngineSoundEditor;

namespace {

// Does no checking of its own: callers pass a name through IsSafeName first or build it from a
// model code.
std::string EnginePath(const char* name, const char* extension) {
    return std::string("data/engine/") + name + extension;
}

// Clears the whole field and copies at most its size less one, so the stored name stays terminated
// and a longer one is cut. An empty name leaves the field blank, which stands for the car's
// default engine.
void StoreEngineChoice(const Car& car, const char* name) {
    PlayerCarChoice* choice = GetCarChoiceByCode(car.code);
    if (!choice) return;
    std::memset(choice->engineName, 0, sizeof choice->engineName);
    std::memcpy(choice->engineName, name, strnlen(name, sizeof choice->engineName - 1));
}

// The car's sound record starts again from its defaults with the new engine sound.
void ResetSoundOf(const Car& car) {
    // Voices keep read positions in samples, which mean nothing in a new wave of another length.
    // Each slot is compared by address, without stopping at the first match.
    for (int slot = 0; slot < MaxSoundCars; ++slot)
        if (gMixer.cars[slot].car == &car) ResetCarSound(slot);
}

}  // namespace

void ResetEngineSoundEditor() { gEngineSoundEditor = EngineSoundEditor(); }

bool IsTurboSlider(int value) {
    return value == TurboRecordedRpm || value == TurboVolume || value == TurboMuffler || value == DumpValveVolume ||
           value == DumpValveMuffler;
}

// The whole working copy is written to the car, name included, so it must have been taken from
// this same car beforehand.
void ChangeSoundValue(Car& car, int value, float newValue) {
    // A NaN has to be refused here because std::clamp would pass it through unchanged.
    if (value < 0 || value >= EngineSoundValueCount || !std::isfinite(newValue)) return;
    EngineSoundEditor& ed = gEngineSoundEditor;
    float* v = ed.working.values;
    v[value] = std::clamp(newValue, EngineSoundValues[value].minimum, EngineSoundValues[value].maximum);
    // Rounds to the nearest 5000: 87300 gives 17.46, then 17, then 85000. Both rpm limits are
    // multiples of the step, so rounding after the clamp cannot leave the range. The line below
    // does the same in steps of 500, so 1300 becomes 1500.
    v[TurboRecordedRpm] = std::round(v[TurboRecordedRpm] * 0.0002f) * 5000.0f;
    v[GearWhineRecordedRpm] = std::round(v[GearWhineRecordedRpm] * 0.002f) * 500.0f;
    car.engine.spec = ed.working;
    ed.changed = true;
}

uint32_t ToggleSoundMaskBit(uint32_t mask, int bit) { return mask ^ (1u << bit); }

// With bit 3, a mask of 0xFFFFFFFF becomes 8, and a second call turns 8 back into 0xFFFFFFFF. A
// mixed selection made before soloing is not restored.
uint32_t SoloSoundMaskBit(uint32_t mask, int bit) {
    const uint32_t only = 1u << bit;
    return mask == only ? 0xFFFFFFFFu : only;
}

// The slot is checked before it indexes the table. The working copy holds only the spec, so a new
// wave needs no copying there, just the changed flag.
bool LoadEngineWaveSlot(Car& car, int slot, const char* name) {
    if (slot < 0 || slot >= EngineWaveCount || !platform::IsSafeName(name)) return false;
    const EngineWaveSlot& s = EngineWaveSlots[slot];
    if (!LoadFloatWave(EnginePath(name, ".wav").c_str(), s.limit, s.looped, car.engine.waves[slot])) return false;
    gEngineSoundEditor.changed = true;
    ResetSoundOf(car);
    return true;
}

// Leaves the changed flag alone, since exporting one wave does not store the engine itself.
bool SaveEngineWaveSlot(const Car& car, int slot, const char* name) {
    if (slot < 0 || slot >= EngineWaveCount || !platform::IsSafeName(name)) return false;
    return SaveFloatWave(EnginePath(name, ".wav").c_str(), car.engine.waves[slot]);
}

// The file is written first, so a failed write leaves the player's choice, both names and the
// changed flag as they were. The later copy of the name relies on the length limit given to
// IsSafeName.
bool SaveEngineSound(Car& car, const char* name) {
    if (!platform::IsSafeName(name, sizeof car.engine.spec.name)) return false;
    if (!WriteEngineFile(EnginePath(name, ".eng").c_str(), car.engine)) return false;
    StoreEngineChoice(car, name);
    std::memset(gEngineSoundEditor.working.name, 0, sizeof gEngineSoundEditor.working.name);
    std::memcpy(gEngineSoundEditor.working.name, name, std::strlen(name));
    std::memcpy(car.engine.spec.name, gEngineSoundEditor.working.name, sizeof car.engine.spec.name);
    gEngineSoundEditor.changed = false;
    return true;
}

bool LoadEngineSound(Car& car, const char* name) {
    if (!platform::IsSafeName(name, sizeof car.engine.spec.name)) return false;
    // Reads into a copy whose spec starts from defaults, so a failed read leaves the car's engine
    // untouched and the old tuning is not the starting point for the new.
    Engine read = car.engine;
    read.spec.SetDefaults();
    if (!ReadEngineFile(EnginePath(name, ".eng").c_str(), read)) return false;
    char defaultName[48];
    std::snprintf(defaultName, sizeof defaultName, "%s_DEFAULT", car.code);
    // The car's own default file is stored as an empty choice, whatever its letter case: for a car
    // with code ABC, "abc_default" is stored as "".
    StoreEngineChoice(car, strcasecmp(name, defaultName) == 0 ? "" : name);
    // Only the spec and the waves are taken over; the rest of the car's engine stays as it is.
    car.engine.spec = read.spec;
    for (int i = 0; i < EngineWaveCount; ++i) car.engine.waves[i] = read.waves[i];
    gEngineSoundEditor.working = car.engine.spec;
    gEngineSoundEditor.changed = false;
    ResetSoundOf(car);
    return true;
}

// Goes back to the player's stored choice, not to the state before the last slider move. The
// working copy must be taken after LoadEngine, or the sliders would show the bare defaults.
void UndoEngineSound(Car& car) {
    car.engine.spec.SetDefaults();
    car.LoadEngine();
    gEngineSoundEditor.working = car.engine.spec;
    gEngineSoundEditor.changed = false;
    ResetSoundOf(car);
}

int LoadEnginePack(const char* pack, const char* viewedCode, bool& reloadViewed) {
    reloadViewed = false;
    // A null pack counts as the defaults too; the comparison with DEFAULT is case-sensitive.
    const bool defaults = !pack || !pack[0] || std::strcmp(pack, "DEFAULT") == 0;
    if (!defaults && !platform::IsSafeName(pack, 29)) return 0;
    int count = 0;
    const char* only = nullptr;
    for (const CarModelInfo& model : CarModels) {
        char name[48];
        std::snprintf(name, sizeof name, "%s_%s", model.code, defaults ? "DEFAULT" : pack);
        // Models without a file for this pack keep the choice they had.
        if (!platform::IsRegularFile(platform::ResolvePath(EnginePath(name, ".eng")))) continue;
        if (PlayerCarChoice* choice = GetCarChoiceByCode(model.code)) {
            std::memset(choice->engineName, 0, sizeof choice->engineName);
            // For the defaults the field stays zeroed, even though a "<CODE>_DEFAULT" file was
            // found. Otherwise the name is copied without cutting, which relies on the length
            // limit checked above.
            if (!defaults) std::memcpy(choice->engineName, name, std::strlen(name));
        }
        if (viewedCode && std::strcmp(viewedCode, model.code) == 0) reloadViewed = true;
        // Holds the last match, so it names the right car only when the count is one, the only
        // case that uses it.
        only = model.code;
        ++count;
    }
    char line[96];
    if (count == 0) {
        SoundMessageWithDetail("No files in pack", defaults ? "DEFAULT" : pack);
    } else if (count == 1) {
        // The translated text serves as the printf format, so a translation must keep its %s. The
        // finished line is then shown through "%s", so a percent sign in it is not read as a
        // format again.
        std::snprintf(line, sizeof line, gSoundTextServices.translate("New engine sound for %s only"), only);
        ShowMessageLine(MessageKind::Line, "%s", line);
    } else {
        std::snprintf(line, sizeof line, gSoundTextServices.translate("New engine sound for %d cars"), count);
        ShowMessageLine(MessageKind::Line, "%s", line);
    }
    return count;
}
