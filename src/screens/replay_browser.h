// The replay browser: the single-player replays of data/spr and the multiplayer replays of the multiplayer replay
// folder in one list, the header of the selected one, and play, delete and rename. The browser only chooses the
// file; its opener's callback loads and starts it.
#pragma once

#include "interface/file_list.h"
#include "interface/screen.h"

using ReplayOpenCallback = void (*)(Screen* opener, const char* name);

constexpr int ReplayBrowserLines = 35;
constexpr int ReplayDetailLines = 16;

struct ReplayBrowser {
    Screen head;
    int listPosition = 0;
    FileList files;  // mark 1: a multiplayer replay
    int selected = -1;
    ReplayOpenCallback openSpr = nullptr;
    ReplayOpenCallback openMpr = nullptr;
    char details[ReplayDetailLines][96] = {};
    int detailCount = 0;
};

// What outlives the browser: the list's order (0 by name, 1 newest first) and the replay last selected, renamed
// or played, which is selected again the next time the replays are listed.
struct ReplayBrowserState {
    ReplayBrowser* open = nullptr;
    int sort = 1;
    int rememberedKind = 0;  // 0 single player, 1 multiplayer
    char rememberedName[64] = {};
};
extern ReplayBrowserState gReplayBrowser;

// The opener's child when it has one, else a new browser made its child.
Screen* OpenReplayBrowser(Screen* opener, ReplayOpenCallback openSpr, ReplayOpenCallback openMpr);
Screen* CreateReplayBrowser(Screen* parent, ReplayOpenCallback openSpr, ReplayOpenCallback openMpr);
Screen* UpdateReplayBrowser(Screen* screen);
void ReplayBrowserKey(Screen* screen, int key);
void SetReplayToLoad(int kind, const char* name);
// A browser is open with no dialog over it: a replay handed over by another instance may be accepted (the browser
// then closes for it).
bool IsReplayBrowserIdle();
void ScanReplays(ReplayBrowser* b);
void SelectReplayLine(ReplayBrowser* b, int index);
void PlaySelectedReplay(ReplayBrowser* b);
void SetReplayFilter(ReplayBrowser* b, int filter);  // 0 all, 1 single player, 2 multiplayer; kept in cfg.txt
// The file operations; each answers a refusal with its message box. The path of an entry's file.
bool DeleteSelectedReplay(ReplayBrowser* b);
bool RenameSelectedReplay(ReplayBrowser* b, const char* name);
bool ReplayEntryPath(const FileListEntry& e, char* out, int size);
