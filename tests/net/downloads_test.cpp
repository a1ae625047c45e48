// Downloads against a real nginx on 127.0.0.1 (with a cutting proxy of the test's own in front where a connection
// must drop): files fetched whole, resumption with Range after a cut, each failure's text with nothing left
// behind, and the rules of the header and of skin names in URLs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/checksums.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "net/downloads.h"
#include "net/master_link.h"
#include "platform/system/files.h"
#include "support/http_rig.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

std::vector<std::string> gLines;

// The product i * 131 alone repeats every 256 bytes. Adding i >> 8 makes neighbouring blocks
// differ, so bytes joined at a wrong offset after a resume show up; the seed sets the files of
// different tests apart.
std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

// The marker tells a missing file from an empty one.
std::string ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(path, bytes)) return "<none>";
    return std::string(bytes.begin(), bytes.end());
}

class Downloads : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a running nginx the test is skipped here, before any global has been saved or
        // changed.
        if (!server_.Running()) GTEST_SKIP() << server_.Why();
        ASSERT_TRUE(folder_.Ok());
        savedConfig_ = gConfig;
        savedLoop_ = gMainLoop;
        savedMasterFlags_ = gMaster.masterFlags;
        gMaster.masterFlags = 0;  // the master server allows downloads
        SetConfigDefaults();
        gMainLoop = MainLoopState{};
        gLines.clear();
        gMessageSink = [](MessageKind, const char* text) { gLines.emplace_back(text); };
        ASSERT_TRUE(InitDownloadLocks());
        ResetDownloads();
    }
    void TearDown() override {
        ResetDownloads();
        gMessageSink = nullptr;
        // In that case SetUp saved nothing, and restoring would overwrite the globals with copies
        // that were never filled.
        if (!server_.Running()) return;
        // The other suites of this program start from the settings they found.
        gConfig = savedConfig_;
        gMainLoop = savedLoop_;
        gMaster.masterFlags = savedMasterFlags_;
    }
    // Runs a file download to its end; the result text ("" on success).
    std::string FetchFile(const std::string& root, const std::string& path, const std::string& local,
                          uint32_t size = 0, uint32_t checksum = 0) {
        // An error can come back in two ways: a refused request returns its text at once and
        // starts nothing, while a failure during the transfer is left as a result text to be
        // fetched once downloads are idle.
        const char* error = StartFileDownload((root + path).c_str(), local.c_str(), size, checksum);
        if (error) return error;
        EXPECT_TRUE(WaitForDownloadIdle(30000));
        char text[DownloadResultTextSize] = {};
        return TakeDownloadResultText(text) ? text : "";
    }
    // Nothing but the files the test put there: no partial or temporary file of a failed download.
    std::vector<std::string> LocalFiles() {
        std::vector<std::string> names;
        platform::ListFolder(".", names);
        return names;
    }

    NginxServer server_;
    Config savedConfig_;
    MainLoopState savedLoop_;
    uint32_t savedMasterFlags_ = 0;
    TempDir dir_;
    // Built from dir_.Path(), so dir_ must stay declared above it.
    ScopedWorkingFolder folder_{dir_.Path()};
};

TEST_F(Downloads, AFileArrivesWholeWithTheSameBytes) {
    const std::string bytes = Pattern(70000, 1);
    server_.Serve("upd/game.bin", bytes);
    // Passes the true size and checksum, so the download must also get through both checks.
    EXPECT_EQ(FetchFile(server_.Address(), "/upd/game.bin", "game.bin", uint32_t(bytes.size()),
                        ComputeCrc(bytes.data(), bytes.size())),
              "");
    EXPECT_EQ(LastDownloadState(), DownloadSuccess);
    EXPECT_EQ(ReadFile("game.bin"), bytes);
}

TEST_F(Downloads, ACutConnectionResumesWithRangeAndGivesTheSameBytes) {
    struct Case {
        const char* name;
        std::vector<long> cuts;  // body bytes each connection delivers before it is cut
    };
    const Case cases[] = {{"one cut", {3000}}, {"three cuts in a row", {1000, 5000, 700}}};
    const std::string bytes = Pattern(20000, 2);
    server_.Serve("upd/cut.bin", bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each number in cuts ends one connection, and the connection after the last cut is let
        // through. That makes one request more than there are cuts.
        CuttingProxy proxy(server_.Port(), c.cuts);
        ResetDownloads();
        gLines.clear();
        EXPECT_EQ(FetchFile(proxy.Address(), "/upd/cut.bin", "cut.bin"), "");
        EXPECT_EQ(ReadFile("cut.bin"), bytes);
        // Each request after a cut asks for the rest from where the bytes stopped.
        const std::vector<std::string> requests = proxy.Requests();
        ASSERT_EQ(requests.size(), c.cuts.size() + 1);
        EXPECT_EQ(requests[0].find("Range:"), std::string::npos);
        // Offsets add up over the cuts: for 1000, 5000 and 700 the later requests must start at
        // 1000, 6000 and 6700. The first request asks for the whole file and so has no Range.
        long offset = 0;
        for (size_t i = 0; i < c.cuts.size(); ++i) {
            offset += c.cuts[i];
            EXPECT_NE(requests[i + 1].find("Range: bytes=" + std::to_string(offset) + "-"), std::string::npos)
                << requests[i + 1];
        }
        ShowDownloadResumed();
        ASSERT_FALSE(gLines.empty());
        EXPECT_EQ(gLines.back(), "CLOSED then RESUMED");
        // Removed so that the next case cannot pass on this copy.
        platform::DeletePath("cut.bin");
    }
}

TEST_F(Downloads, EachFailureGivesItsTextAndLeavesNoFile) {
    const std::string bytes = Pattern(9000, 3);
    server_.Serve("upd/file.bin", bytes);
    const uint32_t crc = ComputeCrc(bytes.data(), bytes.size());
    struct Case {
        const char* name;
        const char* path;
        std::vector<long> cuts;  // empty: straight to nginx
        uint32_t size, checksum;
        const char* text;
    };
    // With cuts of 4000 and 0 the download resumes once, but the second connection brings no byte
    // and the attempt ends; its text tells of both. A single cut at 0 leaves nothing to resume
    // from. The last two rows are one byte and one bit off, so each trips just one of the two
    // checks.
    const Case cases[] = {
        {"missing file", "/upd/none.bin", {}, 0, 0, "DOWNLOAD : Not found"},
        {"short body", "/upd/file.bin", {4000, 0}, 0, 0, "CLOSED then Socket closed"},
        {"cut before any body byte", "/upd/file.bin", {0}, 0, 0, "DOWNLOAD : Socket closed"},
        {"wrong size", "/upd/file.bin", {}, uint32_t(bytes.size() + 1), crc, "DOWNLOAD : Wrong file size"},
        {"wrong checksum", "/upd/file.bin", {}, uint32_t(bytes.size()), crc ^ 1, "DOWNLOAD : Corrupted file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the outcome of the case before, so that the text read below belongs to this one.
        ResetDownloads();
        std::string text;
        if (c.cuts.empty()) {
            text = FetchFile(server_.Address(), c.path, "file.bin", c.size, c.checksum);
        } else {
            CuttingProxy proxy(server_.Port(), c.cuts);
            text = FetchFile(proxy.Address(), c.path, "file.bin", c.size, c.checksum);
        }
        EXPECT_EQ(text, c.text);
        // The folder starts empty and each case must leave it so, which covers the target file as
        // well as partial ones.
        EXPECT_EQ(LocalFiles(), std::vector<std::string>{});
    }
}

TEST_F(Downloads, FileNamesAndAddressesFromOutsideAreRefusedBeforeAnythingIsFetched) {
    struct Case {
        const char* url;
        const char* local;
        uint32_t size;
        const char* error;
    };
    const std::string root = server_.Address();
    const Case cases[] = {
        {"127.0.0.1/x.bin", "../x.bin", 0, "File name error"},
        {"127.0.0.1/x.bin", "/tmp/x.bin", 0, "File name error"},
        {"127.0.0.1/x.bin", "data/../../x.bin", 0, "File name error"},
        {"127.0.0.1/x.bin", "x.bin", 3, "Too small"},
        {"/x.bin", "x.bin", 0, "Server name error"},
        {"a-host-name-that-is-far-too-long-for-the-field.example/x.bin", "x.bin", 0, "Server name error"},
        {"127.0.0.1", "x.bin", 0, "Path name error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        const char* error = StartFileDownload(c.url, c.local, c.size, 0);
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error, c.error);
        // The refusal is the return value itself, and no download may be left running behind it.
        EXPECT_FALSE(DownloadActive());
    }
}

TEST(DownloadHeader, StatusLinesDecideTheOutcome) {
    struct Case {
        const char* line;
        int state;
    };
    // State 0 means that the reply is accepted. The protocol is matched in any case and looked at
    // before the status, so HTTP/2 is refused even with a 200. The codes 450 to 454 have states of
    // their own, while 500 falls to the unknown status.
    const Case cases[] = {
        {"HTTP/1.1 200 OK", 0},
        {"http/1.0 206 Partial Content", 0},
        {"HTTP/1.1 404 Not Found", DownloadNotFound},
        {"HTTP/1.1 302 Found", DownloadRedirect},
        {"HTTP/1.1 450 x", DownloadWrongPassword},
        {"HTTP/1.1 451 x", DownloadNoCredit},
        {"HTTP/1.1 452 x", DownloadUnknownUser},
        {"HTTP/1.1 453 x", DownloadInvalidRequest},
        {"HTTP/1.1 454 x", DownloadNoHighRes},
        {"HTTP/1.1 500 Internal Server Error", DownloadUnknownStatus},
        {"HTTP/2 200 ", DownloadUnknownProtocol},
        {"SSH-2.0-server", DownloadUnknownProtocol},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusLineState(c.line), c.state) << c.line;

    int64_t length = 0;
    EXPECT_TRUE(ContentLengthOf("Content-Length: 1048577", length));
    EXPECT_EQ(length, 1048577);
    EXPECT_TRUE(ContentLengthOf("content-length: 12", length));
    EXPECT_EQ(length, 12);
    // Begins like the wanted header, so a match on the first part of the name would not be enough.
    EXPECT_FALSE(ContentLengthOf("Content-Type: image/jpeg", length));
}

TEST(DownloadHeader, SkinNamesAreUpperCasedAndCannotChangeTheirPath) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Letters, digits, dot, hyphen and underscore stay, and other bytes become % and two hex
    // digits. An encoded slash cannot step out of the folder in the URL, and an encoded line break
    // cannot begin a new header line. Capitals follow Windows-1252, where that of 0xFF is 0x9F and
    // not 0xFF - 0x20.
    const Case cases[] = {
        {"blue sky", "BLUE%20SKY"},
        {"a/../b", "A%2F..%2FB"},
        {"x\r\nHost: y", "X%0D%0AHOST%3A%20Y"},
        {"100%&#", "100%25%26%23"},
        {"\xE9t\xE9", "%C9T%C9"},  // e acute is upper-cased to E acute (201)
        {"\xFF\x9A", "%9F%8A"},    // y diaeresis and s caron: their capitals
        {"Skin_1.v-2", "SKIN_1.V-2"},
    };
    for (const Case& c : cases) {
        // An escaped byte takes three characters, so the buffer must be up to three times as long
        // as the name, plus the ending zero.
        char out[64];
        UrlEncodeUpper(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

}  // namespace
