/*
 * Checks how POSIX locale names become Windows primary and sub language ids. A table of names goes
 * straight through the parser, then the choice between three variables is tested with plain
 * arguments, and last the user language is read from the real environment with an override placed
 * in front of it. That last test changes LC_ALL for the whole process and puts it back at the end.
 */
#include "platform/system/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using platform::LanguageId;

TEST(Locale, LocaleNamesMapToWindowsLanguageIds) {
    struct Case {
        const char* name;
        uint16_t primary;
        uint16_t sub;
    };
    // The territory picks the sub id: de_DE and plain de give 1, de_AT gives 3. Letter case and
    // codeset make no difference, while @latin turns sr_RS from 3 into 2, also when it follows a
    // codeset. C, POSIX and the empty name mean US English, but an unknown language gives 0 and 0.
    const Case cases[] = {
        {"de_DE.UTF-8", 0x07, 0x01},  {"de_AT.UTF-8", 0x07, 0x03},     {"de", 0x07, 0x01},
        {"en_GB.UTF-8", 0x09, 0x02},  {"EN_us", 0x09, 0x01},           {"C", 0x09, 0x01},
        {"POSIX", 0x09, 0x01},        {"C.UTF-8", 0x09, 0x01},         {"", 0x09, 0x01},
        {"es_ES.UTF-8", 0x0A, 0x03},  {"es_MX", 0x0A, 0x02},           {"es_AR.UTF-8", 0x0A, 0x0B},
        {"pt_BR.UTF-8", 0x16, 0x01},  {"pt_PT", 0x16, 0x02},           {"zh_TW.Big5", 0x04, 0x01},
        {"zh_CN.UTF-8", 0x04, 0x02},  {"zh_HK", 0x04, 0x03},           {"sr_RS", 0x1A, 0x03},
        {"sr_RS@latin", 0x1A, 0x02},  {"sr_BA.UTF-8@latin", 0x1A, 0x06}, {"hr_HR.UTF-8", 0x1A, 0x01},
        {"fr_CA.UTF-8", 0x0C, 0x03},  {"nn_NO", 0x14, 0x02},           {"gl_ES", 0x56, 0x01},
        {"ja_JP.eucJP", 0x11, 0x01},  {"fi_FI@euro", 0x0B, 0x01},      {"xx_YY.UTF-8", 0x00, 0x00},
    };
    for (const Case& c : cases) {
        LanguageId id = platform::LanguageFromLocaleName(c.name);
        EXPECT_EQ(id.primary, c.primary) << c.name;
        EXPECT_EQ(id.sub, c.sub) << c.name;
    }
    // The sub id sits above the ten bits of the primary id: (1 << 10) | 0x07 is 0x0407.
    EXPECT_EQ(platform::LanguageFromLocaleName("de_DE").Combined(), 0x0407);
    EXPECT_EQ(platform::LanguageFromLocaleName("pt_BR").Combined(), 0x0416);
}

TEST(Locale, VariablesAreTakenInPosixOrder) {
    EXPECT_EQ(platform::LanguageFromVariables("fr_FR", "de_DE", "it_IT").primary, 0x0C);
    // An empty variable counts as unset, just like a null one, so the next argument decides. With
    // nothing left the result is US English.
    EXPECT_EQ(platform::LanguageFromVariables("", "de_DE", "it_IT").primary, 0x07);
    EXPECT_EQ(platform::LanguageFromVariables(nullptr, nullptr, "it_IT").primary, 0x10);
    EXPECT_EQ(platform::LanguageFromVariables(nullptr, "", nullptr), platform::EnglishUnitedStates);
}

TEST(Locale, OverrideWinsOverTheEnvironmentUntilCleared) {
    const char* old = getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("LC_ALL", "de_CH.UTF-8", 1);

    EXPECT_EQ(platform::GetUserLanguage(), (LanguageId{0x07, 0x02}));
    platform::SetUserLanguageOverride(LanguageId{0x0A, 0x02});
    EXPECT_EQ(platform::GetUserLanguage(), (LanguageId{0x0A, 0x02}));
    platform::ClearUserLanguageOverride();
    EXPECT_EQ(platform::GetUserLanguage(), (LanguageId{0x07, 0x02}));

    // A variable that was not set has to be removed again; restoring it as an empty string would
    // leave it defined.
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}
