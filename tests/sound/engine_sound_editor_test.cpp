// The engine-sound editor's model: value rounding, mask rows, wave slots with their limits, packs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/player_profile.h"
#include "platform/system/files.h"
#include "sound/engine_sound_editor.h"
#include "sound_fixture.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/car.h"

namespace {

// Exercises the engine-sound editor's model through its free functions, without a screen. A
// changed value goes to the car's spec and marks the shared gEngineSoundEditor as changed, while
// the wave and pack loaders report through the shared gSoundMessages list. Each test starts from a
// reset editor whose working copy equals the car's spec. File paths are relative to the working
// folder, so tests that read or write files switch into the temporary folder first.
class EngineSoundEditorTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        ResetEngineSoundEditor();
        car.engine.Init();
        car.engine.revLimit = 800;
        std::memcpy(car.code, "XRT", 4);
        gEngineSoundEditor.working = car.engine.spec;
        // Made by its full path because the working folder has not been switched yet. The relative
        // data/engine names used later resolve here once it has.
        ASSERT_TRUE(platform::CreateFolder(dir.File("data/engine")));
    }
    Car car;
    TempDir dir;
};

TEST_F(EngineSoundEditorTest, RecordedRpmsRoundAndChangesReachTheCar) {
    ChangeSoundValue(car, TurboRecordedRpm, 123456);
    ChangeSoundValue(car, GearWhineRecordedRpm, 6240);
    // Rounding goes to the nearest step, not downwards: 123456 rises to 125000, while 6240 is
    // 12.48 steps of 500 and falls to 6000.
    EXPECT_EQ(car.engine.spec.values[TurboRecordedRpm], 125000);
    EXPECT_EQ(car.engine.spec.values[GearWhineRecordedRpm], 6000);
    ChangeSoundValue(car, Silencers, 3.0f);
    EXPECT_EQ(car.engine.spec.values[Silencers], 0.5f) << "kept within the slider's range";
    EXPECT_TRUE(gEngineSoundEditor.changed);
    // Every value has one place in the panel's order.
    std::vector<int> seen(EngineSoundValueCount, 0);
    // Counting catches both kinds of mistake in the order table: a forgotten value ends at 0 and a
    // repeated one at 2.
    for (int v : EngineSoundSliderOrder) ++seen[size_t(v)];
    for (int n : seen) EXPECT_EQ(n, 1);
}

TEST_F(EngineSoundEditorTest, SoloingARowTwiceRestoresAllSounds) {
    uint32_t mask = 0xFFFFFFFF;
    mask = SoloSoundMaskBit(mask, 9);
    EXPECT_EQ(mask, 1u << 9);
    // Bit 9 is now the only one set, which is how the second solo knows to bring all the rows
    // back.
    mask = SoloSoundMaskBit(mask, 9);
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    EXPECT_EQ(ToggleSoundMaskBit(mask, 3), 0xFFFFFFF7u);
}

TEST_F(EngineSoundEditorTest, ATooLongWaveLeavesTheSlotAsItWas) {
    ScopedWorkingFolder here(dir.Path());
    std::vector<int16_t> values(40000, 100);
    ASSERT_TRUE(WriteWaveFile("data/engine/long.wav", 40000, 1, values.data()));
    // Three marker samples, so a refused load that cleared or partly filled the slot would show in
    // the size check.
    car.engine.waves[6].samples = {1, 2, 3};
    EXPECT_FALSE(LoadEngineWaveSlot(car, 6, "long"));
    ASSERT_EQ(gSoundMessages.size(), 1u);
    EXPECT_EQ(gSoundMessages[0], "Wave is too long : data/engine/long.wav");
    EXPECT_EQ(car.engine.waves[6].samples.size(), 3u);
    ASSERT_TRUE(WriteWaveFile("data/engine/starter.wav", 30000, 1, values.data()));
    EXPECT_TRUE(LoadEngineWaveSlot(car, 7, "starter")) << "the starter slot takes up to 32768";
    EXPECT_EQ(car.engine.waves[7].samples.size(), 30000u);
}

TEST_F(EngineSoundEditorTest, APackWithOneFileChangesOneCar) {
    ScopedWorkingFolder here(dir.Path());
    Engine e;
    e.Init();
    ASSERT_TRUE(WriteEngineFile((std::string("data/engine/") + CarModels[3].code + "_LOUD.eng").c_str(), e));
    bool reload = false;
    EXPECT_EQ(LoadEnginePack("LOUD", CarModels[3].code, reload), 1);
    EXPECT_TRUE(reload);
    ASSERT_EQ(gSoundMessages.size(), 1u);
    EXPECT_EQ(gSoundMessages[0], std::string("New engine sound for ") + CarModels[3].code + " only");
    // Emptied so that the next size check counts only the message of the QUIET pack.
    gSoundMessages.clear();
    EXPECT_EQ(LoadEnginePack("QUIET", CarModels[3].code, reload), 0);
    ASSERT_EQ(gSoundMessages.size(), 1u);
    EXPECT_EQ(gSoundMessages[0], "No files in pack QUIET");
    EXPECT_EQ(LoadEnginePack("../x", nullptr, reload), 0) << "pack names stay inside the engine folder";
}

TEST_F(EngineSoundEditorTest, SavedSoundsLoadBack) {
    ScopedWorkingFolder here(dir.Path());
    car.engine.waves[0].samples = {10, 20, 30};
    ChangeSoundValue(car, ExhaustVolume, 2.5f);
    ASSERT_TRUE(SaveEngineSound(car, "mine"));
    EXPECT_FALSE(gEngineSoundEditor.changed);
    // Spec and wave are wiped so that the values checked below can only have come from the saved
    // file.
    car.engine.spec.SetDefaults();
    car.engine.waves[0].samples.clear();
    ASSERT_TRUE(LoadEngineSound(car, "mine"));
    EXPECT_EQ(car.engine.spec.values[ExhaustVolume], 2.5f);
    EXPECT_EQ(car.engine.waves[0].samples, (std::vector<float>{10, 20, 30}));
    EXPECT_FALSE(SaveEngineSound(car, "../escape"));
}

}  // namespace
