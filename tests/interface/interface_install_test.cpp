// The installed interface: translations in the user's language, and the messages that used to go nowhere
// reaching the message list and the message box.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/binary_stream.h"
#include "core/main_loop.h"
#include "core/config_keys.h"
#include "core/main_window.h"
#include "graphics/builtin_textures.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "input/input_devices.h"
#include "interface/dialogs.h"
#include "interface/engine_drawing.h"
#include "interface/hud.h"
#include "interface/live_settings.h"
#include "interface/interface_services.h"
#include "interface/interface_install.h"
#include "interface/interface_subsystem.h"
#include "interface/message_list.h"
#include "interface/screen_records.h"
#include "core/text_buffer.h"
#include "fake_rasteriser.h"
#include "interface/char_cache.h"
#include "interface/font_file.h"
#include "interface/text_draw.h"
#include "core/message_sink.h"
#include "mini_font.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "race/game_session.h"
#include "recording_backend.h"
#include "core/translations.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "vehicle/car_setup.h"

namespace {

class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        savedSink_ = gMessageSink;
        InstallInterface();
    }
    void TearDown() override {
        InstallInterfaceSubsystem(nullptr);
        gStreamErrorDialog = nullptr;
        gMessageSink = savedSink_;
        gGraphicsServices.prepareTextRenderer = nullptr;
        ResetFrameState();
        ResetWindowServices();
        gTranslations.dataFolder = "data";
        ResetTranslations();
        ResetNetServices();
    }
    ScreenHarness h_;
    MessageSink savedSink_ = nullptr;
};

TEST_F(Installed, TheInterfaceDrawsThroughTheEngineAndLiesOverADarkBackdropUnlessALightPictureIsDrawn) {
    EXPECT_EQ(gInterfaceDrawSink, &gEngineDrawSink);
    EXPECT_EQ(gGraphicsServices.prepareTextRenderer, &PrepareEngineTextRenderer);
    ASSERT_TRUE(gInterfaceServices.darkUnderneath);
    // Clear modes 0 and 1 draw the screen's background picture, here none: the frame is cleared black. 2 leaves
    // the frame to a 3D view, 3 clears to sky. (A light picture keeps modes 0 and 1 light: the GL test of the
    // options screen draws one.)
    ASSERT_EQ(gBackgroundMaterial, nullptr);
    for (int mode : {0, 1, 2, 3}) {
        ResetFrameState();
        ClearStackPush(mode);
        EXPECT_TRUE(gInterfaceServices.darkUnderneath()) << mode;
    }
    ResetFrameState();  // an empty stack is mode 0
    EXPECT_TRUE(gInterfaceServices.darkUnderneath());
}

TEST_F(Installed, HelpTextsAreDrawnWithTheFontLineByLine) {
    // Help and welcome texts draw through the text block drawer: the help screen showed nothing without one.
    ASSERT_NE(gTextBlockDrawer, nullptr);
    TempDir dir;
    FakeRasteriser fake;
    RecordingBackend backend;
    FreeFonts();
    gCharCache.rasteriser = &fake;
    const std::string path = dir.File("qzt.abc");
    ASSERT_TRUE(MiniFont().Write(path));
    ASSERT_EQ(LoadFontFile(path.c_str()), 1);
    ResetTextState();
    gTextBackend = &backend;
    ASSERT_EQ(CreateFontPages(), 1);
    TextBlock block;
    block.value = 0;
    std::snprintf(block.text, sizeof block.text, "ab\ncd\nef");
    EXPECT_EQ(DrawTextBlock(block, -0.85f, 0.85f, -0.73f, 0.06f, 0xBAC8CC, 24), 3);
    ASSERT_EQ(GetTextQuadCount(), 6);
    const TextQuad& first = CurrentTextBuffer().quads[0];
    const TextQuad& last = CurrentTextBuffer().quads[5];
    EXPECT_NEAR(last.y0 - first.y0, 0.12f, 1e-5) << "two lines of 0.06 further down";
    EXPECT_EQ(first.topColour, 0xFFBAC8CCu);
    EXPECT_EQ(DrawTextBlock(block, -0.85f, 0.85f, -0.73f, 0.06f, 0xBAC8CC, 2), 2) << "at most the lines asked for";
    gTextBackend = nullptr;
    FreeFonts();
    gCharCache.rasteriser = nullptr;
    gTextBlockDrawer = nullptr;
}

TEST_F(Installed, TranslateGivesTheLoadedLanguagesText) {
    EXPECT_STREQ(Interface().Translate("Could not open file :"), "Could not open file :");
    TempDir dir;
    dir.Write("data/language/Test.txt", "3a_backbutt zurueck\n3a_cancelbt abbrechen\n");
    gTranslations.dataFolder = dir.Path() + "/data";
    ASSERT_EQ(LoadLanguage("Test", 0), 1);
    EXPECT_STREQ(Interface().Translate("back"), "zurueck");
    EXPECT_STREQ(Interface().Translate("cancel"), "abbrechen");
    EXPECT_STREQ(Interface().Translate("no such text"), "no such text");
}

// The network's texts come by key (its own lines), by English text (a host's refusal, the master's replies) or
// as a key that a peer sent; each is shown in the loaded language, and an unknown text stands as it came.
TEST_F(Installed, TheNetworksTextsAreShownInTheLoadedLanguage) {
    TempDir dir;
    dir.Write("data/language/Test.txt",
              "3a_x_tmdout %s^8 ist weg\n3a_wrngpass Falsches Passwort\n3a_gmnmused Name schon belegt\n"
              "3a_losthost Verbindung verloren\n");
    gTranslations.dataFolder = dir.Path() + "/data";
    ASSERT_EQ(LoadLanguage("Test", 0), 1);
    struct Case {
        const char* key;
        const char* english;
        const char* shown;
    } cases[] = {
        {"3a_losthost", "Lost connection to host", "Verbindung verloren"},
        {nullptr, "Wrong password", "Falsches Passwort"},
        {"Host name is already in use", "Host name is already in use", "Name schon belegt"},
        {"3a_wrngpass", "3a_wrngpass", "Falsches Passwort"},
        {"3a_wrngpas", "3a_wrngpas", "3a_wrngpas"},    // one character short of a key
        {"3a_wrngpassX", "3a_wrngpassX", "3a_wrngpassX"},  // a longer text that begins with one
        {nullptr, "no such text", "no such text"},
    };
    for (const Case& c : cases) EXPECT_STREQ(NetText(c.key, c.english), c.shown) << (c.key ? c.key : c.english);

    // A guest that timed out, as every machine announces it.
    auto net = std::make_unique<NetState>();
    NetState* saved = gNet;
    gNet = net.get();
    ResetMultiplayerState(2, 0);
    std::snprintf(net->connections[1].name, sizeof net->connections[1].name, "Anna");
    ApplyLeaveReason(1, 1);
    gNet = saved;
    ASSERT_GE(gMessages.count, 1);
    EXPECT_STREQ(gMessages.lines[gMessages.count - 1].text, "Anna^8 ist weg");
}

// F9..F12 choose the race display's panel, except while the layout editor runs over the session.
TEST_F(Installed, ThePanelKeysWaitWhileTheEditorIsOpenOverTheSession) {
    GameSession session;
    gSession = &session;
    gHud.panelMode = 0;
    SelectInfoPanel(2);
    EXPECT_EQ(gHud.panelMode, 2);
    session.editorOpen = 1;
    SelectInfoPanel(3);
    EXPECT_EQ(gHud.panelMode, 2) << "the editor's overlay keeps the panel";
    session.editorOpen = 0;
    SelectInfoPanel(3);
    EXPECT_EQ(gHud.panelMode, 3);
    gSession = nullptr;
    gHud.panelMode = 0;
}

TEST_F(Installed, ShowMessageAndTextMessagesReachTheList) {
    Interface().ShowMessage("\x9B LOCAL^1 : TIMER BOUNDED", 0xC8C8C8);
    ReportTextMessage(MessageKind::Failure, "Font", "broken");
    EXPECT_STREQ(gMessages.lines[0].text, "\x9B LOCAL^1 : TIMER BOUNDED");
    EXPECT_STREQ(gMessages.lines[1].text, "Font broken");
    EXPECT_EQ(gMessages.lines[1].colour, ColourError);
}

TEST_F(Installed, LinesFromTheLowerFloorsReachTheListThroughTheSink) {
    ASSERT_EQ(gMessageSink, &ShowMessageOfKind);
    // A car setup that cannot be read: an error line naming the path, with the error sound.
    CarSetup setup;
    EXPECT_FALSE(setup.Load("no_such_folder/none.set"));
    // A controller failure: a plain line in the notice colour, without sound.
    ShowDirectInputError("Acquire", 1);
    ASSERT_EQ(gMessages.count, 2);
    EXPECT_STREQ(gMessages.lines[0].text, "Could not open file : no_such_folder/none.set");
    EXPECT_EQ(gMessages.lines[0].colour, 0xFA8C78u);
    EXPECT_EQ(std::string(gMessages.lines[1].text).rfind("DI : Acquire - ", 0), 0u) << gMessages.lines[1].text;
    EXPECT_EQ(gMessages.lines[1].colour, 0xC8C8C8u);
    EXPECT_EQ(h_.sounds, (std::vector<int>{4}));
}

TEST_F(Installed, AStreamErrorOpensAMessageBoxOverTheScreen) {
    Screen screen;
    InitScreen(&screen, nullptr, nullptr, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
    BinaryStream stream;
    int version = 0;
    EXPECT_FALSE(stream.OpenRead(&screen, "/nonexistent/file.bin", "QZTXXX", version, 1));
    ASSERT_EQ(screen.child, &gDialogs.messageBox.head);
    EXPECT_STREQ(gDialogs.messageBox.first, "Could not open file : /nonexistent/file.bin");
}

TEST_F(Installed, TheWindowRoutesToTheFocusScreen) {
    static int lastKey;
    lastKey = 0;
    Screen screen;
    InitScreen(&screen, nullptr, nullptr, [](Screen*, int k) { lastKey = k; }, DefaultScreenMouse, nullptr, 1, 0);
    SetFocusObject(&screen, nullptr);
    EXPECT_EQ(gWindowServices.screenOptions(), 1);
    gWindowServices.screenKey('K');
    EXPECT_EQ(lastKey, 'K');
    // A release reaches the interface with the button the window saw released.
    static int clicks;
    clicks = 0;
    ResetInterfaceFrame();
    AddControl(&screen, -1, -1, 1, 1, 0, "all", 0, 0, KindButton, nullptr, [](Screen*, ControlWord, ControlWord) { ++clicks; });
    MouseEvent press;
    press.clickKind = 1;
    press.leftHeld = 1;
    gWindowServices.screenMouse(press);
    gMainWindow.keys.releasedButton = 1;
    gWindowServices.screenMouse(MouseEvent{});
    EXPECT_EQ(clicks, 1);
}

// F9..F12 choose the race display's panel through the window's info-panel routes: the key of the panel shown
// hides it, and the highlighted row of the live settings and pit panels goes back to the first.
TEST_F(Installed, FunctionKeyPanelsAreTheRaceDisplaysPanelMode) {
    const int keptNames = gConfig.showNames;
    gConfig.showNames = 0;
    gHud.panelMode = 0;
    struct Step {
        int key;    // panel 1..4 (F9..F12)
        int mode;   // panel mode after it
    } steps[] = {{1, 1}, {1, 0}, {3, 3}, {4, 4}, {4, 0}, {2, 2}};
    for (const Step& st : steps) {
        SelectInfoPanel(st.key);
        EXPECT_EQ(gHud.panelMode, st.mode) << st.key;
    }
    // With the connection list shown, the names go over the cars and the panel stays.
    gConfig.showNames = 1;
    SelectInfoPanel(2);
    EXPECT_EQ(gHud.panelMode, 2);
    EXPECT_EQ(gConfig.showNames, 2);
    gCarPanels.selectedRow = 5;
    gWindowServices.clearInfoPanelHighlight();
    EXPECT_EQ(gCarPanels.selectedRow, 0);
    gHud.panelMode = 0;
    gConfig.showNames = keptNames;
}

}  // namespace
