// Axis calibration and the calibration file.
#include "input/calibration.h"

#include <algorithm>

#include "core/binary_stream.h"
#include "core/main_window.h"
#include "input/controls.h"

AxisTable gAxes;

namespace {
constexpr char CalibrationId[] = "VQCALI";
constexpr int CalibrationVersion = 246;
}  // namespace

void ResetAxisTable() { gAxes = AxisTable{}; }

void AxisRecord::Update(int raw) {
    if (gAxes.calibrationMode == CalibrationLocked) {
        // std::clamp needs a low bound no higher than the high one, and a loaded file may hold
        // them reversed; the inner max then pins the value to minimum.
        value = static_cast<int16_t>(std::clamp<int>(raw, minimum, std::max(minimum, maximum)));
        return;
    }
    value = static_cast<int16_t>(raw);
    // A fresh record starts at 0..0, so the learned range includes 0: a first reading of 400 gives
    // 0..400.
    minimum = std::min(minimum, value);
    maximum = std::max(maximum, value);
}

float AxisRecord::GetCentred() const {
    const int range = maximum - minimum;
    if (range == 0) return 0.0f;
    // For a range of -1000..1000 and a value of 500: 1500 / 2000 = 0.75, less 0.5, doubled, gives
    // 0.5.
    return (static_cast<float>(value - minimum) / static_cast<float>(range) - 0.5f) * 2.0f;
}

float AxisRecord::GetFraction() const {
    const int range = maximum - minimum;
    if (range == 0) return 0.0f;
    return static_cast<float>(value - minimum) / static_cast<float>(range);
}

void AxisRecord::Reset(bool keepKind) {
    value = minimum = maximum = 0;
    if (!keepKind) kind = 0;
}

// Leaves minimum and maximum alone, so a range already loaded for this position survives the new
// kind.
void AxisRecord::Init(int newKind) {
    kind = static_cast<int16_t>(newKind);
    value = 0;
}

bool IsAxisIndexInUse(int axis) {
    return axis == MouseXAxis || axis == MouseYAxis || (axis >= 0 && axis < gAxes.count);
}

namespace {

float MousePosition(int axis) {
    const ControlSettings& s = gControls.settings;
    return axis == MouseXAxis ? gMainWindow.screenX * s.mouseXFactor : gMainWindow.screenY * s.mouseYFactor;
}

}  // namespace

float GetAxisCentred(int axis) {
    if (!IsAxisIndexInUse(axis)) return 0.0f;
    // Past the check above, a negative index can be just one of the two mouse axes, which have no
    // record to index.
    if (axis < 0) return std::clamp(MousePosition(axis), -1.0f, 1.0f);
    return gAxes.records[axis].GetCentred();
}

float GetAxisFraction(int axis) {
    if (!IsAxisIndexInUse(axis)) return 0.0f;
    if (axis < 0) return std::clamp((MousePosition(axis) + 1.0f) * 0.5f, 0.0f, 1.0f);
    return gAxes.records[axis].GetFraction();
}

void ResetCalibrations(bool keepKind) {
    for (AxisRecord& r : gAxes.records) r.Reset(keepKind);
}

void SaveCalibrations() {
    BinaryStream out;
    if (!out.Create(nullptr, CalibrationPath, CalibrationId, CalibrationVersion)) return;
    out.WriteInt(gAxes.calibrationMode);
    // Records are written whether or not they are in use, so positions in the file match positions
    // in the table.
    for (const AxisRecord& r : gAxes.records) {
        out.WriteShort(r.minimum);
        out.WriteShort(r.maximum);
    }
    out.Close();
}

void LoadCalibrations() {
    BinaryStream in;
    int version = 0;
    if (!in.OpenRead(nullptr, CalibrationPath, CalibrationId, version, CalibrationVersion)) return;
    const int mode = in.ReadInt();
    // Ranges wait here until the whole file has been read; value, kind and count are left as they
    // are.
    int16_t ranges[MaxAxisRecords][2];
    for (auto& range : ranges) {
        range[0] = in.ReadShort();
        range[1] = in.ReadShort();
    }
    // A short file changes nothing rather than half the records.
    if (!in.Ok()) return;
    gAxes.calibrationMode = mode;
    for (int i = 0; i < MaxAxisRecords; ++i) {
        gAxes.records[i].minimum = ranges[i][0];
        gAxes.records[i].maximum = ranges[i][1];
    }
}
