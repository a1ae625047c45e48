// Screen records: the chain of screens and the default handlers.
#include "interface/screen_records.h"

#include "core/main_window.h"
#include "interface/dialogs.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"

// Sets each field of the record afresh, so a reused record loses its child link. The parent is not
// told about the new screen; SetChildScreen makes that link.
Screen* InitScreen(Screen* screen, Screen* parent, ScreenUpdateFn update, ScreenKeyFn key, ScreenMouseFn mouse,
                   const char* name, int keyCodeMode, int overlay) {
    if (!screen) return nullptr;
    screen->parent = parent;
    screen->child = nullptr;
    screen->alive = 1;
    screen->started = 1;
    screen->keyCodeMode = InterfaceGraphicsOn() && keyCodeMode ? 1 : 0;
    screen->overlay = static_cast<uint8_t>(overlay ? 1 : 0);
    screen->name = name;
    screen->update = update;
    screen->key = key;
    screen->mouse = mouse;
    return screen;
}

Screen* SetChildScreen(Screen* parent, Screen* child) {
    if (gInterfaceServices.clearPendingClick) gInterfaceServices.clearPendingClick();
    if (parent && child) parent->child = child;
    return child;
}

void RunChildScreen(Screen* screen) {
    if (!screen || !screen->child) return;
    Screen* child = screen->child;
    // The child is read before the call and the link is then overwritten with the answer, because
    // an update may free its own screen. None uncovers the parent; a child without an update is
    // dropped.
    screen->child = child->update ? child->update(child) : nullptr;
}

void FocusScreen(Screen* screen) { SetFocusObject(screen, screen ? screen->name : nullptr); }

const char* RenameHostScreen(Screen* screen, const char* name) {
    if (!screen) return nullptr;
    const char* old = screen->name;
    screen->name = name;
    return old;
}

void RestoreHostScreen(Screen* screen, const char* name, bool background) {
    Screen* focus = gMainWindow.focusScreen;
    // Compares addresses along the chain and writes through the chain's own pointer, so a screen
    // that has been freed is not touched.
    for (Screen* s = focus; s && screen; s = s->parent)
        if (s == screen) s->name = name;
    if (!background) return;
    for (Screen* s = focus; s; s = s->parent) {
        if (!s->name) continue;
        if (gInterfaceServices.setBackgroundPicture) gInterfaceServices.setBackgroundPicture(s->name);
        return;
    }
}

// Only clears the flag and hands the focus to the parent. The record stays valid until its next
// update sees alive at 0 and frees it.
void CloseScreen(Screen* screen) {
    if (!screen) return;
    FocusScreen(screen->parent);
    screen->alive = 0;
}

void CloseScreenCallback(Screen* owner, ControlWord, ControlWord) { CloseScreen(owner); }

void ResetScreenFocus(Screen* screen) {
    if (!screen) return;
    screen->child = nullptr;
    if (InterfaceGraphicsOn()) gDialogs.open = false;
    FocusScreen(screen);
}

int BeginScreenFrame(Screen* screen) {
    // Tested before the exit check, so on exit the innermost screen closes first and a parent
    // follows once its child link is empty.
    if (screen && screen->child) return 1;
    if (InterfaceExiting()) CloseScreen(screen);
    return InterfaceNoDraw() || !InterfaceGraphicsOn() ? 1 : 0;
}

void DefaultScreenKey(Screen* screen, int key) {
    switch (key) {
        case 13: case 27: case 'Q': case 'X':
            CloseScreen(screen);
            return;
        case 'H':
            gMessages.showHistory = gMessages.showHistory ? 0 : 1;
            return;
        case 'T':
            OpenCommandPrompt(screen, nullptr);
            return;
        case 111: case 191:
            OpenCommandPrompt(screen, "/");
            return;
        case 'N':
            // With Shift the key ends here even when no sound service is set; without Shift it
            // goes on to the game session.
            if (gMainWindow.shiftHeld) {
                if (gInterfaceServices.toggleSound) gInterfaceServices.toggleSound();
                return;
            }
            break;
    }
    if (gInterfaceServices.passKeyToGameSession) gInterfaceServices.passKeyToGameSession(key);
}

void DefaultScreenMouse(Screen* screen, const ScreenMouseEvent& event) { HandleInterfaceMouse(screen, event); }
