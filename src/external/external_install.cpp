// The external interfaces as the frame loop, start-up and the message list reach them.
#include "external/external_install.h"

#include "core/command_line.h"
#include "external/didiv.h"
#include "external/didiv_buttons.h"
#include "external/didiv_notify.h"
#include "external/external_hooks.h"
#include "external/external_services.h"
#include "external/motion_output.h"
#include "interface/interface_hooks.h"

namespace {

class ExternalInterfaces final : public ExternalServices {
public:
    bool RelayFlag() override { return gDiDiv.active; }
    void FlushDiDivOutput() override {
        const bool wasOff = gDiDiv.relayOff;
        gDiDiv.relayOff = true;
        DiDivFlushAll();
        gDiDiv.relayOff = wasOff;
    }
    bool ClockStopped() override { return gExternalClockStopped; }
    void DiDivShutdown() override { ::DiDivShutdown(); }
    int DiDivOpen() override { return ::DiDivOpen(); }
    void FrameUpdate() override {
        DiDivPoll();
        DiDivAfterSteps();
        MotionOutputsFrame();
    }
};

ExternalInterfaces gExternalInterfaces;

}  // namespace

void InstallExternal() {
    InstallExternalServices(&gExternalInterfaces);
    gInterfaceHooks.diDivConnected = [] { return gDiDiv.active && !gDiDiv.relayOff; };
    gInterfaceHooks.diDivIsPrefixChar = [](char c) { return DiDivIsPrefixChar(c); };
    gInterfaceHooks.diDivSendMessage = [](int connection, int player, int userType, int prefixLength,
                                          const char* text) {
        DiDivSendMessageOut(connection, player, userType, prefixLength, text);
    };
}

void UninstallExternal() {
    InstallExternalServices(nullptr);
    gInterfaceHooks.diDivConnected = nullptr;
    gInterfaceHooks.diDivIsPrefixChar = nullptr;
    gInterfaceHooks.diDivSendMessage = nullptr;
}

void ResetExternal() {
    DiDivShutdown();
    gDiDiv = DiDivState();
    ResetButtonStore();
    ResetMotionOutputs();
    ResetRaceObserver();
    ResetExternalHooks();
    gExternalClockStopped = false;
    gExternalPendingScreenshot = ExternalPendingReply();
}
