/*
 * Runs interface screens and feeds them input with no window. The constructor resets the
 * interface's global state, then installs a fake clock, a recording draw sink and a sound
 * recorder; the destructor resets it all again. Frame runs the top screen's update and draws, and
 * Find and FindByValue search the control list as that frame left it. Mouse calls build an event
 * and hand it to Send, which delivers it to the screen that has the focus. Since this state is
 * global, two harnesses must not be alive at once, and a control pointer must not be kept across a
 * Frame.
 */
#include "support/screen_harness.h"

#include <cstring>

#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/translations.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_draw.h"
#include "interface/interface_draw_sink.h"
#include "interface/interface_services.h"
#include "interface/interface_install.h"
#include "interface/interface_subsystem.h"
#include "interface/message_list.h"
#include "interface/screen_records.h"
#include "interface/text_draw.h"
#include "interface/text_entry.h"

uint32_t ScreenHarness::clockMs = 0;

namespace {

uint32_t FakeClock() { return ScreenHarness::clockMs; }

// Runs before and after each harness, so nothing carries over between tests. The sink pointer has
// to be cleared here because it points at a member of the harness being destroyed.
void ResetAll() {
    ResetMainLoop();
    ResetMainWindow();
    ResetWindowServices();
    ResetInterfaceServices();
    ResetInterfaceControls();
    ResetMessageList();
    ResetDialogs();
    ResetTextEntry();
    ResetInterfaceColours();
    ResetInterfaceFrameState();
    ResetTranslations();
    gInterfaceBatchState = -1;
    gInterfaceDrawSink = nullptr;
}

// The row number doubles as the TextId. Null means the string is no known key, and Find then
// compares it only as literal text.
const char* TextOfKey(const char* key) {
    for (int r = 0; r < kTranslationRowCount; ++r)
        if (std::strcmp(kTranslationRows[r].key, key) == 0) return GetText(TextId(r));
    return nullptr;
}

}  // namespace

ScreenHarness::ScreenHarness() {
    ResetAll();
    // The clock is static and would otherwise go on from where the previous harness left it.
    clockMs = 1000;
    gInterfaceClock = FakeClock;
    gMainLoop.graphicsOn = true;
    gMainLoop.noDraw = 0;
    gMainLoop.displayWidth = 800;
    gMainLoop.displayHeight = 600;
    gMainLoop.widthScale = 1.0f;
    // The screen is two units across and two high, so a pixel is 2 / 800 = 0.0025 wide and 2 / 600
    // = 0.0033 high; 600 / 800 gives the 0.75 below.
    gMainLoop.pixelWidth = 2.0f / 800;
    gMainLoop.pixelHeight = 2.0f / 600;
    gMainLoop.heightToWidth = 0.75f;
    // The lambda keeps a pointer to this harness, as the draw sink does below, so a copied harness
    // would still record into the first one.
    gInterfaceServices.playInterfaceSound = [this](int n) { sounds.push_back(n); };
    gInterfaceDrawSink = &sink;
    InstallInterfaceWindowHooks();
}

ScreenHarness::~ScreenHarness() { ResetAll(); }

void ScreenHarness::Start(Screen* screen) {
    top = screen;
    FocusScreen(screen);
}

bool ScreenHarness::Frame() {
    ResetInterfaceFrame();
    gInterfaceFrame.messageAnchor = -1.0f;
    // A screen without an update callback ends the run just as one returning null does. The
    // drawing and the clock step below still happen in that last frame.
    top = top && top->update ? top->update(top) : nullptr;
    DrawInterface();
    clockMs += frameMs;
    return top != nullptr;
}

// Frame does its work in the loop condition, so the run stops early after the frame that leaves no
// top screen.
void ScreenHarness::Frames(int n) {
    for (int i = 0; i < n && Frame(); ++i) {
    }
}

Screen* ScreenHarness::Focus() const { return gMainWindow.focusScreen; }

const InterfaceControl* ScreenHarness::Find(const char* keyOrText, int kind) const {
    const char* translated = TextOfKey(keyOrText);
    for (int i = gInterfaceControls.count - 1; i >= 0; --i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (kind >= 0 && c.kind != kind) continue;
        const char* text = c.text.Ptr<const char>();
        // A choice control's text points at an array of strings, so its first entry is the one
        // compared.
        if (c.kind == KindChoice && text) text = *c.text.Ptr<const char* const>();
        // Sliders keep their minimum, the plus and minus buttons a character code and the scroll bar's parts the
        // first row shown where others keep a text.
        const bool textless = (c.kind >= KindFloatSlider && c.kind <= KindWordSlider) ||
                              (c.kind >= KindBytePlus && c.kind <= KindFloatMinus) || c.kind == KindScrollThumb ||
                              c.kind == KindScrollUp || c.kind == KindScrollDown || c.kind == KindWheelRegion;
        // This has to come before the comparison: for these kinds the text field is no string
        // pointer and strcmp would read a stray address.
        if (!text || textless || c.kind == KindCycle || c.kind == KindFlag) continue;
        if ((translated && std::strcmp(text, translated) == 0) || std::strcmp(text, keyOrText) == 0) return &c;
    }
    return nullptr;
}

const InterfaceControl* ScreenHarness::FindByValue(int kind, intptr_t value) const {
    for (int i = gInterfaceControls.count - 1; i >= 0; --i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.kind == kind && c.value.bits == value) return &c;
    }
    return nullptr;
}

void ScreenHarness::MoveTo(float x, float y) {
    gMainWindow.screenX = x;
    gMainWindow.screenY = y;
}

namespace {

// A result of 0 can mean no focus screen, no mouse callback, or a screen with its own handler, so
// it does not prove that the event was ignored.
int Send(const ScreenMouseEvent& e) {
    Screen* s = gMainWindow.focusScreen;
    if (!s || !s->mouse) return 0;
    // The default handler's answer is what tests look at; screens with their own handler still get the event.
    if (s->mouse == DefaultScreenMouse) return HandleInterfaceMouse(s, e);
    s->mouse(s, e);
    return 0;
}

}  // namespace

int ScreenHarness::Press(int code, bool leftHeld, bool rightHeld) {
    ScreenMouseEvent e;
    e.press = code;
    e.leftHeld = leftHeld;
    e.rightHeld = rightHeld;
    return Send(e);
}

int ScreenHarness::Release(int button) {
    ScreenMouseEvent e;
    e.release = button;
    return Send(e);
}

int ScreenHarness::Wheel(int direction) {
    ScreenMouseEvent e;
    e.wheel = direction;
    return Send(e);
}

int ScreenHarness::Drag(float x, float y) {
    // The event is given no position, so the pointer has to be moved before it is sent.
    MoveTo(x, y);
    ScreenMouseEvent e;
    e.leftHeld = 1;
    return Send(e);
}

void ScreenHarness::Click(const InterfaceControl* control, int button, bool ctrl, bool shift) {
    if (!control) return;
    // The control may be rebuilt by the click: take what is needed first.
    const float x = (control->x0 + control->x1) * 0.5f, y = (control->y0 + control->y1) * 0.5f;
    MoveTo(x, y);
    // A left click with ctrl and shift sends 1 + 4 + 8 = 13. The held flags follow the plain
    // button number, not the sum.
    Press(button + (ctrl ? 4 : 0) + (shift ? 8 : 0), button == 1, button == 2);
    Release(button);
}

// True means only that the control was found and clicked, not that it reacted.
bool ScreenHarness::ClickText(const char* keyOrText, int kind) {
    const InterfaceControl* c = Find(keyOrText, kind);
    if (!c) return false;
    Click(c);
    return true;
}

void ScreenHarness::Key(int code) {
    if (FinishControlDrag()) return;
    Screen* s = Focus();
    if (s && s->key) s->key(s, code);
}

void ScreenHarness::Type(const char* text) {
    // The cast keeps bytes above 127 positive: 0xE9 arrives as 233, not as -23 where char is
    // signed. A null text types nothing.
    for (size_t i = 0; text && text[i]; ++i) Key(static_cast<uint8_t>(text[i]));
}
