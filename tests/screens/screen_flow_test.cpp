// The screens' own behaviour in a screen harness, without a track: the title's phases and replay choice, the
// entry screen's exit and host restart, the help screen's topics and modes, the first-start wizard, the car
// list, and the set-up packets the single-player host applies.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/car_tables.h"
#include "core/command_line.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/instance_handoff.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/text_buffer.h"
#include "interface/dialogs.h"
#include "interface/message_list.h"
#include "interface/screen_records.h"
#include "core/translations.h"
#include "net/connection_table.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "race/race_net_link.h"
#include "net/send_cycle.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "screen_content.h"
#include "screens/car_list_screen.h"
#include "screens/credits_screen.h"
#include "screens/entry_screen.h"
#include "screens/first_start_wizard.h"
#include "screens/game_menu_screen.h"
#include "screens/garage_screen.h"
#include "screens/help_screen.h"
#include "screens/screen_pictures.h"
#include "screens/screens_state.h"
#include "screens/setup_packets.h"
#include "screens/title_screen.h"
#include "screens/track_screen.h"
#include "scene/skins.h"
#include "sound/music_stream.h"
#include "sound/sound_install.h"
#include "race/sound_services.h"
#include "sound/sound_system.h"
#include "sound_content.h"
#include "close_screens.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "world/world.h"

namespace {

// The temporary folder becomes the working folder, so relative paths in the tests, such as
// data/spr or cfg.txt, land in a fresh place for each test. Other fixtures extend this one: their
// SetUp calls this SetUp before adding its own services, and their TearDown removes those services
// before calling this TearDown.
class ScreenFlow : public ::testing::Test {
protected:
    // The program keeps its state in globals, so whatever an earlier test left behind is cleared
    // here. The order matters for the configuration: ResetConfig and SetConfigDefaults come first,
    // because the values a test depends on would be overwritten if they were set before them.
    void SetUp() override {
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ResetNetState();
        ResetSessionGlobals();
        ResetScreensState();
        ResetOpenRequest();
        ResetConfig();
        SetConfigDefaults();
        // With 0 the title hands over to the entry screen; with 1 it goes to the first-start
        // wizard, which the agreement test below sets for itself.
        gConfig.welcomeB5 = 0;
        gConfig.startWindowed = 1;
        // No track has this name, so the title's load phase ends without a World. Tests that need
        // the track screen or the default track write a real group name here after SetUp.
        std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "No Such Track");
        gMainLoop.startMode = StartPlain;
        gMainLoop.gameTime = 1000;
        gTitleReplayServices = TitleReplayServices{};
        gWizardServices = WizardServices{};  // another suite may have left the real pages installed
        ResetRaceServices();
    }

    // The screens close first, while the World, the race and the services they may use still
    // exist. Deleting gWorldPtr when no track was opened is a delete of a null pointer, which does
    // nothing.
    void TearDown() override {
        CloseAllScreens(h_);
        delete gWorldPtr;
        FreeRace();
        gTitleReplayServices = TitleReplayServices{};
        ResetRaceServices();
        ResetScreensState();
        ResetNetState();
    }

    // One frame lasts 25 ms unless a test says otherwise, so 40 frames are one second. The tests
    // turn times into frame counts on this basis, and a different default would shift those
    // counts.
    bool Frame(int ms = 25) { return StepFrame(h_, ms); }
    TitleScreen* Title() const { return TopTitle(h_); }
    // A screen is recognised by its update function. The null check matters because the stack may
    // be empty once the last screen has closed.
    bool On(ScreenUpdateFn update) const { return h_.top && h_.top->update == update; }

    // Members are destroyed in reverse order: the harness, then the working folder guard, then the
    // temporary folder. Keep dir_ first, so that the folder outlives the guard that was built from
    // its path.
    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    ScreenHarness h_;
};

TEST_F(ScreenFlow, TitleShowsTheLogoFourteenSecondsFadesThreeAndHandsOver) {
    h_.Start(CreateTitleScreen(StartPlain));
    Frame();  // the track does not open: no World, the load phase ends at once
    EXPECT_EQ(gWorldPtr, nullptr);
    int shown = 0;
    // Time is measured by adding 25 ms for each frame run. The bound of 20000 ms ends the loop if
    // the phase never changes, so a stuck title fails the test instead of hanging it. Title() is
    // asked again in each round because a frame may close the screen.
    while (Title() && Title()->phase <= PhaseShowLogo && shown < 20000) {
        Frame();
        shown += 25;
    }
    ASSERT_NE(Title(), nullptr);
    EXPECT_EQ(Title()->phase, PhaseFadeOut);
    EXPECT_NEAR(shown, TitleShowMs, 50);
    int fading = 0;
    while (Title() && Title()->phase == PhaseFadeOut && fading < 20000) {
        Frame();
        fading += 25;
    }
    // A tolerance of 50 ms is two frames, enough for the frame in which a phase begins and the one
    // in which it ends.
    EXPECT_NEAR(fading, TitleFadeOutMs, 50);
    for (int i = 0; i < 3 && !On(EntryScreenUpdate); ++i) Frame();
    EXPECT_TRUE(On(EntryScreenUpdate)) << "no replay without a World: the title closes";
}

// With "Local Skins DDS " on, the JPEG skins without a DDS copy as new as themselves are converted after the
// track load, one a frame, before the logo; with it off the logo comes at once.
TEST_F(ScreenFlow, TitleConvertsWaitingJpegSkinsOneAFrameBeforeTheLogo) {
    ASSERT_TRUE(platform::CreateFolder("data/skins"));
    ASSERT_TRUE(platform::CreateFolder("data/skins_dds"));
    // Four bytes like these are not a JPEG picture, so no conversion can produce a real skin. The
    // test still expects each waiting file to take its one frame and then leave the queue, so an
    // unreadable picture must not hold up the logo.
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // The DDS file comes last in the list, so its write time is not earlier than that of
    // ABC_GOLD.jpg and it counts as up to date. That leaves ABC_RED and ABC_BLUE, which gives the
    // count of 2 checked below.
    for (const char* path : {"data/skins/ABC_RED.jpg", "data/skins/ABC_BLUE.jpg", "data/skins/ABC_GOLD.jpg",
                             "data/skins_dds/ABC_GOLD.dds"})
        ASSERT_TRUE(platform::AtomicWriteFile(path, bytes, sizeof bytes));
    for (int dds : {1, 0}) {
        SCOPED_TRACE(dds);
        CloseAllScreens(h_);
        gConfig.localSkinsDds = dds;
        h_.Start(CreateTitleScreen(StartPlain));
        ASSERT_NE(Title(), nullptr);
        EXPECT_EQ(Title()->skinsToConvert, dds ? 2 : 0) << "ABC_GOLD has its DDS copy";
        std::vector<int> phases;  // after the track load
        for (int i = 0; i < 8 && Title(); ++i) {
            Frame();
            // Frames up to the end of the track load are left out, so the recorded list begins
            // with the first phase after it, however many frames the load takes. With two skins
            // waiting it reads convert, convert, logo.
            if (Title() && Title()->phase > PhaseLoadTrack) phases.push_back(Title()->phase);
        }
        const std::vector<int> expected = dds ? std::vector<int>{PhaseConvertSkins, PhaseConvertSkins, PhaseShowLogo}
                                              : std::vector<int>{PhaseShowLogo, PhaseShowLogo, PhaseShowLogo};
        // This must be an ASSERT: the next line builds a range of three elements from begin(),
        // which would run past the end of a shorter list.
        ASSERT_GE(phases.size(), expected.size());
        EXPECT_EQ(std::vector<int>(phases.begin(), phases.begin() + 3), expected);
        EXPECT_STREQ(NextSkinToConvert(), "") << "nothing waits once the logo shows";
    }
}

TEST_F(ScreenFlow, EscDuringTheLogoJumpsOnAndClosesWithoutAReplay) {
    h_.Start(CreateTitleScreen(StartPlain));
    for (int i = 0; i < 40; ++i) Frame();  // one second into the logo
    ASSERT_EQ(Title()->phase, PhaseShowLogo);
    // Key 27 is Esc. The loop after it allows four frames, 100 ms, far less than the fade of about
    // three seconds, so the test fails if Esc does no more than start the ordinary fade.
    h_.Key(27);
    for (int i = 0; i < 4 && !On(EntryScreenUpdate); ++i) Frame();
    EXPECT_TRUE(On(EntryScreenUpdate));
}

// The title with the program's sound on the manual device and the demo content's music folder: frames run as the
// main loop runs them (the music buffer refilled after each), the device plays what a frame lasts, and sox
// measures the capture, written under the build folder.
class TitleMusic : public ScreenFlow {
protected:
    // The current folder is read before ScreenFlow::SetUp changes it, so build_ names the place
    // the tests were started from. The captures written there remain after the temporary folder is
    // gone. The sound system is set up last, because the base SetUp resets the configuration from
    // which the volumes are taken.
    void SetUp() override {
        char cwd[4096];
        build_ = getcwd(cwd, sizeof cwd) ? cwd : ".";
        ScreenFlow::SetUp();
        ASSERT_TRUE(GenerateMusic(dir_.Path()));
        InstallSoundSystem();
        ResetSoundSystem();
        // The backend is chosen between the reset and InitSoundSystem: a reset afterwards could
        // undo the choice, and the device is needed from the start. On the manual device sound
        // moves on when ListenFrame calls Advance, so the capture does not depend on the real
        // clock.
        gSoundSystem.backend = platform::AudioBackendKind::Manual;
        SetMusicVolume(gConfig.music);
        SetCarSoundVolume(gConfig.carV);
        SetInterfaceVolume(gConfig.beeps);
        Sound().InitSoundSystem();
        ASSERT_EQ(gSoundSystem.state, 1);
    }
    // The screens are closed while the sound system is still running, because a closing title
    // stops its music through it. The base TearDown closes the screens again, by then with nothing
    // left to close.
    void TearDown() override {
        CloseAllScreens(h_);
        CloseSoundSystem();
        InstallSoundServices(nullptr);
        ResetSoundSystem();
        ScreenFlow::TearDown();
    }
    // One step of the main loop with sound: the frame runs first and may start or stop the music,
    // then the buffer is refilled if music is playing, then the device plays 25 ms into heard_.
    // Refilling after Advance would let the device play from a buffer that had not been topped up.
    void ListenFrame() {
        Frame();
        if (Sound().SoundOn() && Sound().MusicPlaying()) Sound().RefillMusicBuffer();
        // Two samples per audio frame, left and right. At 44100 Hz the integer division gives 1102
        // audio frames for 25 ms, so the vector holds 2204 samples. Advance gets the number of
        // audio frames, not of samples.
        std::vector<int16_t> out(size_t(platform::AudioRate / 40) * 2);  // 25 ms
        gSoundSystem.device->Advance(platform::AudioRate / 40, out.data());
        heard_.insert(heard_.end(), out.begin(), out.end());
    }
    // sox's RMS level (dBFS) of the capture from `from` seconds on; -200 for silence.
    double HeardRms(double from, const char* name) {
        platform::CreateFolder(build_ + "/sound_levels");
        const std::string path = build_ + "/sound_levels/title_music_" + name + ".raw";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        std::fwrite(heard_.data(), sizeof(int16_t), heard_.size(), f);
        std::fclose(f);
        char command[600];
        // A raw file has no header, so rate, sample type and channel count must be spelled out and
        // must match what ListenFrame stores. The -n discards the audio output, trim skips the
        // first `from` seconds, and 2>&1 is needed because sox prints its statistics on the error
        // stream.
        std::snprintf(command, sizeof command,
                      "sox -t raw -r 44100 -e signed -b 16 -c 2 '%s' -n trim %.3f stats 2>&1", path.c_str(), from);
        std::string text;
        if (FILE* p = popen(command, "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, p)) text += line;
            pclose(p);
        }
        const size_t at = text.find("RMS lev dB");
        if (at == std::string::npos) return 0;
        char value[32] = {};
        // The label "RMS lev dB" is 10 characters long, so reading starts just behind it. For
        // stereo, sox lists the overall value first and the two channels after it, and the first
        // word is the one taken here.
        if (std::sscanf(text.c_str() + at + 10, "%31s", value) != 1) return 0;
        // For complete silence sox prints -inf, which is turned into -200 so that it lies below
        // the -90 dB limit the tests use.
        return std::strcmp(value, "-inf") == 0 ? -200 : std::atof(value);
    }
    // Interleaved 16-bit stereo samples that grow with each ListenFrame. A test that wants to
    // measure a later stretch by itself clears it first.
    std::vector<int16_t> heard_;
    std::string build_;  // the working folder the tests start in
};

TEST_F(TitleMusic, TheLogoComesWithTheTitlePieceWhichStopsWhenTheTitleCloses) {
    h_.Start(CreateTitleScreen(StartPlain));
    for (int i = 0; i < 10 && Title()->phase < PhaseShowLogo; ++i) ListenFrame();
    ASSERT_EQ(Title()->phase, PhaseShowLogo);
    for (int i = 0; i < 120; ++i) ListenFrame();  // three seconds of the logo
    // The first half second is skipped, so the frames before the logo and the start of the piece
    // do not lower the average. The text after << is printed when the check fails, so it describes
    // the failure and not the expected result.
    EXPECT_GT(HeardRms(0.5, "logo"), -35.0) << "the logo shows in silence";
    h_.Key(27);
    for (int i = 0; i < 4 && Title(); ++i) ListenFrame();
    ASSERT_TRUE(On(EntryScreenUpdate));
    // Without this the loud seconds of the logo would stay in the capture and raise the level. The
    // 20 frames that follow give half a second of sound made after the title has closed.
    heard_.clear();
    for (int i = 0; i < 20; ++i) ListenFrame();
    EXPECT_LT(HeardRms(0.0, "after_title"), -90.0) << "the title's music plays on after it";
}

TEST_F(TitleMusic, ASkippedIntroHasNoMusic) {
    h_.Start(CreateTitleScreen(StartPlain));
    // Esc is pressed before the first frame has run, so the skip is already waiting while the
    // title is still in its early phases and the logo with its music is never reached.
    h_.Key(27);
    for (int i = 0; i < 40 && Title(); ++i) ListenFrame();
    EXPECT_FALSE(gMusic.playing);
    EXPECT_LT(HeardRms(0.0, "skipped"), -90.0);
}

TEST_F(ScreenFlow, TheNewestOfTwoEqualReplaysIsChosen) {
    platform::CreateFolder("data/spr");
    const char* names[3] = {"older", "newer", "other"};
    for (int i = 0; i < 3; ++i) {
        const std::string path = std::string("data/spr/") + names[i] + ".spr";
        dir_.Write(path, "replay");
        struct utimbuf times{};
        // The three files are written within moments of each other, so their times are set by
        // hand: "older" gets the base time, "newer" 100 seconds more and "other" 200 seconds more.
        // The choice then cannot depend on how fast the files were written.
        times.actime = times.modtime = 1700000000 + (i == 1 ? 100 : i == 2 ? 200 : 0);
        ASSERT_EQ(0, utime(path.c_str(), &times));
    }
    // "other" is the newest but on another track; "older" and "newer" both score 2.
    gTitleReplayServices.readReplayInfo = [](const char* name, char track[32], int& config, int& variant, int& conditions) {
        // "No Such Track" is the map name the fixture put into gConfig, so "older" and "newer" are
        // on the current track. "other" would win by its date if the track did not count.
        std::snprintf(track, 32, "%s", std::strcmp(name, "other") == 0 ? "Elsewhere" : "No Such Track");
        config = 1;
        variant = 0;
        conditions = 5;
        return true;
    };
    h_.Start(CreateTitleScreen(StartPlain));
    // The replay is chosen before the track is loaded, so the loop stops as soon as the load phase
    // is reached and looks at the choice there.
    for (int i = 0; i < 6 && Title()->phase < PhaseLoadTrack; ++i) Frame();
    ASSERT_EQ(Title()->phase, PhaseLoadTrack);
    EXPECT_EQ(Title()->bestScore, 2);
    EXPECT_STREQ(Title()->chosenReplay, "newer");
}

// The sample replay is used only on the default track and only when no replay scored: it is copied byte for byte
// to data/spr/temp.spr and chosen as "temp" once its header reads.
TEST_F(ScreenFlow, TheSampleReplayStandsInOnlyForTheDefaultTrackWithoutAMatchingReplay) {
    // Static, so the lambda below can use it without a capture.
    static const char SampleBytes[] = "sample replay bytes";
    gTitleReplayServices.readReplayInfo = [](const char* name, char track[32], int& config, int& variant, int& conditions) {
        std::string text;
        if (FILE* f = std::fopen((std::string("data/spr/") + name + ".spr").c_str(), "rb")) {
            char buffer[64] = {};
            text.assign(buffer, std::fread(buffer, 1, sizeof buffer - 1, f));
            std::fclose(f);
        }
        if (text.empty()) return false;
        std::snprintf(track, 32, "%s", text == SampleBytes ? TrackGroups[0].name : text.c_str());
        config = 1;
        variant = 0;
        conditions = 0;
        return true;
    };
    // Each row sets the current track, the track of a replay already present and whether the
    // sample is installed, and names the expected choice. In the third row "mine" is on the
    // current track and scores, so the sample stays unused. In the last row the sample is
    // installed, but the track is not the default one, so nothing is chosen.
    const struct {
        const char* currentTrack;
        const char* otherReplayTrack;  // a replay already in data/spr, on this track; none when null
        bool sampleInstalled;
        const char* chosen;
    } cases[] = {
        {TrackGroups[0].name, nullptr, true, "temp"},
        {TrackGroups[0].name, "Elsewhere", true, "temp"},   // a replay of another track scores 0
        {TrackGroups[0].name, TrackGroups[0].name, true, "mine"},
        {TrackGroups[0].name, nullptr, false, ""},
        {"No Such Track", nullptr, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.currentTrack) + " / " + (c.otherReplayTrack ? c.otherReplayTrack : "-"));
        // The rows share one folder. A temp.spr or mine.spr left by the row before would be found
        // as an ordinary replay and could be chosen, so all three files are removed before the
        // row's own are written.
        platform::DeletePath("data/spr/temp.spr");
        platform::DeletePath("data/spr/mine.spr");
        platform::DeletePath(TitleSampleReplayFile);
        if (c.otherReplayTrack) dir_.Write("data/spr/mine.spr", c.otherReplayTrack);
        if (c.sampleInstalled) dir_.Write(TitleSampleReplayFile, SampleBytes);
        std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "%s", c.currentTrack);
        h_.Start(CreateTitleScreen(StartPlain));
        for (int i = 0; i < 6 && Title() && Title()->phase < PhaseLoadTrack; ++i) Frame();
        ASSERT_NE(Title(), nullptr);
        EXPECT_STREQ(Title()->chosenReplay, c.chosen);
        const bool copied = platform::IsRegularFile("data/spr/temp.spr");
        // The copy must exist exactly when "temp" was chosen. This also catches a copy made
        // needlessly, for instance beside a matching replay or on a track that is not the default.
        EXPECT_EQ(copied, std::strcmp(c.chosen, "temp") == 0);
        if (copied) {
            FILE* f = std::fopen("data/spr/temp.spr", "rb");
            ASSERT_NE(f, nullptr);
            char buffer[64] = {};
            const size_t n = std::fread(buffer, 1, sizeof buffer, f);
            std::fclose(f);
            EXPECT_EQ(std::string(buffer, n), SampleBytes);
        }
        CloseAllScreens(h_);
        delete gWorldPtr;
    }
}

// Layouts on the track screen follow the files' write times: the newest is selected unless it is the track's
// empty default layout; choosing one makes it the newest, "Clear" rewrites the default, "Delete" asks first.
TEST_F(ScreenFlow, TrackScreenLayoutsFollowTheNewestFile) {
    std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "%s", TrackGroups[0].name);
    gConfig.config = 1;
    gConfig.flip = 0;
    // Layout files are named after the group's code and the configuration, then an underscore and
    // the layout's own name; nothing follows the underscore in the default layout. A reversed
    // variant has an R before the underscore, so its files must not show up here.
    const std::string code = std::string(TrackGroups[0].code) + "1";
    // Sets a file's write time to a fixed base plus some seconds, so the order of the layouts is
    // given by the test and not by the moment of writing.
    auto stamp = [](const std::string& path, int seconds) {
        struct utimbuf times{};
        times.actime = times.modtime = 1700000000 + seconds;
        return utime(path.c_str(), &times) == 0;
    };
    const std::string folder = "data/layout/";
    dir_.Write(folder + code + "_.lyt", "old default");
    dir_.Write(folder + code + "_alpha.lyt", "alpha");
    dir_.Write(folder + code + "_beta.lyt", "beta");
    dir_.Write(folder + code + "R_other.lyt", "reversed");  // another variant's layout
    ASSERT_TRUE(stamp(folder + code + "_.lyt", 0));
    ASSERT_TRUE(stamp(folder + code + "_alpha.lyt", 10));
    ASSERT_TRUE(stamp(folder + code + "_beta.lyt", 20));
    // The reversed layout is made the newest of all on purpose. If the screen did not filter by
    // variant, this file would be listed and selected instead of beta.
    ASSERT_TRUE(stamp(folder + code + "R_other.lyt", 30));

    auto names = [](const TrackScreen* t) {
        std::vector<std::string> out;
        for (int i = 0; i < t->layouts.count; ++i) out.push_back(t->layouts.entries[size_t(i)].name);
        return out;
    };
    auto selected = [](const TrackScreen* t) {
        return t->selectedLayout >= 0 ? std::string(t->layouts.entries[size_t(t->selectedLayout)].name) : std::string();
    };
    // A name that is not in the list gives the length of the list, since find then returns end().
    // The tests look up names that the list has already been shown to hold.
    auto index = [&](const TrackScreen* t, const std::string& name) {
        const std::vector<std::string> n = names(t);
        return int(std::find(n.begin(), n.end(), name) - n.begin());
    };

    h_.Start(CreateTrackScreen(nullptr, 0));
    Frame();
    TrackScreen* t = gScreens.track;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(names(t), (std::vector<std::string>{code + "_alpha", code + "_beta"}));
    EXPECT_EQ(selected(t), code + "_beta");
    EXPECT_NE(h_.Find("3a_del_butt"), nullptr);

    // Alpha was stamped 10 seconds after the base and beta 20, so alpha can come first after
    // reopening only if selecting it gave its file a new write time.
    SelectLayout(&t->head, 0, index(t, code + "_alpha"));
    EXPECT_EQ(selected(t), code + "_alpha");
    CloseAllScreens(h_);
    h_.Start(CreateTrackScreen(nullptr, 0));
    Frame();
    // The screen behind the old pointer was closed, so the pointer must be taken again from
    // gScreens before it is used.
    t = gScreens.track;
    EXPECT_EQ(selected(t), code + "_alpha") << "reopened, the chosen layout is still the newest";

    // Clear: the default layout is written again, empty, and nothing is selected.
    SelectLayout(&t->head, 0, -1);
    // An index of -1 means no layout. The frame lets the screen redraw, after which the Delete
    // button must be gone because there is nothing to delete.
    Frame();
    EXPECT_EQ(t->selectedLayout, -1);
    EXPECT_STREQ(t->layoutHeader, "Layout : none selected");
    EXPECT_EQ(h_.Find("3a_del_butt"), nullptr);
    FILE* f = std::fopen((folder + code + "_.lyt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The buffer is larger than the 12 bytes expected, so a file that is too long shows up in the
    // count instead of being cut off. The 12 are 6 for the ID, 2 for the version, 2 for the record
    // count, 1 for the laps and 1 for the flags.
    unsigned char bytes[32] = {};
    const size_t n = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    // ID, version 251 high byte first, no records, one lap, flags with bit 0 (current scale) and bit 1 (built-in
    // kinds).
    ASSERT_EQ(n, 12u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 6), "QZTLYT");
    // The version has its high byte first, so 0 and 251 give 251, while the record count on the
    // next line has its low byte first. Swapping either order would change the file format.
    EXPECT_EQ(bytes[6] * 256 + bytes[7], 251);
    EXPECT_EQ(bytes[8] + bytes[9] * 256, 0);
    EXPECT_EQ(bytes[10], 1);
    EXPECT_EQ(bytes[11], 3);

    // Delete asks; yes removes the selected file.
    SelectLayout(&t->head, 0, index(t, code + "_beta"));
    Frame();
    ASSERT_EQ(selected(t), code + "_beta");
    ASSERT_TRUE(h_.ClickText("3a_del_butt"));
    Frame();
    ASSERT_NE(t->head.child, nullptr) << "Delete asks first";
    // Key 13 is Enter, which answers yes in the question box. The file must still be there until
    // this answer, so the box is checked before the key is sent.
    h_.Key(13);
    Frame();
    EXPECT_FALSE(platform::IsRegularFile(folder + code + "_beta.lyt"));
    EXPECT_EQ(names(t), (std::vector<std::string>{code + "_alpha"}));
    EXPECT_TRUE(platform::IsRegularFile(folder + code + "R_other.lyt"));
}

TEST_F(ScreenFlow, EntryExitAsksAndEndsThroughTheCredits) {
    h_.Start(CreateEntryScreen(nullptr));
    Frame();
    ASSERT_NE(h_.Find("3a_spselect"), nullptr);
    h_.Key(27);
    Frame();
    ASSERT_NE(h_.top->child, nullptr) << "Esc asks before leaving";
    h_.Key(13);  // yes
    for (int i = 0; i < 3 && !On(CreditsUpdate); ++i) Frame();
    ASSERT_TRUE(On(CreditsUpdate));
    // The entry screen clears its global pointer when it closes, so other code cannot reach a
    // screen that is gone.
    EXPECT_EQ(gScreens.entry, nullptr);
    h_.Key(27);
    Frame();
    // The credits are the last screen. Once they close, the stack is empty, with no return to the
    // entry screen.
    EXPECT_EQ(h_.top, nullptr);
}

TEST_F(ScreenFlow, HostRestartIsAnnouncedOnceAndHappensThreeSecondsLater) {
    // The lambda has no capture, so its counter must be static. It is set to 0 separately because
    // a static initialiser would run only once, even if the test were repeated in the same
    // process.
    static int opened;
    opened = 0;
    gEntryServices.createMultiplayerScreen = [](Screen*) -> Screen* {
        ++opened;
        return nullptr;
    };
    h_.Start(CreateEntryScreen(nullptr));
    Frame();
    gScreens.hostRestart = RestartHost;
    int announced = 0;
    int frames = 0;
    // Three seconds are 3000 / 25 = 120 frames. The bound of 200 frames, or five seconds, ends the
    // loop if the restart never happens.
    for (; frames < 200 && opened == 0; ++frames) {
        Frame();
        // This adds one for each frame in which the line is still in the message list, so a single
        // announcement is counted many times. For that reason the sum is compared with at least 1
        // below.
        for (int i = 0; i < gMessages.count; ++i) announced += std::strcmp(gMessages.lines[i].text, "Host will restart in 3 seconds") == 0;
    }
    gEntryServices = EntryServices{};
    EXPECT_EQ(opened, 1);
    EXPECT_NEAR(frames * 25, 3000, 50);
    EXPECT_GE(announced, 1);
    EXPECT_EQ(gMainLoop.startMode, StartHost);
}

class HelpFiles : public ScreenFlow {
protected:
    void SetUp() override {
        // The base SetUp must run first, since it creates the working folder state and clears the
        // language settings these tests build on. In the help files a line beginning with a
        // backslash names a topic, the following lines are its text, and a remark after @ on the
        // name line is not shown.
        ScreenFlow::SetUp();
        dir_.Write("data/language/help.txt", "\\agreement\nDefault agreement.\n\\skin_info\nDefault skins.\n");
        dir_.Write("data/language/help_Deutsch.txt", "\\skin_info@ a note on the topic\nGerman skins.\n");
    }
    const char* Shown() const { return gScreens.help ? gScreens.help->text.text : ""; }
};

TEST_F(HelpFiles, TopicsComeFromTheLanguageThenTheFallbackThenTheDefault) {
    Screen parent{};
    std::snprintf(gConfig.language, sizeof gConfig.language, "Deutsch");
    Screen* s = OpenHelpScreen(&parent, "T", "skin_info", HelpInformation);
    // The screen is run by hand here, without the harness. Setting alive to 0 and calling update
    // once closes it, after which s must not be used again until it is assigned a new screen.
    EXPECT_STREQ(Shown(), "German skins.");
    s->alive = 0;
    s->update(s);
    // A language without its own file falls back to its sister language, then to the default file.
    std::snprintf(gConfig.language, sizeof gConfig.language, "Schwyzerdütsch");
    std::snprintf(gTranslations.sisterName, sizeof gTranslations.sisterName, "Deutsch");
    s = OpenHelpScreen(&parent, "T", "skin_info", HelpInformation);
    EXPECT_STREQ(Shown(), "German skins.");
    s->alive = 0;
    s->update(s);
    // The lookup goes through all three stages: the chosen language has no file, the sister
    // language's file has no "agreement" topic, and the default file has one.
    s = OpenHelpScreen(&parent, "T", "agreement", HelpInformation);
    EXPECT_STREQ(Shown(), "Default agreement.");
    s->alive = 0;
    s->update(s);
    // The sister name is a global that this test changed, so it is emptied for the tests that
    // follow.
    gTranslations.sisterName[0] = 0;
}

TEST_F(HelpFiles, AShortTopicMatchesTheLongerNameAndShowsItsRest) {
    Screen parent{};
    Screen* s = OpenHelpScreen(&parent, "T", "agree", HelpInformation);
    // The search compares just the letters asked for, and the text begins right behind them.
    // Searching for "agree" therefore stops inside "agreement" and leaves "ment" as the first
    // line. The HelpContent test below keeps the real topics free of such overlaps.
    EXPECT_STREQ(Shown(), "ment\nDefault agreement.");
    s->alive = 0;
    s->update(s);
    s = OpenHelpScreen(&parent, "T", "nothing_here", HelpInformation);
    EXPECT_STREQ(Shown(), "");
    s->alive = 0;
    s->update(s);
}

TEST_F(HelpFiles, ModesDecideKeysAndButtons) {
    h_.Start(CreateEntryScreen(nullptr));
    Frame();
    // Text only: no buttons, keys do nothing.
    SetChildScreen(h_.top, OpenHelpScreen(h_.top, "Agreement", "agreement", HelpTextOnly));
    Frame();
    EXPECT_EQ(h_.Find("3a_capitlok"), nullptr);
    // Enter, Esc and two letters are sent together. None of them may close the text-only mode; it
    // ends when its owner sets alive to 0, as done below.
    for (int key : {13, 27, int('Q'), int('X')}) h_.Key(key);
    Frame();
    EXPECT_NE(h_.top->child, nullptr);
    h_.top->child->alive = 0;
    Frame();
    // A question: Esc closes without confirming, Enter confirms.
    SetChildScreen(h_.top, OpenHelpScreen(h_.top, "Q", "skin_info", HelpQuestion));
    Frame();
    EXPECT_NE(h_.Find("3a_cancelbt"), nullptr);
    h_.Key(27);
    Frame();
    EXPECT_EQ(h_.top->child, nullptr);
    // After Esc the flag must be 0 and after Enter 1. The caller learns the answer from this flag,
    // because the help screen itself is gone by then.
    EXPECT_EQ(gScreens.helpConfirmed, 0);
    SetChildScreen(h_.top, OpenHelpScreen(h_.top, "Q", "skin_info", HelpQuestion));
    Frame();
    h_.Key(13);
    Frame();
    EXPECT_EQ(h_.top->child, nullptr);
    EXPECT_EQ(gScreens.helpConfirmed, 1);
}

TEST_F(HelpFiles, TheTopicGoesToTheTextDrawingAndTheBoxFitsItsLines) {
    static std::string drawn;
    static TextBlockDrawing how;
    drawn.clear();
    gTextBlockDrawer = [](const char* text, const TextBlockDrawing& d) {
        drawn = text;
        how = d;
        // The drawer reports how many lines the text took, and the screen sizes its box by that
        // number. A fixed 3 makes the height predictable without a font.
        return 3;  // the text wrapped onto three lines
    };
    h_.Start(CreateEntryScreen(nullptr));
    Frame();
    SetChildScreen(h_.top, OpenHelpScreen(h_.top, "Agreement", "agreement", HelpTextOnly));
    // Earlier batches belong to the entry screen's frames. Clearing them leaves the quads of the
    // one frame in which the help text is drawn.
    h_.sink.batches.clear();
    Frame();
    gTextBlockDrawer = nullptr;
    EXPECT_EQ(drawn, "Default agreement.");
    EXPECT_FLOAT_EQ(how.left, -0.85f);
    EXPECT_FLOAT_EQ(how.wrapWidth, 1.7f);
    EXPECT_FLOAT_EQ(how.lineHeight, 0.06f);
    EXPECT_EQ(how.option, 24);
    // The box behind the text reaches 0.04 below the third line.
    float bottom = -1;
    // The box is found by its left edge at -0.87, which is 0.02 left of the text at -0.85. Corners
    // 0 and 3 are both tried, so either may lie on the left. Screen y grows downwards, so the
    // largest y is the bottom edge.
    for (const auto& b : h_.sink.batches)
        for (const auto& q : b.quads)
            if (std::fabs(q[0].x - -0.87f) < 1e-4f || std::fabs(q[3].x - -0.87f) < 1e-4f)
                for (const auto& v : q) bottom = std::max(bottom, v.y);
    // With three lines of 0.06 this gives -0.75 + 0.04 + 0.18 = -0.53.
    EXPECT_NEAR(bottom, -0.75f + 0.04f + 0.06f * 3, 1e-4);
}

TEST(HelpContent, NoTopicIsTheBeginningOfAnother) {
    const auto& topics = HelpTopics();
    // The topics are compared by address, so a topic is skipped only against itself and a name
    // listed twice also fails. rfind with position 0 can match nowhere but at the beginning, which
    // makes it a test for a prefix.
    for (const std::string& a : topics)
        for (const std::string& b : topics)
            if (&a != &b) { EXPECT_NE(b.rfind(a, 0), 0u) << a << " begins " << b; }
    for (const char* needed : {"agreement", "driving", "master_help", "skin_info", "tex_filter", "mip_bias", "comp_full",
                               "shadow_gen"})
        EXPECT_NE(std::find(topics.begin(), topics.end(), needed), topics.end()) << needed;
}

TEST_F(ScreenFlow, WizardAgreementExitLeavesThroughTheCredits) {
    dir_.Write("data/language/help.txt", HelpFileText());
    gConfig.welcomeB5 = 1;
    h_.Start(CreateTitleScreen(StartPlain));
    h_.Key(27);
    for (int i = 0; i < 10 && !On(WizardUpdate); ++i) Frame();
    ASSERT_TRUE(On(WizardUpdate)) << "the first start goes to the wizard";
    Frame();
    // Without a driver page the wizard begins on the agreement.
    ASSERT_NE(h_.top->child, nullptr);
    EXPECT_EQ(h_.top->child->update, HelpScreenUpdate);
    EXPECT_STREQ(gScreens.help->text.text, "Korvane is demonstration software. You may use it for your own enjoyment and share it unchanged.\nIt comes without any warranty. By pressing \"agree\" you accept these terms.");
    ASSERT_TRUE(h_.ClickText("exit"));
    for (int i = 0; i < 3 && !On(CreditsUpdate); ++i) Frame();
    EXPECT_TRUE(On(CreditsUpdate));
    // The path is relative to the temporary folder, which starts without a configuration file, so
    // its presence would mean that the wizard had saved.
    EXPECT_FALSE(platform::IsRegularFile("cfg.txt")) << "leaving the wizard saves nothing";
}

TEST_F(ScreenFlow, WizardGoOpensTheEntryScreenAndThenSaves) {
    dir_.Write("data/language/help.txt", HelpFileText());
    h_.Start(CreateFirstStartWizard(nullptr));
    Frame();
    Frame();
    // The garage service is installed before "agree" is clicked, because the wizard asks for its
    // next page after that click. The services for the driver and controls pages stay empty, which
    // is why the wizard skips the one and shows a help text in place of the other.
    gWizardServices.createGarage = [](Screen* wizard) { return CreateGarageScreen(wizard, 1); };
    ASSERT_TRUE(h_.ClickText("agree"));
    Frame();
    Frame();
    // The garage page (no car chosen yet: it stays for the wizard), then without a controls page its stage shows
    // how the built-in controls drive.
    ASSERT_NE(h_.top->child, nullptr);
    ASSERT_EQ(h_.top->child->update, UpdateGarageScreen);
    ASSERT_TRUE(h_.ClickText("next"));
    Frame();
    Frame();
    ASSERT_NE(h_.top->child, nullptr);
    ASSERT_EQ(h_.top->child->update, HelpScreenUpdate);
    EXPECT_NE(h_.Find("Controls"), nullptr);
    // The text is copied into a string, so the checks do not depend on the page's own buffer.
    const std::string driving = gScreens.help->text.text;
    for (const char* says : {"left mouse button", "right mouse button", "steer", "Press S for first gear"})
        EXPECT_NE(driving.find(says), std::string::npos) << says;
    ASSERT_TRUE(h_.ClickText("next"));
    Frame();
    Frame();
    ASSERT_NE(h_.top->child, nullptr);
    EXPECT_EQ(h_.top->child->update, TipsScreenUpdate);
    EXPECT_NE(h_.Find("Use of a force feedback steering wheel is recommended"), nullptr);
    EXPECT_NE(h_.Find("8 Tips"), nullptr);
    // The first tips say how to drive.
    EXPECT_NE(h_.Find("Hold the ^7left mouse button^8 to accelerate and the ^7right mouse button^8 to brake"), nullptr);
    EXPECT_NE(h_.Find("Move the ^7mouse^8 left and right to steer"), nullptr);
    ASSERT_TRUE(h_.ClickText("GO"));
    Frame();
    EXPECT_TRUE(On(EntryScreenUpdate));
    EXPECT_TRUE(platform::IsRegularFile("cfg.txt"));
    EXPECT_EQ(gConfig.welcomeB5, 0);
}

TEST_F(ScreenFlow, InGameMenuLinesLieOnADarkBackingOverTheScene) {
    // The rows' own panels are Big Col at 0.3 opacity: alone they let the crowd behind them read as on top.
    CreateRace();
    h_.Start(CreateGameMenuScreen(nullptr, MenuLiveRace));
    Frame();
    std::vector<const InterfaceControl*> lines, backings;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.kind == KindMenuLine) lines.push_back(&c);
        // The top byte of the colour is its opacity, and the cast to unsigned keeps the shift from
        // dragging in a sign bit. From 0x80 on, a rectangle is at least half opaque; a row panel
        // at 0.3 has about 76, or 0x4C, and is not counted.
        if (c.kind == KindColourRect && (static_cast<uint32_t>(c.value.bits) >> 24) >= 0x80) backings.push_back(&c);
    }
    ASSERT_GE(lines.size(), 3u) << "Options, Start race and Resume at least";
    ASSERT_EQ(backings.size(), 1u);
    const InterfaceControl& b = *backings[0];
    // Each menu line must lie wholly inside the backing. Comparing all four edges catches a
    // backing that is too short for the number of rows as well as one that is too narrow.
    for (const InterfaceControl* l : lines)
        EXPECT_TRUE(b.x0 <= l->x0 && l->x1 <= b.x1 && b.y0 <= l->y0 && l->y1 <= b.y1) << l->text.Ptr<const char>();
}

TEST_F(ScreenFlow, CarListExplainsRefusedCarsAndTakesAllowedOnes) {
    std::vector<PictureQuad> quads;
    // The hook has no capture, so it reaches the local list through a static pointer. The hook is
    // removed below before the list goes out of scope; otherwise a later frame would write through
    // a dangling pointer.
    static std::vector<PictureQuad>* seen;
    seen = &quads;
    gPictureQuadHook = [](const PictureQuad& q) { seen->push_back(q); };
    // One bit for each of 20 cars, with bit 3 cleared: 0xFFFFF becomes 0xFFFF7, so car 3 is the
    // one refused.
    gScreens.carsOfHost = 0xFFFFF & ~(1u << 3);
    std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[0].name);
    h_.Start(CreateEntryScreen(nullptr));
    Frame();
    SetChildScreen(h_.top, CreateCarListScreen(h_.top));
    Frame();
    gPictureQuadHook = nullptr;
    ASSERT_GE(quads.size(), 20u);
    // The tile of display position 3 (column 0, row 3): grey, left of its column, 0.2 above and below its row.
    bool found = false;
    // Row 3 has its centre at -0.78 + 0.39 * 3 = 0.39, so the tile reaches from 0.19 to 0.59. The
    // limit on x1 keeps the tiles of the other columns out.
    for (const PictureQuad& q : quads)
        if (std::fabs((q.y0 + q.y1) / 2 - (-0.78f + 0.39f * 3)) < 1e-4 && q.x1 < -0.57f) {
            found = true;
            EXPECT_EQ(q.colour, 0xFFE0E0E0u);
            EXPECT_NEAR(q.y1 - q.y0, 0.4f, 1e-5);
            // The car atlas has four columns, so car 3 lies in the last one, which begins at 3 / 4
            // = 0.75.
            EXPECT_FLOAT_EQ(q.u0, 0.75f);
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(h_.Find(CarModels[3].code), nullptr) << "a refused car shows its name alone";
    const InterfaceControl* refused = h_.Find(CarModels[3].name);
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(ScreenHarness::Enabled(refused));
    // Its tile explains.
    const InterfaceControl* tile = h_.FindByValue(KindInvisible, 3);
    ASSERT_NE(tile, nullptr);
    h_.Click(tile);
    Frame();
    // The message box is a child of the car list, which is itself a child of the entry screen,
    // hence the two steps. Enter closes the box and leaves the list open for the next choice.
    ASSERT_NE(h_.top->child->child, nullptr) << "a message box explains the refusal";
    h_.Key(13);
    Frame();
    ASSERT_TRUE(h_.ClickText(CarModels[5].code));
    Frame();
    EXPECT_STREQ(gConfig.selectedCar, CarModels[5].name);
    EXPECT_EQ(h_.top->child, nullptr);
    EXPECT_FALSE(gScreens.carListShown);
}

// The single-player host's set-up packets, applied through the program's own ring.
class SetupPackets : public ScreenFlow {
protected:
    // The base SetUp resets the net state, so the links, the local connection and its name must
    // come after it. Connection 0 is the host's own. The game is put into the stopped state, in
    // which the set-up packets are meant to be applied.
    void SetUp() override {
        ScreenFlow::SetUp();
        InstallRaceNetLink();
        InstallSetupPackets();
        InitLocalConnection();
        std::snprintf(gNet->connections[0].name, sizeof gNet->connections[0].name, "Local Lad");
        // The plate is a field of 8 bytes, copied whole with its padding of zeros, because the
        // join test later compares all 8 bytes and not a terminated string.
        std::memcpy(gNet->connections[0].plate, "LAD 1\0\0\0", 8);
        std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[2].name);
        CreateRace();
        gGame.gameState = GameStopped;
    }
    // What was installed last is removed first, and both go before the base TearDown frees the
    // race and resets the net state they work on.
    void TearDown() override {
        RemoveSetupPackets();
        RemoveRaceNetLink();
        ScreenFlow::TearDown();
    }
    // The queued packets reach the race the way the idle setup screen applies them.
    void Apply() {
        // One round sends the queued bundle and then receives it. Applying a packet can queue
        // another, such as the player info after a join, and that one needs a further round, so
        // three are run. The net time moves on before each round.
        for (int i = 0; i < 3; ++i) {
            ++gNet->netTime;
            SendBundle();
            RunNetFrame();
        }
    }
    // The first byte is the kind of packet, and the rest are its arguments. The bytes are copied
    // into a vector, because an initializer list gives access to constant data only.
    void Queue(std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> p(bytes);
        QueueGamePacket(p.data(), int(p.size()));
    }
};

TEST_F(SetupPackets, AJoinRequestBecomesAPlayerWithTheConnectionsNameAndTheChosenCar) {
    PlayerRecord record = {};
    // A head of four bytes with the player record behind it. The record's name is left empty and
    // only its kind is set, so the name, plate and car checked below must come from the connection
    // and the configuration.
    record.kind = LocalHuman;
    uint8_t request[68] = {3, 0, 0, 0};
    std::memcpy(request + 4, &record, sizeof record);
    ApplySetupImmediatePacket(request, 0, 68);
    // EmptyBundleLength is where the first packet starts in a bundle. Its first byte is the
    // length, and the kind follows, so the request of kind 3 has become a game packet of kind 4.
    EXPECT_EQ(gNet->bundle[EmptyBundleLength], 68) << "game packet 4 is queued";
    EXPECT_EQ(gNet->bundle[EmptyBundleLength + 1], 4);
    Apply();
    ASSERT_EQ(gRace->playerCount, 1);
    const PlayerSlot& slot = gRace->slots[0];
    EXPECT_STREQ(slot.record.name, "Local Lad");
    EXPECT_EQ(std::string(slot.record.name + PlayerPlateOffset, PlayerPlateSize), std::string("LAD 1\0\0\0", 8))
        << "the connection's number plate follows the name";
    EXPECT_NE(slot.record.playerId, 0);
    EXPECT_STREQ(slot.carBlock.carName, CarModels[2].name);
    EXPECT_EQ(slot.infoSent, 0) << "the player info went round and came back";
    EXPECT_EQ(gRace->ownPlayerIndex, 0);
}

TEST_F(SetupPackets, GridEditsAndSettingsKeepTheirRules) {
    PlayerRecord a = {}, b = {};
    std::snprintf(a.name, sizeof a.name, "A");
    std::snprintf(b.name, sizeof b.name, "B");
    a.playerId = 7;
    b.playerId = 9;
    a.kind = b.kind = LocalAI;
    AddPlayerSlot(*gRace, a);
    AddPlayerSlot(*gRace, b);
    // The two ids name players and not positions. A with id 7 was first and B with id 9 second;
    // after the packet B is first.
    Queue({11, 1, 7, 9});
    Apply();
    EXPECT_STREQ(gRace->slots[0].record.name, "B");
    // A guest may not remove another connection's player.
    const uint8_t remove[4] = {11, 0, 9, 0};
    // The second argument is the connection the packet came from: 1 is a guest, 0 the host. A
    // result of 0 means the packet was not accepted, and the player count shows that nothing was
    // changed. The same bytes are then queued from the host and do remove the player.
    EXPECT_EQ(ApplySetupGamePacket(remove, 1, 4), 0);
    EXPECT_EQ(gRace->playerCount, 2);
    Queue({11, 0, 9, 0});
    Queue({27, 241, 0, 0});  // beyond 240 minutes: refused
    Queue({27, 30, 0, 0});
    Queue({28, 0, 239, 0});  // beyond 238: refused
    // The race length sits in the third byte of packet 28, while packets 27 and 29 carry their
    // value in the second. A value in the wrong byte would be read as 0.
    Queue({28, 0, 190, 0});
    Queue({29, 3, 0, 0});
    Queue({29, 2, 0, 0});
    Apply();
    EXPECT_EQ(gRace->playerCount, 1);
    EXPECT_STREQ(gRace->slots[0].record.name, "A");
    EXPECT_EQ(gNet->settings.qualifyingMinutes, 30);
    EXPECT_EQ(gNet->settings.raceLengthCode, 190);
    EXPECT_EQ(gNet->settings.wind, 2);
    // A guest without the right to choose them changes no race setting.
    const uint8_t guestSettings[3][4] = {{27, 10, 0, 0}, {28, 0, 3, 0}, {29, 0, 0, 0}};
    // Each packet carries a value different from the one set above, 10 against 30 for example, so
    // a setting that a guest did manage to change would show in the three checks that follow.
    for (const auto& p : guestSettings) EXPECT_EQ(ApplySetupGamePacket(p, 1, 4), 0);
    EXPECT_EQ(gNet->settings.qualifyingMinutes, 30);
    EXPECT_EQ(gNet->settings.raceLengthCode, 190);
    EXPECT_EQ(gNet->settings.wind, 2);
    // Clearing the grid is the host's alone; it removes every player, the own one too.
    b.kind = LocalHuman;
    // B becomes the own player here, so that clearing the grid has an index to reset. Left at its
    // old value, the index would point at a slot that is no longer in use.
    gRace->ownPlayerIndex = AddPlayerSlot(*gRace, b);
    ASSERT_EQ(gRace->playerCount, 2);
    const uint8_t clear[4] = {11, 2, 0, 0};
    EXPECT_EQ(ApplySetupGamePacket(clear, 1, 4), 0);
    EXPECT_EQ(gRace->playerCount, 2);
    EXPECT_EQ(ApplySetupGamePacket(clear, 0, 4), 0);
    EXPECT_EQ(gRace->playerCount, 0);
    EXPECT_EQ(gRace->ownPlayerIndex, -1);
}

TEST_F(SetupPackets, ReadyWithoutATrackStartsNoSession) {
    PlayerRecord a = {};
    a.playerId = 3;
    a.kind = LocalAI;
    AddPlayerSlot(*gRace, a);
    Queue({14, 1, 0, 0});
    Apply();
    EXPECT_EQ(gSession, nullptr);
    EXPECT_EQ(gScreens.sessionKind, 1) << "the session kind falls back to race";
    // If the flag stayed set after the failed start, the connection would already count as ready
    // for the next race.
    EXPECT_EQ(gNet->connections[0].ready, 0) << "the ready flags are cleared for the next race";
    EXPECT_EQ(gGame.gameState, GameStopped);
}

}  // namespace

namespace {

// Built on SetupPackets because a confirmed track goes to the host as a packet, and that needs the
// installed links, the local connection and a race.
class TrackChoice : public SetupPackets {};

TEST_F(TrackChoice, CellsChooseConfigurationAndVariantAndOpenVariantsNeedCtrl) {
    std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "%s", TrackGroups[0].name);
    gConfig.config = 1;
    h_.Start(CreateEntryScreen(nullptr));
    Frame();
    SetChildScreen(h_.top, CreateTrackScreen(h_.top, 1));
    Frame();
    // The cast works because the Screen part, head, is the first member of TrackScreen, so both
    // have the same address.
    auto* track = reinterpret_cast<TrackScreen*>(h_.top->child);
    EXPECT_EQ(track->group, 0);
    const TrackGroupInfo& g = TrackGroups[0];
    for (int c = 0; c < g.configCount; ++c) EXPECT_NE(h_.Find(g.configNames[c]), nullptr) << g.configNames[c];
    EXPECT_EQ(h_.Find("3h_cfg_oc_X"), nullptr) << "open variants wait for Ctrl";
    gMainWindow.ctrlHeld = 1;
    // The list of cells is built while a frame runs, so a change of the Ctrl state is seen one
    // frame later. The same holds after the key is released.
    Frame();
    EXPECT_NE(h_.Find("3h_cfg_oc_X"), nullptr);
    gMainWindow.ctrlHeld = 0;
    // The second configuration reversed: cell 2 x 4 + 1.
    Frame();
    // A cell's value is configuration * 4 + variant. For 9 this gives configuration 9 / 4 = 2 and
    // variant 9 % 4 = 1.
    h_.Click(h_.FindByValue(KindButton, 2 * 4 + 1));
    EXPECT_EQ(track->choice.configuration, 2);
    EXPECT_EQ(track->choice.variant, 1);
    // Another group: its first configuration, its name.
    Frame();
    h_.Click(h_.Find(TrackGroups[1].name));
    EXPECT_EQ(track->group, 1);
    EXPECT_STREQ(track->choice.name, TrackGroups[1].name);
    // The configuration goes back to 1, because the number chosen before may not exist in the new
    // group.
    EXPECT_EQ(track->choice.configuration, 1);
}

// One click on another group chooses it; a second click on it, or OK, confirms. So it goes on a starved machine
// too, where a frame takes a second and the press and the release of one click arrive in different frames, and
// a refresh of the screen (the choice changed elsewhere) is no click at all.
TEST_F(TrackChoice, OneClickChoosesAGroupAndASecondClickOrOkConfirms) {
    std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "%s", TrackGroups[0].name);
    gConfig.config = 1;
    h_.Start(CreateEntryScreen(nullptr));
    Frame();
    auto open = [&] {
        SetChildScreen(h_.top, CreateTrackScreen(h_.top, 1));
        Frame(1000);
        return reinterpret_cast<TrackScreen*>(h_.top->child);
    };
    // Press and release are separated by a frame of one second, so the screen sees the button down
    // in one frame and up in the next. The ASSERT leaves only this lambda, not the whole test.
    auto slowClick = [&](const InterfaceControl* c) {
        ASSERT_NE(c, nullptr);
        h_.MoveTo((c->x0 + c->x1) / 2, (c->y0 + c->y1) / 2);
        h_.Press(1, true, false);
        Frame(1000);
        h_.Release(1);
    };
    struct Case {
        const char* how;
        bool slow;      // press and release a slow frame apart
        bool confirmByOk;
    } cases[] = {{"quick clicks, second click", false, false},
                 {"slow clicks, second click", true, false},
                 {"slow clicks, OK", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TrackScreen* track = open();
        ASSERT_NE(track, nullptr);
        // This relies on the map name being set back at the end of each round; otherwise the
        // screen would open on the group the last case had confirmed.
        ASSERT_EQ(track->group, 0);
        // A refresh on the chosen group changes nothing.
        RefreshTrackScreen();
        EXPECT_EQ(track->closePhase, 0);
        EXPECT_TRUE(track->head.alive);
        const InterfaceControl* group = h_.Find(TrackGroups[3].name);
        if (c.slow) slowClick(group);
        else h_.Click(group);
        EXPECT_EQ(track->group, 3);
        EXPECT_EQ(track->closePhase, 0) << "one click only chooses";
        EXPECT_TRUE(track->head.alive);
        // Three seconds pass between the first and the second click, so the confirmation cannot
        // depend on a quick double click.
        for (int i = 0; i < 3; ++i) Frame(1000);
        EXPECT_EQ(track->closePhase, 0) << "nothing confirms by itself";
        EXPECT_TRUE(track->head.alive);
        // The control is looked up again and not reused from above, since frames have run in
        // between and the screen builds its controls anew.
        const InterfaceControl* confirm = c.confirmByOk ? h_.Find("3a_capitlok") : h_.Find(TrackGroups[3].name);
        if (c.slow) slowClick(confirm);
        else h_.Click(confirm);
        EXPECT_EQ(track->closePhase, 1);
        EXPECT_EQ(track->group, 3);
        // The screen waits 1500 ms before it goes, which two of these frames cover; five leave
        // some room and still end the loop if it never closes.
        for (int i = 0; i < 5 && h_.top->child; ++i) Frame(1000);
        EXPECT_EQ(h_.top->child, nullptr);
        EXPECT_STREQ(gConfig.mapName, TrackGroups[3].name);
        // Back to the first group for the next case.
        std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "%s", TrackGroups[0].name);
    }
}

TEST_F(TrackChoice, OnlineTheChoiceGoesToTheHostWhichChangesTheTrack) {
    std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "%s", TrackGroups[0].name);
    gConfig.config = 1;
    h_.Start(CreateEntryScreen(nullptr));
    Frame();
    SetChildScreen(h_.top, CreateTrackScreen(h_.top, 1));
    Frame();
    h_.Click(h_.Find(TrackGroups[2].name));
    auto* track = reinterpret_cast<TrackScreen*>(h_.top->child);
    ASSERT_STREQ(track->choice.name, TrackGroups[2].name);
    Frame();
    ASSERT_TRUE(h_.ClickText("3a_capitlok"));
    EXPECT_EQ(track->closePhase, 1);
    for (int i = 0; i < 3; ++i) Frame();  // the wait text is drawn once before the choice goes out
    EXPECT_STREQ(gConfig.mapName, TrackGroups[2].name);
    // The name in the net settings shows that the choice went through the host and was not just
    // written into the local configuration.
    EXPECT_STREQ(gNet->settings.trackName, TrackGroups[2].name);
    // The closed screen waits 1500 ms of game time before it frees itself.
    EXPECT_NE(h_.top->child, nullptr);
    // 70 frames are 1750 ms, a little more than the 1500 ms wait. The check before the loop shows
    // that the screen did not close too early, and the one after it that it did close.
    for (int i = 0; i < 70 && h_.top->child; ++i) Frame();
    EXPECT_EQ(h_.top->child, nullptr);
    EXPECT_EQ(gScreens.track, nullptr);
}

}  // namespace
