// The game font drawn through the engine's text renderer, for GL tests whose pictures carry interface text.
#include "support/engine_text.h"

#include "interface/engine_drawing.h"
#include "interface/font_file.h"
#include "interface/interface_draw_sink.h"
#include "interface/text_draw.h"

bool StartEngineText(const std::string& fontPath, std::string& error) {
    gInterfaceDrawSink = &gEngineDrawSink;
    FreeFonts();
    if (LoadFontFile(fontPath.c_str()) != 1) {
        error = "the font " + fontPath + " does not load";
        return false;
    }
    ResetTextState();
    PrepareEngineTextRenderer();
    return true;
}

void StopEngineText() {
    FreeFonts();
    gTextBackend = nullptr;
    gEngineTextBackend.Clear();
}
