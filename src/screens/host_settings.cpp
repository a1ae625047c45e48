// The host settings rows, the upload estimate and the values in force.
#include "screens/host_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/host_commands.h"
#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "net/immediate_packets.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/send_cycle.h"
#include "race/race.h"
#include "screens/mp_rows.h"

namespace {

// Texts the rows show: labels keep pointers to them, so they live for the run.
struct HostRowTexts {
    // Indexed by row or modem number and refilled by FillFixedTexts on each AddHostSettingRows
    // call.
    const char* visibility[3] = {};
    const char* modems[ModemTypeCount] = {};
    char upload[48] = {};
    char maxGuests[12] = {}, adminSlots[12] = {}, carsInRace[12] = {}, carsPerGuest[12] = {}, carsPerHost[12] = {};
    char packets[12] = {};
    char lines[5][64] = {};
    // Copied from AddHostSettingRows, because the click callbacks receive only a control value and
    // must still know whether to send the change to the guests.
    bool inGame = false;
};
HostRowTexts gRowTexts;  // rewritten every frame the rows are shown

// StepSetting recovers these numbers from the control value by halving it, so each row owns two
// values: 0 and 1 for the modem row, 2 and 3 for the guest count.
enum SettingRow : int { RowModem = 0, RowMaxGuests, RowAdminSlots, RowCarsInRace, RowGuestCars, RowHostCars, RowPackets };

void QueueFourBytes(uint8_t a, uint8_t b) {
    const uint8_t packet[4] = {a, b, 0, 0};
    QueueGamePacket(packet, 4);
}

// The value is written byte by byte, lowest first, so the packet layout doesn't depend on the
// machine: 0x00012345 goes out as 45 23 01 00 after the type and three zero bytes.
void QueueLongPacket(uint8_t type, uint32_t value) {
    const uint8_t packet[8] = {type, 0, 0, 0, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                               uint8_t(value >> 24)};
    QueueGamePacket(packet, 8);
}

// The status file has meaning only for a multiplayer host, and the writer is an optional service,
// so both are tested before the call.
void WriteStatusInMultiplayer() {
    if (gNet->multiplayerMode && gNetServices.writeHostStatusFile) gNetServices.writeHostStatusFile();
}

// At most 8 slots, and two connections are left out of the count: 6 connections allow 4 slots, 48
// allow 8. Below 2 connections the result is negative, so StepSetting raises it to 0 before using
// it as a clamp bound.
int AdminSlotLimit() { return std::min(gConfig.maxConns - 2, 8); }

// One callback serves all the step rows. The control value packs row and direction as row * 2 plus
// 1 for up: 7 is RowCarsInRace up, 6 the same row down. Rows whose setting the guests must know
// send it only while a game runs.
void StepSetting(Screen*, ControlWord, ControlWord value) {
    const int row = value.Int() / 2;
    const int step = value.Int() % 2 ? 1 : -1;
    Config& c = gConfig;
    switch (row) {
        case RowModem: c.modemType = std::clamp(c.modemType + step, 0, ModemTypeCount - 1); return;
        case RowMaxGuests: {
            c.maxConns = std::clamp(c.maxConns + step, 2, HostMaxConnections);
            // Fewer connections can leave too many admin slots, so they are lowered in the same
            // step: going from 6 connections to 5 turns 4 slots into 3.
            c.adminSlots = std::clamp(c.adminSlots, 0, std::max(0, c.maxConns - 2));
            if (gRowTexts.inGame) {
                WriteStatusInMultiplayer();
                SendCurrentHostLimits();
            }
            return;
        }
        case RowAdminSlots: c.adminSlots = std::clamp(c.adminSlots + step, 0, std::max(0, AdminSlotLimit())); return;
        case RowCarsInRace:
            c.carsInRace = std::clamp(c.carsInRace + step, 1, HostMaxCarsInRace);
            if (gRowTexts.inGame) SendCurrentHostLimits();
            return;
        case RowGuestCars: c.carsPerGuest = std::clamp(c.carsPerGuest + step, 0, 3); return;
        case RowHostCars: c.carsPerHost = std::clamp(c.carsPerHost + step, 0, 3); return;
        case RowPackets:
            c.packsPerSec += step;
            // The clamp must come before the send: its bounds depend on connToMaster as well as on
            // the rate, and the packet carries the result in a single byte.
            ClampPacketRate();
            if (gRowTexts.inGame) QueueFourBytes(42, uint8_t(c.packsPerSec));
            return;
        default: return;
    }
}

// The control value is the flag's own bit, so the exclusive or flips that flag and leaves the
// others alone.
void ToggleHostFlag(Screen*, ControlWord, ControlWord value) {
    gConfig.mpFlags = int(uint32_t(gConfig.mpFlags) ^ uint32_t(value.Int()));
    if (gRowTexts.inGame) SendHostFlags();
}

void ToggleCar(Screen*, ControlWord, ControlWord value) {
    const int car = value.Int();
    // Tested before the shift below, which needs an index inside the 32 bits of the mask.
    if (car < 0 || car >= CarModelCount) return;
    gConfig.mpRules = int(uint32_t(gConfig.mpRules) ^ (1u << car));
    if (gRowTexts.inGame) SendAllowedCars();
}

void ToggleDedicated(Screen*, ControlWord, ControlWord) { gConfig.dedicatedHost = gConfig.dedicatedHost ? 0 : 1; }

void FillFixedTexts() {
    HostRowTexts& t = gRowTexts;
    t.visibility[0] = GetText(TX_3a_localsml);
    t.visibility[1] = GetText(TX_3a_vis_inet);
    t.visibility[2] = GetText(TX_3a_vid_hidn);
    t.modems[0] = GetText(TX_3a_modem56k);
    t.modems[1] = GetText(TX_3a_m512_128);
    t.modems[2] = GetText(TX_3a_mdm1_256);
    t.modems[3] = GetText(TX_3a_mdm_cust);
}

// The estimate's lines under the setting rows; false when the custom upload is out of range (the rows end there).
bool AddEstimateLines(float& y, int& uploadFits) {
    const UploadEstimate e = EstimateUpload(CurrentUploadInput());
    // Static, so the address handed to MpText stays valid after this function returns.
    static InterfaceColour warning{255, 80, 60, 0};
    // An out-of-range custom upload leaves the other estimate fields at 0, so one warning replaces
    // all the lines, and uploadFits keeps the 0 its caller gave it.
    if (e.range != 0) {
        MpText(MpLeftColumn, y, GetText(e.range < 0 ? TX_3a_uplmin16 : TX_3g_umax8192), &warning);
        y += MpRowStep;
        return false;
    }
    HostRowTexts& t = gRowTexts;
    // Bytes per second become kilobytes: a 128 kbit line gives 16384 bytes, shown as 16.0 if the
    // text asks for one decimal.
    std::snprintf(t.lines[0], sizeof t.lines[0], GetText(TX_3a_uplavail), e.available / 1024.0);
    std::snprintf(t.lines[1], sizeof t.lines[1], GetText(TX_3a_uplprcar), double(e.bytesPerCar));
    std::snprintf(t.lines[2], sizeof t.lines[2], GetText(TX_3a_uplcarnm), double(e.cars));
    std::snprintf(t.lines[3], sizeof t.lines[3], GetText(TX_3a_requplod), e.required / 1024.0);
    for (int i = 0; i < 4; ++i, y += MpRowStep) MpText(MpLeftColumn, y, t.lines[i]);
    if (e.fits) {
        uploadFits = 1;
        MpText(MpLeftColumn, y, GetText(TX_3a_rsk_okok), &gColours.textSelected);
    } else {
        MpText(MpLeftColumn, y, GetText(TX_3a_availexc), &warning);
    }
    y += MpRowStep;
    return true;
}

// Fills the right column from its own starting height, so the y of the left column is neither read
// nor changed. In game the dedicated setting is a plain text row, as it can be toggled only before
// the start.
void AddFlagAndCarRows(Screen* s, bool inGame) {
    float y = -0.78f;
    if (inGame)
        MpTextRow(MpRightColumn, y, GetText(TX_3a_dedi_opt),
                  GetText(gConfig.dedicatedHost ? TX_3a_smlysbrk : TX_3a_smlnobrk));
    else
        MpToggleRow(s, MpRightColumn, y, GetText(TX_3a_dedi_opt), gConfig.dedicatedHost != 0, 0, ToggleDedicated);
    y += MpRowStep;
    struct FlagRow {
        TextId label;
        uint32_t flag;
    } const flags[7] = {{TX_3a_guestvot, HostFlagVote},     {TX_3a_guestsel, HostFlagSelect},
                        {TX_3g_midracej, HostFlagMidrace},  {TX_3g_pitstopr, HostFlagMustPit},
                        {TX_3g_carreset, HostFlagCanReset}, {TX_3h_fcockpit, HostFlagFcv},
                        {TX_3h_cruisemo, HostFlagCruise}};
    for (const FlagRow& f : flags) {
        // The flag bit doubles as the control value, which is what ToggleHostFlag expects back.
        MpToggleRow(s, MpRightColumn, y, GetText(f.label), (uint32_t(gConfig.mpFlags) & f.flag) != 0, int(f.flag),
                    ToggleHostFlag);
        y += MpRowStep;
    }
    y += 0.03f;
    const float width = (MpRightColumn.valueX1 - MpRightColumn.labelX0) / 5;
    for (int i = 0; i < 20; ++i) {
        // The loop counter gives the place and CarGridOrder the car: i = 7 lands in column 2 of
        // row 1 (both from 0) and shows car 2. The car index, not the place, is the control value
        // for ToggleCar.
        const int car = CarGridOrder[i];
        const bool allowed = (uint32_t(gConfig.mpRules) >> car) & 1u;
        const float x0 = MpRightColumn.labelX0 + width * float(i % 5), y0 = y + MpRowStep * float(i / 5);
        AddLatinControl(s, x0, y0, x0 + width - 0.01f, y0 + MpRowHeight, car, CarModels[car].code, 0, 0, KindButton,
                        allowed ? &gColours.textSelected : &gColours.textUnavailable, ToggleCar);
    }
}

}  // namespace

// Works only from its input, so it can be called for settings that aren't in force. With the
// default input and modem type 0 it finds 4301 bytes available, 384 per car, 9 car streams and
// 3456 bytes required, so the upload fits.
UploadEstimate EstimateUpload(const UploadInput& in) {
    UploadEstimate e;
    const int type = std::clamp(in.modemType, 0, ModemTypeCount - 1);
    if (type == CustomModemType) {
        // Empty or non-numeric text parses as 0 and is therefore reported as below the range.
        // Checking the range before the multiplication also keeps the product small, at most 8192
        // * 128 = 1048576.
        const long kbits = std::strtol(in.customKbits ? in.customKbits : "", nullptr, 10);
        if (kbits < 16) e.range = -1;
        if (kbits > 8192) e.range = 1;
        if (e.range != 0) return e;
        e.available = int(kbits) * 128;
    } else {
        // A kbit counts as 1024 bits, hence 128 bytes: 33.6 * 128 = 4300.8, rounded to 4301.
        e.available = int(std::lround(ModemUploadKbits[type] * 128));
    }
    e.bytesPerCar = in.packetsPerSecond * 96;
    const int n = in.maxConns;
    const int h0 = in.dedicated ? 0 : in.carsPerHost;
    // The cars-in-race limit caps the host's cars first and then the total, so guests get the
    // places the host leaves.
    const int h = std::min(in.carsInRace, h0);
    const int total = std::min(h0 + (n - 1) * in.carsPerGuest, in.carsInRace);
    // A host car goes to all n - 1 guests, a guest's car to the n - 2 others, since its owner
    // needs no copy. With 4 connections, 1 host car and 3 guest cars that is 1 * 3 + 3 * 2 = 9
    // streams.
    e.cars = h * (n - 1) + (total - h) * (n - 2);
    e.required = e.cars * e.bytesPerCar;
    e.fits = e.available >= e.required;
    return e;
}

bool HostIsDedicated() { return gMainLoop.dedicatedMode != DedicatedNone || gConfig.dedicatedHost != 0; }

UploadInput CurrentUploadInput() {
    const Config& c = gConfig;
    UploadInput in;
    in.modemType = c.modemType;
    in.customKbits = c.uploadBandwidth;
    in.packetsPerSecond = c.packsPerSec;
    in.maxConns = c.maxConns;
    in.carsPerHost = c.carsPerHost;
    in.carsPerGuest = c.carsPerGuest;
    in.carsInRace = c.carsInRace;
    in.dedicated = HostIsDedicated();
    return in;
}

void SendCurrentHostLimits() {
    SendHostLimits(gConfig.carsInRace, gConfig.maxConns, uint32_t(gConfig.mpRules));
}

// The order matters: the mask is settled first, then sent, then applied to the players already in
// the race, and finally repeated in the host limits and the status file, so all of them carry the
// same cars.
void SendAllowedCars() {
    // At least one known car must stay allowed; bits outside AllCarsMask don't count towards that.
    if ((uint32_t(gConfig.mpRules) & AllCarsMask) == 0) gConfig.mpRules = int(uint32_t(gConfig.mpRules) | 1u);
    const uint32_t mask = uint32_t(gConfig.mpRules);
    QueueLongPacket(53, mask);
    if (gRace) {
        for (int i = 0; i < gRace->playerCount; ++i) {
            const PlayerSlot& slot = gRace->slots[i];
            const int car = CarIndexFromName(slot.carBlock.carName);
            // A name that matches no car gives a negative index; that player is left where he is,
            // and the shift is never done with a negative count.
            if (car >= 0 && !((mask >> car) & 1u)) SpectatePlayer(slot.record.playerId, false);
        }
    }
    SendCurrentHostLimits();
    WriteStatusInMultiplayer();
}

void SendHostFlags() {
    QueueLongPacket(54, uint32_t(gConfig.mpFlags));
    WriteStatusInMultiplayer();
}

float AddHostNameRows(Screen* s, float y) {
    MpEntryRow(s, MpLeftColumn, y, GetText(TX_3a_hostnamc), gConfig.gameName, sizeof gConfig.gameName, KindTextField,
               nullptr);
    y += MpRowStep;
    MpEntryRow(s, MpLeftColumn, y, GetText(TX_3a_hostpasc), gConfig.gamePass, sizeof gConfig.gamePass,
               KindPasswordField, nullptr);
    y += MpRowStep;
    MpEntryRow(s, MpLeftColumn, y, GetText(TX_3b_adminp_c), gConfig.gameAdmin, sizeof gConfig.gameAdmin,
               KindPasswordField, nullptr);
    return y + MpRowStep;
}

// Called each frame the rows are shown. It rebuilds the texts from gConfig, so a step made by a
// callback appears on the next call. The returned y is that of the left column only.
float AddHostSettingRows(Screen* s, float y, int& uploadFits, bool inGame) {
    HostRowTexts& t = gRowTexts;
    const Config& c = gConfig;
    t.inGame = inGame;
    uploadFits = 0;
    FillFixedTexts();
    const MpColumn& col = MpLeftColumn;
    // The configured type can hold any number, so it is clamped before it indexes the modem texts
    // and ModemUploadKbits.
    const int modem = std::clamp(c.modemType, 0, ModemTypeCount - 1);
    MpStepRow(s, col, y, GetText(TX_3a_inetconc), t.modems[modem], RowModem, StepSetting);
    y += MpRowStep;
    if (modem == CustomModemType) {
        // The field edits the config text directly, and EstimateUpload parses it again on every
        // call, so the lines below follow the typing.
        MpEntryRow(s, col, y, GetText(TX_3a_maxupl_c), gConfig.uploadBandwidth, sizeof gConfig.uploadBandwidth,
                   KindTextField, nullptr);
    } else {
        // The local buffer can go out of scope because its text is copied into t.upload, which is
        // what the label points to. The %g format prints 33.6 and 128 without trailing zeros.
        char kbits[16];
        std::snprintf(kbits, sizeof kbits, "%g", ModemUploadKbits[modem]);
        std::snprintf(t.upload, sizeof t.upload, GetText(TX_3g_x_upload), kbits);
        MpText(col, y, t.upload);
    }
    y += MpRowStep;
    // The host's own connection is part of maxConns, so 4 connections are shown as 3 guests.
    std::snprintf(t.maxGuests, sizeof t.maxGuests, "%d", c.maxConns - 1);
    std::snprintf(t.adminSlots, sizeof t.adminSlots, "%d", c.adminSlots);
    std::snprintf(t.carsInRace, sizeof t.carsInRace, "%d", c.carsInRace);
    std::snprintf(t.carsPerGuest, sizeof t.carsPerGuest, "%d", c.carsPerGuest);
    std::snprintf(t.carsPerHost, sizeof t.carsPerHost, "%d", c.carsPerHost);
    std::snprintf(t.packets, sizeof t.packets, "%d", c.packsPerSec);
    MpStepRow(s, col, y, GetText(TX_3a_maxgst_c), t.maxGuests, RowMaxGuests, StepSetting);
    y += MpRowStep;
    MpStepRow(s, col, y, GetText(TX_3d_admins_c), t.adminSlots, RowAdminSlots, StepSetting);
    y += MpRowStep;
    MpStepRow(s, col, y, GetText(TX_3a_maxrarac), t.carsInRace, RowCarsInRace, StepSetting);
    y += MpRowStep;
    MpStepRow(s, col, y, GetText(TX_3a_maxragst), t.carsPerGuest, RowGuestCars, StepSetting);
    y += MpRowStep;
    if (HostIsDedicated())
        MpText(col, y, GetText(TX_3a_dedinohc));
    else
        MpStepRow(s, col, y, GetText(TX_3a_maxrahst), t.carsPerHost, RowHostCars, StepSetting);
    y += MpRowStep;
    MpStepRow(s, col, y, GetText(TX_3a_smothpps), t.packets, RowPackets, StepSetting);
    y += MpRowStep;
    // With the custom upload out of range the flag rows and the car grid aren't added, so they
    // can't be changed until the number is corrected.
    if (!AddEstimateLines(y, uploadFits)) return y;
    AddFlagAndCarRows(s, inGame);
    return y;
}
