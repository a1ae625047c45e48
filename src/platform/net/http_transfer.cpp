// HTTP transfers over libcurl.
#include "platform/net/http_transfer.h"

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace platform {

namespace {

// Atomic because InitHttp sets it while worker threads may read it through HttpReady and
// RunHttpTransfer.
std::atomic<bool> gHttpReady{false};
std::once_flag gHttpInit;

// Lives on the stack of one RunHttpTransfer call and is the user pointer of all three callbacks,
// so transfers on different threads share no state here.
struct TransferContext {
    const HttpHooks* hooks = nullptr;
    bool stoppedByHook = false;
    std::string pending;  // a header line split over two callbacks
};

// Collects the bytes in pending and cuts off one line at a time. With "A: 1\r\n", end is 4 and
// next moves from 5 to 6, so the hook sees "A: 1" and six bytes are erased.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<TransferContext*>(user);
    const size_t n = size * count;
    c->pending.append(data, n);
    // libcurl hands over whole lines; a line end at the tail completes the pending one.
    while (!c->pending.empty()) {
        const size_t end = c->pending.find_first_of("\r\n");
        if (end == std::string::npos) break;
        // A view into pending, so the erase has to wait until the hook has returned. A hook that
        // wants to keep the line must copy it.
        std::string_view line(c->pending.data(), end);
        size_t next = end + 1;
        if (next < c->pending.size() && c->pending[end] == '\r' && c->pending[next] == '\n') ++next;
        const bool go = !c->hooks->headerLine || c->hooks->headerLine(line);
        c->pending.erase(0, next);
        if (!go) {
            c->stoppedByHook = true;
            // Any count other than n makes libcurl give up the transfer.
            return 0;
        }
    }
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<TransferContext*>(user);
    const size_t n = size * count;
    if (c->hooks->body && !c->hooks->body(reinterpret_cast<const uint8_t*>(data), n)) {
        c->stoppedByHook = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// libcurl also calls this while no data moves, so a stop request gets through on a silent
// connection. A nonzero result aborts the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* c = static_cast<TransferContext*>(user);
    if (c->hooks->stopRequested && c->hooks->stopRequested()) {
        c->stoppedByHook = true;
        return 1;
    }
    return 0;
}

// The system errno only refines send and receive errors; the other codes are decided by the
// libcurl result alone.
HttpEnd MapResult(CURLcode code, long osErrno) {
    switch (code) {
        case CURLE_OK: return HttpEnd::Complete;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return HttpEnd::Resolve;
        case CURLE_COULDNT_CONNECT: return HttpEnd::Connect;
        case CURLE_SEND_ERROR: return osErrno == ECONNRESET ? HttpEnd::Reset : HttpEnd::Send;
        case CURLE_OPERATION_TIMEDOUT: return HttpEnd::TimedOut;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING: return HttpEnd::Closed;
        case CURLE_RECV_ERROR:
            if (osErrno == ECONNRESET) return HttpEnd::Reset;
            if (osErrno == ECONNABORTED) return HttpEnd::Aborted;
            return HttpEnd::Receive;
        default: return HttpEnd::Receive;
    }
}

}  // namespace

bool InitHttp() {
    // A failed start is not retried: later calls return the stored result of the first.
    std::call_once(gHttpInit, [] { gHttpReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return gHttpReady;
}

bool HttpReady() { return gHttpReady; }

HttpEnd RunHttpTransfer(const HttpRequest& request, const HttpHooks& hooks) {
    if (!gHttpReady) return HttpEnd::Setup;
    CURL* curl = curl_easy_init();
    if (!curl) return HttpEnd::Setup;
    TransferContext context;
    context.hooks = &hooks;
    std::string url = request.url;
    if (url.find("://") == std::string::npos) url = "http://" + url;
    // The longest 64-bit number has 20 digits, so with the dash and the terminator 22 bytes are
    // needed. An offset of 500 gives "500-", meaning from byte 500 to the end.
    char range[32] = {};
    if (request.rangeFrom) std::snprintf(range, sizeof range, "%llu-", static_cast<unsigned long long>(request.rangeFrom));
    // libcurl takes this limit in whole seconds, so it is rounded up: 1500 ms gives 2 and 1 ms
    // gives 1, since 0 would switch the check off.
    const long idleSeconds = long((request.idleTimeoutMs + 999) / 1000);

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which would be process-wide and unsuited
    // to worker threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent);
    curl_easy_setopt(curl, CURLOPT_NOBODY, request.headOnly ? 1L : 0L);
    if (request.rangeFrom) curl_easy_setopt(curl, CURLOPT_RANGE, range);
    if (request.maxBytesPerSecond)
        curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(request.maxBytesPerSecond));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.idleTimeoutMs));
    // Less than one byte a second over the idle time is no data at all for that long.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &context);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &context);
    // Progress calls are off by default; without this OnProgress would never run and stopRequested
    // would go unheard.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    long osErrno = 0;
    // Must be read before the cleanup, which frees the handle that holds it.
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    curl_easy_cleanup(curl);
    // Tested first because a stop reaches libcurl as a write error or an abort, which MapResult
    // would turn into Receive.
    if (context.stoppedByHook) return HttpEnd::Stopped;
    return MapResult(code, osErrno);
}

}  // namespace platform
