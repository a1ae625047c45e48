// The end-to-end test's external program: it connects to the real program's DiDiv port on loopback, asks for car
// packets every 100 ms and writes what it hears as text lines to a file, one line per fact:
//   player <id> <kind> <name> <skin>      a player of the race (kind 0 local human, 2 local AI, 4 remote human)
//   car <ms> <id> <speed m/s> <node> <laps+1> <x m> <y m> <heading rad>
//                                         heading 0 faces +y and grows towards -x
//   lap <id> <laps done> <lap ms>
//   finish <id> <laps> <total ms>
//   result <id> <position from 0>
//   msg <text>                            every message line the program shows
//   race <laps>                           a race started with that race length
//   view <view type> <viewed player id>   the view changed (0 follow, 1 heli, 2 TV, 3 driver, 4 custom)
//   bfn <sub-type>                        the user cleared the buttons (2) or asks for them (3)
//   pong                                  the answer to a ping, given in the program's frame that took it
// Lines appended by the test to the commands file are sent as typed text (IS_MST), so the test can give commands
// as an external program would; a line "!button <click id> <left> <top> <width> <height> <text>" places a button
// of this program (its own local buttons) instead, "!view <player id> <view type>" asks for that view of that
// player's car (IS_SCC), "!tiny <sub-type>" sends that request (IS_TINY with ReqI 1; 14 lists the players), a line
// "!ping" asks for a pong (a test counts the program's frames with them: the program answers once a frame), and
// "!hold 1" and "!hold 0" hold the game clock and let it run again (a test looks at a race that waits for it). It
// ends when the program closes the connection or after the time limit.
// Usage: didiv_probe <port> <out file> <commands file> <seconds>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/didiv_client.h"

namespace {

using Clock = std::chrono::steady_clock;

void Report(FILE* out, const ClientPacket& p, long ms, int& lastView) {
    switch (p[1]) {
        case 5: {
            const int view = p[10] << 8 | p[11];
            if (view == lastView) return;
            lastView = view;
            std::fprintf(out, "view %u %u\n", p[10], p[11]);
            break;
        }
        case 17:
            std::fprintf(out, "race %u\n", p[4]);
            break;
        case 21:
            std::fprintf(out, "player %u %u %s %s\n", p[3], p[5], ReadText(p, 8, 32).c_str(), ReadText(p, 44, 16).c_str());
            break;
        case 38:
            for (const ClientCar& car : DecodeCars(p))
                std::fprintf(out, "car %ld %u %.2f %u %u %.2f %.2f %.4f\n", ms, car.playerId, car.speed, car.node,
                             car.lapsPlusOne, car.x / 65536.0, car.y / 65536.0, car.heading);
            break;
        case 24:
            std::fprintf(out, "lap %u %u %u\n", p[3], ReadU16(p, 12), ReadU32(p, 4));
            break;
        case 34:
            std::fprintf(out, "finish %u %u %u\n", p[3], ReadU16(p, 16), ReadU32(p, 4));
            break;
        case 35:
            std::fprintf(out, "result %u %u\n", p[3], p[80]);
            break;
        case 11:
            std::fprintf(out, "msg %s\n", ReadText(p, 8, 128).c_str());
            break;
        case 42:
            std::fprintf(out, "bfn %u\n", p[3]);
            break;
        case 3:
            if (p[3] != 4) return;
            std::fprintf(out, "pong\n");
            break;
        default:
            return;
    }
    std::fflush(out);
}

// New lines of the commands file since the last call.
void SendNewCommands(DiDivClient& client, const char* path, std::streamoff& done) {
    std::ifstream in(path);
    if (!in) return;
    in.seekg(done);
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break;  // a line still being written
        done = in.tellg();
        unsigned id = 0, left = 0, top = 0, width = 0, height = 0, view = 0;
        int textAt = 0;
        if (line == "!ping") {
            client.SendTiny(3, 1);
            continue;
        }
        if (line == "!hold 1" || line == "!hold 0") {
            client.SendSmall(4, line == "!hold 1" ? 1 : 0);
            continue;
        }
        if (std::sscanf(line.c_str(), "!view %u %u", &id, &view) == 2 && id < 256 && view < 256) {
            client.Send(ClientPacket{8, 8, 0, 0, uint8_t(id), uint8_t(view), 0, 0});
        } else if (std::sscanf(line.c_str(), "!tiny %u", &id) == 1 && id < 256) {
            client.SendTiny(uint8_t(id), 1);
        } else if (std::sscanf(line.c_str(), "!button %u %u %u %u %u %n", &id, &left, &top, &width, &height, &textAt) == 5 &&
            textAt > 0 && id < 240 && left <= 200 && top <= 200 && width <= 200 && height <= 200) {
            // Clickable, dark, in the selected text colour.
            client.SendButton(1, uint8_t(id), 0x80 | 0x08 | 3, 0, uint8_t(left), uint8_t(top), uint8_t(width),
                              uint8_t(height), line.substr(size_t(textAt)));
        } else if (!line.empty()) {
            client.SendText(line.c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: didiv_probe <port> <out file> <commands file> <seconds>\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    FILE* out = std::fopen(argv[2], "w");
    if (!out || port <= 0 || port > 65535) return 2;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(std::atoi(argv[4]));
    DiDivClient client;
    // The program opens its port at start-up: keep trying until it does.
    while (!client.ConnectTcp(uint16_t(port))) {
        if (Clock::now() > deadline) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    client.SendInit(0x20 | 0x04, 100, 1, "e2e probe");  // car packets, local buttons
    std::fprintf(out, "connected\n");
    std::fflush(out);
    std::streamoff commandsDone = 0;
    int lastView = -1;
    auto spokeAt = Clock::now();
    while (Clock::now() < deadline && !client.closedByPeer) {
        const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        for (const ClientPacket& p : client.Receive()) {
            if (p.size() >= 4 && p[1] == 3 && p[3] == 0) client.SendTiny(0, 0);  // keep-alive answered
            if (p.size() >= 4) Report(out, p, ms, lastView);
        }
        // The program drops a guest it has not heard for 70 s, and looks for silence before it reads: its
        // keep-alives come only every 30 s, so a frame of 40 s on a busy machine would drop a probe that merely
        // answers them. A keep-alive of its own every few seconds leaves room for any frame shorter than 70 s.
        if (Clock::now() - spokeAt > std::chrono::seconds(3)) {
            client.SendTiny(0, 0);
            spokeAt = Clock::now();
        }
        SendNewCommands(client, argv[3], commandsDone);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(out, "closed\n");
    std::fclose(out);
    return 0;
}
