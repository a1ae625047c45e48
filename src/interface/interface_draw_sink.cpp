// The interface drawing sink in use.
#include "interface/interface_draw_sink.h"

InterfaceDrawSink* gInterfaceDrawSink = nullptr;
