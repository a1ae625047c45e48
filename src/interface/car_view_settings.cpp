// The current car's view settings (read and written by the view files of the scene).
#include "interface/car_view_settings.h"

CarViewSettings gCarViews;
