// High-resolution skins from a skin server of the test's own on 127.0.0.1 that checks the request's value the
// way a server holding only account keys would: a right value gets the skin, a wrong one is refused with 451,
// a server without its high-resolution database answers 454; the plain form stays as it was.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/keyed_hash.h"
#include "core/main_loop.h"
#include "graphics/engine_fixture.h"
#include "net/downloads.h"
#include "net/master_link.h"
#include "platform/system/files.h"
#include "support/http_rig.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// Turns "A%20B" into "A B". A percent sign without two characters after it is copied as it stands,
// so a cut-off "%2" at the end stays "%2".
std::string PercentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(char(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The skin server: it knows each account's key (as the master server stores it) and the skins it holds.
struct SkinServerBook {
    std::map<std::string, AccountKey> accounts;  // by upper-cased name
    std::map<std::string, std::string> skins;    // "CAR_SKIN" or a plain-form path -> bytes
    // While this is false every checked request gets 454, before its name or value is looked at;
    // plain paths are still answered.
    bool highResDatabase = true;

    // The order of the checks decides which status a request with several faults gets: database,
    // form, account, value and last the skin. An unknown name thus gives 452 whatever its value,
    // and a missing skin gives 404 only after the value was right.
    std::string Answer(const std::string& target) const {
        const std::string checked = "/skin.php?s=";
        if (target.compare(0, checked.size(), checked) != 0) {
            const auto plain = skins.find(target);
            return plain == skins.end() ? ScriptedHttpServer::Reply("404 Not Found", "")
                                        : ScriptedHttpServer::Reply("200 OK", plain->second);
        }
        if (!highResDatabase) return ScriptedHttpServer::Reply("454 No Database", "");
        const std::string query = target.substr(checked.size());
        // The query is eight hex digits, the name, an escaped ampersand and the skin. In
        // "1A2B3C4DTESTER%26XRT_BLUE" the separator is found at 14, so the name is the six
        // characters from 8 and the skin starts at 17. The search runs on the text before
        // decoding, where the separator is still three characters long.
        const size_t amp = query.find("%26");
        // A separator before position 8 would make amp - 8 wrap round to a huge length, so such a
        // query is turned away here.
        if (query.size() < 8 || amp == std::string::npos || amp < 8)
            return ScriptedHttpServer::Reply("453 Invalid", "");
        const std::string value = query.substr(0, 8);
        const std::string name = PercentDecoded(query.substr(8, amp - 8));
        const auto account = accounts.find(name);
        if (account == accounts.end()) return ScriptedHttpServer::Reply("452 Unknown User", "");
        // HMAC-SHA-256 under the account key over the upper-cased name; its first four bytes in hex.
        uint8_t mac[crypto_auth_hmacsha256_BYTES];
        crypto_auth_hmacsha256(mac, reinterpret_cast<const uint8_t*>(name.data()), name.size(),
                               account->second.bytes);
        char expected[9];
        std::snprintf(expected, sizeof expected, "%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3]);
        // The comparison is exact, so the client has to send upper-case digits and keep leading
        // zeros, as %02X does.
        if (value != expected) return ScriptedHttpServer::Reply("451 No Credit", "");
        const auto skin = skins.find(PercentDecoded(query.substr(amp + 3)));
        return skin == skins.end() ? ScriptedHttpServer::Reply("404 Not Found", "")
                                   : ScriptedHttpServer::Reply("200 OK", skin->second);
    }
};

class CheckedSkins : public NullEngine {
protected:
    void SetUp() override {
        // The globals are saved before anything touches them, because other tests in the same
        // process use them too; TearDown puts them back after the engine is gone.
        savedConfig_ = gConfig;
        savedLoop_ = gMainLoop;
        savedHost_ = gHostOptions;
        savedMasterFlags_ = gMaster.masterFlags;
        gMaster.masterFlags = 0;
        NullEngine::SetUp();
        ASSERT_TRUE(folder_.Ok());
        MakeDevice();
        gMainLoop = MainLoopState{};
        gConfig.autoGetSkins = 2;
        std::snprintf(gConfig.skinServer, sizeof gConfig.skinServer, "%s", server_.Address().c_str());
        ASSERT_TRUE(InitDownloadLocks());
        ResetDownloads();
        ApplyDownloadSettings();
        // The key is derived from the name as the user types it but filed under the upper-case
        // form, which is what the request carries and Answer looks up.
        ASSERT_TRUE(DeriveAccountKey("Tester", "right pass", book_.accounts["TESTER"]));
        jpeg_ = MakeJpeg(dir_, "32x16", "#30C050");
        ASSERT_FALSE(jpeg_.empty()) << "ImageMagick's convert is needed";
        book_.skins["XRT_BLUE"] = jpeg_;
        // The same picture is held under both names: the bare one answers checked requests, the
        // path answers plain ones.
        book_.skins["/XRT/512/XRT_BLUE.JPG"] = jpeg_;
    }
    void TearDown() override {
        ResetDownloads();
        SetMasterAccount("", "");
        NullEngine::TearDown();
        gConfig = savedConfig_;
        gMainLoop = savedLoop_;
        gHostOptions = savedHost_;
        gMaster.masterFlags = savedMasterFlags_;
    }
    void UseAccount(const char* name, const char* password) {
        SetMasterAccount("", "");  // the next checked request takes the account from the settings
        std::snprintf(gConfig.masterUser, sizeof gConfig.masterUser, "%s", name);
        std::snprintf(gHostOptions.accountPassword, sizeof gHostOptions.accountPassword, "%s", password);
    }
    // Asks for one skin and drives the queue by hand until it is empty. Each download may take up
    // to 30 seconds; a timeout fails the test and leaves the loop.
    void Fetch(bool highRes) {
        ASSERT_EQ(RequestSkinDownload("XRT", "blue", false, highRes, false), 1);
        while (DownloadQueueCount() > 0) {
            StartNextSkinDownload();
            ASSERT_TRUE(WaitForDownloadIdle(30000));
        }
    }
    // An empty string stands for no message, which is what a successful download is expected to
    // leave.
    std::string ResultText() {
        char text[DownloadResultTextSize] = {};
        return TakeDownloadResultText(text) ? text : "";
    }

    SkinServerBook book_;
    // The handler reads book_ anew for each request, so a test can change the book between
    // fetches. book_ is declared first and is therefore destroyed after the server that uses it.
    ScriptedHttpServer server_{[this](const std::string& target) { return book_.Answer(target); }};
    std::string jpeg_;
    Config savedConfig_;
    MainLoopState savedLoop_;
    HostOptions savedHost_;
    uint32_t savedMasterFlags_ = 0;
    TempDir dir_;
    // Declared after dir_, whose path it needs; being destroyed first, it lets go of the folder
    // before dir_ is destroyed.
    ScopedWorkingFolder folder_{dir_.Path()};
};

TEST_F(CheckedSkins, TheServerDecidesOnTheCheckValue) {
    const std::string credit = DownloadStateText(DownloadNoCredit);
    struct Case {
        const char* what;
        const char* password;
        bool database;
        int state;
        std::string text;
        // Whether high resolution is still allowed after the answer: a refused value (451)
        // switches it off, while a missing database (454) leaves it on.
        bool allowedAfter;
    };
    // The success comes last: a skin once loaded is not asked for again.
    const Case cases[] = {
        {"wrong password", "wrong pass", true, DownloadNoCredit, credit + " - XRT_blue", false},
        {"no high-resolution database", "right pass", false, DownloadNoHighRes,
         "High resolution skins database is not available - XRT_blue", true},
        {"right password", "right pass", true, DownloadSuccess, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetDownloads();
        // The server's log grows over all cases, so each case checks that exactly one request was
        // added to it.
        const size_t before = server_.Requests().size();
        UseAccount("Tester", c.password);
        book_.highResDatabase = c.database;
        // Set anew for each case, since the wrong password before it has switched the permission
        // off and the next request would then never leave the program.
        SetHighResAllowed(true);
        Fetch(true);
        EXPECT_EQ(LastDownloadState(), c.state);
        EXPECT_EQ(ResultText(), c.text);
        EXPECT_EQ(HighResAllowed(), c.allowedAfter);
        EXPECT_EQ(platform::IsRegularFile("data/skins_y/XRT_blue.dds"), c.state == DownloadSuccess);

        const std::vector<std::string> requests = server_.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const std::string& request = requests.back();
        // A search from the end that may only start at position 0 finds the text only at the very
        // beginning, so this is a test for a prefix.
        EXPECT_EQ(request.rfind("GET /skin.php?s=", 0), 0u) << request;
        EXPECT_NE(request.find("TESTER%26XRT_BLUE HTTP/1.1\r\n"), std::string::npos) << request;
        // The password itself goes nowhere near the wire.
        for (const char* form : {"right pass", "RIGHT PASS", "RIGHT%20PASS", "wrong pass", "WRONG%20PASS"})
            EXPECT_EQ(request.find(form), std::string::npos) << form;
    }
}

// Each case lacks one thing: the permission, the name or the password. The client must find this
// out itself, so the states come without any request in the server's log.
TEST_F(CheckedSkins, RequestsThatCannotPassEndWithoutAskingTheServer) {
    struct Case {
        const char* what;
        const char* name;
        const char* password;
        bool allowed;
        int state;
        std::string text;
    };
    const std::string unknownUser = DownloadStateText(DownloadUnknownUser);
    const std::string wrongPassword = DownloadStateText(DownloadWrongPassword);
    const Case cases[] = {
        {"high resolution not confirmed", "Tester", "right pass", false, DownloadNoCredit,
         std::string(DownloadStateText(DownloadNoCredit)) + " - XRT_blue"},
        {"no account name", "", "right pass", true, DownloadUnknownUser, "SKIN : " + unknownUser + " - XRT_blue"},
        {"no password", "Tester", "", true, DownloadWrongPassword, "SKIN : " + wrongPassword + " - XRT_blue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetDownloads();
        UseAccount(c.name, c.password);
        SetHighResAllowed(c.allowed);
        Fetch(true);
        EXPECT_EQ(LastDownloadState(), c.state);
        EXPECT_EQ(ResultText(), c.text);
    }
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_FALSE(platform::IsRegularFile("data/skins_y/XRT_blue.dds"));
}

TEST_F(CheckedSkins, AQuestionOfExistenceAlsoGoesAsACheckedGet) {
    UseAccount("Tester", "right pass");
    SetHighResAllowed(true);
    // The last argument asks only whether the skin exists; Fetch passes false there. The answer is
    // a success, yet no file may appear in the skin folder.
    ASSERT_EQ(RequestSkinDownload("XRT", "blue", false, true, true), 1);
    StartNextSkinDownload();
    ASSERT_TRUE(WaitForDownloadIdle(30000));
    EXPECT_EQ(LastDownloadState(), DownloadSuccess);
    const std::vector<std::string> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET /skin.php?s=", 0), 0u) << requests[0];
    EXPECT_FALSE(platform::IsRegularFile("data/skins_y/XRT_blue.dds"));
}

// The account and the permission are both in place, so only the request for normal resolution can
// lead to the plain path. The skin then lands in skins_x and leaves skins_y alone.
TEST_F(CheckedSkins, ANormalSkinStillUsesThePlainForm) {
    UseAccount("Tester", "right pass");
    SetHighResAllowed(true);
    Fetch(false);
    EXPECT_EQ(LastDownloadState(), DownloadSuccess);
    const std::vector<std::string> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET /XRT/512/XRT_BLUE.JPG HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_TRUE(platform::IsRegularFile("data/skins_x/XRT_blue.dds"));
    EXPECT_FALSE(platform::IsRegularFile("data/skins_y/XRT_blue.dds"));
}

}  // namespace
