// One HTTP GET or HEAD over libcurl, run to its end on the calling (worker) thread: the caller sees every header
// line and every body byte as it arrives and may stop the transfer from either hook. No redirect is followed;
// IPv4 only; a transfer that delivers nothing for idleTimeoutMs ends as timed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// How a transfer ended, as far as the connection is concerned (the reply's status is the caller's to judge).
enum class HttpEnd : int {
    Complete,      // the server sent the whole reply
    Stopped,       // a hook asked to stop
    Resolve,       // the host name gave no IPv4 address
    Connect,       // no connection
    Send,          // the request could not be sent
    Closed,        // the server closed the connection before the reply was complete
    Reset,         // the connection was reset
    Aborted,       // the connection was aborted
    Receive,       // any other receive failure
    TimedOut,
    Setup,         // the transfer could not be set up
};

struct HttpRequest {
    std::string url;              // "http://host[:port]/path" (an address without a scheme gets "http://")
    bool headOnly = false;
    uint64_t rangeFrom = 0;       // nonzero: "Range: bytes=<from>-"
    uint64_t maxBytesPerSecond = 0;  // 0: no limit
    uint32_t idleTimeoutMs = 16000;
    const char* userAgent = "QZT";
};

struct HttpHooks {
    // Each header line without its line end, the status line first; an empty line ends the header. False stops.
    std::function<bool(std::string_view line)> headerLine;
    // Body bytes in arrival order. False stops.
    std::function<bool(const uint8_t* data, size_t size)> body;
    // Asked now and then while the transfer runs; true stops it.
    std::function<bool()> stopRequested;
};

// Once at start-up, before any worker runs; false when the library cannot start.
bool InitHttp();
bool HttpReady();

HttpEnd RunHttpTransfer(const HttpRequest& request, const HttpHooks& hooks);

}  // namespace platform
