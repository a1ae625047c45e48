// The download component: queue, worker, outcome texts, and the hand-over of finished skins.
#include "net/downloads.h"

#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/checksums.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/keyed_hash.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "graphics/textures.h"
#include "net/immediate_packets.h"
#include "net/master_link.h"
#include "net/master_reports.h"
#include "net/net_services.h"
#include "platform/net/http_transfer.h"
#include "platform/system/files.h"
#include "vehicle/skin_files.h"

DownloadServices gDownloadServices;

namespace {

// A queued skin. It stays at the front of gQueue while it is being downloaded and is taken off by
// ReportDownloadResult.
struct DownloadRequest {
    bool highRes = false;
    bool headOnly = false;
    char car[4] = {};
    char skin[16] = {};
};

// A skin that arrived while a session existed. Its bytes wait here until ProcessDownloadedSkin
// turns them into a texture.
struct CompletedDownload {
    bool highRes = false;
    char car[4] = {};
    char skin[16] = {};
    std::vector<uint8_t> buffer;
};

constexpr int HostLimit = 39;
constexpr int PathLimit = 79;
constexpr int LocalNameLimit = 47;  // an update file (39 characters) under the update/ folder
// The worker sleeps this long before its first request.
constexpr uint32_t StartPauseMs = 250;

// The current download: written by the worker while it runs, read by the main thread through the accessors.
struct CurrentDownload {
    int mode = 0;  // 0 skin, 1 file
    char car[4] = {};
    char skin[16] = {};
    int sizeFolder = 512;
    bool headOnly = false;
    bool highRes = false;
    char account[24] = {};      // the checked request's account name and check value
    uint32_t skinCheck = 0;
    std::string localFile;
    // 0 means the size is not known beforehand; then neither size nor checksum is compared.
    uint32_t expectedSize = 0;
    uint32_t expectedChecksum = 0;
    std::string url;
    int chunk = 1024;
    bool headerDone = false;
    bool firstLine = true;
    bool rangedReply = false;  // the reply to a ranged request is a 206
    int64_t contentLength = -1;
    // Bytes already held when an attempt starts; 0 asks for the whole file.
    uint64_t resumeOffset = 0;
    bool resumePending = false;
    // Body bytes of the present attempt alone. An attempt that brought none is not resumed.
    uint64_t attemptBodyBytes = 0;
    const char* prefix = nullptr;
    std::vector<uint8_t> buffer;
    bool complete = false;
};

std::mutex gQueueLock, gTextLock, gFinishedLock;
std::vector<DownloadRequest> gQueue;          // under gQueueLock
std::vector<CompletedDownload> gCompleted;    // main thread
// Has no lock. The main thread fills it while no worker runs, and touches the buffer again only
// while gFinished is set, when the worker stands still.
CurrentDownload gCurrent;
std::atomic<int> gState{DownloadSuccess};
// Cleared as the worker's last act. Once it is false, the main thread may join the worker and
// reuse gCurrent.
std::atomic<bool> gActive{false};
std::atomic<bool> gFinished{false};           // a skin waits for FinishDownload (its buffer in gCurrent)
std::atomic<bool> gShutDown{false};
std::atomic<uint32_t> gSize{0}, gReceived{0};
std::atomic<bool> gConnectFailed{false};
std::atomic<bool> gStopMark{false};
std::thread gWorker;
std::string gSkinServer;
std::atomic<bool> gHighResAllowed{false};  // cleared by the worker on a credit refusal
bool gLocksReady = false;

// Under gTextLock.
char gResultText[DownloadResultTextSize] = {};
char gResumeNotice[64] = {};
int gSkinNotOnServer = 0;
char gLastMissingCar[4] = {};
char gLastMissingSkin[16] = {};

void CopySkinField(char* out, size_t size, const char* in) { CopyFixedText(out, in ? in : "", int(size)); }

bool HeaderStartsWith(std::string_view s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.data(), prefix, n) == 0;
}

bool SameSkin(const char* carA, const char* skinA, const char* carB, const char* skinB) {
    return strcasecmp(carA, carB) == 0 && strcasecmp(skinA, skinB) == 0;
}

// Only the first result counts: the state changes from running to an end state and then stays. If
// the driver cancels just before the worker reports a time-out, the download remains cancelled.
void SetDownloadState(int state) {
    int running = DownloadRunning;
    gState.compare_exchange_strong(running, state);
}
int DownloadStateNow() { return gState.load(); }

void JoinFinishedWorker() {
    // A finished thread must still be joined, because assigning a new one to a joinable
    // std::thread ends the program.
    if (gWorker.joinable() && !gActive) gWorker.join();
}

// ---- Worker ----

bool OnHeaderEnd(CurrentDownload& d) {
    // The limit depends on the kind of download and is checked before memory is set aside for the
    // body.
    const uint64_t limit = d.mode == 0 ? SkinDownloadLimit : FileDownloadLimit;
    if (d.resumeOffset && !d.rangedReply) {
        // The server sent the whole file again: the bytes held are dropped and it starts from the beginning.
        d.resumeOffset = 0;
        d.resumePending = false;
        d.buffer.clear();
        d.buffer.shrink_to_fit();
    }
    // A resumed reply announces just the rest. With 400 of 1000 bytes held, a length of 600 gives
    // a total of 1000, which must equal the buffer's size.
    const int64_t total = d.contentLength < 0 ? -1 : d.contentLength + int64_t(d.resumeOffset);
    if (total < 1) return SetDownloadState(DownloadNoSize), false;
    if (d.expectedSize && uint64_t(total) != d.expectedSize) return SetDownloadState(DownloadWrongSize), false;
    if (uint64_t(total) > limit) return SetDownloadState(DownloadTooBig), false;
    if (d.resumeOffset) {
        // A resumed reply must describe the same file, or the held bytes would not fit it.
        if (d.buffer.empty()) return SetDownloadState(DownloadProgramError), false;
        if (uint64_t(total) != d.buffer.size()) return SetDownloadState(DownloadWrongSize), false;
    } else if (!d.headOnly) {
        if (!d.buffer.empty()) return SetDownloadState(DownloadProgramError), false;
        // The buffer gets its full size at once. From here on its size is the length of the file,
        // and gReceived says how much of it is filled.
        d.buffer.assign(size_t(total), 0);
    }
    gSize = uint32_t(total);
    gReceived = uint32_t(d.resumeOffset);
    d.headerDone = true;
    // A question of existence is answered by the header, so no buffer was made and the body is
    // refused.
    if (d.headOnly) {
        SetDownloadState(DownloadSuccess);
        return false;
    }
    return true;
}

bool OnHeaderLine(CurrentDownload& d, std::string_view line) {
    if (DownloadStateNow() != DownloadRunning) return false;
    if (line.size() >= size_t(HeaderLineLimit)) return SetDownloadState(DownloadHeaderTooLong), false;
    if (d.firstLine) {
        d.firstLine = false;
        const int s = StatusLineState(line);
        if (s) return SetDownloadState(s), false;
        // StatusLineState accepts no line under 13 characters, so these positions exist.
        d.rangedReply = line.substr(9, 4) == "206 ";
        return true;
    }
    if (line.empty()) return OnHeaderEnd(d);
    int64_t length = 0;
    // If the header repeats the field, the last one counts.
    if (ContentLengthOf(line, length)) d.contentLength = length;
    return true;
}

void NoteDownloadResumed(CurrentDownload& d) {
    d.resumePending = false;
    std::lock_guard<std::mutex> lock(gTextLock);
    std::snprintf(gResumeNotice, sizeof gResumeNotice, "%s RESUMED", d.prefix ? d.prefix : "");
}

bool OnBody(CurrentDownload& d, const uint8_t* data, size_t n) {
    // Body data is taken only after a complete, accepted header, since the buffer does not exist
    // before that.
    if (DownloadStateNow() != DownloadRunning || !d.headerDone) return false;
    const uint64_t at = gReceived.load();
    // Refuses data beyond the announced length before it is copied; the copy itself has no other
    // limit.
    if (at + n > d.buffer.size()) return SetDownloadState(DownloadTooMuchData), false;
    std::memcpy(d.buffer.data() + at, data, n);
    gReceived = uint32_t(at + n);
    d.attemptBodyBytes += n;
    // The notice waits for the first new byte, so a resumption that brings nothing is not
    // announced.
    if (d.resumePending && n) NoteDownloadResumed(d);
    if (gReceived == d.buffer.size()) d.complete = true;
    return true;
}

// Runs on the worker once every byte is there. A file is written here and the download ends. A
// skin needs the main thread, so the worker raises gFinished and sleeps until FinishDownload
// lowers it or a shutdown begins.
void CompleteDownload(CurrentDownload& d) {
    if (d.expectedSize && ComputeCrc(d.buffer.data(), d.buffer.size()) != d.expectedChecksum) {
        SetDownloadState(DownloadCorrupted);
        return;
    }
    if (d.mode == 1) {
        SetDownloadState(platform::AtomicWriteFile(d.localFile, d.buffer.data(), d.buffer.size()) ? DownloadSuccess
                                                                                         : DownloadSaveFailed);
        return;
    }
    gFinished = true;
    // The main thread takes the skin (FinishDownload) and sets the state; the worker waits for it.
    while (gFinished && !gShutDown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Has no effect if FinishDownload has already set a result.
    if (gShutDown) SetDownloadState(DownloadCancelled);
}

int EndState(platform::HttpEnd end, bool headerDone) {
    using platform::HttpEnd;
    switch (end) {
        case HttpEnd::Resolve: return DownloadResolveFailed;
        case HttpEnd::Connect: return DownloadConnectFailed;
        case HttpEnd::Send: return DownloadRequestFailed;
        case HttpEnd::Closed: return DownloadSocketClosed;
        case HttpEnd::Reset: return DownloadReset;
        case HttpEnd::Aborted: return DownloadAborted;
        case HttpEnd::TimedOut: return DownloadTimeOut;
        case HttpEnd::Setup: return DownloadSocketFailed;
        // The transfer ended normally but the file is not full: with a header that counts as a
        // closed connection, without one the reply was not understood.
        case HttpEnd::Complete: return headerDone ? DownloadSocketClosed : DownloadUnknownProtocol;
        default: return headerDone ? DownloadReceiveError1 : DownloadReceiveError2;
    }
}

const char* ResumePrefix(platform::HttpEnd end) {
    switch (end) {
        case platform::HttpEnd::Reset: return "CONNRESET then";
        case platform::HttpEnd::Aborted: return "CONNABORTED then";
        default: return "CLOSED then";
    }
}

void BuildSkinUrl(CurrentDownload& d) {
    // Each character may grow to three: 15 for the skin give 45, 3 for the car 9 and 23 for the
    // account 69, so all fit with their zero.
    char encoded[64], car[16], account[80];
    UrlEncodeUpper(d.skin, encoded, sizeof encoded);
    UrlEncodeUpper(d.car, car, sizeof car);
    char path[192];
    if (d.highRes) {
        // The checked form: the server finds the account by its name and accepts the check value of its key.
        UrlEncodeUpper(d.account, account, sizeof account);
        // The doubled percent sign puts a literal %26 into the URL, an encoded ampersand. The
        // account and the skin name thus stay together in the one parameter s.
        std::snprintf(path, sizeof path, "/skin.php?s=%08X%s%%26%s_%s", d.skinCheck, account, car, encoded);
    } else {
        // Car ABC with skin red in folder 512 gives /ABC/512/ABC_RED.JPG.
        std::snprintf(path, sizeof path, "/%s/%d/%s_%s.JPG", car, d.sizeFolder, car, encoded);
    }
    std::string root = gSkinServer;
    while (!root.empty() && root.back() == '/') root.pop_back();
    d.url = root + path;
}

void ReportDownloadResult(CurrentDownload& d);

// The worker's whole life: it repeats the transfer until the file is complete, an error ends it,
// or someone stops it. A dropped connection leads to another round that asks for the missing rest.
// Each way out passes through ReportDownloadResult, so the queue moves on and the driver gets a
// text.
void DownloadThread() {
    CurrentDownload& d = gCurrent;
    std::this_thread::sleep_for(std::chrono::milliseconds(StartPauseMs));
    platform::HttpHooks hooks;
    hooks.headerLine = [](std::string_view line) { return OnHeaderLine(gCurrent, line); };
    hooks.body = [](const uint8_t* data, size_t n) { return OnBody(gCurrent, data, n); };
    // Lets a shutdown, or a state set by the main thread, stop a transfer that is still running.
    hooks.stopRequested = [] { return gShutDown.load() || DownloadStateNow() != DownloadRunning; };
    while (DownloadStateNow() == DownloadRunning && !gShutDown) {
        platform::HttpRequest request;
        request.url = d.url;
        // The checked form is always a GET; a question of existence ends after the header all the same.
        request.headOnly = d.headOnly && !d.highRes;
        request.rangeFrom = d.resumeOffset;
        // While a race runs the body comes at most one chunk per 10 ms, so the download does not disturb it.
        request.maxBytesPerSecond = d.chunk == SessionChunkBytes ? uint64_t(SessionChunkBytes) * 100 : 0;
        // These belong to a single attempt. The buffer, resumeOffset and resumePending are kept,
        // as a resumed attempt builds on them.
        d.headerDone = false;
        d.firstLine = true;
        d.rangedReply = false;
        d.contentLength = -1;
        d.attemptBodyBytes = 0;
        const platform::HttpEnd end = platform::RunHttpTransfer(request, hooks);
        // A hook or CancelDownload has already recorded the result, which says more than the way
        // the transfer ended.
        if (DownloadStateNow() != DownloadRunning) break;
        if (gShutDown) {
            SetDownloadState(DownloadCancelled);
            break;
        }
        // Tested before the kind of ending: once all bytes are here, it no longer matters how the
        // connection closed.
        if (d.complete) {
            CompleteDownload(d);
            break;
        }
        const bool dropped = end == platform::HttpEnd::Closed || end == platform::HttpEnd::Reset ||
                             end == platform::HttpEnd::Aborted || end == platform::HttpEnd::Complete;
        if (dropped && !d.buffer.empty() && d.attemptBodyBytes > 0 && d.headerDone) {
            // Each resumption follows a connection that brought new bytes, so the download always moves on.
            d.resumeOffset = gReceived;
            d.resumePending = true;
            d.prefix = ResumePrefix(end);
            continue;
        }
        const int s = EndState(end, d.headerDone);
        if (s == DownloadResolveFailed || s == DownloadConnectFailed || s == DownloadSocketFailed) {
            // Marks failures to reach the server at all, as opposed to an answer that was refused.
            // Both marks stay until ClearDownloadStopMark or ResetDownloads.
            gConnectFailed = true;
            gStopMark = true;
        }
        SetDownloadState(s);
    }
    // A shutdown noticed by the loop condition leaves the state at running, and it must have an
    // end state before the report.
    if (DownloadStateNow() == DownloadRunning) SetDownloadState(DownloadCancelled);
    ReportDownloadResult(d);
    d.buffer.clear();
    d.buffer.shrink_to_fit();
    // Must stay last: the main thread may overwrite gCurrent as soon as this is false.
    gActive = false;
}

void ReportDownloadResult(CurrentDownload& d) {
    if (d.mode == 0) {
        std::lock_guard<std::mutex> lock(gQueueLock);
        // Takes off the request this download was started from. DropQueuedSkins spares the first
        // entry so that this does not hit another one.
        if (!gQueue.empty()) gQueue.erase(gQueue.begin());
    }
    const int state = DownloadStateNow();
    if (state == DownloadSuccess) return;
    const char* text = DownloadStateText(state);
    std::lock_guard<std::mutex> lock(gTextLock);
    if (d.mode == 1) {
        std::snprintf(gResultText, sizeof gResultText, "%s %s", d.prefix ? d.prefix : "DOWNLOAD :", text);
        return;
    }
    if (state == DownloadNotFound) {
        if (d.headOnly) {
            // A failed question of existence gets its own message, for a helmet (2) or a car (1),
            // shown by FollowUpSkinDownloads.
            gSkinNotOnServer = strcasecmp(d.car, "HEL") == 0 ? 2 : 1;
            return;
        }
        // Remembered so that the main thread can ask the host for the skin.
        CopySkinField(gLastMissingCar, sizeof gLastMissingCar, d.car);
        CopySkinField(gLastMissingSkin, sizeof gLastMissingSkin, d.skin);
    }
    // A not-found message that still waits to be shown takes the place of this text.
    if (gSkinNotOnServer) return;
    if (state == DownloadNoCredit || state == DownloadNoHighRes)
        std::snprintf(gResultText, sizeof gResultText, "%s - %s_%s", text, d.car, d.skin);
    else
        std::snprintf(gResultText, sizeof gResultText, "%s %s - %s_%s", "SKIN :", text, d.car, d.skin);
    // Later high resolution requests then fail in StartSkinDownload without asking the server,
    // until SetHighResAllowed permits them again.
    if (state == DownloadNoCredit) gHighResAllowed = false;
}

bool StartWorker() {
    JoinFinishedWorker();
    if (gWorker.joinable()) return false;
    // Set before the thread exists. The worker could end and clear the flag before the next lines
    // run, and setting it afterwards would leave it true for good.
    gActive = true;
    try {
        gWorker = std::thread(DownloadThread);
    } catch (...) {
        gActive = false;
        return false;
    }
    return true;
}

// May be called only while no worker runs, because it replaces all of gCurrent.
void PrepareCurrent(int mode) {
    CurrentDownload& d = gCurrent;
    d = CurrentDownload{};
    d.mode = mode;
    d.chunk = mode == 0 && gMainLoop.sessionExists ? SessionChunkBytes : 1024;
    // A direct store, since SetDownloadState can leave the running state but not enter it.
    gState = DownloadRunning;
    gSize = 0;
    gReceived = 0;
    gFinished = false;
}

// Reports a failure that ended the download before its worker started.
void FailBeforeStart(int state) {
    gState = state;
    // Also takes the failed skin off the queue, so it does not block those behind it.
    ReportDownloadResult(gCurrent);
    gActive = false;
}

// The account of a checked request: the one the master connection uses, taken from the settings when that is
// another account or has no key yet (its key is derived once then). Without a name or a password no request
// could pass.
int PrepareSkinCheck(CurrentDownload& d) {
    uint32_t check = 0;
    const bool otherAccount = std::strcmp(MasterAccountName(), gConfig.masterUser) != 0;
    // Without a stored password and with the account unchanged this is skipped, and the check
    // below fails with a wrong password.
    if (otherAccount || (!MasterSkinCheck(&check) && gHostOptions.accountPassword[0])) UseConfiguredMasterAccount();
    CopySkinField(d.account, sizeof d.account, MasterAccountName());
    if (!d.account[0]) return DownloadUnknownUser;
    if (!MasterSkinCheck(&check)) return DownloadWrongPassword;
    d.skinCheck = check;
    // Stands for success here: the caller goes on only with this value.
    return DownloadRunning;
}

bool LoadSkinFromMemory(const char* name, const std::vector<uint8_t>& bytes, bool highRes) {
    const int folder = highRes ? 3 : 2;
    platform::CreateFolder(folder == 3 ? "data/skins_y" : "data/skins_x");
    // A texture of that name may be on a car's material already: it stays, and the download is not needed.
    if (FindTexture(name)) return true;
    // GetTexture takes its source from these globals. They are pointed at the downloaded bytes for
    // one call and reset right after it, or the next texture would be read from a buffer that may
    // be gone.
    const TextureLoadControl saved = gTextureLoad;
    gTextureLoad.folderMode = folder;
    gTextureLoad.memoryFile = bytes.data();
    gTextureLoad.memoryFileSize = bytes.size();
    // The texture is made while the bytes are still held by the caller, which frees or erases them
    // afterwards.
    Texture* t = GetTexture(name, 1);
    gTextureLoad.folderMode = saved.folderMode;
    gTextureLoad.memoryFile = nullptr;
    gTextureLoad.memoryFileSize = 0;
    return t && t->texture;
}

}  // namespace

// ---- Texts and header rules ----

const char* DownloadStateText(int state) {
    switch (state) {
        case DownloadRunning:
        case DownloadSuccess: return "";
        case DownloadCancelled: return "Download cancelled";
        case DownloadResolveFailed: return "Could not resolve address";
        case DownloadSocketFailed: return "Could not open socket";
        case DownloadConnectFailed: return "Could not connect";
        case 6: return "Event select failed";
        case DownloadRequestFailed: return "Failed to request file";
        case 8: return "Invalid socket";
        case 9: return "Socket error";
        case DownloadSocketClosed: return "Socket closed";
        case DownloadReceiveError1: return "Receive error 1";
        case DownloadReceiveError2: return "Receive error 2";
        case DownloadNotFound: return "Not found";
        case DownloadRedirect: return "Redirect not supported";
        case DownloadUnknownStatus: return "Unknown file transfer error";
        case DownloadUnknownProtocol: return "Unknown protocol";
        case DownloadNoSize: return "No file size info";
        case DownloadWrongSize: return "Wrong file size";
        case DownloadTooBig: return "File is too big";
        case DownloadTooMuchData: return "Too much data";
        case 21: return "Connection failed";
        case DownloadTimeOut: return "Time out";
        case DownloadCorrupted: return "Corrupted file";
        case DownloadSaveFailed: return GetText(TX_3e_kbnosave);
        case DownloadHeaderTooLong: return "Header is too long";
        case 26: return "Subsystem failed";
        case DownloadReset: return "Connection reset";
        case DownloadAborted: return "Connection aborted";
        case DownloadWrongPassword: return GetText(TX_3a_wrngpass);
        case DownloadNoCredit: return "Your account's credit does not cover high resolution skins";
        case DownloadUnknownUser: return GetText(TX_3a_usrunknw);
        case DownloadInvalidRequest: return "Invalid request";
        case DownloadNoHighRes: return "High resolution skins database is not available";
        case DownloadThreadFailed: return "Could not create thread";
        case DownloadProgramError: return "Program error";
        default: return "Unknown error";
    }
}

int StatusLineState(std::string_view line) {
    if (line.size() < 13 || !HeaderStartsWith(line, "http/") || line[6] != '.' || line[8] != ' ')
        return DownloadUnknownProtocol;
    const std::string_view code = line.substr(9, 4);
    static const struct {
        const char* code;
        int state;
    } codes[] = {{"200 ", 0},  {"206 ", 0},  {"404 ", DownloadNotFound}, {"302 ", DownloadRedirect},
                 {"450 ", 29}, {"451 ", 30}, {"452 ", 31},               {"453 ", 32},
                 {"454 ", 33}};
    for (const auto& c : codes)
        if (code == c.code) return c.state;
    return DownloadUnknownStatus;
}

bool ContentLengthOf(std::string_view line, int64_t& value) {
    if (!HeaderStartsWith(line, "content-length: ")) return false;
    int64_t v = 0;
    // The length of "content-length: " with its blank, so reading starts at the first digit.
    size_t i = 16;
    bool digits = false;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        digits = true;
        if (v > (int64_t(1) << 40)) return value = -1, true;  // far beyond any limit: refused as too big
        v = v * 10 + (line[i] - '0');
    }
    // Reading stops at the first other character: "12x" gives 12. A field without digits gives 0,
    // which a fresh download refuses for want of a size.
    value = digits ? v : 0;
    return true;
}

// Upper-cases and escapes a name for the URL: "a b" becomes "A%20B". Output that does not fit is
// cut off before a whole character, never inside an escape, and is always terminated unless
// outSize is 0.
void UrlEncodeUpper(const char* in, char* out, size_t outSize) {
    if (!outSize) return;
    size_t o = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in ? in : ""); *p; ++p) {
        const unsigned c = UpperCaseLatin1(*p);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        const size_t need = plain ? 1 : 3;
        // Greater or equal keeps one place free for the closing zero.
        if (o + need >= outSize) break;
        if (plain) {
            out[o++] = char(c);
        } else {
            std::snprintf(out + o, 4, "%%%02X", c);
            o += 3;
        }
    }
    out[o] = 0;
}

// ---- Main thread ----

bool InitDownloadLocks() {
    // Without a successful start of the HTTP layer no download is accepted, since the functions
    // that request or start one test this flag.
    gLocksReady = platform::InitHttp();
    return gLocksReady;
}

void ApplyDownloadSettings() {
    SetSkinServer(gConfig.skinServer);
    gSkinSettings.carSkinSize = gConfig.autoGetSkins;
    // A negative helmet setting means the same choice as for cars.
    gSkinSettings.helmetSkinSize = gConfig.helmetSkins < 0 ? gConfig.autoGetSkins : gConfig.helmetSkins;
    gSkinSettings.downloadsOff = !gLocksReady || gSkinServer.empty() || gConfig.autoGetSkins == 0;
    gSkinSettings.startMinutes = int32_t(gMainLoop.startupFileMinutes);
}

void InstallDownloads() { gNetServices.skinFollowUp = FollowUpSkinDownloads; }

void ShutDownDownloads() {
    // Raised before the join: it ends a running transfer through the stop hook and also frees a
    // worker that waits for FinishDownload. It is lowered again afterwards so that new downloads
    // can start. The call blocks until the worker is gone.
    gShutDown = true;
    if (gWorker.joinable()) gWorker.join();
    gShutDown = false;
    gActive = false;
}

// Needs no lock: the worker uses the finished URL in gCurrent, so a change here affects the next
// skin and not the running one.
void SetSkinServer(const char* address) { gSkinServer = address ? address : ""; }
void SetHighResAllowed(bool allowed) { gHighResAllowed = allowed; }
bool HighResAllowed() { return gHighResAllowed; }

// Puts a skin in the queue without starting it. The result is 1 when the skin is queued, already
// waiting or already loaded, and 0 when it is refused.
int RequestSkinDownload(const char* car, const char* skin, bool onlyWhenEnabled, bool highRes, bool headOnly) {
    if (!car || !skin || !skin[0]) return 0;
    const bool helmet = strcasecmp(car, "HEL") == 0;
    const int choice = helmet ? (gConfig.helmetSkins < 0 ? gConfig.autoGetSkins : gConfig.helmetSkins)
                              : gConfig.autoGetSkins;
    if (onlyWhenEnabled && gSkinServer.empty()) return 0;
    // A question of existence is let through even when the driver has skins switched off.
    if (choice == 0 && !headOnly) return 0;
    if (gMaster.masterFlags & 1) return 0;
    if (gMainLoop.dedicatedMode != DedicatedNone || !gMainLoop.graphicsOn) return 0;
    if (!gLocksReady || gSkinServer.empty()) return 0;
    // Names from other players go into a URL and a file name: only plain names that fit are asked for.
    if (std::strlen(car) > 3 || !platform::IsSafeName(car) || !platform::IsSafeName(skin, 16)) return 0;
    {
        std::lock_guard<std::mutex> lock(gQueueLock);
        // A running skin is already counted as the first in the queue. The extra one stands for an
        // active download with an empty queue, such as a file. Completed skins count too, as each
        // still holds its bytes in memory.
        const int used = int(gCompleted.size()) + int(gQueue.size()) + (gActive && gQueue.empty() ? 1 : 0);
        if (used >= DownloadQueueSize) {
            ShowMessageLine(MessageKind::Failure, "Can't download skin - queue is full : %s_%s", car, skin);
            return 0;
        }
    }
    char name[24];
    std::snprintf(name, sizeof name, "%s_%s", car, skin);
    // A question of existence must reach the server even if the texture is loaded here.
    if (!headOnly && FindTexture(name)) return 1;
    for (const CompletedDownload& c : gCompleted)
        if (SameSkin(c.car, c.skin, car, skin)) return 1;
    // Between the two locks the worker can only shorten the queue, so the room found above is
    // still there.
    std::lock_guard<std::mutex> lock(gQueueLock);
    for (const DownloadRequest& r : gQueue)
        if (SameSkin(r.car, r.skin, car, skin)) return 1;
    DownloadRequest r;
    r.highRes = highRes;
    r.headOnly = headOnly;
    CopySkinField(r.car, sizeof r.car, car);
    CopySkinField(r.skin, sizeof r.skin, skin);
    gQueue.push_back(r);
    return 1;
}

void StartNextSkinDownload() {
    DownloadRequest first;
    {
        std::lock_guard<std::mutex> lock(gQueueLock);
        if (gActive || gQueue.empty()) return;
        // Copied, not removed: the entry stays in front until the worker reports its result.
        first = gQueue.front();
    }
    StartSkinDownload(first.car, first.skin, strcasecmp(first.car, "HEL") == 0 ? 256 : 512, first.highRes,
                      first.headOnly);
}

void StartSkinDownload(const char* car, const char* skin, int sizeFolder, bool highRes, bool headOnly) {
    if (gActive) return;
    if (!gLocksReady) {
        std::lock_guard<std::mutex> lock(gQueueLock);
        // Nothing could ever be started, so the waiting requests are dropped.
        gQueue.clear();
        return;
    }
    JoinFinishedWorker();
    PrepareCurrent(0);
    CurrentDownload& d = gCurrent;
    CopySkinField(d.car, sizeof d.car, car);
    CopySkinField(d.skin, sizeof d.skin, skin);
    d.sizeFolder = sizeFolder;
    d.highRes = highRes;
    d.headOnly = headOnly;
    gActive = true;
    if (highRes) {
        // Known refusals end here and spare the server a request; the driver gets the same text as
        // for its own answer.
        if (!gHighResAllowed) return FailBeforeStart(DownloadNoCredit);
        const int account = PrepareSkinCheck(d);
        if (account != DownloadRunning) return FailBeforeStart(account);
    }
    BuildSkinUrl(d);
    // StartWorker sets the flag itself, and its join step works only while the flag is clear.
    gActive = false;
    if (!StartWorker()) {
        gActive = true;
        FailBeforeStart(DownloadThreadFailed);
    }
}

// Starts the download of one file to disk. Null means the worker is running; any other result is
// the reason it did not start.
const char* StartFileDownload(const char* url, const char* localFile, uint32_t expectedSize, uint32_t checksum) {
    if (gActive || !gLocksReady) return "Could not initialise";
    if (expectedSize >= 1 && expectedSize <= 3) return "Too small";
    std::string_view u = url ? url : "";
    size_t hostStart = 0;
    if (const size_t scheme = u.find("://"); scheme != std::string_view::npos) hostStart = scheme + 3;
    const size_t slash = u.find('/', hostStart);
    const size_t hostLength = (slash == std::string_view::npos ? u.size() : slash) - hostStart;
    if (hostLength == 0 || hostLength > size_t(HostLimit)) return "Server name error";
    if (slash == std::string_view::npos || u.size() - slash < 2 || u.size() - slash > size_t(PathLimit))
        return "Path name error";
    // The file is written only under the program folder: a relative path of plain names.
    std::string_view local = localFile ? localFile : "";
    bool safe = !local.empty() && local.size() <= size_t(LocalNameLimit) && local.front() != '/';
    // Each part between slashes is tested by itself: update/a.bin is tested as "update" and
    // "a.bin". The comparison with <= also submits the empty part after a trailing slash.
    for (size_t at = 0; safe && at <= local.size();) {
        size_t end = local.find('/', at);
        if (end == std::string_view::npos) end = local.size();
        safe = platform::IsSafeName(local.substr(at, end - at));
        at = end + 1;
    }
    if (!safe) return "File name error";
    JoinFinishedWorker();
    PrepareCurrent(1);
    CurrentDownload& d = gCurrent;
    d.url = std::string(u);
    d.localFile = std::string(local);
    d.expectedSize = expectedSize;
    d.expectedChecksum = checksum;
    if (!StartWorker()) {
        gActive = true;
        FailBeforeStart(DownloadThreadFailed);
        return "Could not create thread";
    }
    return nullptr;
}

void CancelDownload() {
    // gSize is set once the header is accepted; before that the call does nothing.
    if (gActive && gSize > 0) SetDownloadState(DownloadCancelled);
}

// The main thread's half of the hand-over begun in CompleteDownload. It must be called regularly,
// because a finished skin holds the worker, and with it the queue, until this has run.
void FinishDownload() {
    if (!gFinished) return;
    std::lock_guard<std::mutex> lock(gFinishedLock);
    CurrentDownload& d = gCurrent;
    ShowMessageLine(MessageKind::Line, "Downloaded Skin : %s_%s", d.car, d.skin);
    // The fields hold at most 3 and 15 characters, terminated or not.
    char name[24];
    std::snprintf(name, sizeof name, "%.3s_%.15s", d.car, d.skin);
    // During a session the bytes are only stored, and the texture is made later by
    // ProcessDownloadedSkin. Outside one it is loaded at once.
    if (gMainLoop.sessionExists) {
        if (gCompleted.size() < size_t(DownloadQueueSize) && !d.buffer.empty()) {
            CompletedDownload c;
            c.highRes = d.highRes;
            CopySkinField(c.car, sizeof c.car, d.car);
            CopySkinField(c.skin, sizeof c.skin, d.skin);
            // Moves the bytes without copying them; the worker then clears what is left of its
            // buffer.
            c.buffer = std::move(d.buffer);
            gCompleted.push_back(std::move(c));
            SetDownloadState(DownloadSuccess);
        } else {
            SetDownloadState(DownloadSaveFailed);
        }
    } else if (LoadSkinFromMemory(name, d.buffer, d.highRes)) {
        if (gDownloadServices.markCarsForSkinReload) gDownloadServices.markCarsForSkinReload(d.car, d.skin);
        SetDownloadState(DownloadSuccess);
    } else {
        ShowMessageLine(MessageKind::Failure, "%s : ^L%s", GetText(TX_3e_kbnosave), name);
        SetDownloadState(DownloadSaveFailed);
    }
    // Must come last: it wakes the worker, which then empties the buffer and gives up gCurrent.
    // The state has to be set by then, or the worker would report a cancelled download.
    gFinished = false;
}

// Returns true when the skin was among the completed ones, even if loading it failed.
bool ProcessDownloadedSkin(const char* car, const char* skin) {
    for (size_t i = 0; i < gCompleted.size(); ++i) {
        CompletedDownload& c = gCompleted[i];
        if (!SameSkin(c.car, c.skin, car, skin)) continue;
        char name[24];
        std::snprintf(name, sizeof name, "%s_%s", c.car, c.skin);
        if (LoadSkinFromMemory(name, c.buffer, c.highRes)) {
            if (gDownloadServices.markCarsForSkinReload) gDownloadServices.markCarsForSkinReload(c.car, c.skin);
        } else {
            ShowMessageLine(MessageKind::Failure, "%s : ^L%s", GetText(TX_3e_kbnosave), name);
        }
        // Erased in either case. ProcessAllDownloadedSkins depends on this: its loop ends when the
        // list is empty.
        gCompleted.erase(gCompleted.begin() + std::ptrdiff_t(i));
        return true;
    }
    return false;
}

void ProcessAllDownloadedSkins() {
    while (!gCompleted.empty()) {
        const CompletedDownload& c = gCompleted.front();
        // Copies, because the call below erases the entry that c refers to.
        char car[4], skin[16];
        CopySkinField(car, sizeof car, c.car);
        CopySkinField(skin, sizeof skin, c.skin);
        ProcessDownloadedSkin(car, skin);
    }
}

bool FirstCompletedDownload(char car[4], char skin[16]) {
    if (gCompleted.empty()) return false;
    CopySkinField(car, 4, gCompleted.front().car);
    CopySkinField(skin, 16, gCompleted.front().skin);
    return true;
}

// The worker leaves its notice under the lock and the main thread shows it here, once.
void ShowDownloadResumed() {
    std::lock_guard<std::mutex> lock(gTextLock);
    if (!gResumeNotice[0]) return;
    ShowMessageLine(MessageKind::NetReport, "%s", gResumeNotice);
    gResumeNotice[0] = 0;
}

void FormatSkinDownloadProgress(char* out, size_t outSize, int i, int n) {
    std::snprintf(out, outSize, "Downloading Skin : %s_%s ^8(%d/%d)", gCurrent.car, gCurrent.skin, i, n);
}

// The regular round on the main thread: starts the next queued skin and shows what the worker left
// behind.
void FollowUpSkinDownloads() {
    if (DownloadQueueCount() > 0 && !gActive) StartNextSkinDownload();
    // This and the start above may take gTextLock themselves. The lock is not recursive, so both
    // must stay ahead of the next line.
    ShowDownloadResumed();
    std::lock_guard<std::mutex> lock(gTextLock);
    if (gSkinNotOnServer == 1) ShowMessageLine(MessageKind::Error, "%s", NetText("3g_skinnotf", "Car skin was not found on the skin server"));
    if (gSkinNotOnServer == 2) ShowMessageLine(MessageKind::Error, "%s", NetText("3g_helmnotf", "Helmet skin was not found on the skin server"));
    gSkinNotOnServer = 0;
    if (gResultText[0]) {
        ShowMessageLine(MessageKind::Failure, "%s", gResultText);
        gResultText[0] = 0;
    }
    if (gLastMissingSkin[0]) {
        // A missing skin of this name is not requested from the host.
        if (strcasecmp(gLastMissingSkin, "DEFAULT") != 0) {
            // Skin request to the host, which may get the skin from its owner.
            uint8_t packet[24] = {65};
            // The car fills bytes 4 to 7 and the skin 8 to 23; the last byte of each is then
            // forced to zero.
            std::memcpy(packet + 4, gLastMissingCar, 4);
            std::memcpy(packet + 8, gLastMissingSkin, 16);
            packet[7] = 0;
            packet[23] = 0;
            SendImmediateToHost(packet, int(sizeof packet));
        }
        // Cleared so that each missing skin is asked for once.
        gLastMissingSkin[0] = 0;
        gLastMissingCar[0] = 0;
    }
}

void DropQueuedSkins(bool helmets) {
    std::lock_guard<std::mutex> lock(gQueueLock);
    // Runs backwards so that erasing does not shift entries still to be visited, and stops before
    // entry 0, which may be downloading. With three entries it visits 2 and then 1.
    for (size_t i = gQueue.size(); i-- > 1;)
        if ((strcasecmp(gQueue[i].car, "HEL") == 0) == helmets) gQueue.erase(gQueue.begin() + std::ptrdiff_t(i));
}

void QueuedSkinNames(std::vector<std::string>& out) {
    out.clear();
    std::lock_guard<std::mutex> lock(gQueueLock);
    for (const DownloadRequest& r : gQueue) out.push_back(std::string(r.car) + "_" + r.skin);
}

bool DownloadActive() { return gActive; }
int DownloadQueueCount() {
    std::lock_guard<std::mutex> lock(gQueueLock);
    return int(gQueue.size());
}
int CompletedDownloadCount() { return int(gCompleted.size()); }
int LastDownloadState() { return gState; }
uint32_t DownloadSize() { return gSize; }
uint32_t DownloadedBytes() { return gReceived; }

// Hands the text over and clears it. FollowUpSkinDownloads clears it too, so whichever runs first
// gets it.
bool TakeDownloadResultText(char out[DownloadResultTextSize]) {
    std::lock_guard<std::mutex> lock(gTextLock);
    if (!gResultText[0]) return false;
    std::snprintf(out, DownloadResultTextSize, "%s", gResultText);
    gResultText[0] = 0;
    return true;
}

bool DownloadCouldNotConnect() { return gConnectFailed; }
bool DownloadStopMark() { return gStopMark; }
void ClearDownloadStopMark() {
    gStopMark = false;
    gConnectFailed = false;
}

bool WaitForDownloadIdle(uint32_t timeoutMs) {
    for (uint32_t waited = 0; waited < timeoutMs; waited += 10) {
        // Needed inside the loop: a finished skin would otherwise keep the worker waiting until
        // the time runs out.
        FinishDownload();
        if (!gActive) {
            if (gWorker.joinable()) gWorker.join();
            return true;
        }
        // Only these pauses are counted, so time spent loading a skin comes on top. A timeout of 0
        // returns false without looking.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void ResetDownloads() {
    // Comes first, so that no worker is left to change the values cleared below.
    ShutDownDownloads();
    {
        std::lock_guard<std::mutex> lock(gQueueLock);
        gQueue.clear();
    }
    gCompleted.clear();
    gState = DownloadSuccess;
    gFinished = false;
    gSize = 0;
    gReceived = 0;
    gConnectFailed = false;
    gStopMark = false;
    gHighResAllowed = false;
    std::lock_guard<std::mutex> lock(gTextLock);
    gResultText[0] = gResumeNotice[0] = 0;
    gSkinNotOnServer = 0;
    gLastMissingCar[0] = gLastMissingSkin[0] = 0;
}
