// What the interface framework asks of the subsystems above it (sound, the game session, commands, the
// network, external programs, the screens). Each subsystem sets its hooks when it starts; a hook that is not
// set does nothing and answers 0, false or none, so the framework runs on its own in tests and tools.
#pragma once

#include <cstdint>
#include <functional>

class Car;
struct Screen;

struct InterfaceServices {
    std::function<void(int number)> playInterfaceSound;  // 0 click, 2 notice, 3 refused, 4 error
    std::function<void()> toggleSound;
    std::function<void(int key)> passKeyToGameSession;
    std::function<void(Screen* parent, const char* text, int value)> executeCommand;  // the command prompt
    std::function<bool()> checkChatRate;                 // false: sent too recently (the caller plays sound 3)
    std::function<void(Screen* owner, const char* topic, const char* title)> openHelpTopic;  // a help file topic
    std::function<void()> clearPendingClick;             // the 3D view's pending click
    std::function<void(const char* name)> setBackgroundPicture;
    // A 3D view or a dark backdrop lies under the interface: value texts get a dark panel and light text.
    std::function<bool()> darkUnderneath;
    // The network: connections and their players.
    std::function<int()> connectionCount;
    std::function<const char*(int connection)> connectionPlayerName;  // none when unknown
    std::function<int(int connection)> connectionPlayerId;            // the human player in the race, or 0
    // The game session.
    std::function<bool()> replaySeeking;
    std::function<int()> sessionInterfaceMode;           // 2 hides the whole interface
    // External programs.
    std::function<bool()> diDivConnected;
    std::function<bool(char c)> diDivIsPrefixChar;
    std::function<void(int connection, int player, int userType, int prefixLength, const char* text)>
        diDivSendMessage;
    // Their buttons: the summary flags (1 any, 2 clickable, 4 mid-screen, 8 always shown), the buttons added to
    // the frame's controls (owner screen, all or only the always-shown ones; the number added), and the user's
    // clearing of the local programs' buttons or those of the host's programs.
    std::function<int()> diDivButtonFlags;
    std::function<int(Screen* owner, bool showAll)> addDiDivButtons;
    std::function<void(bool local)> clearDiDivButtons;
    // Function-key message texts (cfg.txt), 0..31.
    std::function<const char*(int number)> functionKeyText;
    // The engine-sound editor's page of the race display, over the viewed car.
    std::function<void(Car& viewed, Screen* screen)> drawEngineSoundPanel;
};
extern InterfaceServices gInterfaceServices;
void ResetInterfaceServices();

// Calls into the hooks; each does nothing or answers the neutral value when its hook is not set.
void InterfaceSound(int number);  // one of the five interface sounds, through the sound subsystem

// The state of the program the framework reads (the main loop's and the window's records), and the
// millisecond clock of message times (a test may set its own).
bool InterfaceGraphicsOn();
bool InterfaceExiting();          // an exit of the program was requested
int InterfaceNoDraw();            // 1 when nothing is drawn this frame
bool CtrlHeld();
void PointerPosition(float& x, float& y);  // screen units
void WindowPixelSize(int& width, int& height);
float InterfaceWidthScale();      // screen units to pixels across, with the window width
using InterfaceClockFn = uint32_t (*)();
extern InterfaceClockFn gInterfaceClock;  // none: the platform clock
uint32_t InterfaceMilliseconds();
