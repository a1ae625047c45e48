// The program's interface services and the hooks the core and the text code call through.
#include "interface/interface_install.h"

#include "core/binary_stream.h"
#include "core/main_window.h"
#include "core/message_sink.h"
#include "core/text_buffer.h"
#include "graphics/builtin_textures.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/screenshots.h"
#include "interface/char_cache.h"
#include "interface/dashboard.h"
#include "interface/dialogs.h"
#include "interface/engine_drawing.h"
#include "interface/gauges.h"
#include "interface/hud.h"
#include "interface/live_settings.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/interface_draw_sink.h"
#include "interface/interface_services.h"
#include "interface/interface_subsystem.h"
#include "interface/keyboard_layout.h"
#include "interface/message_list.h"
#include "interface/name_tags.h"
#include "interface/screen.h"
#include "interface/screen_records.h"
#include "interface/text_draw.h"
#include "interface/text_entry.h"
#include "interface/track_map.h"
#include "interface/translate.h"
#include "net/net_services.h"
#include "race/game_session.h"
#include "race/lesson_run.h"
#include "race/race_services.h"
#include "race/replay_control.h"
#include "world/world_services.h"

namespace {

class ProgramInterface final : public InterfaceSubsystem {
public:
    const char* Translate(const char* english) override { return ::Translate(english); }
    void SetDefaultFontWeights() override { ::SetDefaultFontWeights(); }
    void ReadInterfaceConfig() override { ::ReadInterfaceConfig(); }
    bool WriteInterfaceConfig() override { return ::WriteInterfaceConfig(); }
    void InitColourPalette() override { gPalette = PaletteColours{}; }
    void SelectTranslationCodepage() override { ::SelectTranslationCodepage(); }
    void ReadKeyboardLayoutText() override { ::ReadKeyboardLayoutText(0); }
    void ShowMessage(const char* text, uint32_t colour) override { ::ShowMessage(text, colour); }
    void ResetInterfaceFrame() override { ::ResetInterfaceFrame(); }
    void DrawInterface() override { ::DrawInterface(); }
    void ResetImeIfRequested() override {}
};

ProgramInterface gProgramInterface;     // for the whole run

Screen* Focus() { return gMainWindow.focusScreen; }

// Help and welcome texts: the block's value is its code page, the option its most lines.
int DrawTextBlockWrapped(const char* text, const TextBlockDrawing& d) {
    return DrawWrappedText(text, d.left, d.top, d.wrapWidth, d.charHeight, d.lineHeight, 0xFF000000u | d.colour,
                           d.option, d.value);
}

// The replay bar's buttons; a right click on the view and car buttons goes backwards.
void ReplayBarClicked(Screen*, int id) { OnReplayBarClick(id, gMainWindow.keys.releasedButton == 2); }

void StreamError(Screen* screen, const char* text, const char* path) {
    ShowMessageBoxPair(screen, ::Translate(text), path);
}

}  // namespace

void InstallInterfaceWindowHooks() {
    WindowServices& h = gWindowServices;
    h.screenKey = [](int code) {
        if (Screen* s = Focus(); s && s->key) s->key(s, code);
    };
    h.screenMouse = [](const MouseEvent& m) {
        Screen* s = Focus();
        if (!s || !s->mouse) return;
        ScreenMouseEvent e;
        e.dx = m.dx;
        e.dy = m.dy;
        e.leftHeld = m.leftHeld;
        e.rightHeld = m.rightHeld;
        e.press = m.clickKind;
        e.wheel = m.wheel;
        e.release = gMainWindow.keys.releasedButton;
        s->mouse(s, e);
    };
    h.screenOptions = [] { return Focus() ? static_cast<int>(Focus()->keyCodeMode) : 0; };
    h.clickTaken = [] { return gInterfaceControls.clickDone; };
    h.dragSwallowsKey = [](int) { return FinishControlDrag() != 0; };
    h.textEntryOpen = [] {
        return (gDialogs.open && Focus() == &gDialogs.textEntry.head) || (gEntry.owner && Focus() == gEntry.owner);
    };
    h.loadScreenBackground = [](const char* name) {
        if (gInterfaceServices.setBackgroundPicture) gInterfaceServices.setBackgroundPicture(name);
    };
    h.updateComposition = [](const char* utf8, int cursor) { UpdateComposition(utf8, cursor); };
    h.resetIme = [] { ReadKeyboardLayoutText(1); ResetImeState(); };
    h.clearMessageList = [] { ClearMessages(); };
    h.showHudNotice = [](const char* text, uint32_t rgb) { ShowHudNotice(text, 0xFF000000u | rgb); };
    if (!h.playInterfaceSound) h.playInterfaceSound = [](int n) { InterfaceSound(n); };
    // F9..F12 choose the race display's panel: 1 tyres, 2 suspension, 3 live settings, 4 pit instructions.
    h.infoPanel = [] { return gHud.panelMode; };
    h.setInfoPanel = [](int panel) { gHud.panelMode = panel >= 0 && panel <= 4 ? panel : 0; };
    h.clearInfoPanelHighlight = [] { gCarPanels.selectedRow = 0; };
    // The layout editor over the session keeps the panel keys for itself.
    h.overlayOn = [] { return IsSessionOverlayOn() != 0; };
}

void InstallInterface() {
    InstallInterfaceSubsystem(&gProgramInterface);
    gInterfaceDrawSink = &gEngineDrawSink;
    gGraphicsServices.prepareTextRenderer = PrepareEngineTextRenderer;
    // Clear modes 0 and 1 draw the screen's background picture; the others put a 3D view under the interface. Our
    // pictures are dark, where black labels would not read: they are treated as the 3D view is.
    gInterfaceServices.darkUnderneath = [] {
        const int mode = ClearStackTop();
        return (mode != 0 && mode != 1) || BackgroundIsDark();
    };
    gStreamErrorDialog = StreamError;
    // A saved screenshot's path: a short white notice in the race, a message line elsewhere.
    gScreenshotNotice = [](const char* path) { ShowShortHudNotice(path, 0xFFFFFFFFu); };
    gMessageSink = ShowMessageOfKind;
    gTextBlockDrawer = DrawTextBlockWrapped;
    gNetServices.translate = TranslateNetText;  // the network's lines and refusals in the user's language
    gWorldServices.setTrackMap = SetTrackMapFrame;  // the world tells its map extent as it fits it
    InstallInterfaceWindowHooks();
    gRaceServices.sessionStarted = [] {
        ResetHudState();
        ResetCarPanels();
        InitDashboardDials();
        gHud.lessonRunning = IsLessonRunning();
    };
    gRaceServices.renameHostScreen = [](void* screen, const char* name) {
        return RenameHostScreen(static_cast<Screen*>(screen), name);
    };
    gRaceServices.restoreHostScreen = [](void* screen, const char* name, bool background) {
        RestoreHostScreen(static_cast<Screen*>(screen), name, background);
    };
    gRaceServices.setCentreText = SetHudCentreText;
    gRaceServices.paintDashboard = [](const Car& car, float frameRate) { return DrawDashboard(car, frameRate); };
    gRaceServices.drawDashboardPanel = DrawFramedPanel;
    gRaceServices.drawMinimalHud = [](GameSession& s) {
        if (!gFrame.frameBegun) BeginFrameClearBlack();
        DrawMinimalHud(s.viewedCar, &s);
    };
    gRaceServices.drawRaceHud = [](GameSession& s) {
        DrawRaceHud(s.viewedCar, s.localCar, gGame.viewType, &s, ShowReplayBar(s) ? ReplayBarClicked : nullptr);
    };
}
