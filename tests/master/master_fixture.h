// A fresh korvane-master on loopback for each test, with accounts made once per run by its add-user command.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "support/master_client.h"
#include "support/temp_dir.h"

// Runs one master process per test and talks to it over real loopback connections. The suite setup
// builds a template database once, and each test's setup copies it before starting its master, so
// a ban or report made in one test is gone in the next. Open sends the first request and leaves
// the answer unread; RegisterHost builds on it and reads the acceptance, so the next message its
// caller receives is a later one. ListedPorts uses a connection of its own and leaves the test's
// open ones alone.
class MasterTest : public ::testing::Test {
public:
    static constexpr const char* Program = KORVANE_MASTER_PROGRAM;
    // The order decides the account ids the tests compare with: HostOne is 1, GuestOne 3, GuestTwo
    // 4. A new name belongs at the end.
    static constexpr const char* Accounts[] = {"HostOne", "HostTwo", "GuestOne", "GuestTwo", "GuestThree"};

    static void SetUpTestSuite() {
        if (template_)
            return;
        template_ = new TempDir();
        keys_ = new std::map<std::string, AccountKey>();
        for (const char* name : Accounts) {
            std::string password = std::string("pass-") + name;
            ASSERT_EQ(mastertest::RunProgram(Program, {"add-user", name, "--db", Database()}, password + "\n"), 0);
            ASSERT_TRUE(DeriveAccountKey(name, password.c_str(), (*keys_)[name]));
        }
    }

    static std::string Database() { return template_->File("accounts.db"); }
    // A name outside Accounts throws here. The pointer stays good because map nodes do not move.
    static const AccountKey* Key(const std::string& name) { return &keys_->at(name); }

protected:
    void SetUp() override {
        database_ = dir_.File("master.db");
        std::filesystem::copy_file(Database(), database_);
        ASSERT_TRUE(master_.Start(Program, database_)) << master_.Log();
    }

    // The running master's own file. Tests give this path to the ban and order commands to act on
    // that master.
    std::string database_;
    TempDir dir_;
    mastertest::MasterProcess master_;

    // A connection that has sent its job's first request as the named account.
    std::unique_ptr<mastertest::Client> Open(int job, const char* user, const char* jobText = "", uint16_t gamePort = 0,
                                             uint8_t flags = 0, uint8_t kind = master::KindProgram) {
        auto client = std::make_unique<mastertest::Client>();
        EXPECT_TRUE(client->Connect(master_.Port()));
        // An empty user goes out without a key, since Key("") would throw. The nonce belongs to
        // this connection, so connecting comes first.
        EXPECT_TRUE(client->Send(mastertest::FirstRequestBytes(job, user, user[0] ? Key(user) : nullptr, client->Nonce(),
                                                               0x2345, jobText, flags, gamePort, kind)));
        return client;
    }

    // A host registered under the account, accepted by the master.
    std::unique_ptr<mastertest::Client> RegisterHost(const char* user, const char* hostName, uint16_t gamePort,
                                                     uint8_t flags = 0, uint8_t kind = master::KindProgram) {
        auto host = Open(master::JobRegisterHost, user, hostName, gamePort, flags, kind);
        std::vector<uint8_t> reply;
        EXPECT_TRUE(host->Receive(reply));
        EXPECT_EQ(reply.size(), kind == master::KindDedicated ? 4u : 8u);
        // An empty reply counts as 255 and fails the check instead of being read past its end.
        EXPECT_EQ(reply.empty() ? 255 : reply[0], 0);
        return host;
    }

    // The game ports of the hosts the master lists for the request (and the header's racer count).
    std::vector<uint16_t> ListedPorts(const std::vector<uint8_t>& request, int* meetingCount = nullptr) {
        mastertest::Client client;
        EXPECT_TRUE(client.Connect(master_.Port()));
        EXPECT_TRUE(client.Send(request));
        std::vector<uint8_t> message;
        std::vector<uint16_t> ports;
        if (!client.Receive(message) || message.size() != 8 || message[0] != 20) {
            ADD_FAILURE() << "no list header";
            return ports;
        }
        size_t count = master::Get16(message.data() + 4);
        if (meetingCount)
            *meetingCount = message[6];
        // Entries are eight bytes and arrive ten, twenty or thirty to a message, padded at the
        // end. With a count of 3, one 80-byte message comes and only offsets 0, 8 and 16 are read.
        while (ports.size() < count) {
            if (!client.Receive(message) || (message.size() != 80 && message.size() != 160 && message.size() != 240)) {
                ADD_FAILURE() << "list entries missing";
                return ports;
            }
            for (size_t at = 0; at < message.size() && ports.size() < count; at += 8) {
                EXPECT_EQ(message[at + 6] & master::EntryCheckable, master::EntryCheckable);
                ports.push_back(master::Get16(message.data() + at + 4));
            }
        }
        return ports;
    }

private:
    static inline TempDir* template_ = nullptr;
    static inline std::map<std::string, AccountKey>* keys_ = nullptr;
};
