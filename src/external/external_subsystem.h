// What the frame loop and shut-down need of the external control interfaces: the message relay and its output,
// the clock stop an external program may hold, and closing the interface. The external interfaces install
// their implementation; until then none is open: nothing is relayed and the clock never stops.
// FrameUpdate polls the programs, sends what the frame's race steps produced and the motion outputs.
#pragma once

class ExternalSubsystem {
public:
    virtual ~ExternalSubsystem() = default;
    virtual bool RelayFlag() { return false; }     // messages are relayed to connected programs
    virtual void FlushDiDivOutput() {}
    virtual bool ClockStopped() { return false; }  // a program holds the game clock
    virtual void DiDivShutdown() {}
    virtual int DiDivOpen() { return 0; }  // on the port of the command line's option; 1 opened
    virtual void FrameUpdate() {}          // once per frame after the screen's update (and its game steps)
};

// Not owned; null uninstalls.
void InstallExternalSubsystem(ExternalSubsystem* services);
ExternalSubsystem& External();  // the installed services, or the absent ones
