// A real HTTP server for download tests: nginx on 127.0.0.1 with a config of its own in a temporary folder,
// serving files the test writes, and a cutting proxy of the test's own in front of it that can drop a reply
// after a given number of bytes and records every request it forwards.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

class NginxServer {
public:
    // Starts nginx; Running() is false (and Why() says why) when nginx is not installed or does not start.
    // `locations` is added to its server block (locations with answers of their own, such as a 500).
    explicit NginxServer(const std::string& locations = "");
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;
    bool Running() const { return pid_ > 0; }
    const std::string& Why() const { return why_; }
    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Writes a file under the served root (sub-folders made); the URL path is "/" + name.
    void Serve(const std::string& name, const std::string& bytes) const;

private:
    TempDir dir_;
    int pid_ = -1;
    int port_ = 0;
    std::string why_;
};

class CuttingProxy {
public:
    // Forwards to 127.0.0.1:targetPort. The n-th connection (from 0) is cut after cuts[n] body bytes (the header
    // always passes); connections past the list, or with -1, are forwarded whole.
    CuttingProxy(int targetPort, std::vector<long> cuts);
    ~CuttingProxy();
    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> Requests();  // each request's header as received, in order

private:
    void Run();
    int listener_ = -1;
    int port_ = 0;
    int target_ = 0;
    std::vector<long> cuts_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A server of the test's own for answers nginx cannot give: each request's reply (status line, header and body,
// whole) comes from `answer`, given the target of the request line; every request's header is recorded.
class ScriptedHttpServer {
public:
    explicit ScriptedHttpServer(std::function<std::string(const std::string& target)> answer);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;
    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> Requests();
    // A whole reply with that status line and body.
    static std::string Reply(const std::string& status, const std::string& body);

private:
    void Run();
    int listener_ = -1;
    int port_ = 0;
    std::function<std::string(const std::string&)> answer_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

int FreeLoopbackPort();

// The bytes of a JPEG of the given size ("WxH") and colour made by ImageMagick, a decoder-independent source of
// real skin files; empty when it could not be made. A noisy one is larger: a transfer can be cut part of the way.
std::string MakeJpeg(const TempDir& dir, const char* size, const char* colour, bool noisy = false);
