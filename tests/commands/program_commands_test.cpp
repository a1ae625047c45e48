// The program's own interpreter as installed: the function-key commands write the messages the keys send, and
// the AI command knows the driver names of the run.
#include <gtest/gtest.h>

#include <cstring>

#include "commands/commands_install.h"
#include "commands/local_commands.h"
#include "race/ai_names.h"

namespace {

TEST(ProgramCommands, FunctionKeyMessagesLandWhereTheKeysReadThem) {
    InstallCommands();
    SetDefaultKeyMessages();
    ExecuteCommandLine("/ctrlf 3 box this lap", false, CommandSource::LocalUser);
    ExecuteCommandLine("/altf 12 thanks", false, CommandSource::LocalUser);
    // Ctrl+F3 sends message 8 + 2, Alt+F12 message 20 + 11.
    EXPECT_STREQ(gKeyMessages[10], "box this lap");
    EXPECT_STREQ(gKeyMessages[31], "thanks");
    gLocalCommandServices = LocalCommandServices{};
}

TEST(ProgramCommands, AiNamesAreLookedUpWithoutCase) {
    InstallCommands();
    SetDefaultAINames();
    std::strcpy(gAINames[7].name, "Tamsin Reed");
    ASSERT_TRUE(gLocalCommandServices.aiNameIndex);
    EXPECT_EQ(gLocalCommandServices.aiNameIndex("tamsin reed"), 7);
    EXPECT_EQ(gLocalCommandServices.aiNameIndex("Nobody At All"), -1);
    EXPECT_STREQ(gLocalCommandServices.aiName(7), "Tamsin Reed");
    gLocalCommandServices = LocalCommandServices{};
}

}  // namespace
