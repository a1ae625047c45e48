// The commands that reach external programs: "/didiv" opens and closes the interface, "/o" addresses the
// programs, the host's "/i" and the reports of host commands arrive as their packets.
#include <gtest/gtest.h>

#include "commands/commands_install.h"
#include "external_fixture.h"

namespace {

class DiDivCommands : public ExternalTest {};

TEST_F(DiDivCommands, OpenAddressAndCloseByCommand) {
    ExecuteCommandLine("/o too early", false, CommandSource::LocalUser);
    EXPECT_FALSE(gDiDiv.active);

    // A port of our own choosing: the one the kernel gave a probe, closed again before use.
    ASSERT_TRUE(Open());
    const int port = gDiDiv.port;
    DiDivShutdown();
    ASSERT_FALSE(gDiDiv.active);
    ExecuteCommandLine(("/didiv " + std::to_string(port)).c_str(), false, CommandSource::LocalUser);
    ASSERT_TRUE(gDiDiv.active);
    EXPECT_EQ(gDiDiv.port, port);
    EXPECT_TRUE(Said("DiDiv : port " + std::to_string(port)));

    DiDivClient client;
    ASSERT_TRUE(client.ConnectTcp(gDiDiv.port));
    Pump(2);
    client.SendInit(0, 0, 1, "Tower");
    ClientPacket packet;
    ASSERT_TRUE(Await(client, 2, packet));  // the version reply

    ExecuteCommandLine("/o box this lap", false, CommandSource::LocalUser);
    bool addressed = false;
    for (int i = 0; i < 20 && !addressed; ++i)
        if (Await(client, 11, packet) && packet[6] == 3) addressed = ReadText(packet, 8, 128) == "box this lap";
    EXPECT_TRUE(addressed);

    ExecuteCommandLine("/i lap chart please", false, CommandSource::LocalUser);
    ASSERT_TRUE(Await(client, 12, packet));
    ASSERT_EQ(packet.size(), 72u);
    EXPECT_EQ(ReadText(packet, 8, 64), "lap chart please");

    // A host command that ran is reported with its result; a password never is.
    ExecuteCommandLine("/nosuchword", false, CommandSource::LocalUser);
    ASSERT_TRUE(Await(client, 55, packet));
    EXPECT_EQ(packet[5], 1);  // admin
    EXPECT_EQ(packet[6], 3);  // unknown
    EXPECT_EQ(ReadText(packet, 8, 64), "/nosuchword");
    ExecuteCommandLine("/pass hunter2", false, CommandSource::LocalUser);
    ASSERT_TRUE(Await(client, 55, packet));
    EXPECT_EQ(ReadText(packet, 8, 64), "/pass ********");

    ExecuteCommandLine("/didiv off", false, CommandSource::LocalUser);
    EXPECT_FALSE(gDiDiv.active);
    EXPECT_TRUE(Said("DiDiv : closed"));
}

}  // namespace
