// The operator's stop while a relay has no connection yet: a system relay
// that waits for a name server that never answers, one whose connect an
// upstream never answers, and a rover's relay that waits for its lookup.
// The stop ends such a relay at once, as it ends every relay: the caster
// does not wait out the lookup, the connect or the relay's deadline, exits
// with status 0 within the stop's usual wait, and the sanitizer build finds
// nothing of the relay left behind.
#include "blackbox/RelayFixture.h"
#include "support/FullBacklogPort.h"
#include "support/SanitizerReport.h"
#include "support/WaitFor.h"

#include <csignal>
#include <regex>
#include <string>

namespace {

// As long as the fixture's own stop waits.
const int kStopWaitMs = 10000;

#ifdef VORLANE_ORDERLY_EXIT
const bool kStopEndsTheRelays = true;
#else
// This build ends at the stop with every thread in it, as a stopped service
// does: it ends no relay itself and writes nothing more.
const bool kStopEndsTheRelays = false;
#endif

class RelayStopTest : public RelayTest {
protected:
    // The operator's stop while the relay still waits. name matches the
    // relay's name in the log (a regular expression), user is its account's.
    void StopWhileTheRelayWaits(const std::string& name, const std::string& user)
    {
        stopAtEnd_ = false;
        ExitStatus status = vorlane.Stop(SIGTERM, kStopWaitMs);
        EXPECT_TRUE(status.Success()) << "SIGTERM: " << status.Describe();
        std::string report = SanitizerReport_Find(vorlane.Stderr());
        EXPECT_EQ("", report) << "the stop left something of the waiting relay behind";
        std::string log = vorlane.LogText();
        if (kStopEndsTheRelays) {
            const std::regex ends("RelayClient:relay " + name + " ends: the caster stops\n");
            size_t endsAt = std::string::npos;
            int endings = 0;
            for (auto it = std::sregex_iterator(log.begin(), log.end(), ends); it != std::sregex_iterator(); ++it) {
                if (endings++ == 0) endsAt = static_cast<size_t>(it->position());
            }
            EXPECT_EQ(1, endings) << "the relay was not ended by the stop, once";
            const std::string released = "account\tis useful : " + user + "\n";
            EXPECT_TRUE(endsAt != std::string::npos && log.find(released, endsAt) != std::string::npos)
                << "the relay's account was not given back after its end";
        }
        EXPECT_EQ(std::string::npos, log.find("Relay connect timeout")) << "the relay ran out its deadline";
    }
};

// A system relay whose host is asked of a name server that never answers
// (a dead link): the operator's stop comes while the question is out, and
// ends the relay without waiting for an answer.
TEST_F(RelayStopTest, StopWhileASystemRelayWaitsForTheNameServer)
{
    std::string why;
    if (!UseNameServer(FakeNameServer::kSilent, &why)) GTEST_SKIP() << why;
    // A dotted name is asked as it is, before any search domain.
    ASSERT_TRUE(WriteRelayList(SystemLine("LOCAL", 2101, "UPMOUNT", "sysuser:syspass", "upstream.example")));
    ASSERT_NO_FATAL_FAILURE(StartCaster());
    ASSERT_TRUE(NameServer().WaitQuery("upstream.example", 1, kTickMs + kTickSlackMs))
        << "the relay never asked for its host";
    StopWhileTheRelayWaits("LOCAL", "sysuser");
}

// A system relay whose upstream never answers its connect (an overloaded
// caster: its accept queue is full and it accepts nothing, so the kernel
// drops every SYN): the operator's stop comes while the caster's connect is
// pending, and ends the relay without waiting for the connect.
TEST_F(RelayStopTest, StopWhileASystemRelayConnectIsPending)
{
    FullBacklogPort upstream;
    ASSERT_NE(0, upstream.Port()) << "no listener whose queue a connect of the test's own could not enter";
    ASSERT_TRUE(WriteRelayList(SystemLine("LOCAL", upstream.Port(), "UPMOUNT", "sysuser:syspass")));
    ASSERT_NO_FATAL_FAILURE(StartCaster());
    ASSERT_TRUE(WaitFor([&] { return vorlane.ConnectPendingTo(upstream.Port()); }, kTickMs + kTickSlackMs))
        << "the caster never connected to the upstream";
    StopWhileTheRelayWaits("LOCAL", "sysuser");
}

// A rover on a shared mount whose upstream is asked of a name server that
// never answers: its first position starts its relay, and the operator's
// stop comes while the question is out.
TEST_F(RelayStopTest, StopWhileARoversRelayWaitsForTheNameServer)
{
    std::string why;
    if (!UseNameServer(FakeNameServer::kSilent, &why)) GTEST_SKIP() << why;
    ASSERT_TRUE(WriteRelayList(SharedLine("SHARED", 2101, "UP", "acc1:pw1", "upstream.example")));
    ASSERT_TRUE(AddRover("alice"));
    ASSERT_NO_FATAL_FAILURE(StartCaster());
    TestClient alice;
    std::string reply;
    ASSERT_TRUE(LoginRover(&alice, "SHARED", "alice", &reply)) << Printable(reply);
    ASSERT_TRUE(alice.Send(GgaLine(39.1, -121.0)));
    ASSERT_TRUE(NameServer().WaitQuery("upstream.example")) << "the rover's relay never asked for its host";
    // A rover's relay is named by its mount and the rover's channel.
    StopWhileTheRelayWaits("SHARED--?[0-9]+", "acc1");
    EXPECT_TRUE(alice.WaitClosed(2000)) << "the rover outlived the caster";
}

}  // namespace
