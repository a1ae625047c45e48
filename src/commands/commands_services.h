// What start-up, the frame loop and shut-down need of the commands subsystem: the host console shown while
// graphics are off. The commands subsystem installs its implementation; until then the console shows nothing
// and ignores keys.
#pragma once

class CommandsServices {
public:
    virtual ~CommandsServices() = default;
    virtual void PrepareHostConsole() {}     // empty message lines and an open entry line
    virtual void UpdateHostConsole() {}      // once per frame: repaints when due
    virtual void PaintHostConsole() {}
    virtual void HostConsoleKey(int) {}      // key code or character
    virtual void FreeHostConsoleObject() {}  // at exit
};

// Not owned; null uninstalls.
void InstallCommandsServices(CommandsServices* services);
CommandsServices& Commands();  // the installed services, or the absent ones
