// The skin download rows of the misc options page: a high-resolution choice asks first and a declined answer
// restores the old choice; a new car (or helmet) choice drops the queued car (or helmet) skins but the first,
// which may be running; the right of the page lists the queued downloads, or else the skins in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "graphics/textures.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "net/downloads.h"
#include "net/master_link.h"
#include "screens/options_screen.h"
#include "screens/screens_state.h"
#include "close_screens.h"
#include "support/http_rig.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// Exercises the skin part of the misc options page with a queue of five downloads that never run.
// The tests change a choice through a click or directly in gConfig, run a frame so that the page
// reacts, then read the queue or the drawn controls. Config, downloads and controls are
// program-wide, so SetUp puts them in a known state before the page starts and TearDown undoes its
// part after the screens are closed.
class OptionsSkinDownloads : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        // Copied before SetConfigDefaults overwrites gConfig, so that TearDown can put back what
        // was there.
        savedConfig_ = gConfig;
        SetConfigDefaults();
        ResetScreensState();
        gMainLoop.dedicatedMode = DedicatedNone;
        gMainLoop.graphicsOn = true;
        gMaster.masterFlags = 0;
        ASSERT_TRUE(InitDownloadLocks());
        ResetDownloads();
        // Queued only: nothing here starts a download.
        SetSkinServer(("127.0.0.1:" + std::to_string(FreeLoopbackPort())).c_str());
        gConfig.autoGetSkins = gConfig.helmetSkins = 1;
        // The order matters: a car skin heads the queue, and helmets sit between cars, so dropping
        // by kind gives a different result from cutting off the tail.
        for (const auto& [car, skin] : std::vector<std::pair<const char*, const char*>>{
                 {"XRT", "first"}, {"HEL", "stripes"}, {"FBM", "red"}, {"HEL", "dots"}, {"FOX", "blue"}})
            ASSERT_EQ(RequestSkinDownload(car, skin, false, false, false), 1);
        h_.Start(CreateMiscPage(nullptr));
        h_.Frame();
    }
    void TearDown() override {
        CloseAllScreens(h_);
        ResetDownloads();
        SetSkinServer("");
        gConfig = savedConfig_;
    }
    static std::vector<std::string> Queued() {
        std::vector<std::string> names;
        QueuedSkinNames(names);
        return names;
    }

    TempDir dir_;
    // Declared after dir_ and so destroyed before it: the working folder scope ends while the
    // temporary folder object still exists.
    std::unique_ptr<ScopedWorkingFolder> folder_;
    Config savedConfig_;
    ScreenHarness h_;
};

TEST_F(OptionsSkinDownloads, TheQueuedDownloadsAreListed) {
    for (const char* name : {"XRT_first", "HEL_stripes", "FBM_red", "HEL_dots", "FOX_blue"})
        EXPECT_NE(h_.Find(name), nullptr) << name;
}

TEST_F(OptionsSkinDownloads, ANewChoiceDropsTheQueuedSkinsOfItsKindButTheFirst) {
    // Written straight to gConfig, without a click: the page has to notice the change on its next
    // frame. FBM_red and FOX_blue go, while XRT_first stays as the head of the queue.
    gConfig.autoGetSkins = 0;
    h_.Frame();
    EXPECT_EQ(Queued(), (std::vector<std::string>{"XRT_first", "HEL_stripes", "HEL_dots"}));
    ASSERT_TRUE(h_.ClickText("256"));  // helmets at the lower resolution: asks nothing
    h_.Frame();
    EXPECT_EQ(gConfig.helmetSkins, 1);
    // Both helmets go, HEL_stripes included: the one spared is the first of the whole queue, not
    // the first of each kind.
    gConfig.helmetSkins = 0;
    h_.Frame();
    EXPECT_EQ(Queued(), (std::vector<std::string>{"XRT_first"}));
}

TEST_F(OptionsSkinDownloads, HighResolutionAsksFirstAndADeclinedAnswerRestoresTheChoice) {
    struct Case {
        int key;  // the answer: Enter confirms, Esc declines
        int carAfter;
        std::vector<std::string> queuedAfter;
    };
    // Both rows run on the same page, so the declined one comes first: it leaves five downloads
    // and the choice at 1, which the second row starts from.
    const Case cases[] = {
        {27, 1, {"XRT_first", "HEL_stripes", "FBM_red", "HEL_dots", "FOX_blue"}},
        {13, 2, {"XRT_first", "HEL_stripes", "HEL_dots"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(h_.ClickText("1024"));
        h_.Frame();
        ASSERT_NE(h_.top->child, nullptr) << "the high-resolution question";
        EXPECT_EQ(Queued().size(), 5u) << "nothing changes before the answer";
        h_.Key(c.key);
        h_.Frame();
        h_.Frame();
        EXPECT_EQ(h_.top->child, nullptr);
        EXPECT_EQ(gConfig.autoGetSkins, c.carAfter);
        EXPECT_EQ(Queued(), c.queuedAfter);
        EXPECT_EQ(HighResAllowed(), c.carAfter == 2);
    }
}

// The right-hand list's lines (labels right of x 0.5, below its title), top to bottom.
std::vector<const InterfaceControl*> ListLines() {
    // These point into gInterfaceControls itself, so callers fetch the list after the frame they
    // want to check.
    std::vector<const InterfaceControl*> lines;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.kind == KindLabelLeft && c.x0 > 0.5f && !c.owner) lines.push_back(&c);
    }
    std::sort(lines.begin(), lines.end(), [](const InterfaceControl* a, const InterfaceControl* b) { return a->y0 < b->y0; });
    return lines;
}

TEST_F(OptionsSkinDownloads, WithNoDownloadQueuedTheSkinsInMemoryAreListedOldestFirstTheDefaultsLast) {
    // Skins carry the serial of their last use; a texture without one is no skin.
    struct Made {
        const char* name;
        uint16_t serial;
    };
    // By serial alone the order would be FBM_DEFAULT 10, FOX_BLUE 20, XRT_RED 30. The default has
    // the lowest serial and is still expected last, and PLAINTEX with serial 0 is left out, so
    // four textures give three lines.
    const Made made[] = {{"XRT_RED", 30}, {"FBM_DEFAULT", 10}, {"FOX_BLUE", 20}, {"PLAINTEX", 0}};
    std::vector<Texture*> textures;
    for (const Made& m : made) {
        Texture* t = nullptr;
        ASSERT_EQ(CreateTextureEntry(m.name, 0, 0, 0, t, false, 0, 1, m.serial), 0);
        textures.push_back(t);
    }
    // The five downloads from SetUp are still queued here, so the skins just made must stay
    // hidden.
    h_.Frame();
    EXPECT_NE(h_.Find("Skin downloads"), nullptr) << "queued downloads come first";
    EXPECT_EQ(h_.Find("XRT_RED"), nullptr);

    ResetDownloads();
    h_.Frame();
    EXPECT_NE(h_.Find("Skins in memory"), nullptr);
    EXPECT_EQ(h_.Find("Skin downloads"), nullptr);
    struct Line {
        const char* name;
        // Compared by address: a line's style must point at the gColours entry itself, not at an
        // equal colour.
        InterfaceColour* colour;
    };
    const Line expected[] = {{"FOX_BLUE", &gColours.textUnselected},
                             {"XRT_RED", &gColours.textUnselected},
                             {"FBM_DEFAULT", &gColours.textSelected}};
    const std::vector<const InterfaceControl*> lines = ListLines();
    // Stops the test on a mismatch, because the loop below indexes expected by the number of lines
    // found.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_STREQ(lines[i]->text.Ptr<const char>(), expected[i].name) << i;
        EXPECT_EQ(lines[i]->style, expected[i].colour) << expected[i].name;
    }
    for (Texture* t : textures) DestroyTexture(t);
}

// However many skins are in memory, the list keeps within the screen: its lines shrink past 38.
TEST_F(OptionsSkinDownloads, ALongListOfSkinsShrinksToStayOnTheScreen) {
    ResetDownloads();
    // A short list, the longest one at full line height, and one that has to shrink.
    for (int count : {3, 38, 68}) {
        SCOPED_TRACE(count);
        std::vector<Texture*> textures;
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "XRT_S%02d", i);
            Texture* t = nullptr;
            // Serials rise with the number in the name, so oldest first is also name order: with
            // 68 skins, XRT_S00 has 100 and XRT_S67 has 167.
            ASSERT_EQ(CreateTextureEntry(name, 0, 0, 0, t, false, 0, 1, uint16_t(100 + i)), 0);
            textures.push_back(t);
        }
        h_.Frame();
        const std::vector<const InterfaceControl*> lines = ListLines();
        ASSERT_EQ(int(lines.size()), count);
        EXPECT_STREQ(lines.front()->text.Ptr<const char>(), "XRT_S00");
        EXPECT_STREQ(lines.back()->text.Ptr<const char>(), textures.back()->name);
        EXPECT_GE(lines.front()->y0, -1.0f);
        // The small allowance absorbs float rounding in the position of the last line.
        EXPECT_LE(lines.back()->y1, 0.95f + 1e-4f);
        EXPECT_FLOAT_EQ(lines.back()->x1, 0.95f);
        // Destroyed in each round, or the next would count them too: 38 new skins would be listed
        // as 41.
        for (Texture* t : textures) DestroyTexture(t);
    }
}

}  // namespace
