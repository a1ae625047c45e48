// The host status file as outside tools read it: written when multiplayer starts and when connections change,
// with one line per connection whatever a guest put in its name, and removed when multiplayer ends.
#include <fstream>
#include <sstream>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "net/status_file.h"
#include "net_fixture.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class StatusFile : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        ASSERT_TRUE(folder.Ok());
        InstallHostStatusFile();
        std::snprintf(gConfig.gamePort, sizeof gConfig.gamePort, "%s", "63392");
        std::snprintf(gConfig.gameName, sizeof gConfig.gameName, "%s", "Sunday club");
        gConfig.maxConns = 8;
        gConfig.connToMaster = 2;
        gConfig.mpRules = 0x5;
        std::snprintf(gNet->connections[0].name, sizeof gNet->connections[0].name, "%s", "Host");
        gNet->settings.qualifyingMinutes = 10;
        gNet->settings.raceLengthCode = 5;
    }
    void TearDown() override {
        gConfig.gamePort[0] = gConfig.gameName[0] = 0;
        gMainLoop.gameState = 0;
        NetTest::TearDown();
    }
    TempDir dir;
    ScopedWorkingFolder folder{dir.Path()};
};

TEST_F(StatusFile, WrittenWhileHostingAndRemovedAfter) {
    const std::string path = dir.File("host63392.txt");
    SetMultiplayerMode(true);
    ASSERT_TRUE(platform::IsRegularFile(path)) << "multiplayer on writes the file";
    std::string text = ReadAll(path);
    for (const char* line : {"qzt=0.6E\n", "status=online\n", "guests=0\n", "maxguests=7\n", "host=Sunday club\n",
                             "pass=\n", "usemaster=hidden\n", "cars=10100000000000000000\n", "qual=10\n",
                             "laps=5\n", "conn=Host\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

    // A guest whose name would start a line of its own stays on its one line.
    AddGuests({"Ann\nstatus=offline"});
    gMainLoop.gameState = 2;
    gNetServices.writeHostStatusFile();
    text = ReadAll(path);
    EXPECT_NE(text.find("status=ingame\n"), std::string::npos) << text;
    EXPECT_NE(text.find("guests=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("conn=Ann status=offline\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\nstatus=offline"), std::string::npos) << text;

    SetMultiplayerMode(false);
    EXPECT_FALSE(platform::IsRegularFile(path)) << "multiplayer off removes the file";
}

}  // namespace
