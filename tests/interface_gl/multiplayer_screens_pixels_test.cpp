// The multiplayer screens drawn through the graphics engine on the GL backend (software rasteriser), with the box
// font of the interface tests: the multiplayer screen, the start-host screen, the join screen, the game list with
// its meeting room and the ban editor, each saved as PNG in the build folder. The screens' solid buttons keep their own colours where the layout puts them: OK green
// at the bottom right, back red at the bottom left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "answered_hosts.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "graphics/builtin_textures.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/textures.h"
#include "interface/engine_drawing.h"
#include "interface/font_file.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/message_list.h"
#include "interface/mini_font.h"
#include "interface/text_draw.h"
#include "net/ban_list.h"
#include "net/net_state.h"
#include "screens/ban_list_screen.h"
#include "screens/game_list_screen.h"
#include "screens/join_screen.h"
#include "screens/multiplayer_screen.h"
#include "screens/screens_state.h"
#include "screens/start_host_screen.h"
#include "support/gl_engine.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

constexpr int W = 400, H = 300;
constexpr uint32_t Background = 0xFF101010u;

int Ch(uint32_t p, int shift) { return int((p >> shift) & 255); }

class MultiplayerPixels : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(StartGlEngine(W, H, &error)) << error;
        harness_ = std::make_unique<ScreenHarness>();
        gMainLoop.displayWidth = W;
        gMainLoop.displayHeight = H;
        gMainLoop.pixelWidth = 2.0f / W;
        gMainLoop.pixelHeight = 2.0f / H;
        gMainLoop.heightToWidth = float(H) / W;
        gInterfaceDrawSink = &gEngineDrawSink;
        gColours.buttonAlpha = 0xFF000000u;
        gColours.bigAlpha = 0xFF000000u;
        gBuiltIn.button = White("BUTTALPHA");
        gBuiltIn.smallButton = White("SMLBALPHA");
        FreeFonts();
        const std::string path = dir_.File("qzt.abc");
        ASSERT_TRUE(MiniFont().Write(path));
        ASSERT_EQ(LoadFontFile(path.c_str()), 1);
        ResetTextState();
        PrepareEngineTextRenderer();
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ResetNetState();
        ResetScreensState();
        ResetConfig();
        SetConfigDefaults();
        gMainLoop.startMode = StartPlain;
        gJoinScreenServices = JoinScreenServices{};
    }
    void TearDown() override {
        folder_.reset();
        FreeFonts();
        gTextBackend = nullptr;
        gEngineTextBackend.Clear();
        harness_.reset();
        ForgetBuiltIns();
        StopGlEngine();
        ResetNetState();
    }

    Material* White(const char* name) {
        Texture* t = nullptr;
        EXPECT_EQ(CreateTextureEntry(name, 16, 16, gfx::FmtA8R8G8B8, t, false, 0, 1, 0), 0);
        if (!t) return nullptr;
        gfx::LockedRect r;
        EXPECT_EQ(t->texture->LockRect(0, r, nullptr, 0), gfx::Result::Ok);
        for (int y = 0; y < 16; ++y) std::memset(r.bits + size_t(y) * r.pitch, 0xFF, 16 * 4);
        t->texture->UnlockRect(0);
        return CreateMaterial(t, 0, 0, 1, 0, 0);
    }

    // Runs the screen for a few frames, the last one drawn into the back buffer, which is saved and returned.
    std::vector<uint32_t> Shot(Screen* screen, const std::string& png) {
        harness_->Start(screen);
        for (int i = 0; i < 2; ++i) harness_->Frame();
        EXPECT_EQ(BeginFrame(), 0);
        ClearBackBuffer(Background, gfx::ClearTarget | gfx::ClearZBuffer);
        harness_->Frame();
        FinishScene();
        std::vector<uint32_t> px = ReadGlBackBuffer();
        if (px.size() != size_t(W) * H) px.assign(size_t(W) * H, 0);
        folder_.reset();  // the picture goes to the build folder
        SaveArgbPng(png, px, W, H);
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        return px;
    }

    // The pixel at screen units (x, y).
    static uint32_t At(const std::vector<uint32_t>& px, float x, float y) {
        const int i = std::clamp(int((x + 1) * W / 2), 0, W - 1), j = std::clamp(int((y + 1) * H / 2), 0, H - 1);
        return px[size_t(j) * W + size_t(i)];
    }
    static void ExpectGreen(uint32_t p) {
        EXPECT_GT(Ch(p, 8), Ch(p, 16) + 30) << std::hex << p;
        EXPECT_GT(Ch(p, 8), Ch(p, 0) + 30) << std::hex << p;
    }
    static void ExpectRed(uint32_t p) {
        EXPECT_GT(Ch(p, 16), Ch(p, 8) + 60) << std::hex << p;
        EXPECT_GT(Ch(p, 16), Ch(p, 0) + 60) << std::hex << p;
    }

    std::unique_ptr<ScreenHarness> harness_;
    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
};

TEST_F(MultiplayerPixels, ScreensKeepTheirButtonsWhereTheLayoutPutsThem) {
    const std::vector<uint32_t> menu = Shot(CreateMultiplayerScreen(nullptr), "multiplayer_screen.png");
    ExpectRed(At(menu, -0.99f, 0.88f));
    EXPECT_EQ(At(menu, 0.99f, 0.88f), Background) << "no OK on the multiplayer screen";
    harness_->top->alive = 0;
    harness_->Frame();

    const std::vector<uint32_t> host = Shot(CreateStartHostScreen(nullptr), "start_host_screen.png");
    ExpectGreen(At(host, 0.99f, 0.88f));
    ExpectRed(At(host, -0.99f, 0.88f));
    harness_->top->alive = 0;
    harness_->Frame();

    const std::vector<uint32_t> join =
        Shot(CreateJoinScreen(nullptr, nullptr, nullptr, nullptr, JoinModeHost, nullptr), "join_screen.png");
    ExpectGreen(At(join, 0.99f, 0.88f));
    ExpectRed(At(join, -0.99f, 0.88f));
    harness_->top->alive = 0;
    harness_->Frame();
}

// The game list over two answered hosts (no master: a list left from an earlier visit is shown at once), then its
// meeting room with a second person and a chat line, then the ban editor over two bans.
TEST_F(MultiplayerPixels, GameListMeetingRoomAndBanEditor) {
    TwoAnsweredHosts();
    const std::vector<uint32_t> list = Shot(CreateGameListScreen(nullptr), "game_list.png");
    ExpectRed(At(list, -0.99f, 0.88f));  // "refresh"
    // Row 1's name button lies on the table where the background would show without a host.
    EXPECT_NE(At(list, -0.8f, -0.675f), Background);
    EXPECT_EQ(At(list, -0.8f, -0.375f), Background);  // below the two rows

    auto* screen = reinterpret_cast<GameListScreen*>(harness_->top);
    screen->session.meetingMode = 1;
    AddMeetingName(screen->session.room, 5, "Someone", screen->session.context);
    AddMeetingLine(screen->session.room, 5, LineChat, "hello room", screen->session.context);
    const std::vector<uint32_t> room = Shot(&screen->head, "meeting_room.png");
    EXPECT_NE(At(room, -0.9f, 0.14f), Background);  // the other person's name button
    EXPECT_NE(At(room, 0.63f, 0.885f), Background);  // "Leave"
    harness_->top->alive = 0;
    harness_->Frame();
    ClearGameListHosts();

    ASSERT_EQ(std::system("mkdir -p data/misc"), 0);
    AddBan("Rowdy", 0);
    AddBan("Rude", 3);
    const std::vector<uint32_t> bans = Shot(CreateBanListScreen(nullptr), "ban_editor.png");
    ExpectRed(At(bans, -0.99f, 0.88f));
    EXPECT_NE(At(bans, 0.8f, 0.92f), Background);  // "add ban"
    EXPECT_NE(At(bans, -0.1f, -0.795f), Background);  // the first ban's "del"
    EXPECT_EQ(At(bans, -0.1f, -0.635f), Background);  // no fourth row
    harness_->top->alive = 0;
    harness_->Frame();
    while (!BanEntries().empty()) DeleteBanEntry(0);
}

// Message lines over a screen lie where they cover none of its controls: over the game list of two hosts (its
// title, the filters along the top and the host table) every pixel of every control is the same with three message lines as
// without them, and the lines are there.
TEST_F(MultiplayerPixels, MessageLinesOverTheGameListCoverNoControl) {
    TwoAnsweredHosts();
    ClearMessages();
    const std::vector<uint32_t> plain = Shot(CreateGameListScreen(nullptr), "game_list_plain.png");
    harness_->top->alive = 0;
    harness_->Frame();
    ShowMessage("Connecting to the master server", 0xC8C8C8);
    ShowMessage("Master server : no reply - using the list from the last visit", 0xFA8C78);
    ShowMessage("Another line", 0xC8C8C8);
    const std::vector<uint32_t> lines = Shot(CreateGameListScreen(nullptr), "game_list_message_lines.png");
    int inside = 0, changed = 0, shown = 0;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.kind == KindInvisible || c.kind == KindWheelRegion) continue;
        for (int y = std::max(0, int((c.y0 + 1) * H / 2) + 1); y < std::min(H, int((c.y1 + 1) * H / 2) - 1); ++y)
            for (int x = std::max(0, int((c.x0 + 1) * W / 2) + 1); x < std::min(W, int((c.x1 + 1) * W / 2) - 1); ++x) {
                ++inside;
                changed += lines[size_t(y) * W + size_t(x)] != plain[size_t(y) * W + size_t(x)] ? 1 : 0;
            }
    }
    for (size_t i = 0; i < lines.size(); ++i) shown += lines[i] != plain[i] ? 1 : 0;
    EXPECT_GT(inside, 1000) << "the screen has controls";
    EXPECT_EQ(changed, 0) << "control pixels a message line covers";
    EXPECT_GT(shown, 500) << "the message lines are drawn";
    harness_->top->alive = 0;
    harness_->Frame();
    ClearMessages();
    ClearGameListHosts();
}

}  // namespace
