// What the frame loop and shut-down need of the external control interfaces: the message relay and its output,
// the clock stop an external program may hold, and closing the interface. The external interfaces install
// their implementation; until then none is open: nothing is relayed and the clock never stops.
#pragma once

class ExternalServices {
public:
    virtual ~ExternalServices() = default;
    virtual bool RelayFlag() { return false; }     // messages are relayed to connected programs
    virtual void FlushDiDivOutput() {}
    virtual bool ClockStopped() { return false; }  // a program holds the game clock
    virtual void DiDivShutdown() {}
};

// Not owned; null uninstalls.
void InstallExternalServices(ExternalServices* services);
ExternalServices& External();  // the installed services, or the absent ones
