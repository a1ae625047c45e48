// Filling the fixed car tables in one call.
#include "vehicle/vehicle_tables.h"

#include "vehicle/tyre_curve.h"
#include "vehicle/tyre_type.h"
#include "vehicle/vehicle_class.h"

void InitVehicleTables() {
    InitVehicleClasses();
    BuildTyreCurves();
    InitTyreSurfaceGrip();
}
