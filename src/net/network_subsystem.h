// What start-up, the frame loop and shut-down need of the multiplayer networking: the locks, the clock nudge
// of time synchronisation, the host's system message, the received-packet ring, and the two end-of-frame jobs.
// The packet loop, the ring, the system message, the control flags (through the race's hook) and the downloads
// (net/downloads.h) are real here.
#pragma once

class NetworkSubsystem {
public:
    virtual ~NetworkSubsystem() = default;
    virtual void InitNetworkLock() {}
    virtual void InitDownloadLocks();         // also takes the download settings from cfg.txt
    virtual void ShutDownDownloads();
    virtual int ClockNudge();             // -50..50, written by time synchronisation
    virtual bool IsLiveMultiplayerHost();
    virtual void SendSystemMessage(const char* text);  // to every guest, handled on the host too
    virtual void FreePacketRing();
    virtual void FinishDownload();            // every frame: a finished download is taken over
    virtual void SendPlayerControlFlags();    // the local player's control flags changed (the race's hook)
};

// Not owned; null uninstalls.
void InstallNetworkSubsystem(NetworkSubsystem* services);
NetworkSubsystem& Network();  // the installed services, or the ones over the real packet loop
