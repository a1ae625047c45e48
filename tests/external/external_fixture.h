// The external interfaces installed for a test, with their message lines recorded and a clock of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config_keys.h"
#include "external/didiv.h"
#include "external/external_services.h"
#include "external/external_install.h"
#include "external/external_subsystem.h"
#include "interface/message_list.h"
#include "support/didiv_client.h"

class ExternalTest : public ::testing::Test {
protected:
    static uint32_t clockMs;
    static uint32_t Clock() { return clockMs; }

    void SetUp() override {
        ResetExternal();
        ResetMessageList();
        InstallExternal();
        clockMs = 1000;
        savedClock_ = gDiDivClock;
        gDiDivClock = Clock;
        gConfig.gameAdmin[0] = 0;
        gExternalServices.show = [this](const char* text, bool error) {
            messages.push_back(text);
            errors.push_back(error);
        };
    }
    void TearDown() override {
        ResetExternal();
        UninstallExternal();
        gDiDivClock = savedClock_;
        gConfig.gameAdmin[0] = 0;
    }
    uint32_t (*savedClock_)() = nullptr;

    bool Open() { return DiDivOpenOnPort(0) == 1 && gDiDiv.port != 0; }
    // One frame of the program: the poll, then the output flush.
    void Pump(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            External().FrameUpdate();
            External().FlushDiDivOutput();
        }
    }
    // Frames until the client holds a packet of the type (or a limit).
    bool Await(DiDivClient& client, uint8_t type, ClientPacket& out, int subType = -1, int frames = 50) {
        for (int i = 0; i < frames; ++i) {
            Pump();
            if (client.Take(type, out, subType)) return true;
        }
        return false;
    }
    bool Said(const std::string& part) const {
        for (const std::string& m : messages)
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
    int UsedSlots() const {
        int n = 0;
        for (const DiDivSlot& s : gDiDiv.slots) n += s.state != SlotFree;
        return n;
    }

    std::vector<std::string> messages;
    std::vector<bool> errors;
};
