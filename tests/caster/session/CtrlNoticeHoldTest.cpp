// What the control centre is told of a change of the registries is told
// under the hold that made the change, so that no later change can be told
// before it. At each notice another thread takes the registries and notes
// that it got in; the notice itself is noted once that thread has got in or
// sleeps waiting for the locks. Told under the hold, the notice comes first;
// told after the hold, the other thread's change comes first.
#include "caster/TestCentre.h"
#include "caster/centre/CasterScope.h"
#include "caster/centre/CtrlNotify.h"
#include "caster/registry/RegistryLock.h"
#include "caster/relay/RelayCallbacks.h"
#include "caster/relay/RelayClient.h"
#include "caster/session/BaseLogin.h"
#include "caster/session/BaseTimer.h"
#include "caster/session/NtripCallbacks.h"
#include "caster/session/RoverLogin.h"
#include "store/StationListDb.h"
#include "support/LogCapture.h"
#include "support/StoreTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_notedMutex;
std::vector<std::string> g_noted;
std::vector<std::thread> g_others;

void Note(const std::string& what)
{
    std::lock_guard<std::mutex> guard(g_notedMutex);
    g_noted.push_back(what);
}

// Whether the thread of this process sleeps (in a lock's wait, here).
bool Sleeps(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

// The centre's notice hook: another thread's change races the notice.
void NoteRaced(int type, const Ntrip::CtrlNotice&)
{
    struct State {
        std::atomic<pid_t> tid{0};
        std::atomic<bool> in{false};
    };
    // The other thread outlives this call when it waits for the locks.
    auto state = std::make_shared<State>();
    std::thread other([state] {
        state->tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
        RegistriesGuard locks;
        Note("other change");
        state->in.store(true);
    });
    while (!state->in.load() && (state->tid.load() == 0 || !Sleeps(state->tid.load()))) std::this_thread::yield();
    Note(std::to_string(type));
    std::lock_guard<std::mutex> guard(g_notedMutex);
    g_others.push_back(std::move(other));
}

const Ntrip::ServiceHooks RACED_HOOKS = [] {
    Ntrip::ServiceHooks hooks = {};
    hooks.ctrlNotify = NoteRaced;
    return hooks;
}();

class CtrlNoticeHold : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string stations = dir_.File("station.db");
        ASSERT_TRUE(CreateFromSchema(stations, "station.sql"));
        ASSERT_TRUE(lists_.Open(stations.c_str()));
        NtripServerConfig settings;
        memset(&settings, 0, sizeof(settings));
        // Logins that check no account.
        settings.base_login_mode = 1;
        settings.rover_login_mode = 1;
        settings.base_offline_time = 10;
        centre_.reset(new TestCentre(settings, &RACED_HOOKS, &lists_));
        center_ = &**centre_;
        std::lock_guard<std::mutex> guard(g_notedMutex);
        g_noted.clear();
    }
    void TearDown() override { centre_.reset(); }

    void AddConn(uint64_t channel, int64_t lastDataMs = 0)
    {
        ConnInfo conn;
        memset(&conn, 0, sizeof(conn));
        conn.channelID = channel;
        conn.lastDataMs = lastDataMs;
        snprintf(conn.ip, sizeof(conn.ip), "127.0.0.1");
        ConnInfoTable::Guard guard;
        ASSERT_TRUE(center_->connInfoTable->Add(&conn));
    }
    void AddBase(const char* mount, uint64_t channel, int state = BASE_STATE_ONLINE)
    {
        AddConn(channel);
        BaseRecord base;
        memset(&base, 0, sizeof(base));
        snprintf(base.mountPoint, sizeof(base.mountPoint), "%s", mount);
        base.channelID = channel;
        base.state = state;
        BaseTable::Guard guard;
        ASSERT_TRUE(center_->baseTable->Add(&base));
    }
    static void LoginBase(const char* mount, uint64_t channel)
    {
        NtripDecoding::NtripServerLoginRequest request;
        snprintf(request.mountPoint, sizeof(request.mountPoint), "%s", mount);
        snprintf(request.password, sizeof(request.password), "any");
        Ntrip::BaseLogin(&request, channel);
    }
    static void LoginRover(const char* mount, const char* user, uint64_t channel)
    {
        NtripDecoding::NtripClientLoginRequest request;
        snprintf(request.mountPoint, sizeof(request.mountPoint), "%s", mount);
        snprintf(request.user, sizeof(request.user), "%s", user);
        snprintf(request.password, sizeof(request.password), "any");
        Ntrip::RoverLogin(&request, channel);
    }

    // Runs the change, lets the other threads in, and gives what was noted.
    static std::vector<std::string> Raced(const std::function<void()>& change)
    {
        change();
        std::vector<std::thread> others;
        {
            std::lock_guard<std::mutex> guard(g_notedMutex);
            others.swap(g_others);
        }
        for (std::thread& t : others) t.join();
        std::lock_guard<std::mutex> guard(g_notedMutex);
        std::vector<std::string> noted;
        noted.swap(g_noted);
        return noted;
    }

    LogCapture log_;
    TempDir dir_;
    StationListDb lists_;
    std::unique_ptr<TestCentre> centre_;
    Ntrip::Vorlane* center_ = nullptr;
};

using Noted = std::vector<std::string>;

TEST_F(CtrlNoticeHold, EveryBaseLoginIsToldBeforeAnyLaterChange)
{
    // A new login.
    AddConn(11);
    EXPECT_EQ((Noted{"2002", "other change"}), Raced([] { LoginBase("HB1", 11); }));
    // A second connection takes the mount over.
    AddConn(12);
    EXPECT_EQ((Noted{"2002", "other change"}), Raced([] { LoginBase("HB1", 12); }));
    // A login on a record whose close is pending (taken off the black list).
    AddBase("HB2", 13, BASE_STATE_BLACKLISTED);
    AddConn(14);
    EXPECT_EQ((Noted{"2002", "other change"}), Raced([] { LoginBase("HB2", 14); }));
}

TEST_F(CtrlNoticeHold, RoversAndClosesAreToldBeforeAnyLaterChange)
{
    AddBase("HB1", 11);
    AddConn(21);
    EXPECT_EQ((Noted{"2004", "other change"}), Raced([] { LoginRover("HB1", "r1", 21); }));
    EXPECT_EQ((Noted{"2005", "other change"}), Raced([] { Ntrip::Ntrip_CloseCallback(21, 0); }));
    EXPECT_EQ((Noted{"2003", "other change"}), Raced([] { Ntrip::Ntrip_CloseCallback(11, 0); }));
}

TEST_F(CtrlNoticeHold, TimeOutAndRelayBaseAreToldBeforeAnyLaterChange)
{
    AddBase("HB1", 11);
    EXPECT_EQ((Noted{"2000", "other change"}),
              Raced([] { Ntrip::BaseTimer_Pass(CasterScope_OfCenter(), 60 * 1000); }));

    RelayContext context;
    memset(&context, 0, sizeof(context));
    snprintf(context.name, sizeof(context.name), "RELAY1");
    context.relayChannelID = 31;
    context.server = center_->netServer;
    AddConn(31);
    EXPECT_EQ((Noted{"2002", "other change"}), Raced([&] { Ntrip::RelayOpenCallback(&context); }));
}

}  // namespace
