// Skin and file downloads over HTTP: one download at a time on a worker thread, a queue of skins, the outcome of
// each download as a state with its text, resumption with a Range request after a dropped connection, and the
// size and checksum checks. A finished skin is handed to the main thread, which turns it into a texture (and a
// file under data/skins_x or data/skins_y) straight from memory; a file is written whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum DownloadState : int {
    DownloadRunning = 0,
    DownloadSuccess = 1,
    DownloadCancelled = 2,
    DownloadResolveFailed = 3,
    DownloadSocketFailed = 4,
    DownloadConnectFailed = 5,
    DownloadRequestFailed = 7,
    DownloadSocketClosed = 10,
    DownloadReceiveError1 = 11,
    DownloadReceiveError2 = 12,
    DownloadNotFound = 13,
    DownloadRedirect = 14,
    DownloadUnknownStatus = 15,
    DownloadUnknownProtocol = 16,
    DownloadNoSize = 17,
    DownloadWrongSize = 18,
    DownloadTooBig = 19,
    DownloadTooMuchData = 20,
    DownloadTimeOut = 22,
    DownloadCorrupted = 23,
    DownloadSaveFailed = 24,
    DownloadHeaderTooLong = 25,
    DownloadReset = 27,
    DownloadAborted = 28,
    DownloadWrongPassword = 29,
    DownloadNoCredit = 30,
    DownloadUnknownUser = 31,
    DownloadInvalidRequest = 32,
    DownloadNoHighRes = 33,
    DownloadThreadFailed = 34,
    DownloadProgramError = 36,
};

constexpr int DownloadQueueSize = 64;
constexpr uint32_t SkinDownloadLimit = 1048576;
constexpr uint32_t FileDownloadLimit = 268435456;
constexpr int HeaderLineLimit = 128;
constexpr int SessionChunkBytes = 768;     // per 10 ms poll while a game session runs
constexpr int DownloadResultTextSize = 96;

// The text of a state ("" for running and success).
const char* DownloadStateText(int state);

// The header rules, usable on their own: the state a status line leads to (0 to go on with 200 and 206), and the
// number of a "content-length: " line (false for any other line).
int StatusLineState(std::string_view line);
bool ContentLengthOf(std::string_view line, int64_t& value);

// Upper-cases by the Latin-1 rule of the skin server and writes every byte outside [A-Za-z0-9_.-] as "%XX", so a
// name from outside cannot change the path it goes into.
void UrlEncodeUpper(const char* in, char* out, size_t outSize);

// What the downloader needs from higher floors (the race installs these); an empty slot is the absent service.
struct DownloadServices {
    // The skin of every car that shows it (code "HEL": the helmet) is to be loaded again.
    void (*markCarsForSkinReload)(const char* car, const char* skin) = nullptr;
};
extern DownloadServices gDownloadServices;

// Start-up: the locks and the transport; false when downloads cannot run in this run.
bool InitDownloadLocks();
// Takes the skin server, the download choices and the skin folders from cfg.txt.
void ApplyDownloadSettings();
void InstallDownloads();
// Shut-down: a running download is stopped and its worker joined.
void ShutDownDownloads();

// The skin server's address ("host[:port]" or a URL root) and whether high-resolution skins may be asked for.
void SetSkinServer(const char* address);
void SetHighResAllowed(bool allowed);
bool HighResAllowed();

// 1 queued (or nothing to do), 0 refused. See the rules in downloads.cpp.
int RequestSkinDownload(const char* car, const char* skin, bool onlyWhenEnabled, bool highRes, bool headOnly);
void StartNextSkinDownload();
void StartSkinDownload(const char* car, const char* skin, int sizeFolder, bool highRes, bool headOnly);
// url: "host[:port]/path" (or with a scheme). Null when the download started, else the error text.
const char* StartFileDownload(const char* url, const char* localFile, uint32_t expectedSize, uint32_t checksum);
void CancelDownload();
// Main thread, every frame: takes over a finished skin.
void FinishDownload();
// The completed download of that skin, if any, becomes its texture; false when there was none.
bool ProcessDownloadedSkin(const char* car, const char* skin);
void ProcessAllDownloadedSkins();
// The first completed download waiting (its car code and skin name); false when none waits.
bool FirstCompletedDownload(char car[4], char skin[16]);
void ShowDownloadResumed();
void FormatSkinDownloadProgress(char* out, size_t outSize, int i, int n);
// The follow-up after each sent bundle of a live multiplayer game.
void FollowUpSkinDownloads();
// Removes every queued helmet skin, or every queued car skin (keeping the first entry, which may be running).
void DropQueuedSkins(bool helmets);
// "%s_%s" of each queued skin, in queue order.
void QueuedSkinNames(std::vector<std::string>& out);

// Results for the screens.
bool DownloadActive();
int DownloadQueueCount();
int CompletedDownloadCount();
int LastDownloadState();
uint32_t DownloadSize();          // 0 until the size is known
uint32_t DownloadedBytes();
bool TakeDownloadResultText(char out[DownloadResultTextSize]);
bool DownloadCouldNotConnect();
// The downloads are to stop (the screens end when they see it); cleared by a screen that starts afresh.
bool DownloadStopMark();
void ClearDownloadStopMark();

// Tests: waits (bounded) for the worker to finish; forgets queue, completed skins, texts and marks.
bool WaitForDownloadIdle(uint32_t timeoutMs);
void ResetDownloads();
