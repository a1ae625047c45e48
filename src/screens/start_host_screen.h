// The start-host screen ("multi", "Start New Host"): the host settings, the upload estimate, then the host
// sockets are opened and, for a listed host, the master server registration waits; once hosting runs the screen
// closes and the race set-up runs as host.
#pragma once

#include "interface/screen.h"

enum StartHostState : int { StartHostForm = 0, StartHostOpening = 1, StartHostRegistering = 2 };

struct StartHostScreen {
    Screen head;
    int state = StartHostForm;
    int uploadFits = 0;
    int fromStartOption = 0;         // opened by the /host= start option: nobody waits at its form
    const char* visibility[3] = {};  // the choice texts ("local", "internet", "hidden")
};

// The master server side of hosting (the reporting thread and its registration). Until it exists a listed or
// hidden host hosts on the local network (with a message line saying so).
struct HostMasterServices {
    bool (*startReportThread)() = nullptr;  // false when the thread cannot be created
    // 0 still waiting, 1 registration accepted, -1 failed (the service has shown its messages).
    int (*registrationResult)() = nullptr;
};
extern HostMasterServices gHostMasterServices;

// Set while a start-host screen is open (the reporting thread reads it).
extern bool gStartHostScreenOpen;

Screen* CreateStartHostScreen(Screen* parent);
Screen* UpdateStartHostScreen(Screen* screen);
// 1 checks the settings and starts hosting; 2 asks first whether the bandwidth may be exceeded.
void StartHostAction(Screen* screen, int ignored, int action);
void StartHostScreenKey(Screen* screen, int key);
