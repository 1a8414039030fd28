// The fixture of the relay stories: one vorlane per test case with a
// "RelayAccount.list" written by the test, upstream casters on loopback
// (FakeUpstream, or str2str's own caster), and, when a case asks for one, an
// authentication centre named in "AuthCentre.json" or a name server of the
// test's own, the only one the caster asks.
//
// The harness copies "AuthCentre.json" from the source tree's defaults at
// every start, so the fixture points VORLANE_SOURCE_DIR at a tree of its own
// (the real schema and configuration defaults, and an "AuthCentre.json" the
// test may rewrite) before the caster's folder is made.
#pragma once

#include "blackbox/CasterFixture.h"
#include "blackbox/GnssFrames.h"
#include "blackbox/NtripTexts.h"
#include "blackbox/RawPeers.h"
#include "support/FakeNameServer.h"
#include "support/FakeUpstream.h"
#include "support/Files.h"
#include "support/HeldPort.h"
#include "support/TempDir.h"
#include "support/TestEnv.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The 5000 ms tick that restarts system relays, and the time a test allows
// past it for the relay to reach the upstream (a sanitizer build is slow).
const int kTickMs = 5000;
const int kTickSlackMs = 2500;
// The relay client's wait for the upstream's answer.
const int kRelayReplyTimeoutMs = 30000;

// A source tree of the fixture's own, made before the caster's folder. The
// environment names it while the test lasts and the real tree again after,
// so the next test of the same process starts from the real one.
class RelaySourceTree {
public:
    RelaySourceTree()
    {
        namespace fs = std::filesystem;
        const char* before = getenv("VORLANE_SOURCE_DIR");
        if (before) before_.reset(new std::string(before));
        std::string real = TestSourceDir();
        std::error_code ec;
        fs::create_directories(tree_.File("config/defaults"), ec);
        fs::create_directory_symlink(real + "/schema", tree_.File("schema"), ec);
        fs::copy_file(real + "/config/defaults/VorlaneConfig.json", tree_.File("config/defaults/VorlaneConfig.json"),
                      ec);
        fs::copy_file(real + "/config/defaults/AuthCentre.json", tree_.File("config/defaults/AuthCentre.json"), ec);
        setenv("VORLANE_SOURCE_DIR", tree_.Path().c_str(), 1);
    }
    ~RelaySourceTree()
    {
        if (before_) {
            setenv("VORLANE_SOURCE_DIR", before_->c_str(), 1);
        } else {
            unsetenv("VORLANE_SOURCE_DIR");
        }
    }
    RelaySourceTree(const RelaySourceTree&) = delete;
    RelaySourceTree& operator=(const RelaySourceTree&) = delete;

    // The "AuthCentre.json" of the next start: a centre at url.
    bool UseAuthCentre(const std::string& url)
    {
        return WriteFile(tree_.File("config/defaults/AuthCentre.json"),
                         "{\n\t\"auth_centre\":\t{\n\t\t\"url\":\t\"" + url + "\"\n\t}\n}\n");
    }

private:
    std::unique_ptr<std::string> before_;  // null when the variable was not set
    TempDir tree_;
};

// Base classes are made in order: the tree (and its environment) first.
class RelayTest : private RelaySourceTree, public CasterTest {
protected:
    // A port nobody answers on, for the rest of the test.
    int RefusedPort()
    {
        refusing_.emplace_back(new HeldPort(HeldPort::kRefusing));
        return refusing_.back()->Port();
    }

    // "-sys" line of a system mount served from 127.0.0.1 (or host).
    static std::string SystemLine(const std::string& local, int port, const std::string& upstreamMount,
                                  const std::string& credentials, const std::string& host = "127.0.0.1")
    {
        return "-sys -startup -i " + credentials + " -m /" + local + " " + host + ":" + std::to_string(port) + "/" +
               upstreamMount + " -g 39.12 -121.04 20.0 1\n";
    }
    // "-trd" line of one shared account for a relay mount served from
    // 127.0.0.1 (or host).
    static std::string SharedLine(const std::string& local, int port, const std::string& upstreamMount,
                                  const std::string& credentials, const std::string& host = "127.0.0.1")
    {
        return "-trd -i " + credentials + " -m /" + local + " " + host + ":" + std::to_string(port) + "/" +
               upstreamMount + "\n";
    }

    // A name server on loopback for the rest of the test, the only one the
    // caster asks: the caster reads a resolv.conf naming it alone, bound over
    // /etc/resolv.conf in a mount namespace of its own, so a story's lookups
    // neither reach nor wait on the machine's name server. Called before the
    // start. False, with *why, where no child can be given a resolv.conf of
    // its own (not root, no CAP_SYS_ADMIN): the story then skips or takes
    // another road.
    bool UseNameServer(FakeNameServer::Mode mode, std::string* why = nullptr)
    {
        if (!ChildProcess::CanReplaceResolvConf(why)) return false;
        nameServer_.reset(new FakeNameServer(mode));
        if (nameServer_->Port() == 0) {
            ADD_FAILURE() << "the fake name server could not bind a loopback port";
            if (why) *why = "no fake name server";
            return false;
        }
        if (!vorlane.SetResolvConf(nameServer_->ResolvConf())) {
            ADD_FAILURE() << "cannot write the caster's resolv.conf";
            if (why) *why = "no resolv.conf";
            return false;
        }
        return true;
    }
    // The name server of UseNameServer.
    FakeNameServer& NameServer() { return *nameServer_; }

    // The NTRIP 1.0 request a relay sends for the account.
    static std::string RelayRequest(const std::string& upstreamMount, const std::string& credentials)
    {
        return "GET /" + upstreamMount + " HTTP/1.0\r\nUser-Agent: NTRIP RTKLIB/2.4.3\r\nAuthorization: Basic " +
               NtripTexts::Base64(credentials) + "\r\n\r\n";
    }

    bool WriteRelayList(const std::string& text)
    {
        return WriteFile(vorlane.File("RelayAccount.list"), "# relay mounts of this test\n" + text + "END OF LIST\n");
    }

    bool UseAuthCentre(const std::string& url) { return RelaySourceTree::UseAuthCentre(url); }

    // The caster's open descriptors.
    int OpenFileCount() const { return vorlane.OpenFileCount(); }

    // A rover logged in on mount with its own account (made before the start).
    bool LoginRover(TestClient* rover, const std::string& mount, const std::string& user,
                    std::string* reply = nullptr)
    {
        return RawPeers::LoginRover(rover, Port(), mount, user, "pw-" + user, reply);
    }
    bool AddRover(const std::string& user) { return vorlane.AddRoverAccount(user, "pw-" + user); }

    // A GGA sentence with its line end.
    static std::string GgaLine(double latitude, double longitude)
    {
        return GnssFrames::Gga(latitude, longitude, 20.0) + "\r\n";
    }

private:
    std::vector<std::unique_ptr<HeldPort>> refusing_;
    std::unique_ptr<FakeNameServer> nameServer_;
};
