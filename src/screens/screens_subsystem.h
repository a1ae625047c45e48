// What start-up needs of the screens and menus: the title screen, the first screen of the frame loop. The
// screens subsystem installs its implementation; until then no title screen can be made.
#pragma once

struct Screen;

class ScreensSubsystem {
public:
    virtual ~ScreensSubsystem() = default;
    // With a start mode other than 1 the title screen skips its intro. Null when it cannot be made.
    virtual Screen* CreateTitleScreen(int /*startMode*/) { return nullptr; }
};

// Not owned; null uninstalls.
void InstallScreensSubsystem(ScreensSubsystem* services);
ScreensSubsystem& Screens();  // the installed services, or the absent ones
