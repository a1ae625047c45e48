// The engine-sound editor's page of the race HUD: the viewed car's engine name, the load, save, undo and pack
// buttons, the clipping indicator, the tuning sliders and, beside the volume rows, the sound-mask and wave-slot
// buttons. Built as interface controls every frame; what the controls do is in engine_sound_editor.
#pragma once

class Car;
struct Screen;

// The panel's rows: the value a slider edits and, for rows with a sound part, its mask bit (or -1).
struct EngineSoundPanelRow {
    int value;
    int maskBit;
};

void DrawEngineSoundPanel(Car& viewed, Screen* screen);
// The car the panel edits (the one last drawn); null before the first frame.
Car* EngineSoundPanelCar();
