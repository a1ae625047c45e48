// Controller axis records and their calibration: each axis learns the range it travels (or is locked to it)
// and turns raw values (-1000..1000) into a centred value (-1..1) and a fraction (0..1). Axis index -3 is the
// mouse's x and -2 its y (screen units times the controls' mouse factors). Ranges are kept in
// data/misc/cfg.clb by record position.
#pragma once

#include <cstdint>

constexpr int MaxAxisRecords = 64;  // 8 controllers x 8 axis kinds
constexpr int AxisKindCount = 8;    // X, Y, Z, RX, RY, RZ, slider 0, slider 1
constexpr int MouseXAxis = -3;
constexpr int MouseYAxis = -2;
constexpr int CalibrationLearning = 0;
constexpr int CalibrationLocked = 1;
constexpr char CalibrationPath[] = "data/misc/cfg.clb";

struct AxisRecord {
    int16_t kind = 0;
    int16_t value = 0;  // raw, -1000..1000
    int16_t minimum = 0;
    int16_t maximum = 0;

    void Update(int raw);
    float GetCentred() const;   // 0 for an empty range
    float GetFraction() const;  // 0 for an empty range
    void Reset(bool keepKind);
    void Init(int newKind);
};

// The records of the attached controllers, appended as their axes are found; the whole run.
struct AxisTable {
    AxisRecord records[MaxAxisRecords];
    int count = 0;  // records in use by the controllers attached now
    int calibrationMode = CalibrationLearning;
};
extern AxisTable gAxes;
void ResetAxisTable();

// 0 for an index that names no axis (none, out of range, or a record no attached controller has).
float GetAxisCentred(int axis);
float GetAxisFraction(int axis);
bool IsAxisIndexInUse(int axis);

void ResetCalibrations(bool keepKind);
void SaveCalibrations();
void LoadCalibrations();  // nothing changes when the file is missing or foreign
