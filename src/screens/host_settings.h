// The host settings as rows (shared by the start-host screen and the host panel), the upload estimate behind
// them, and the two values in force for a game (allowed cars and host flags) with the host operations that send
// them to the guests. Settings are the "Game ...", "Max Conns " ... "MP Flags " keys of cfg.txt.
#pragma once

#include <cstdint>

#include "interface/screen.h"
#include "net/host_start.h"

constexpr int HostMaxConnections = 48;
constexpr int HostMaxCarsInRace = 32;
constexpr int ModemTypeCount = 4;
constexpr int CustomModemType = 3;
// Upload of the modem types in kbits per second (the custom type's comes from "Upload Bandwidth ").
constexpr double ModemUploadKbits[ModemTypeCount] = {33.6, 128, 256, 0};
// The allowed-cars grid: four rows of five, by car index.
constexpr int CarGridOrder[20] = {8, 0, 1, 5, 6, 3, 4, 2, 9, 10, 13, 12, 15, 16, 17, 7, 19, 11, 14, 18};

// Whether the host's upload carries the cars it must send.
struct UploadEstimate {
    int range = 0;             // custom upload: 0 within 16..8192 kbits, -1 below, 1 above (then nothing else is set)
    int available = 0;         // bytes per second
    int bytesPerCar = 0;       // per second
    int cars = 0;              // car streams the host uploads
    int required = 0;          // bytes per second
    bool fits = false;
};
struct UploadInput {
    int modemType = 0;
    const char* customKbits = "";  // "Upload Bandwidth "
    int packetsPerSecond = 4;
    int maxConns = 4;              // connections, the host's own included
    int carsPerHost = 1;
    int carsPerGuest = 1;
    int carsInRace = 4;
    bool dedicated = false;        // no host cars
};
UploadEstimate EstimateUpload(const UploadInput& in);
UploadInput CurrentUploadInput();

// Host in game: the allowed cars of "MP Rules " (car 0 when none) to every machine, players of cars no longer
// allowed to the spectators, the host limits, the status file.
void SendAllowedCars();
// Host in game: the host flags of "MP Flags " to every machine, the status file.
void SendHostFlags();
// The host limits (cars in race, connections, allowed cars) to the guests.
void SendCurrentHostLimits();
// A dedicated host, or one that will be: no host cars.
bool HostIsDedicated();

// The rows. Each returns the y below what it added.
float AddHostNameRows(Screen* screen, float y);
// The setting rows, the estimate, the dedicated row, the host flag rows and the allowed-cars grid; uploadFits is
// set by the estimate. In game a change is also sent to the guests.
float AddHostSettingRows(Screen* screen, float y, int& uploadFits, bool inGame);
