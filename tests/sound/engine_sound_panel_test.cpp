// The engine-sound editor's page as a person uses it: sliders that reach the running car, the sound-mask rows,
// saving through the text entry, the turbo rows and the clipping indicator.
#include "sound/engine_sound_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/main_window.h"
#include "interface/dialogs.h"
#include "interface/screen_records.h"
#include "platform/system/files.h"
#include "sound/car_sound_source.h"
#include "sound/engine_sound_editor.h"
#include "sound/sound_mixer.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/car.h"

namespace {

Car* gViewed = nullptr;

Screen* UpdatePage(Screen* screen) {
    if (!screen->alive) return nullptr;
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    DrawEngineSoundPanel(*gViewed, screen);
    return screen;
}

class EngineSoundPanel : public ::testing::Test {
protected:
    EngineSoundPanel() : folder_(dir_.Path()) {}
    void SetUp() override {
        ResetEngineSoundEditor();
        car_.engine.Init();
        std::memcpy(car_.code, "XRT", 4);
        gViewed = &car_;
        gMixer = SoundMixer{};
        gMixer.cars[0].car = &car_;
        ASSERT_TRUE(platform::CreateFolder("data/engine"));
        InitScreen(&page_, nullptr, UpdatePage, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
        h_.Start(&page_);
        h_.Frame();
    }
    void TearDown() override {
        gViewed = nullptr;
        gMixer = SoundMixer{};
    }
    const InterfaceControl* Slider(int value) {
        return h_.FindByValue(KindFloatSlider, reinterpret_cast<intptr_t>(&gEngineSoundEditor.working.values[value]));
    }
    // A button of the top row (load, save, undo, PACK); the wave slots have buttons of the same names lower down.
    const InterfaceControl* TopButton(const char* text) {
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.kind == KindButton && c.y0 < -0.9f && std::strcmp(c.text.Ptr<const char>(), text) == 0) return &c;
        }
        return nullptr;
    }
    int Count(const char* text, int kind) {
        int n = 0;
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.kind == kind && c.text.bits && std::strcmp(c.text.Ptr<const char>(), text) == 0) ++n;
        }
        return n;
    }

    TempDir dir_;
    ScopedWorkingFolder folder_;
    Car car_;
    ScreenHarness h_;
    Screen page_;
};

TEST_F(EngineSoundPanel, TurboRowsOnlyForATurboEngine) {
    car_.engine.flags &= ~1;
    h_.Frame();
    EXPECT_EQ(Slider(TurboVolume), nullptr);
    ASSERT_NE(Slider(GearWhineVolume), nullptr);
    car_.engine.flags |= 1;
    h_.Frame();
    ASSERT_NE(Slider(TurboVolume), nullptr);
    ASSERT_NE(Slider(DumpValveMuffler), nullptr);
    // Nine volume rows carry a mask row; seven of them a wave slot with load and save.
    EXPECT_EQ(Count("on", KindButton), 9);
    EXPECT_EQ(Count("load", KindButton), 1 + 7);
}

TEST_F(EngineSoundPanel, ASliderReachesTheRunningCar) {
    const InterfaceControl* whine = Slider(GearWhineRecordedRpm);
    ASSERT_NE(whine, nullptr);
    ASSERT_NE(TopButton("save"), nullptr);
    EXPECT_FALSE(h_.Enabled(TopButton("save")));  // nothing changed yet
    // Drag the slider a good way to the right.
    h_.MoveTo((whine->x0 + whine->x1) / 2, (whine->y0 + whine->y1) / 2);
    h_.Press(1, true, false);
    h_.Drag(whine->x1, (whine->y0 + whine->y1) / 2);
    h_.Release(1);
    h_.Frame();
    const float rpm = car_.engine.spec.values[GearWhineRecordedRpm];
    // Somewhere inside 500..10000, on the 500 rpm grid, and the same as the panel shows.
    EXPECT_GE(rpm, 500.0f);
    EXPECT_LE(rpm, 10000.0f);
    EXPECT_EQ(std::fmod(rpm, 500.0f), 0.0f);
    EXPECT_GT(rpm, 6000.0f);  // moved up from the default
    EXPECT_EQ(gEngineSoundEditor.working.values[GearWhineRecordedRpm], rpm);
    EXPECT_TRUE(h_.Enabled(TopButton("save")));
    EXPECT_TRUE(h_.Enabled(TopButton("undo")));
}

// The page opened again on a car standing where the last viewed car stood (a new race's car can take the freed
// one's memory): the working copy is that car's own values, not what the cleared editor holds.
TEST_F(EngineSoundPanel, APageOpenedAgainTakesTheViewedCarsValues) {
    car_.engine.spec.values[GearWhineRecordedRpm] = 7500.0f;
    ResetEngineSoundEditor();
    h_.Frame();
    EXPECT_EQ(EngineSoundPanelCar(), &car_);
    EXPECT_EQ(gEngineSoundEditor.working.values[GearWhineRecordedRpm], 7500.0f);
    EXPECT_EQ(std::memcmp(gEngineSoundEditor.working.values, car_.engine.spec.values,
                          sizeof car_.engine.spec.values), 0);
    EXPECT_FALSE(gEngineSoundEditor.changed);
}

TEST_F(EngineSoundPanel, MaskRowsToggleAndSolo) {
    h_.Frame();
    const InterfaceControl* skidOn = h_.FindByValue(KindButton, MaskSkid);
    ASSERT_NE(skidOn, nullptr);
    ASSERT_TRUE(h_.ClickText("skid", KindButton));
    EXPECT_EQ(gMixer.cars[0].soundMask, 1u << MaskSkid);
    h_.Frame();
    ASSERT_TRUE(h_.ClickText("skid", KindButton));
    EXPECT_EQ(gMixer.cars[0].soundMask, 0xFFFFFFFFu);
    h_.Frame();
    // "on" of the wind row silences the wind only.
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.kind == KindButton && c.value.Int() == MaskWind && std::strcmp(c.text.Ptr<const char>(), "on") == 0) {
            h_.Click(&c);
            break;
        }
    }
    EXPECT_EQ(gMixer.cars[0].soundMask, ~(1u << MaskWind));
    h_.Frame();
    EXPECT_EQ(Count("off", KindButton), 1);
}

TEST_F(EngineSoundPanel, SaveWritesTheEngineFileAndClearsTheChange) {
    ChangeSoundValue(car_, Silencers, 0.3f);
    h_.Frame();
    ASSERT_TRUE(h_.Enabled(TopButton("save")));
    h_.Click(TopButton("save"));
    h_.Frame();
    h_.Key(8);  // the proposed name is the car code; replace it
    h_.Key(8);
    h_.Key(8);
    h_.Type("loud");
    h_.Key(13);
    h_.Frame();
    EXPECT_TRUE(platform::IsRegularFile("data/engine/loud.eng"));
    EXPECT_FALSE(gEngineSoundEditor.changed);
    EXPECT_STREQ(car_.engine.spec.name, "loud");
    // The panel names the engine it shows.
    h_.Frame();
    EXPECT_NE(h_.Find("loud"), nullptr);
}

TEST_F(EngineSoundPanel, ClippingIsShownWhileTheMixerClips) {
    h_.Frame();
    EXPECT_EQ(h_.Find("CLIPPING"), nullptr);
    gMixer.clip = true;
    h_.Frame();
    EXPECT_NE(h_.Find("CLIPPING"), nullptr);
}

}  // namespace
