// Self-update: the offer, the fetch of its files, the check against the signed list, and the restart.
#include "net/self_update.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/checksums.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "core/update_manifest.h"
#include "net/downloads.h"
#include "platform/system/files.h"
#include "platform/system/instance_socket.h"

extern char** environ;

// One update at a time, its whole state here; the phase decides which calls have an effect.
// ResetSelfUpdate clears it but leaves the report and the list request alone, so a report can
// still be sent after a reset.
SelfUpdate gSelfUpdate;
UpdateReport gUpdateReport;
int gUpdateListRequest = ListRequestNone;

namespace {

// Little-endian: 00 10 00 00 gives 4096. Each byte is widened first, since a byte of 0x80 or more
// shifted left by 24 would not fit a signed int.
uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A text field of a record: at most size - 1 bytes, cut at its first zero, so it never runs past its field.
void CopyField(char* out, size_t outSize, const uint8_t* field, size_t fieldSize) {
    // The smaller limit wins: a 40-byte name field without a zero keeps 39 characters in name[40],
    // while a 60-byte description fits whole in description[61].
    const size_t n = std::min(outSize - 1, strnlen(reinterpret_cast<const char*>(field), fieldSize));
    std::memcpy(out, field, n);
    out[n] = 0;
}

// Ends the update with a text for the driver. It deletes nothing, so callers that may have staged
// files call RemoveStaged themselves.
void Refuse(const std::string& text) {
    gSelfUpdate.phase = UpdateFailed;
    gSelfUpdate.message = text;
    ShowMessageLine(MessageKind::MessageBox, "%s", text.c_str());
}

std::string StagedPath(const char* name) { return std::string(UpdateStagingFolder) + name; }

// Works from the offer's file list, so it must run before ResetSelfUpdate empties that list.
void RemoveStaged() {
    for (const UpdateFile& f : gSelfUpdate.files) platform::DeletePath(StagedPath(f.name));
}

bool SpawnRestarter(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // args only points into argv's strings, so argv must stay unchanged until the spawn returns.
    // posix_spawn needs the null pointer at the end of the list.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ) == 0;
}

// The restarter replaces files that another running instance of this program folder still uses: the update
// waits for it to end. Instances of other game folders use files of their own.
const char* CheckRestartPossible() {
    // Asked before the fetch, so that nothing is downloaded in vain, and again in Restart, since
    // another instance may have started meanwhile. Null means the restart can go ahead.
    if (platform::FindRunningInstancesInFolder(".") > 0) return "Another instance of Korvane is running";
    const std::string restarter = RestarterPath();
    if (!platform::IsRegularFile(restarter) || access(restarter.c_str(), X_OK) != 0)
        return "Could not open the restarter program";
    return nullptr;
}

bool FileAlreadyInstalled(const UpdateFile& f) {
    std::vector<uint8_t> bytes;
    return platform::ReadWholeFile(f.name, bytes) && bytes.size() == f.size &&
           ComputeCrc(bytes.data(), bytes.size()) == f.checksum;
}

// Starts the fetch of the current file, or finds it already installed. Both give null, so callers
// look for result 35 to tell them apart; a text means failure.
const char* DownloadUpdateFile() {
    SelfUpdate& u = gSelfUpdate;
    UpdateFile& f = u.files[size_t(u.fileIndex)];
    // A mirror serves only files marked for it, and only on the first try. With retrying set, or a
    // mirror index of -1, the default root is used.
    const bool mirror = f.fromMirror && !u.retrying && u.mirrorIndex >= 0 && u.mirrorIndex < int(u.mirrors.size());
    u.root = mirror ? u.mirrors[size_t(u.mirrorIndex)].root : gConfig.updateRoot;
    if (FileAlreadyInstalled(f)) {
        f.result = FileAlreadyPresent;
        AddUpdateReportRecord(u.root, f.name, FileAlreadyPresent);
        return nullptr;
    }
    const std::string local = StagedPath(f.name);
    // A slash is found even for a plain name, because UpdateStagingFolder ends with one.
    const size_t slash = local.rfind('/');
    platform::CreateFolder(local.substr(0, slash));
    return StartFileDownload((u.root + f.name).c_str(), local.c_str(), f.size, f.checksum);
}

// Every fetched file is checked against the signed list before the restarter hears of it.
bool CheckFetchedUpdate(std::vector<const UpdateFile*>& install) {
    std::vector<uint8_t> listBytes;
    std::vector<UpdateManifestFile> listed;
    std::string error;
    if (!platform::ReadWholeFile(StagedPath(UpdateManifestName), listBytes)) {
        Refuse("Update refused: its signed list was not fetched");
        return false;
    }
    if (!ReadUpdateManifest(std::string(listBytes.begin(), listBytes.end()), gConfig.updateKey, listed, error)) {
        Refuse("Update refused: " + error);
        return false;
    }
    for (const UpdateFile& f : gSelfUpdate.files) {
        if (!f.install || f.result == FileAlreadyPresent) continue;
        const UpdateManifestFile* entry = nullptr;
        for (const UpdateManifestFile& m : listed)
            if (m.name == f.name) entry = &m;
        std::vector<uint8_t> bytes;
        if (!entry || !platform::ReadWholeFile(StagedPath(f.name), bytes)) {
            Refuse(std::string("Update refused: ") + f.name + " is not in its signed list");
            return false;
        }
        const UpdateManifestFile got = DescribeUpdateFile(f.name, bytes.data(), bytes.size());
        if (got.size != entry->size || std::memcmp(got.sha256, entry->sha256, 32) != 0) {
            Refuse(std::string("Update refused: ") + f.name + " does not match its signed list");
            return false;
        }
        // These pointers lead into gSelfUpdate.files and hold only while that vector is not
        // changed; FinishUpdate uses them up before it returns.
        install.push_back(&f);
    }
    return true;
}

// Every file is in: the report goes to the master, and the checked files are written into the restart data;
// the restart itself waits for the report (StepSelfUpdate).
void FinishUpdate() {
    SelfUpdate& u = gSelfUpdate;
    // Asked for before the check, so a refused update still reports how its files arrived.
    WantUpdateReport();
    std::vector<const UpdateFile*> install;
    if (!CheckFetchedUpdate(install)) {
        RemoveStaged();
        return;
    }
    // Four bytes of count, then 48 per file: two files take 4 + 2 * 48 = 100 bytes. The zero fill
    // pads the names copied in below.
    std::vector<uint8_t> data(4 + install.size() * RestartRecordBytes, 0);
    const uint32_t count = uint32_t(install.size());
    std::memcpy(data.data(), &count, 4);
    for (size_t i = 0; i < install.size(); ++i) {
        uint8_t* r = data.data() + 4 + i * RestartRecordBytes;
        // name has at most 39 characters, so its 40 bytes end with a zero; restartName may fill
        // all 8 of its bytes and then has none.
        std::memcpy(r, install[i]->name, std::strlen(install[i]->name));
        std::memcpy(r + 40, install[i]->restartName, std::strlen(install[i]->restartName));
    }
    ShowMessageLine(MessageKind::Line, "Restarting...");
    if (!platform::AtomicWriteFile(RestartDataFile, data.data(), data.size())) {
        RemoveStaged();
        return Refuse("Could not create the restarter data file");
    }
    u.phase = UpdateReporting;
}

void Restart() {
    SelfUpdate& u = gSelfUpdate;
    if (const char* why = CheckRestartPossible()) {
        RemoveStaged();
        platform::DeletePath(RestartDataFile);
        return Refuse(why);
    }
    const std::string restarter = RestarterPath();
    char self[4096] = {};
    // readlink adds no zero, so its return value gives the length; if it fails, the program path
    // is passed on empty.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::vector<std::string> argv = {restarter, RestartDataFile, "--wait", std::to_string(getpid()),
                                           "--program", n > 0 ? std::string(self, size_t(n)) : std::string()};
    if (!platform::IsRegularFile(RestartDataFile)) {
        RemoveStaged();
        return Refuse("Could not create the restarter data file");
    }
    // The restarter starts while this program still runs and gets its process id. The exit is
    // requested only after a successful start, so a failed one leaves the game running.
    if (!gStartRestarter(argv)) {
        RemoveStaged();
        platform::DeletePath(RestartDataFile);
        gUpdateListRequest = ListRequestClose;
        return Refuse("Could not start the restarter");
    }
    u.phase = UpdateRestarting;
    RequestExit(0);
}

// Moves on to the next file that needs a fetch and returns while it downloads; StepSelfUpdate
// calls again after each success. Files already in place are passed in the same call, so an update
// with nothing to fetch reaches FinishUpdate at once.
void NextFile() {
    SelfUpdate& u = gSelfUpdate;
    u.retrying = false;
    for (++u.fileIndex; u.fileIndex < int(u.files.size()); ++u.fileIndex) {
        // A fetch that cannot even start ends the update without a report: the records so far are
        // dropped.
        if (const char* error = DownloadUpdateFile()) {
            RemoveStaged();
            FreeUpdateReport();
            return Refuse(error);
        }
        if (u.files[size_t(u.fileIndex)].result != FileAlreadyPresent) return;
        ShowMessageLine(MessageKind::Line, "Downloaded : %s", u.files[size_t(u.fileIndex)].name);
    }
    FinishUpdate();
}

}  // namespace

bool (*gStartRestarter)(const std::vector<std::string>& argv) = SpawnRestarter;

// A program at /games/k/prog gives /games/k/korvane-restart. If the link cannot be read, the
// result is ./korvane-restart, which depends on the current folder.
std::string RestarterPath() {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, size_t(n)) : std::string();
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    return folder + "/korvane-restart";
}

std::string TakeUpdateRecord(const uint8_t* p, int length) {
    SelfUpdate& u = gSelfUpdate;
    if (length != UpdateRecordBytes || std::memcmp(p, "AUI", 4) != 0) return "";
    if (u.phase != UpdateIdle && u.phase != UpdateCollecting) return "";
    if (u.phase == UpdateIdle) {
        if (p[9] == 0) return "";  // an empty offer is no offer
        // Clears what an earlier offer left, so the count and phase must be set after it. A count
        // of 30 becomes 25.
        ResetSelfUpdate();
        u.fileCount = std::min<int>(p[9], MaxUpdateFiles);
        u.phase = UpdateCollecting;
    }
    if (int(u.files.size()) >= u.fileCount) return "";
    UpdateFile f;
    f.fromMirror = p[10] != 0;
    f.install = p[11] != 0;
    CopyField(f.description, sizeof f.description, p + 20, 60);
    CopyField(f.name, sizeof f.name, p + 80, 40);
    CopyField(f.restartName, sizeof f.restartName, p + 120, 8);
    f.size = Read32(p + 128);
    f.checksum = Read32(p + 132);
    // The master's names become files here: only names inside the program folder, sizes the downloader takes.
    if (!IsUpdateFileName(f.name) || f.size < 4 || f.size > UpdateFileLimit) {
        Refuse(std::string("Update refused: the offer names a file it may not write: ") + f.name);
        return "";
    }
    // This byte both marks the file as mirrored and gives the number of mirrors; a record with 0
    // leaves an earlier number standing.
    if (p[10]) u.expectedMirrors = std::min<int>(p[10], MaxUpdateMirrors);
    u.totalBytes += f.size;
    u.files.push_back(f);
    if (int(u.files.size()) < u.fileCount) return "AUI";
    if (u.expectedMirrors > 0) return "MIR";
    u.expectedMirrors = 0;
    u.phase = UpdateChoosing;
    return "";
}

std::string TakeMirrorRecord(const uint8_t* p, int length) {
    SelfUpdate& u = gSelfUpdate;
    // expectedMirrors stays -1 until a file record gives a number, so a mirror that comes before
    // that is ignored.
    if (length != MirrorRecordBytes || std::memcmp(p, "MIR", 4) != 0 || u.phase != UpdateCollecting ||
        u.expectedMirrors <= 0)
        return "";
    UpdateMirror m;
    CopyField(m.root, sizeof m.root, p + 4, 80);
    CopyField(m.name, sizeof m.name, p + 84, 40);
    CopyField(m.country, sizeof m.country, p + 124, 20);
    u.mirrors.push_back(m);
    if (int(u.mirrors.size()) < u.expectedMirrors) return "MIR";
    u.expectedMirrors = 0;
    u.phase = UpdateChoosing;
    return "";
}

std::string FormatFileSize(uint64_t bytes) {
    const double mb = double(bytes) / (1024.0 * 1024.0);
    char text[32];
    // 4.96 MB would round to "5.0 MB" with a decimal, so it is shown as "5 MB"; 1572864 bytes give
    // "1.5 MB" and 307200 give "300 KB".
    if (mb > 4.95) std::snprintf(text, sizeof text, "%.0f MB", mb);
    else if (mb > 0.45) std::snprintf(text, sizeof text, "%.1f MB", mb);
    else std::snprintf(text, sizeof text, "%.0f KB", double(bytes) / 1024.0);
    return text;
}

std::string ShortUpdateName(const char* name) {
    std::string s(name, strnlen(name, 39));
    const size_t dot = s.rfind('.');
    return dot == std::string::npos ? s : s.substr(0, dot);
}

const char* StartSelfUpdate(int mirrorIndex) {
    SelfUpdate& u = gSelfUpdate;
    // The refusals come before any change to the update's state, so the driver can choose again
    // after one.
    if (u.phase != UpdateChoosing) return "Please select a download mirror near you";
    if (mirrorIndex < 0 && u.mirrors.size() > 1) return "Please select a download mirror near you";
    if (!gConfig.updateKey[0]) return "No update key is set: updates cannot be checked";
    if (const char* why = CheckRestartPossible()) return why;
    char stale[DownloadResultTextSize];
    TakeDownloadResultText(stale);  // a skin's old result must not pass for a file's
    // -1 with a single mirror means that mirror; with none it stays -1, the default root.
    u.mirrorIndex = mirrorIndex < 0 && u.mirrors.size() == 1 ? 0 : mirrorIndex;
    u.fileIndex = -1;
    u.finishedBytes = 0;
    u.phase = UpdateDownloading;
    NextFile();
    // NextFile may already have failed, or finished if all files were present. The text belongs to
    // gSelfUpdate.message and lasts only until that changes.
    return u.phase == UpdateFailed ? u.message.c_str() : nullptr;
}

void StepSelfUpdate() {
    SelfUpdate& u = gSelfUpdate;
    if (u.phase == UpdateReporting && gUpdateReport.state == UpdateReportNone) return Restart();
    if (u.phase != UpdateDownloading || DownloadActive()) return;
    ShowDownloadResumed();
    UpdateFile& f = u.files[size_t(u.fileIndex)];
    char text[DownloadResultTextSize] = {};
    // No result text means the fetch succeeded; a text is the reason it failed.
    if (!TakeDownloadResultText(text)) {
        f.result = 0;
        AddUpdateReportRecord(u.root, f.name, 0);
        u.finishedBytes += f.size;
        ShowMessageLine(MessageKind::Line, "Downloaded : %s", f.name);
        return NextFile();
    }
    // In the report 0 stands for a fetched file, so a failure whose state is 0 is recorded as 255.
    f.result = LastDownloadState() == 0 ? 255 : LastDownloadState();
    if (LastDownloadState() == DownloadCancelled) {
        // The driver stopped the update: nothing is reported and the game list closes.
        RemoveStaged();
        FreeUpdateReport();
        gUpdateListRequest = ListRequestClose;
        return Refuse(text);
    }
    // Recorded before the retry, while u.root still names the mirror that failed.
    AddUpdateReportRecord(u.root, f.name, f.result);
    if (f.fromMirror && !u.retrying && u.mirrorIndex >= 0 && u.mirrorIndex < int(u.mirrors.size())) {
        ShowMessageLine(MessageKind::Failure, "%s : ^L%s", text, u.mirrors[size_t(u.mirrorIndex)].name);
        ShowMessageLine(MessageKind::Line, "Trying the default download server");
        // Set before DownloadUpdateFile, which reads it to pick the default root. NextFile clears
        // it, so the following file tries the mirror again.
        u.retrying = true;
        if (const char* error = DownloadUpdateFile()) {
            RemoveStaged();
            FreeUpdateReport();
            Refuse(error);
        } else if (f.result == FileAlreadyPresent) {
            ShowMessageLine(MessageKind::Line, "Downloaded : %s", f.name);
            NextFile();
        }
        return;
    }
    // The failure is reported; nothing of the update is installed.
    WantUpdateReport();
    RemoveStaged();
    Refuse(text);
}

float SelfUpdateProgress() {
    const SelfUpdate& u = gSelfUpdate;
    if (!u.totalBytes) return 0.0f;
    // With 4000000 bytes in total, 1000000 finished and 500000 of the current file loaded, the
    // progress is 0.375.
    const double done = double(u.finishedBytes) + (u.phase == UpdateDownloading ? double(DownloadedBytes()) : 0.0);
    return float(std::min(1.0, std::max(0.0, done / double(u.totalBytes))));
}

void CancelSelfUpdate() {
    SelfUpdate& u = gSelfUpdate;
    if (u.phase == UpdateDownloading) {
        // Only stops the download; StepSelfUpdate then finds DownloadCancelled and cleans up.
        CancelDownload();
        return;
    }
    if (u.phase == UpdateReporting || u.phase == UpdateRestarting) return;  // too late: the files are checked
    // Declined: the list is fetched again, without an offer for the rest of the run.
    if (u.phase == UpdateChoosing || u.phase == UpdateCollecting) gUpdateListRequest = ListRequestRefresh;
    ResetSelfUpdate();
}

void ResetSelfUpdate() { gSelfUpdate = SelfUpdate{}; }

void AddUpdateReportRecord(const std::string& root, const char* name, int result) {
    // Room for two per file (a mirror's failure, then the default root's outcome).
    if (gUpdateReport.records.size() >= size_t(2 * MaxUpdateFiles)) return;
    std::array<uint8_t, UpdateReportBytes> r{};
    // The tag and its zero are at 0, the root at 4, the name at 84, the result at 124. Copies stop
    // at 79 and 39 bytes, so a zero follows each text.
    std::memcpy(r.data(), "URP", 4);
    std::memcpy(r.data() + 4, root.data(), std::min<size_t>(root.size(), 79));
    std::memcpy(r.data() + 84, name, strnlen(name, 39));
    // A negative result, or one past 254, is stored as 255.
    r[124] = uint8_t(result >= 0 && result < 255 ? result : 255);
    gUpdateReport.records.push_back(r);
}

void WantUpdateReport() {
    if (!gUpdateReport.records.empty() && gUpdateReport.state == UpdateReportNone) gUpdateReport.state = UpdateReportWanted;
}

bool NextUpdateReportRecord(uint8_t out[UpdateReportBytes]) {
    UpdateReport& r = gUpdateReport;
    // Only the sent counter moves; the records stay until FreeUpdateReport drops them.
    if (r.sent >= r.records.size()) return false;
    std::memcpy(out, r.records[r.sent++].data(), UpdateReportBytes);
    return true;
}

void FreeUpdateReport() { gUpdateReport = UpdateReport{}; }
