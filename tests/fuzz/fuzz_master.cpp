// Fuzz target of korvane-master's message reader: four connections already at the stages of a registered host, a
// meeting room guest, an update report and a fresh connection get chunks of the input, as a peer's bytes arrive,
// with the clock moved on between chunks. Each chunk is [connection byte][length byte][bytes]; bit 7 of the
// connection byte closes that connection afterwards.
#include <cstring>
#include <memory>

#include "fuzz_targets.h"
#include "master/master_core.h"

namespace {

// The account keys cost an Argon2 hash each: made once. The database is made afresh for every input, so that
// what one input stores (update reports) does not pile up.
struct AccountKeys {
    AccountKey host, guest;
    AccountKeys() {
        if (!DeriveAccountKey("FuzzHost", "fuzz-pass", host) || !DeriveAccountKey("FuzzGuest", "fuzz-pass", guest))
            std::abort();
    }
};

// The first request signed for the connection: its nonce is in the hello that the core queued on the accept.
void SendFirst(master::MasterCore& core, master::ConnId id, int job, const char* user, const AccountKey* key,
               const char* jobText) {
    master::FirstRequest r;
    r.job = job;
    std::strncpy(r.userName, user, sizeof r.userName - 1);
    std::strncpy(reinterpret_cast<char*>(r.jobData), jobText, sizeof r.jobData - 1);
    r.seed = 11;
    r.gamePort = 5000;
    uint8_t framed[1 + master::FirstRequestBytes] = {master::FirstRequestBytes};
    master::BuildFirstRequest(r, framed + 1);
    const std::vector<uint8_t>* hello = core.Outgoing(id);
    if (key && hello && hello->size() >= 1 + master::HelloBytes)
        master::Put32(framed + 1 + master::FirstRequestProofAt,
                      master::FirstRequestProof(framed + 1, *key, hello->data() + 5));
    core.Receive(id, framed, sizeof framed, 0);
}

}  // namespace

void FuzzMasterMessages(const uint8_t* data, size_t size) {
    if (size > 16384)
        return;
    static const AccountKeys* keys = new AccountKeys();
    master::Store store;
    std::string error;
    if (!store.Open(":memory:", error) || !store.AddAccount("FuzzHost", keys->host, error) ||
        !store.AddAccount("FuzzGuest", keys->guest, error))
        std::abort();
    master::MasterCore core(store, master::CoreSettings{}, [](const std::string&) {});
    for (master::ConnId id = 1; id <= 4; ++id)
        core.Accept(id, 0x7F000001, uint16_t(40000 + id), 0);
    SendFirst(core, 1, master::JobRegisterHost, "FuzzHost", &keys->host, "Fuzz Host");
    SendFirst(core, 2, master::JobMeeting, "FuzzGuest", &keys->guest, "");
    SendFirst(core, 3, master::JobUpdateReport, "", nullptr, "");
    uint64_t now = 0;
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t which = data[at];
        size_t n = std::min<size_t>(data[at + 1], size - at - 2);
        const master::ConnId id = 1 + (which & 3);
        now += (which >> 2) & 15;
        core.Receive(id, data + at + 2, n, now * 1000);
        at += 2 + n;
        core.Tick(now * 1000);
        if (which & 0x80)
            core.Closed(id, now * 1000);
        for (master::ConnId each : core.ConnectionIds()) {
            if (core.WantsDrop(each))
                core.Closed(each, now * 1000);
            else if (auto* out = core.Outgoing(each))
                out->clear();
        }
    }
}
