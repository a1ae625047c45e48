// The fixed tables every car reads: vehicle classes, tyre force curves and tyre grip by surface. The program
// fills them once at start-up; test harnesses call the same function, so they set up nothing the program lacks.
#pragma once

void InitVehicleTables();
