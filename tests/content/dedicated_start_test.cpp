// The built program started as a dedicated host without graphics, on a machine without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system/files.h"
#include "support/generated_content.h"
#include "support/temp_dir.h"

namespace {

std::string ReadText(const std::string& path) {
    std::vector<uint8_t> bytes;
    platform::ReadWholeFile(path, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// The program sits beside the content generator in the build folder.
std::string ProgramPath() {
    std::string path = KORVANE_CONTENT_PROGRAM;
    return path.substr(0, path.rfind('/') + 1) + "korvane";
}

}  // namespace

TEST(DedicatedStart, NoGraphicsStartsQuietlyWithoutADisplay) {
    ASSERT_TRUE(platform::IsRegularFile(ProgramPath())) << ProgramPath();
    TempDir game;
    // The data this build wrote, copied (the program writes into its game folder); else generated afresh.
    GeneratedContent content;
    ASSERT_TRUE(content.Ok());
    const std::string copy = "cp -r '" + content.Root() + "/data' '" + game.Path() + "/data'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    // No display and no video driver named: nothing may probe for one. An interrupt ends a host that runs on.
    const std::string errors = game.File("stderr.txt");
    const std::string run = "cd '" + game.Path() +
                            "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR "
                            "timeout -s INT -k 10 20 '" + ProgramPath() +
                            "' /host=Quiet/dedicated=nogfx < /dev/null > /dev/null 2> '" + errors + "'";
    std::system(run.c_str());
    const std::string text = ReadText(errors);
    EXPECT_EQ(text.find("XDG_RUNTIME_DIR"), std::string::npos) << text;
    EXPECT_EQ(text.find("error:"), std::string::npos) << text;
    // It ran from its game folder: the log is there, and the data folder test passed.
    const std::string log = ReadText(game.File("deb.log"));
    EXPECT_NE(log.find("read config"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not write to data folder"), std::string::npos) << log;
}

// Without graphics the host has no one to listen: it opens no sound device. The sound library's file driver
// writes every device it opens into a file, so the file must not appear.
TEST(DedicatedStart, NoGraphicsOpensNoSoundDevice) {
    ASSERT_TRUE(platform::IsRegularFile(ProgramPath())) << ProgramPath();
    TempDir game;
    GeneratedContent content;
    ASSERT_TRUE(content.Ok());
    const std::string copy = "cp -r '" + content.Root() + "/data' '" + game.Path() + "/data'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    const std::string sound = game.File("sound.raw");
    const std::string run = "cd '" + game.Path() +
                            "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=disk "
                            "SDL_DISKAUDIOFILE='" + sound + "' timeout -s INT -k 10 8 '" + ProgramPath() +
                            "' /host=Quiet/dedicated=nogfx < /dev/null > /dev/null 2>&1";
    std::system(run.c_str());
    const std::string log = ReadText(game.File("deb.log"));
    ASSERT_NE(log.find("start intro"), std::string::npos) << "the host did not get as far as the sound: " << log;
    EXPECT_FALSE(platform::IsRegularFile(sound)) << "a sound device was opened";
}
