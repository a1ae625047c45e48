// A second person in the meeting room for the end-to-end tests: logs in to korvane-master's meeting room with an
// account, says one line, and writes every event of the room to stdout, one a line ("occupants N", "entered ID",
// "left ID", "going ID", "chat ID TEXT"), until the master closes the connection or 180 s have passed.
// Usage: korvane_e2e_meeting <master port> <user> <password> [line to say]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/master_client.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PORT USER PASSWORD [LINE]\n", argv[0]);
        return 2;
    }
    AccountKey key;
    if (!DeriveAccountKey(argv[2], argv[3], key)) {
        std::fprintf(stderr, "no account key\n");
        return 1;
    }
    mastertest::Client client;
    if (!client.Connect(uint16_t(std::atoi(argv[1]))) ||
        !client.Send(mastertest::FirstRequestBytes(master::JobMeeting, argv[2], &key, client.Nonce(), 0x5151))) {
        std::fprintf(stderr, "no connection to the master\n");
        return 1;
    }
    const uint64_t end = mastertest::MonotonicMs() + 180000;
    bool said = argc < 5;
    std::vector<uint8_t> m;
    while (mastertest::MonotonicMs() < end) {
        if (!client.Receive(m, 1000)) {
            if (client.Closed()) break;
            continue;
        }
        if (m.size() == 132) {
            int count = 0;
            for (size_t at = 0; at < 128; at += 4) count += master::Get32(m.data() + at) != 0;
            std::printf("occupants %d\n", count);
        } else if (m.size() == 8 && (m[0] == 2 || m[0] == 3)) {
            std::printf("%s %u\n", m[0] == 3 ? "entered" : "left", master::Get32(m.data() + 4));
        } else if (m.size() == 12 && m[0] == 6) {
            std::printf("going %u\n", master::Get32(m.data() + 8));
        } else if (m.size() == 28 || m.size() == 68 || m.size() == 100) {
            std::printf("chat %u %s\n", master::Get32(m.data()), mastertest::TextOf(m, 4).c_str());
        } else if (m.size() == 4 && m[0] == 10 && !said) {
            // The room has taken us in: say the line.
            const std::string line = argv[4];
            std::vector<uint8_t> chat(line.size() < 24 ? 28 : line.size() < 64 ? 68 : 100, 0);
            line.copy(reinterpret_cast<char*>(chat.data() + 4), chat.size() - 5);
            client.Send(chat);
            said = true;
        }
        std::fflush(stdout);
    }
    return 0;
}
