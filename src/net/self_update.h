// Self-update: the update offer the master sends with the game list (file records, then mirrors), the fetch of
// each file into the update/ folder with the download component, the check of every fetched file against the
// update's Ed25519-signed list (core/update_manifest.h, key "Update Key "), the restart data, and the start of
// korvane-restart, which installs the files once this program has ended. Files are written only inside the
// program folder, and nothing that fails the check is handed to the restarter. The outcome of every file goes
// back to the master as a report (job 6) before the program restarts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int UpdateRecordBytes = 136;
constexpr int MirrorRecordBytes = 144;
constexpr int MaxUpdateFiles = 25;
constexpr int MaxUpdateMirrors = 25;
constexpr int RestartRecordBytes = 48;
constexpr int UpdateReportBytes = 128;
constexpr int FileAlreadyPresent = 35;  // the result of a file that did not need fetching
constexpr uint32_t UpdateReportWaitMs = 12000;  // the report's master session ends after this at the latest
constexpr const char* UpdateStagingFolder = "update/";
constexpr const char* RestartDataFile = "qzt_restart.bin";

struct UpdateFile {
    bool fromMirror = false;   // the file may come from a mirror
    bool install = false;      // the restarter installs it
    char description[61] = {};
    char name[40] = {};
    char restartName[9] = {};
    uint32_t size = 0;
    uint32_t checksum = 0;
    int result = -1;           // 0 fetched, 35 already present, else the download's state
};

struct UpdateMirror {
    char root[81] = {};
    char name[41] = {};
    char country[21] = {};
};

enum SelfUpdatePhase : int {
    UpdateIdle = 0,
    UpdateCollecting = 1,   // records or mirrors are still arriving
    UpdateChoosing = 2,     // the offer is complete: the driver chooses a mirror
    UpdateDownloading = 3,
    UpdateRestarting = 4,   // the restarter runs; the program ends
    UpdateFailed = 5,
    UpdateReporting = 6,    // every file is in and checked: the restart waits for the report to the master
};

struct SelfUpdate {
    int phase = UpdateIdle;
    int fileCount = 0;
    std::vector<UpdateFile> files;
    int expectedMirrors = -1;  // -1 not known yet, 0 all in
    std::vector<UpdateMirror> mirrors;
    int mirrorIndex = -1;      // the chosen mirror, -1 the default root
    int fileIndex = 0;
    bool retrying = false;     // the current file comes from the default root after its mirror failed
    std::string root;          // the download root of the current file, for its report
    uint64_t totalBytes = 0, finishedBytes = 0;
    std::string message;       // the last text for the driver (a refusal, a failure)
};
extern SelfUpdate gSelfUpdate;

// The report of the update's outcome: one record per fetched, present or failed file ("URP", the root used, the
// file name, the result byte), sent one per "SUT" prompt on a master session of job 6 that the game list runs.
// It outlives the update screen, so that a failed update is reported too.
enum UpdateReportState : int {
    UpdateReportNone = 0,
    UpdateReportWanted = 1,   // the game list starts the master session
    UpdateReportRunning = 2,  // the session is up or connecting
};
struct UpdateReport {
    std::vector<std::array<uint8_t, UpdateReportBytes>> records;
    size_t sent = 0;
    int state = UpdateReportNone;
    uint32_t startedMs = 0;
    bool closeNext = false;  // the last record went out: the session closes on the next frame
};
extern UpdateReport gUpdateReport;

// What the update asks of the game list once its screen has closed.
enum UpdateListRequest : int { ListRequestNone = 0, ListRequestClose = 1, ListRequestRefresh = 2 };
extern int gUpdateListRequest;

// Appends a record (root and name cut to their fields; result 0 fetched, 35 present, else the download's state,
// 255 for a failure without one). At most two per file of the largest update.
void AddUpdateReportRecord(const std::string& root, const char* name, int result);
// Asks for the report to be sent, when there is something to send.
void WantUpdateReport();
// The next record for a "SUT" prompt; false when every record went out (the session is to close then).
bool NextUpdateReportRecord(uint8_t out[UpdateReportBytes]);
void FreeUpdateReport();

// The master's records. Each returns the request to send back ("AUI" for the next file record, "MIR" for the next
// mirror, "" for none); a record that breaks the rules (count, name, size) ends the offer with its message.
std::string TakeUpdateRecord(const uint8_t* record, int length);
std::string TakeMirrorRecord(const uint8_t* record, int length);

// "%.0f MB" above 4.95 MB, "%.1f MB" above 0.45 MB, else "%.0f KB".
std::string FormatFileSize(uint64_t bytes);
// The file's name without its extension, as the update screen lists it.
std::string ShortUpdateName(const char* name);

// Starts the fetch with the mirror (-1: the default root, or the only mirror). Null, or the text why not.
const char* StartSelfUpdate(int mirrorIndex);
// Every frame while fetching: the next file, the retry from the default root, and at the end the check; then,
// once the report has gone to the master, the restart. Progress 0..1 over all files.
void StepSelfUpdate();
float SelfUpdateProgress();
void CancelSelfUpdate();
void ResetSelfUpdate();

// Where korvane-restart is looked for (beside this program), and how it is started (tests replace it).
std::string RestarterPath();
extern bool (*gStartRestarter)(const std::vector<std::string>& argv);
