// Legibility of the menus' texts as a player sees them at 1280x720: the options pages, the replay browser and the
// host list drawn through the GL backend (software rasteriser) over the demo content's own background pictures,
// with the game font, the interface textures and the default interface colours. Every label in "Text Unselected"
// (the option labels, the reserved-keys list, the replay details) and every button of a choice, sort or filter
// must stand out from what lies under it by a contrast ratio of at least 4.5 (the usual accessibility figure for
// body text), measured on the pixels. A light picture keeps the labels black on the bare picture. The pictures are
// saved in the build folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "answered_hosts.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "graphics/builtin_textures.h"
#include "graphics/immediate_batches.h"
#include "input/controls.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/interface_install.h"
#include "interface/interface_services.h"
#include "interface/interface_subsystem.h"
#include "interface/screen_records.h"
#include "net/net_state.h"
#include "screens/game_list_screen.h"
#include "screens/options_screen.h"
#include "screens/replay_browser.h"
#include "screens/screen_pictures.h"
#include "screens/screens_state.h"
#include "support/engine_text.h"
#include "support/generated_content.h"
#include "support/gl_engine.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

constexpr int W = 1280, H = 720;

double Linear(uint32_t channel) {
    const double c = double(channel & 255) / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(uint32_t p) { return 0.2126 * Linear(p >> 16) + 0.7152 * Linear(p >> 8) + 0.0722 * Linear(p); }
double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// What a label's rectangle shows: the backdrop (the median luminance: the text covers the lesser part) and the text
// (the pixel that differs most from it, the core of a stroke).
struct LabelLook {
    double backdrop = 0, text = 0;
    double Ratio() const { return Contrast(backdrop, text); }
};

// Inset: pixels left out along each edge (a button's rounded corners show what lies under it).
LabelLook Look(const std::vector<uint32_t>& px, const InterfaceControl& c, int inset = 1) {
    const int x0 = std::clamp(int((c.x0 + 1) * W / 2) + inset, 0, W);
    const int x1 = std::clamp(int((c.x1 + 1) * W / 2) - inset, 0, W);
    const int y0 = std::clamp(int((c.y0 + 1) * H / 2) + inset, 0, H);
    const int y1 = std::clamp(int((c.y1 + 1) * H / 2) - inset, 0, H);
    std::vector<double> l;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) l.push_back(Luminance(px[size_t(y) * W + size_t(x)]));
    LabelLook look;
    if (l.empty()) return look;
    std::vector<double> sorted = l;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    look.backdrop = look.text = sorted[sorted.size() / 2];
    for (double v : l)
        if (Contrast(v, look.backdrop) > look.Ratio()) look.text = v;
    return look;
}

// The labels of this frame drawn in "Text Unselected" with some text.
std::vector<InterfaceControl> UnselectedLabels() {
    std::vector<InterfaceControl> out;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        const bool label = c.kind == KindLabelLeft || c.kind == KindLabelRight;
        const char* text = label ? reinterpret_cast<const char*>(c.text.bits) : nullptr;
        if (label && c.style == &gColours.textUnselected && text && text[0] && c.x1 > c.x0) out.push_back(c);
    }
    return out;
}

// The enabled buttons of this frame that show a text in a colour of their own: choices, cycles, flags and plain
// buttons (sort buttons, filters, keys), selected or not. Big Text buttons are left out: they keep the dark panel
// they always had.
std::vector<InterfaceControl> TextButtons() {
    std::vector<InterfaceControl> out;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        const bool kind = c.kind == KindButton || c.kind == KindCycle || c.kind == KindFlag || c.kind == KindChoice;
        const char* text = c.kind == KindButton ? reinterpret_cast<const char*>(c.text.bits) : "choice";
        const bool wide = (c.x1 - c.x0) * W / 2 > 24;  // a word or more, not a glyph cell
        if (kind && c.owner && c.style && c.style != &gColours.bigText && text && text[0] && wide) out.push_back(c);
    }
    return out;
}

std::string Describe(const InterfaceControl& c) {
    const bool own = c.kind == KindButton || c.kind == KindPanelButton;
    const char* text = own ? reinterpret_cast<const char*>(c.text.bits) : "choice";
    return "kind " + std::to_string(c.kind) + " \"" + text + "\" at (" + std::to_string(c.x0) + ", " +
           std::to_string(c.y0) + ")";
}

Screen* IdleUpdate(Screen* s) {
    if (!s->alive) return nullptr;
    RunChildScreen(s);
    return s;
}
void NoReplay(Screen*, const char*) {}

class MenuLegibility : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        if (!StartGlEngine(W, H, &error)) GTEST_SKIP() << error;
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        buildFolder_ = here;
        ASSERT_TRUE(content_.Ok());
        // The game folder: the content's pictures, each linked, and a folder of replays of our own.
        const std::string pic = content_.Root() + "/data/pic";
        ASSERT_EQ(mkdir((dir_.Path() + "/data").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir_.Path() + "/data/pic").c_str(), 0755), 0);
        DIR* d = opendir(pic.c_str());
        ASSERT_NE(d, nullptr);
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            ASSERT_EQ(symlink((pic + "/" + e->d_name).c_str(), (dir_.Path() + "/data/pic/" + e->d_name).c_str()), 0);
        }
        closedir(d);
        dir_.Write("data/spr/damaged.spr", "not a replay");
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());

        harness_ = std::make_unique<ScreenHarness>();
        gMainLoop.displayWidth = W;
        gMainLoop.displayHeight = H;
        gMainLoop.pixelWidth = 2.0f / W;
        gMainLoop.pixelHeight = 2.0f / H;
        gMainLoop.heightToWidth = float(H) / W;
        ResetNetState();
        ResetScreensState();
        ResetConfig();
        SetConfigDefaults();
        ResetControls();
        SetDefaultControls();
        ResetInterfaceColours();  // the defaults of interface_cfg.txt
        InstallInterface();
        gInterfaceServices.setBackgroundPicture = [](const char* name) { SetMenuBackground(name); };
        ASSERT_TRUE(StartEngineText(content_.Root() + "/data/abc/qzt.abc", error)) << error;
        ASSERT_EQ(CreateBuiltInTextures(), 1);
        gProgramRunState = 1;
        InitScreen(&host_, nullptr, IdleUpdate, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
        harness_->Start(&host_);
    }
    void TearDown() override {
        if (harness_) CloseAll();
        harness_.reset();
        SetBackgroundPicture(nullptr);
        StopEngineText();
        ForgetBuiltIns();
        StopGlEngine();
        InstallInterfaceSubsystem(nullptr);
        folder_.reset();
    }

    // The screens close and free themselves, the deepest first, as in the program.
    void CloseAll() {
        for (int i = 0; host_.child && i < 10; ++i) {
            Screen* deepest = host_.child;
            while (deepest->child) deepest = deepest->child;
            CloseScreen(deepest);
            harness_->Frame();
        }
    }

    // A light picture in place of the content's.
    void LightPicture(const char* name) {
        std::vector<uint8_t> rgb(64 * 64 * 3, 225);
        const std::string path = dir_.Path() + "/data/pic/bkg_" + name + ".jpg";
        ASSERT_EQ(unlink(path.c_str()), 0);
        ASSERT_NE(stbi_write_jpg(path.c_str(), 64, 64, 3, rgb.data(), 95), 0);
    }

    void OpenOptions(int page) {
        gConfig.options = page;
        SetChildScreen(&host_, CreateOptionsScreen(&host_, 0));
    }

    // Frames as the main loop draws them (the background picture, then the screens and the interface); the last
    // is read back and saved.
    std::vector<uint32_t> Shot(const char* png) {
        std::vector<uint32_t> px;
        for (int i = 0; i < 3; ++i) {
            gFrame.frameBegun = false;
            gFrame.frameSkipped = false;
            BeginFrameWithBackground();
            harness_->Frame();
            BeginFrameClearBlack();
            FinishScene();
        }
        px = ReadGlBackBuffer();
        if (px.size() != size_t(W) * H) px.assign(size_t(W) * H, 0);
        if (chdir(buildFolder_.c_str()) == 0) SaveArgbPng(png, px, W, H);
        EXPECT_EQ(chdir(dir_.Path().c_str()), 0);
        return px;
    }

    // Every "Text Unselected" label of the frame reads against what lies under it.
    void ExpectLegible(const std::vector<uint32_t>& px, size_t atLeast) {
        const std::vector<InterfaceControl> labels = UnselectedLabels();
        EXPECT_GE(labels.size(), atLeast);
        for (const InterfaceControl& c : labels) {
            const LabelLook look = Look(px, c);
            EXPECT_GE(look.Ratio(), 4.5) << reinterpret_cast<const char*>(c.text.bits) << " at (" << c.x0 << ", "
                                         << c.y0 << "): text " << look.text << ", backdrop " << look.backdrop;
        }
    }

    // Every text button of the frame reads on its face, whatever the picture shows through.
    void ExpectButtonsLegible(const std::vector<uint32_t>& px, size_t atLeast) {
        const std::vector<InterfaceControl> buttons = TextButtons();
        EXPECT_GE(buttons.size(), atLeast);
        for (const InterfaceControl& c : buttons) {
            const LabelLook look = Look(px, c, 3);
            EXPECT_GE(look.Ratio(), 4.5) << Describe(c) << ": text " << look.text << ", face " << look.backdrop;
        }
    }

    GeneratedContent content_;
    std::string buildFolder_;
    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    std::unique_ptr<ScreenHarness> harness_;
    Screen host_{};
};

TEST_F(MenuLegibility, OptionLabelsAndTheReservedKeysReadOverTheOptionsPicture) {
    OpenOptions(PageAudio);
    const std::vector<uint32_t> audio = Shot("legibility_options_audio.png");
    ExpectLegible(audio, 5);
    ExpectButtonsLegible(audio, 5);  // the music switches, "Skip", "Select"
    ASSERT_NE(gBackgroundMaterial, nullptr) << "the options picture lies under the page";

    CloseAll();
    ASSERT_EQ(host_.child, nullptr);
    OpenOptions(PageControls);
    const std::vector<uint32_t> controls = Shot("legibility_options_controls.png");
    ExpectLegible(controls, 20);  // the reserved keys alone are more
    ExpectButtonsLegible(controls, 8);  // the device choice, the steering switches, the key buttons
}

TEST_F(MenuLegibility, TheReplayDetailsReadOverTheReplayPicture) {
    gReplayBrowser = ReplayBrowserState{};
    ASSERT_NE(OpenReplayBrowser(&host_, NoReplay, NoReplay), nullptr);
    ASSERT_NE(gReplayBrowser.open, nullptr);
    harness_->Frame();
    ASSERT_TRUE(harness_->ClickText("damaged"));
    const std::vector<uint32_t> px = Shot("legibility_replay_details.png");
    ExpectLegible(px, 1);
    ExpectButtonsLegible(px, 6);  // the sort buttons, the filters, the replay's line
    ASSERT_NE(gBackgroundMaterial, nullptr);
}

TEST_F(MenuLegibility, TheHostListFiltersRead) {
    TwoAnsweredHosts();
    SetChildScreen(&host_, CreateGameListScreen(&host_));
    ExpectButtonsLegible(Shot("legibility_host_list.png"), 20);  // the car and rule icons, their presets, the hosts
    CloseAll();
    ClearGameListHosts();
}

// A message box over the dark options picture: its lines (black on the box's panel) and its buttons read against
// what is drawn behind them. A plain box and a question of two lines.
void QuestionAnswered(Screen*, int, int) {}

TEST_F(MenuLegibility, AMessageBoxReadsOverADarkPicture) {
    struct Box {
        const char* png;
        bool question;
        size_t lines, buttons;
    };
    const Box boxes[] = {{"legibility_message_box.png", false, 1, 1}, {"legibility_question_box.png", true, 2, 2}};
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.png);
        OpenOptions(PageAudio);
        ASSERT_NE(host_.child, nullptr);
        harness_->Frame();
        Screen* asker = host_.child;  // the options page, which asks
        while (asker->child) asker = asker->child;
        if (box.question)
            ASSERT_NE(OpenQuestionBox(asker, QuestionAnswered, "Exit Korvane?", "The race is not saved", 0, 0,
                                      QuestionYesNo), nullptr);
        else
            ShowMessageBox(asker, "New value is too low");
        const std::vector<uint32_t> px = Shot(box.png);
        ASSERT_NE(gBackgroundMaterial, nullptr);
        EXPECT_TRUE(BackgroundIsDark());
        std::vector<InterfaceControl> lines, buttons;
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            const char* text = reinterpret_cast<const char*>(c.text.bits);
            if (c.kind == KindTextLine && c.style == &gPalette.black && text && text[0]) lines.push_back(c);
            if (c.kind == KindPanelButton && c.owner == &gDialogs.messageBox.head) buttons.push_back(c);
        }
        EXPECT_EQ(lines.size(), box.lines);
        EXPECT_EQ(buttons.size(), box.buttons);
        for (const InterfaceControl& c : lines) {
            const LabelLook look = Look(px, c);
            EXPECT_GE(look.Ratio(), 4.5) << reinterpret_cast<const char*>(c.text.bits) << ": text " << look.text
                                         << ", panel " << look.backdrop;
        }
        for (const InterfaceControl& c : buttons) {
            const LabelLook look = Look(px, c, 3);
            EXPECT_GE(look.Ratio(), 4.5) << Describe(c) << ": text " << look.text << ", face " << look.backdrop;
        }
        CloseAll();
        ASSERT_EQ(host_.child, nullptr);
    }
}

TEST_F(MenuLegibility, OverALightPictureLabelsStayBlackOnThePicture) {
    LightPicture("options");
    OpenOptions(PageAudio);
    const std::vector<uint32_t> px = Shot("legibility_options_light.png");
    ASSERT_NE(gBackgroundMaterial, nullptr);
    EXPECT_FALSE(BackgroundIsDark());
    const std::vector<InterfaceControl> labels = UnselectedLabels();
    ASSERT_GE(labels.size(), 5u);
    for (const InterfaceControl& c : labels) {
        const LabelLook look = Look(px, c);
        EXPECT_LT(look.text, 0.02) << "black text";
        EXPECT_GT(look.backdrop, 0.6) << "the bare picture, no panel";
    }
}

}  // namespace
