// nginx, the cutting proxy and the scripted server for the download tests.
#include "support/http_rig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

// Runs the HTTP ends of the download tests on loopback, and makes JPEG files with an external
// command. NginxServer owns a child process, while CuttingProxy and ScriptedHttpServer each own a
// listening socket and one thread that handles a connection at a time. In those two the thread
// records each request header under a mutex, which the test reads as a copy. Their destructors set
// a stop flag, join the thread and only then close the listener.
extern char** environ;

namespace {

// The port is given in host byte order; 0 lets the kernel pick a free one at bind.
sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A listening socket on a free loopback port, which it gives back.
int ListenOnLoopback(int& port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Loopback(0);
    socklen_t n = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // After binding to port 0 this is how the port the kernel chose becomes known.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    listen(s, 4);
    return s;
}

// Probes with a full connect that is closed at once, so the server sees a connection carrying no
// request.
bool CanConnect(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in a = Loopback(port);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

std::string FindNginx() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

}  // namespace

// The port is free again once the socket closes, so another process can take it before the caller
// binds it; NginxServer therefore tries again with a new port. Returns 0 when no port could be
// bound.
int FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    int port = 0;
    socklen_t n = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

NginxServer::NginxServer(const std::string& locations) {
    const std::string nginx = FindNginx();
    if (nginx.empty()) {
        why_ = "nginx is not installed (scripts/setup-deps.sh installs nginx-light)";
        return;
    }
    const std::string d = dir_.Path();
    mkdir((d + "/www").c_str(), 0755);
    mkdir((d + "/tmp").c_str(), 0755);
    // pid_ is set only once nginx accepts connections, which ends the loop; each further attempt
    // takes a new port and rewrites the config.
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
        port_ = FreeLoopbackPort();
        std::ofstream conf(d + "/nginx.conf");
        // Without daemon mode and a master process, nginx stays the very process spawned here, so
        // its pid is the one to wait for and signal. Logs and temporary paths point into the
        // test's own folder, which spares it the system folders.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d << "/nginx.pid;\n"
             << "error_log " << d << "/error.log;\nevents { worker_connections 32; }\nhttp {\n"
             << "  access_log " << d << "/access.log;\n  client_body_temp_path " << d << "/tmp;\n"
             << "  proxy_temp_path " << d << "/tmp;\n  fastcgi_temp_path " << d << "/tmp;\n"
             << "  uwsgi_temp_path " << d << "/tmp;\n  scgi_temp_path " << d << "/tmp;\n"
             << "  default_type application/octet-stream;\n  keepalive_timeout 0;\n"
             << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << d << "/www;\n    " << locations
             << "\n  }\n}\n";
        // Closing flushes the config to disk before nginx reads it.
        conf.close();
        const std::string prefix = d + "/";
        const std::string confPath = d + "/nginx.conf";
        const char* argv[] = {nginx.c_str(), "-p", prefix.c_str(), "-c", confPath.c_str(), "-e", "stderr", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, (d + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, nginx.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            why_ = "nginx could not be started";
            return;
        }
        // Up to 5 s for nginx to listen; it usually takes a few milliseconds.
        bool up = false;
        for (int i = 0; i < 500 && !up; ++i) {
            int status = 0;
            // A child that has already exited, for instance because its port was taken, ends the
            // wait early.
            if (waitpid(pid, &status, WNOHANG) == pid) break;
            up = CanConnect(port_);
            if (!up) usleep(10000);
        }
        if (up) {
            pid_ = pid;
        } else {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            why_ = "nginx did not start listening (see its stderr.log)";
        }
    }
}

// Waiting after SIGTERM reaps the child, so nginx has gone before dir_ is destroyed.
NginxServer::~NginxServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

void NginxServer::Serve(const std::string& name, const std::string& bytes) const { dir_.Write("www/" + name, bytes); }

// The thread starts last because Run uses listener_, which must be set by then.
CuttingProxy::CuttingProxy(int targetPort, std::vector<long> cuts) : target_(targetPort), cuts_(std::move(cuts)) {
    listener_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Run(); });
}

// An idle Run sees the flag within about 50 ms, but a connection being forwarded is finished
// first, and the join waits for it.
CuttingProxy::~CuttingProxy() {
    stop_ = true;
    thread_.join();
    close(listener_);
}

std::vector<std::string> CuttingProxy::Requests() {
    std::lock_guard<std::mutex> l(lock_);
    return requests_;
}

void CuttingProxy::Run() {
    for (size_t index = 0; !stop_;) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        // With cuts {100, -1}, connection 0 is cut after 100 body bytes and all later ones pass
        // whole. Every accepted connection uses up an entry, even one that sends no request.
        const long cut = index < cuts_.size() ? cuts_[index] : -1;
        ++index;
        std::string request;
        char buffer[4096];
        // Reads up to the blank line that ends the header. If the client closes sooner, what came
        // so far is still recorded and forwarded.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, size_t(got));
        }
        {
            // Recorded before forwarding, so a test that has its reply also finds the request in
            // the list.
            std::lock_guard<std::mutex> l(lock_);
            requests_.push_back(request);
        }
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Loopback(target_);
        if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            send(server, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            // The cut counts body bytes: the header always passes whole.
            std::string head;
            bool inBody = false;
            long sent = 0;
            for (;;) {
                const ssize_t got = recv(server, buffer, sizeof buffer, 0);
                // The server closing its side marks the end of the reply, as no length is parsed
                // here; the nginx config turns keep-alive off.
                if (got <= 0) break;
                size_t from = 0;
                if (!inBody) {
                    head.append(buffer, size_t(got));
                    const size_t end = head.find("\r\n\r\n");
                    if (end == std::string::npos) continue;
                    inBody = true;
                    const size_t headBytes = end + 4;
                    if (send(client, head.data(), headBytes, MSG_NOSIGNAL) != ssize_t(headBytes)) break;
                    // Finds where the body starts in this buffer. If head held 150 bytes, 100 more
                    // arrive and the header is 200 long, 50 bytes are body, so from is 100 - 50 =
                    // 50.
                    from = size_t(got) - (head.size() - headBytes);
                }
                ssize_t pass = got - ssize_t(from);
                // With a cut of 1000, 900 already sent and 300 at hand, only 100 pass and the loop
                // ends below. A cut of 0 passes the header alone.
                if (cut >= 0 && sent + pass > cut) pass = ssize_t(cut - sent);
                if (pass > 0 && send(client, buffer + from, size_t(pass), MSG_NOSIGNAL) != pass) break;
                sent += pass;
                if (cut >= 0 && sent >= cut) break;
            }
        }
        close(server);
        // After a cut, this close is what the client sees: the connection ends short of the
        // announced length.
        close(client);
    }
}

// The callback runs on the server's thread, so state it shares with the test needs its own
// synchronisation.
ScriptedHttpServer::ScriptedHttpServer(std::function<std::string(const std::string&)> answer)
    : answer_(std::move(answer)) {
    listener_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Run(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
}

std::vector<std::string> ScriptedHttpServer::Requests() {
    std::lock_guard<std::mutex> l(lock_);
    return requests_;
}

// The length is taken from the body, and the close header matches Run, which ends each connection
// after one reply.
std::string ScriptedHttpServer::Reply(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

void ScriptedHttpServer::Run() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, size_t(got));
        }
        {
            std::lock_guard<std::mutex> l(lock_);
            requests_.push_back(request);
        }
        // The target is the request line's second word.
        const size_t from = request.find(' ');
        // For "GET /a/b HTTP/1.1" from is 3 and to is 8, giving the 4 characters "/a/b". A request
        // line without two spaces gives an empty target, and answer_ is still called.
        const size_t to = from == std::string::npos ? from : request.find(' ', from + 1);
        const std::string target = to == std::string::npos ? "" : request.substr(from + 1, to - from - 1);
        const std::string reply = answer_(target);
        // send may take only part of the reply, so the rest is offered again until all is out or
        // the client has gone.
        for (size_t sent = 0; sent < reply.size();) {
            const ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        close(client);
    }
}

// The file name is built from the arguments: "64x64" and "red" give made_64x64_red.jpg, and the
// same arguments write the same path again. Noise compresses poorly, which is what makes the noisy
// file larger.
std::string MakeJpeg(const TempDir& dir, const char* size, const char* colour, bool noisy) {
    const std::string path = dir.File(std::string("made_") + size + "_" + colour + (noisy ? "_noisy" : "") + ".jpg");
    const std::string command = std::string("convert -size ") + size + " xc:'" + colour + "' " +
                                (noisy ? "-attenuate 0.5 +noise Gaussian -quality 95 " : "") + "'" + path + "'";
    if (std::system(command.c_str()) != 0) return "";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
