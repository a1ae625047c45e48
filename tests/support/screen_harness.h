// A harness that runs interface screens without a window: graphics counted as on over no device, a fake
// millisecond clock, English texts, the interface sounds and message lines recorded, controls found by
// translation key or English text, and clicks, wheel steps and keys sent through the focus screen's own
// callbacks as the window would send them. Question boxes and text entries are answered through the child
// screen, which has the focus while it is open.
#pragma once

#include <string>
#include <vector>

#include "interface/interface_controls.h"
#include "interface/screen.h"
#include "support/recording_draw_sink.h"

class ScreenHarness {
public:
    ScreenHarness();
    ~ScreenHarness();
    ScreenHarness(const ScreenHarness&) = delete;
    ScreenHarness& operator=(const ScreenHarness&) = delete;

    // The fake clock: read by message lines; Frame advances it.
    static uint32_t clockMs;
    uint32_t frameMs = 25;

    std::vector<int> sounds;         // interface sounds played, in order
    RecordingDrawSink sink;
    Screen* top = nullptr;           // the main loop's top screen

    // Makes the screen the top screen and gives it the focus.
    void Start(Screen* screen);
    // One frame of the main loop: the control list emptied, the top screen's update run (its result becomes the
    // top screen), the interface drawn into the recording sink, the clock advanced. False once the top is none.
    bool Frame();
    void Frames(int n);

    Screen* Focus() const;
    // A control of this frame whose text is the translation key's text or the given text (English), optionally of
    // one kind and value; the last one added (the one on top) when several match.
    const InterfaceControl* Find(const char* keyOrText, int kind = -1) const;
    const InterfaceControl* FindByValue(int kind, intptr_t value) const;
    static bool Enabled(const InterfaceControl* c) { return c && c->owner && c->callback; }

    // Mouse: pointer moves in screen units; press and release codes as the mouse event has them.
    void MoveTo(float x, float y);
    int Press(int code, bool leftHeld, bool rightHeld);
    int Release(int button);
    int Wheel(int direction);  // 1 up, 2 down
    int Drag(float x, float y);  // a move with the left button held
    // Press and release at the control's centre; ctrl and shift add 4 and 8 to the press code.
    void Click(const InterfaceControl* control, int button = 1, bool ctrl = false, bool shift = false);
    bool ClickText(const char* keyOrText, int kind = -1);  // false when there is no such control
    // Keys as the window delivers them: a running drag swallows the key; then the focus screen's key callback.
    void Key(int code);
    void Type(const char* text);  // characters one by one
};
