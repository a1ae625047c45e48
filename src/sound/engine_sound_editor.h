// The engine-sound editor's model: the 29 tuning values with their labels, ranges and the order the panel lists
// them in, the working copy of the viewed car's values, the sound mask rows, wave slots with their limits,
// and loading, saving and undoing engine files and packs. The panel's drawing belongs to the interface
// framework; it reads and calls what is here.
#pragma once

#include <cstdint>

#include "vehicle/engine.h"

class Car;

struct EngineSoundValueInfo {
    const char* label;  // printf format of the slider's text
    float minimum, maximum;
};
extern const EngineSoundValueInfo EngineSoundValues[EngineSoundValueCount];

// The panel's slider order; the five turbo values only for a turbo engine.
constexpr int EngineSoundSliderCount = 29;
extern const int EngineSoundSliderOrder[EngineSoundSliderCount];
bool IsTurboSlider(int value);

struct EngineWaveSlot {
    const char* prompt;
    uint32_t limit;
    bool looped;
};
extern const EngineWaveSlot EngineWaveSlots[EngineWaveCount];

// The editor of the viewed car's engine sound; cleared when the page opens.
struct EngineSoundEditor {
    // The car the working copy was taken from; clearing the editor forgets it, so a car that takes the place
    // (the address) of an earlier one gets its own values.
    Car* car = nullptr;
    EngineSpec working{};
    bool changed = false;
    int loadingSlot = -1;
    uint32_t loadingLimit = 0;
};
extern EngineSoundEditor gEngineSoundEditor;
void ResetEngineSoundEditor();

// A slider moved: the value is kept within its range, recorded rpms are rounded (turbo to 5000, gear whine to
// 500), and the working copy goes into the car's engine at once.
void ChangeSoundValue(Car& car, int value, float newValue);
// Sound mask rows: "on" toggles a bit; the label solos it (only that bit, or every bit when it was alone).
uint32_t ToggleSoundMaskBit(uint32_t mask, int bit);
uint32_t SoloSoundMaskBit(uint32_t mask, int bit);

// Loads data/engine/<name>.wav into a wave slot of the car's engine; the slot keeps its wave on failure.
bool LoadEngineWaveSlot(Car& car, int slot, const char* name);
bool SaveEngineWaveSlot(const Car& car, int slot, const char* name);
// data/engine/<name>.eng: the car's engine sound with the name; stored as the player's engine choice.
bool SaveEngineSound(Car& car, const char* name);
bool LoadEngineSound(Car& car, const char* name);
void UndoEngineSound(Car& car);
// Every car with a file "<CODE>_<pack>" takes it as its engine choice ("DEFAULT" or empty: the defaults).
// Returns the number of cars; shows the result line. reloadViewed tells whether the viewed car was among them.
int LoadEnginePack(const char* pack, const char* viewedCode, bool& reloadViewed);
