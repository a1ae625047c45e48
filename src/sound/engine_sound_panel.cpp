// The engine-sound editor's page: the controls of one frame and what their buttons and entries do.
#include "sound/engine_sound_panel.h"

#include <cstdio>
#include <cstring>

#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "sound/car_sound_source.h"
#include "sound/engine_sound_editor.h"
#include "sound/sound_mixer.h"
#include "vehicle/car.h"

namespace {

// The viewed car, kept with the editor's working copy so that clearing the editor forgets it too.
Car* PanelCar() { return gEngineSoundEditor.car; }

// The left column holds labels, the middle one sliders and the right one mask and wave buttons.
// The last button ends at MaskX0 + 0.67 = 0.95, mirroring PanelX0.
constexpr float PanelX0 = -0.95f, SliderX0 = -0.45f, SliderX1 = 0.25f;
constexpr float MaskX0 = 0.28f, TopY = -0.95f, RowHeight = 0.05f;
constexpr int EngineNameEntrySize = 32;
constexpr int PackEntrySize = 28;

// The mask bit of the volume row a sound part sits beside, by the value the row edits.
int MaskBitOf(int value) {
    // A row that gets -1 is drawn without any buttons. That includes the mufflers and the off
    // power volume, which have no mask bit of their own.
    switch (value) {
        case ExhaustVolume: return MaskExhaust;
        case TurboVolume: return MaskTurbo;
        case DumpValveVolume: return MaskDumpValve;
        case GearWhineVolume: return MaskGearWhine;
        case AirIntakeVolume: return MaskAirIntake;
        case GearShiftVolume: return MaskGearShift;
        case StarterVolume: return MaskStarter;
        case WindVolume: return MaskWind;
        case SkidVolume: return MaskSkid;
        default: return -1;
    }
}

// Any bit not listed reads as skid, so a new bit in MaskBitOf needs a case here as well.
const char* MaskName(int bit) {
    switch (bit) {
        case MaskExhaust: return "exhaust";
        case MaskTurbo: return "turbo";
        case MaskDumpValve: return "dump valve";
        case MaskGearWhine: return "gear whine";
        case MaskAirIntake: return "air intake";
        case MaskGearShift: return "gear shift";
        case MaskStarter: return "starter";
        case MaskWind: return "wind";
        default: return "skid";
    }
}

// Returns a pointer into the mixer's slot, so a change takes effect there directly, or null while
// the car has no slot. Look it up afresh for each use, because slots can pass to other cars.
uint32_t* MaskOf(const Car& car) {
    for (int slot = 0; slot < MaxSoundCars; ++slot)
        if (gMixer.cars[slot].car == &car) return &gMixer.cars[slot].soundMask;
    return nullptr;
}

// A slider moved: every value that now differs from the car's goes in through the editor's rules.
void SliderMoved(Screen*, ControlWord, ControlWord) {
    // The slider has already written into the working copy through its pointer, so comparing with
    // the car's spec finds the moved value without being told which slider it was.
    if (!PanelCar()) return;
    EngineSpec& working = gEngineSoundEditor.working;
    for (int i = 0; i < EngineSoundValueCount; ++i)
        if (working.values[i] != PanelCar()->engine.spec.values[i]) ChangeSoundValue(*PanelCar(), i, working.values[i]);
}

// Does nothing while the car has no sound slot. The mask lies outside the engine spec, so
// switching it does not enable save or undo.
void ToggleMask(Screen*, ControlWord, ControlWord bit) {
    if (uint32_t* mask = PanelCar() ? MaskOf(*PanelCar()) : nullptr) *mask = ToggleSoundMaskBit(*mask, bit.Int());
}

void SoloMask(Screen*, ControlWord, ControlWord bit) {
    if (uint32_t* mask = PanelCar() ? MaskOf(*PanelCar()) : nullptr) *mask = SoloSoundMaskBit(*mask, bit.Int());
}

// Runs when the text entry answers, which may be after the view has changed. The car is therefore
// looked up again, and the wave goes to the one the editor holds by then.
void WaveLoaded(Screen*, const char* name, int slot) {
    if (PanelCar() && name && name[0]) LoadEngineWaveSlot(*PanelCar(), slot, name);
}

void WaveSaved(Screen*, const char* name, int slot) {
    if (PanelCar() && name && name[0]) SaveEngineWaveSlot(*PanelCar(), slot, name);
}

// The slot travels as the entry's number and comes back to WaveLoaded. It indexes the table
// unchecked, which holds because the panel draws this button only for bits below EngineWaveCount.
void LoadWave(Screen* owner, ControlWord, ControlWord slot) {
    OpenTextEntry(owner, WaveLoaded, EngineWaveSlots[slot.Int()].prompt, EngineNameEntrySize, slot.Int(), nullptr, 0,
                  EntryKindOpenFile, "data/engine/%s.wav");
}

void SaveWave(Screen* owner, ControlWord, ControlWord slot) {
    OpenTextEntry(owner, WaveSaved, "Enter name of wave to save", EngineNameEntrySize, slot.Int(), nullptr, 0,
                  EntryKindSaveFile, "data/engine/%s.wav");
}

void EngineSaved(Screen*, const char* name, int) {
    if (PanelCar() && name && name[0]) SaveEngineSound(*PanelCar(), name);
}

void EngineLoaded(Screen*, const char* name, int) {
    if (PanelCar() && name && name[0]) LoadEngineSound(*PanelCar(), name);
}

// Unlike the other entries, an empty name is let through, as it selects the defaults for every car
// that has a default file.
void PackLoaded(Screen*, const char* name, int) {
    if (!PanelCar()) return;
    bool reload = false;
    LoadEnginePack(name, PanelCar()->code, reload);
    // Drops unsaved changes to the viewed car; when the pack has no file for it, its engine and
    // working copy are left alone.
    if (reload) UndoEngineSound(*PanelCar());  // reloads the viewed car's engine by its new choice
}

void SaveButton(Screen* owner, ControlWord, ControlWord) {
    if (!PanelCar()) return;
    // Offers the name the sound already has, so accepting it writes to the same file; an unnamed
    // sound starts from the car's code.
    const char* initial = PanelCar()->engine.spec.name[0] ? PanelCar()->engine.spec.name : PanelCar()->code;
    OpenTextEntry(owner, EngineSaved, "Enter name of engine to SAVE", EngineNameEntrySize, 0, initial, 0,
                  EntryKindSaveFile, "data/engine/%s.eng");
}

void LoadButton(Screen* owner, ControlWord, ControlWord) {
    OpenTextEntry(owner, EngineLoaded, "Enter name of engine to LOAD", EngineNameEntrySize, 0, nullptr, 0,
                  EntryKindOpenFile, "data/engine/%s.eng");
}

void UndoButton(Screen*, ControlWord, ControlWord) {
    if (PanelCar()) UndoEngineSound(*PanelCar());
}

// Asks for plain text without a path pattern because a pack is no single file: its name is the
// ending shared by files such as "<CODE>_<pack>.eng".
void PackButton(Screen* owner, ControlWord, ControlWord) {
    OpenTextEntry(owner, PackLoaded, "Enter name of PACK to LOAD", PackEntrySize, 0, nullptr, 0, EntryKindText,
                  nullptr);
}

void Button(Screen* owner, float x0, float y, float x1, const char* text, ControlWord value, ControlCallback callback,
            bool enabled = true) {
    // A disabled button keeps its place and text but gets neither an owner nor a callback, and
    // takes the colour for unavailable text.
    AddControl(enabled ? owner : nullptr, x0, y, x1, y + RowHeight, value, text, 0, 0, KindButton,
               enabled ? &gColours.textSelected : &gColours.textUnavailable, enabled ? callback : nullptr);
}

}  // namespace

// Null until the panel has been drawn for a car, and again after ResetEngineSoundEditor.
Car* EngineSoundPanelCar() { return PanelCar(); }

// Builds the controls of one frame from top to bottom. Taking over the viewed car has to come
// first, because the sliders point into the working copy and the callbacks act on the car recorded
// in the editor.
void DrawEngineSoundPanel(Car& viewed, Screen* screen) {
    EngineSoundEditor& ed = gEngineSoundEditor;
    // Another car in view: its own values become the working copy.
    if (ed.car != &viewed) {
        ed.car = &viewed;
        ed.working = viewed.engine.spec;
        // Slider changes to the earlier car are already in its engine and stay there; only the
        // flag that enables save and undo is dropped.
        ed.changed = false;
    }
    float y = TopY;
    const char* name = viewed.engine.spec.name[0] ? viewed.engine.spec.name : "DEFAULT";
    AddRawTextControl(nullptr, PanelX0, y, SliderX0, y + RowHeight, 0, name, 0, 0, KindLabelLeft,
                      &gColours.textSelected, nullptr);
    Button(screen, SliderX0, y, SliderX0 + 0.15f, "load", 0, LoadButton);
    // Save and undo are live only after a change, while load and PACK are always offered.
    Button(screen, SliderX0 + 0.16f, y, SliderX0 + 0.31f, "save", 0, SaveButton, ed.changed);
    Button(screen, SliderX0 + 0.32f, y, SliderX0 + 0.47f, "undo", 0, UndoButton, ed.changed);
    Button(screen, SliderX0 + 0.48f, y, SliderX0 + 0.63f, "PACK", 0, PackButton);
    if (gMixer.clip)
        AddControl(nullptr, MaskX0, y, MaskX0 + 0.3f, y + RowHeight, 0, "CLIPPING", 0, 0, KindLabel, &gPalette.red,
                   nullptr);
    y += RowHeight * 1.5f;

    // Looked up once for all rows; null while the car has no sound slot.
    const uint32_t* mask = MaskOf(viewed);
    for (int i = 0; i < EngineSoundSliderCount; ++i) {
        const int value = EngineSoundSliderOrder[i];
        // Skips before y advances, so the rows below close up: without a turbo, 24 rows are drawn
        // instead of 29.
        if (IsTurboSlider(value) && !viewed.engine.IsTurbocharged()) continue;
        // The slider keeps this pointer and writes through it, so it must point into the global
        // editor and not into a local copy. The text control beside it gets the current value
        // instead.
        float* v = &ed.working.values[value];
        const EngineSoundValueInfo& info = EngineSoundValues[value];
        AddControl(nullptr, PanelX0, y, SliderX0, y + RowHeight, *v, info.label, 0, 0, KindFloatText,
                   &gColours.textSelected, nullptr);
        // Inset by 0.005 at top and bottom, so sliders 0.04 high stand 0.01 apart in rows of 0.05.
        AddControl(screen, SliderX0, y + 0.005f, SliderX1, y + RowHeight - 0.005f, v, info.minimum, info.maximum,
                   info.label, KindFloatSlider, &gColours.bigText, SliderMoved);
        const int bit = MaskBitOf(value);
        if (bit >= 0) {
            // Without a slot the part is shown as on, matching the default mask with all bits set.
            // The shift binds before the and: mask 0xFFFFFFFE with bit 0 gives 0, so exhaust shows
            // off.
            const bool on = !mask || (*mask >> bit & 1u);
            Button(screen, MaskX0, y, MaskX0 + 0.22f, MaskName(bit), bit, SoloMask);
            AddControl(screen, MaskX0 + 0.23f, y, MaskX0 + 0.33f, y + RowHeight, bit, on ? "on" : "off", 0, bit,
                       KindButton, on ? &gPalette.green : &gColours.textUnavailable, ToggleMask);
            // The mask bit doubles as the wave slot here. Wind (8) and skid (9) lie past the last
            // slot, so they get no load or save button.
            if (bit < EngineWaveCount) {
                AddControl(screen, MaskX0 + 0.34f, y, MaskX0 + 0.5f, y + RowHeight, bit, "load", 0, bit, KindButton,
                           &gColours.textSelected, LoadWave);
                AddControl(screen, MaskX0 + 0.51f, y, MaskX0 + 0.67f, y + RowHeight, bit, "save", 0, bit,
                           KindButton, &gColours.textSelected, SaveWave);
            }
        }
        y += RowHeight;
    }
}
