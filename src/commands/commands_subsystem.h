// What start-up, the frame loop and shut-down need of the commands subsystem: the host console shown while
// graphics are off. The commands subsystem installs its implementation; until then the console shows nothing
// and ignores keys.
#pragma once

class CommandsSubsystem {
public:
    virtual ~CommandsSubsystem() = default;
    virtual void PrepareHostConsole() {}     // empty message lines and an open entry line
    virtual void UpdateHostConsole() {}      // once per frame: repaints when due
    virtual void PaintHostConsole() {}
    virtual void HostConsoleKey(int) {}      // key code or character
    // Bytes typed on the terminal, escape sequences and UTF-8 included.
    virtual void TerminalInput(const char* bytes, int count) {
        for (int i = 0; i < count; ++i) HostConsoleKey(static_cast<unsigned char>(bytes[i]));
    }
    virtual void FreeHostConsoleObject() {}  // at exit
};

// Not owned; null uninstalls.
void InstallCommandsSubsystem(CommandsSubsystem* services);
CommandsSubsystem& Commands();  // the installed services, or the absent ones
