// The commands that reach external programs: "/didiv" opens and closes the interface, "/o" addresses the
// programs, the host's "/i" and the reports of host commands arrive as their packets.
#include <gtest/gtest.h>

#include "commands/commands_install.h"
#include "external_fixture.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"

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

// Message texts as the format document tells them: without init flag 0x08 the colour codes are gone, "^8" reads
// "^L" and offset 7 points past the sender's name; with the flag the line comes as the program shows it.
TEST_F(DiDivCommands, MessageTextsLoseTheirColoursUnlessAProgramKeepsThem) {
    ASSERT_TRUE(Open());
    gInterfaceServices.connectionCount = [] { return 1; };
    gInterfaceServices.connectionPlayerName = [](int) -> const char* { return "^1Anna"; };
    DiDivClient plain, coloured;
    ASSERT_TRUE(plain.ConnectTcp(gDiDiv.port));
    ASSERT_TRUE(coloured.ConnectTcp(gDiDiv.port));
    Pump(2);
    plain.SendInit(0, 0, 0, "Plain");
    coloured.SendInit(0x08, 0, 0, "Coloured");
    Pump(2);
    ShowMessage("^1Anna^8 finished", ColourNotice);
    const uint8_t chat[16] = {1, 16, 0, 0, 'g', 'o', 'o', 'd', ' ', 'l', 'u', 'c', 'k'};
    ShowChatMessage(chat, sizeof chat, 0);
    ClientPacket line;
    ASSERT_TRUE(Await(plain, 11, line));
    EXPECT_EQ(ReadText(line, 8, 128), "Anna^L finished");
    ASSERT_TRUE(Await(plain, 11, line));
    EXPECT_EQ(ReadText(line, 8, 128), "Anna : ^Lgood luck");
    EXPECT_EQ(ReadText(line, 8 + line[7], 128), "good luck");
    ASSERT_TRUE(Await(coloured, 11, line));
    EXPECT_EQ(ReadText(line, 8, 128), "^1Anna^8 finished");
    ASSERT_TRUE(Await(coloured, 11, line));
    EXPECT_EQ(ReadText(line, 8 + line[7], 128), "good luck");
    gInterfaceServices.connectionCount = nullptr;
    gInterfaceServices.connectionPlayerName = nullptr;
}

}  // namespace
