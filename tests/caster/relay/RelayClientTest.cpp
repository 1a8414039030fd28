// The relay client against an upstream caster written here, over loopback:
// the request bytes, the reply check, the first message, and one end per
// relay whatever ends it, without blocking the loop or leaking sockets.
#include "caster/relay/RelayClient.h"
#include "net/NHServerTesting.h"
#include "runtime/Log.h"
#include "support/FakeNameServer.h"
#include "support/FakeUpstream.h"
#include "support/FullBacklogPort.h"
#include "support/LogCapture.h"
#include "support/OnLoop.h"
#include "support/TempDir.h"
#include "support/TestClient.h"
#include "support/WaitFor.h"

#include <dirent.h>
#include <unistd.h>
#include <event2/dns.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the server's and the relay's callbacks saw, in order. The callbacks carry no context
// argument, so one recorder serves the test process.
struct Recorder {
    // One relay's end, copied out of its context by RelayClosed when the closed callback runs.
    // hadRequest is whether context->request was still set at that moment.
    struct Closed {
        std::string name;
        int state;
        uint64_t relayChannelID;
        uint64_t roverChannelID;
        std::string account;
        bool hadRequest;
    };
    // Guards every container below. Add and Read take it themselves, and WaitFor hands it to
    // ::WaitFor together with changed.
    std::mutex mutex;
    std::condition_variable changed;
    // Event texts in arrival order: "open:id:kind:ip:port", "close:id:reason", "read:id" (first
    // bytes only), "connected:id:relayChannelID", "verified:name:state" and "closed:name:state".
    // The ordering checks compare their indexes.
    std::vector<std::string> events;
    std::vector<Closed> closed;
    // Every byte each channel delivered to the read callback, keyed by channel ID and appended in
    // arrival order.
    std::map<uint64_t, std::string> received;
    // Channel ID mapped to the kind its open callback reported. ConnectRover watches its size grow
    // to spot the rover's channel.
    std::map<uint64_t, int> openKind;
    std::vector<uint64_t> connected;
    std::vector<std::string> verified;

    // A function-local static, built on the first call. The loop thread's callbacks and the test
    // thread share this one instance.
    static Recorder& Get()
    {
        static Recorder r;
        return r;
    }
    void Add(const std::string& event)
    {
        // The same as the two-argument form, with a change that does nothing.
        Add(event, [] {});
    }
    // The event and what change records it in one hold: a story that waits
    // for the change finds the event there too.
    template <typename Change>
    void Add(const std::string& event, Change change)
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            // The change runs under the same lock as the append. A waiter woken by the state
            // change therefore also finds the event in events.
            change();
            events.push_back(event);
        }
        // Notified after the lock is released, so a woken waiter can take the mutex at once.
        changed.notify_all();
    }
    template <typename Pred>
    bool WaitFor(Pred pred, int timeoutMs = 3000)
    {
        return ::WaitFor(mutex, changed, pred, timeoutMs);
    }
    size_t ClosedCount()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return closed.size();
    }
    bool WaitClosed(size_t n, int timeoutMs = 3000)
    {
        return WaitFor([&] { return closed.size() >= n; }, timeoutMs);
    }
    Closed LastClosed()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return closed.empty() ? Closed{} : closed.back();
    }
    size_t IndexOf(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(mutex);
        // std::find yields end() when the event is absent. A missing event therefore gets index
        // events.size(), which is past every present one.
        return static_cast<size_t>(std::find(events.begin(), events.end(), event) - events.begin());
    }
    // The last time the event came, or events.size() when never.
    size_t LastIndexOf(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(mutex);
        auto last = std::find(events.rbegin(), events.rend(), event);
        // Reverse iterators count from the back. For events [a, b, a], searching for a stops at
        // rbegin(); rend() - rbegin() is 3, and 3 - 1 gives forward index 2.
        return last == events.rend() ? events.size() : static_cast<size_t>(events.rend() - last - 1);
    }

    // Registered as the server's open callback in SetUp. It records each channel's kind, address
    // and port.
    static void Open(uint64_t id, const char* ip, int port, int kind)
    {
        Recorder& r = Get();
        r.Add("open:" + std::to_string(id) + ":" + std::to_string(kind) + ":" + ip + ":" + std::to_string(port),
              [&] { r.openKind[id] = kind; });
    }
    static void Close(uint64_t id, int reason)
    {
        Get().Add("close:" + std::to_string(id) + ":" + std::to_string(reason));
    }
    static void Read(uint64_t id, const char* bytes, int length)
    {
        Recorder& r = Get();
        {
            std::lock_guard<std::mutex> guard(r.mutex);
            // Only a channel's first bytes add "read:id". IndexOf then gives the moment data first
            // arrived, however many chunks follow.
            if (r.received[id].empty()) r.events.push_back("read:" + std::to_string(id));
            r.received[id].append(bytes, static_cast<size_t>(length));
        }
        r.changed.notify_all();
    }
    static void Connected(uint64_t id, void* arg)
    {
        // arg is the RelayContext that the relay client hands to its callbacks.
        RelayContext* context = static_cast<RelayContext*>(arg);
        Recorder& r = Get();
        r.Add("connected:" + std::to_string(id) + ":" + std::to_string(context->relayChannelID),
              [&] { r.connected.push_back(id); });
    }
    static void Verified(void* arg)
    {
        RelayContext* context = static_cast<RelayContext*>(arg);
        Recorder& r = Get();
        r.Add("verified:" + std::string(context->name) + ":" + std::to_string(context->state),
              [&] { r.verified.push_back(context->name); });
    }
    static void RelayClosed(void* arg)
    {
        RelayContext* context = static_cast<RelayContext*>(arg);
        Recorder& r = Get();
        r.Add("closed:" + std::string(context->name) + ":" + std::to_string(context->state), [&] {
            r.closed.push_back(Closed{context->name, context->state, context->relayChannelID, context->roverChannelID,
                                      context->account, context->request != nullptr});
        });
    }
};

// Given in the order of RelayClientCallbacks: connected, verified, closed. MakeRelay points every
// context at this table.
const RelayClientCallbacks kRelayCallbacks = {Recorder::Connected, Recorder::Verified, Recorder::RelayClosed};

int OpenFileCount()
{
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (struct dirent* entry = readdir(dir)) {
        // readdir also lists "." and "..". Skipping names that start with '.' leaves only
        // descriptor numbers.
        if (entry->d_name[0] != '.') ++n;
    }
    closedir(dir);
    return n - 1;  // the directory itself
}

// The inodes of the process's open sockets.
std::set<std::string> SocketInodes()
{
    std::set<std::string> inodes;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return inodes;
    while (struct dirent* entry = readdir(dir)) {
        char target[64];
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // One byte is held back so the terminator can follow, because readlink does not write one.
        ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        // A socket's link reads "socket:[inode]". The whole text is kept, so two snapshots compare
        // by inode.
        if (strncmp(target, "socket:", 7) == 0) inodes.insert(target);
    }
    closedir(dir);
    return inodes;
}

class RelayClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Points the caster's log at a file in this test's temporary folder. The log-text checks
        // read it through LogCapture.
        ASSERT_EQ(0, Log_Init(tmp_.File("relay").c_str()));
        NHServerCallbacks callbacks = {};
        callbacks.open = Recorder::Open;
        callbacks.close = Recorder::Close;
        callbacks.read = Recorder::Read;
        server_ = NHServer_Create(&callbacks);
        // Port 0 lets the system choose the port. The loop runs on its own thread until StopLoop
        // destroys the server.
        loop_ = std::thread([this] { NHServer_Run(server_, "127.0.0.1", 0, NHSERVER_MODE_LISTEN); });
        // Waits, bounded, until the loop thread has bound and reports a real port.
        WaitFor([this] { return NHServer_ListenPort(server_) != 0; }, 5000, 1);
        ASSERT_NE(0, NHServer_ListenPort(server_));
        // Names are looked up at a name server of the test's, whatever the
        // machine's own does (answers, refuses, or never answers).
        ASSERT_NE(0, names_.Port());
        ASSERT_NO_FATAL_FAILURE(UseNameServer(names_));
    }

    void TearDown() override
    {
        // The loop is ended and joined before the server is freed, so no callback runs against
        // freed memory. joinable() keeps a test that already called StopLoop from joining twice.
        StopLoop();
        NHServer_Free(server_);
    }

    // The loop's end: NHServer_Run has returned once this does.
    void StopLoop()
    {
        NHServer_Destroy(server_);
        if (loop_.joinable()) loop_.join();
    }

    // The loop's resolver asks this name server alone from now on.
    void UseNameServer(const FakeNameServer& names)
    {
        std::string address = names.Address();
        // The evdns base belongs to the loop, so it is changed on the loop's thread. A false from
        // OnLoop fails the setup.
        ASSERT_TRUE(OnLoop(server_, [&] {
            struct evdns_base* dns = NHServer_DnsBase(server_);
            // Suspending holds back queries while the list is empty. Resuming after the add sends
            // them to the given server only.
            evdns_base_clear_nameservers_and_suspend(dns);
            evdns_base_nameserver_ip_add(dns, address.c_str());
            evdns_base_resume(dns);
        }));
    }

    // A relay to host:port/UP with the credentials user:pass. A rover relay
    // when roverChannelID is not 0.
    RelayContext* MakeRelay(const char* host, int port, uint64_t roverChannelID = 0, int protocol = 1,
                            const char* upstreamMount = "UP", const char* firstMessage = nullptr)
    {
        // Each text is written with snprintf, so it is bounded by its array whatever the
        // argument's length.
        RelayRequest* request = RelayRequest_New();
        request->protocol = protocol;
        snprintf(request->upstreamHost, sizeof(request->upstreamHost), "%s", host);
        request->upstreamPort = port;
        snprintf(request->upstreamMount, sizeof(request->upstreamMount), "%s", upstreamMount);
        snprintf(request->localMount, sizeof(request->localMount), "LOCAL");
        snprintf(request->credentials, sizeof(request->credentials), "user:pass");
        // The encoded form of the credentials, which Relay_FormatRequest puts after
        // "Authorization: Basic".
        RelayAccountList::Base64Encode(request->credentialsBase64, sizeof(request->credentialsBase64), "user:pass");
        RelayContext* context = RelayContext_New();
        // Init takes the request, and RelayContext_Free frees both, as RelayContextTest shows.
        // Every test hands the context to Relay_Connect and never frees it afterwards.
        RelayContext_Init(context, request, server_, "LOCAL", roverChannelID, "alice", firstMessage);
        context->callbacks = &kRelayCallbacks;
        return context;
    }

    std::shared_ptr<FakeUpstream::Conn> Accepted(FakeUpstream& upstream, size_t index = 0)
    {
        // The index-th connection the upstream accepted, or null after its wait. EXPECT rather
        // than ASSERT, so the caller still receives the null.
        auto conn = upstream.WaitConnection(index);
        EXPECT_NE(nullptr, conn);
        return conn;
    }

    // A client of the caster port, standing in for a rover: its channelID.
    uint64_t ConnectRover(TestClient& client)
    {
        Recorder& r = Recorder::Get();
        size_t before;
        {
            std::lock_guard<std::mutex> guard(r.mutex);
            // The count is taken before connecting. A new key afterwards shows that the server
            // opened the rover's channel.
            before = r.openKind.size();
        }
        if (!client.Connect(NHServer_ListenPort(server_))) return 0;
        if (!r.WaitFor([&] { return r.openKind.size() > before; })) return 0;
        std::lock_guard<std::mutex> guard(r.mutex);
        uint64_t newest = 0;
        // The largest ID is taken as the rover's, because channel IDs come from a rising
        // process-wide counter.
        for (const auto& kv : r.openKind) newest = std::max(newest, kv.first);
        return newest;
    }

    TempDir tmp_;
    NHServer* server_ = nullptr;
    std::thread loop_;
    Recorder& rec_ = Recorder::Get();
    FakeNameServer names_{FakeNameServer::kAnswering};
};

// The NTRIP 1.0 request expected for mount "UP" with MakeRelay's credentials. Protocols 0, 1 and 3
// all produce it.
const char kNtrip1Request[] =
    "GET /UP HTTP/1.0\r\n"
    "User-Agent: NTRIP RTKLIB/2.4.3\r\n"
    "Authorization: Basic dXNlcjpwYXNz\r\n\r\n";

}  // namespace

TEST(RelayRequestTest, RequestTextsOfBothProtocols)
{
    // Value-initialised, so every text the test leaves unset is empty and account is null.
    RelayRequest request{};
    snprintf(request.upstreamHost, sizeof(request.upstreamHost), "caster.example");
    snprintf(request.credentialsBase64, sizeof(request.credentialsBase64), "dXNlcjpwYXNz");
    struct Case {
        int protocol;
        const char* mount;
        std::string text;
    } cases[] = {
        {1, "UP", kNtrip1Request},
        {0, "UP", kNtrip1Request},
        {3, "UP", kNtrip1Request},
        {2, "/UP",
         "GET /UP HTTP/1.0\r\nHost: caster.example\r\nNtrip-Version: Ntrip/2.0\r\nUser-Agent: NTRIP RTKLIB/2.4.3\r\n"
         "Referer: RELAY\r\nConnection: close\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n"},
        {2, "UP",
         "GET UP HTTP/1.0\r\nHost: caster.example\r\nNtrip-Version: Ntrip/2.0\r\nUser-Agent: NTRIP RTKLIB/2.4.3\r\n"
         "Referer: RELAY\r\nConnection: close\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n"},
    };
    // Only protocol 2 adds Host, Ntrip-Version, Referer and Connection. It also sends the mount as
    // stored, so "UP" yields "GET UP" with no slash.
    for (const Case& c : cases) {
        request.protocol = c.protocol;
        snprintf(request.upstreamMount, sizeof(request.upstreamMount), "%s", c.mount);
        char out[RELAY_REQUEST_MAX];
        int length = Relay_FormatRequest(&request, out, sizeof(out));
        // A negative length would make an invalid string size, so it is mapped to an empty string
        // for the comparison.
        EXPECT_EQ(c.text, std::string(out, length > 0 ? static_cast<size_t>(length) : 0)) << c.protocol;
    }
    char small[16];
    // A 16-byte buffer cannot hold even the request line, so the result is -1 rather than a cut
    // text. A null request is also -1.
    EXPECT_EQ(-1, Relay_FormatRequest(&request, small, sizeof(small)));
    EXPECT_EQ(-1, Relay_FormatRequest(nullptr, small, sizeof(small)));

    // Every field full to its last byte, with no NUL in it: bounded, and it fits.
    RelayRequest full;
    // The memset also overwrites the account pointer with 'x' bytes, so account is reset to null
    // before use.
    memset(&full, 'x', sizeof(full));
    full.protocol = 2;
    full.account = nullptr;
    char out[RELAY_REQUEST_MAX];
    int length = Relay_FormatRequest(&full, out, sizeof(out));
    EXPECT_GT(length, 0);
    // out + 4 skips "GET ". The mount comes out as exactly RELAY_TEXT_SIZE x's, so copying stops
    // at the field's size rather than at a terminator.
    EXPECT_EQ(std::string(RELAY_TEXT_SIZE, 'x'), std::string(out + 4, RELAY_TEXT_SIZE));
}

TEST(RelayRequestTest, RequestFromAPoolMountCarriesItsAccount)
{
    std::unique_ptr<RelayAccountList> pool(RelayAccountList::Create());
    // A pool with one mount and one account attached to it. TakeIdleAccount hands back that
    // account for FromMount, which returns 1 once the request is filled.
    ASSERT_EQ(0, pool->AddRelayMount("LOCAL", "caster.example", 2101, "UP"));
    RelayAccount* account = pool->AddAccount("user:pass");
    ASSERT_EQ(0, pool->AttachAccount("LOCAL", account));
    RelayRequest request{};
    ASSERT_EQ(1, RelayRequest_FromMount(&request, pool->FindMount("LOCAL"), pool->TakeIdleAccount("LOCAL")));
    // The mount was added without a protocol, and the request comes out as NTRIP 1.0.
    EXPECT_EQ(RELAY_PROTOCOL_NTRIP1, request.protocol);
    EXPECT_STREQ("caster.example", request.upstreamHost);
    EXPECT_EQ(2101, request.upstreamPort);
    EXPECT_STREQ("UP", request.upstreamMount);
    EXPECT_STREQ("LOCAL", request.localMount);
    EXPECT_STREQ("user:pass", request.credentials);
    EXPECT_STREQ("dXNlcjpwYXNz", request.credentialsBase64);
    EXPECT_EQ(account, request.account);
    char out[RELAY_REQUEST_MAX];
    EXPECT_EQ(std::string(kNtrip1Request), std::string(out, Relay_FormatRequest(&request, out, sizeof(out))));
    // With no mount the result is 0.
    EXPECT_EQ(0, RelayRequest_FromMount(&request, nullptr, account));
}

TEST(RelayContextTest, InitNamesRoverAndSystemRelaysAndKeepsOnlyTheFirstSentence)
{
    RelayRequest* request = RelayRequest_New();
    snprintf(request->localMount, sizeof(request->localMount), "SYSMOUNT");
    RelayContext* context = RelayContext_New();
    // 0x1FFFFFFFF has its low 32 bits all ones, which is -1 as a signed number, giving "LOCAL" +
    // "-" + "-1". Of the two sentences, only the text up to and including the first "\r\n" is
    // kept.
    EXPECT_EQ(1, RelayContext_Init(context, request, nullptr, "LOCAL", 0x1FFFFFFFFull, "alice",
                                   "$GPGGA,1*00\r\n$GPRMC,2*00\r\n"));
    EXPECT_STREQ("LOCAL--1", context->name);  // the channel's low word as a signed number
    EXPECT_STREQ("alice", context->account);
    EXPECT_EQ("$GPGGA,1*00\r\n", std::string(context->firstMessage, context->firstMessageLength));
    EXPECT_EQ(RELAY_READ_TIMEOUT_S, context->readTimeout.tv_sec);

    // A first message 500 bytes longer than the maximum, with no line end, is kept cut to
    // RELAY_FIRST_MESSAGE_MAX bytes.
    std::string longSentence(RELAY_FIRST_MESSAGE_MAX + 500, 'G');
    EXPECT_EQ(1, RelayContext_Init(context, request, nullptr, "LOCAL", 42, "alice", longSentence.c_str()));
    EXPECT_STREQ("LOCAL-42", context->name);
    EXPECT_EQ(static_cast<size_t>(RELAY_FIRST_MESSAGE_MAX), context->firstMessageLength);

    std::string longAccount(200, 'a');
    // Channel 0 makes a system relay. Its name comes from the request's localMount, its account is
    // RELAY_SYSTEM_ACCOUNT instead of the 200-character name, and the first message is dropped.
    EXPECT_EQ(1, RelayContext_Init(context, request, nullptr, "LOCAL", 0, longAccount.c_str(), "$GPGGA\n"));
    EXPECT_STREQ("SYSMOUNT", context->name);
    EXPECT_STREQ(RELAY_SYSTEM_ACCOUNT, context->account);
    EXPECT_EQ(0u, context->firstMessageLength);
    EXPECT_EQ(nullptr, context->firstMessage);
    // A null context gives 0.
    EXPECT_EQ(0, RelayContext_Init(nullptr, request, nullptr, "LOCAL", 0, "", ""));
    RelayContext_Free(context);  // frees the request too
}

TEST_F(RelayClientTest, SystemRelaySendsTheNtrip1RequestAndRelaysTheStreamAfterIcy)
{
    FakeUpstream upstream("ICY 200 OK\r\n\r\n");
    // The counter is read first, so the relay's channel can be checked as the next ID.
    uint64_t before = NetHandle_LastChannelId();
    ASSERT_EQ(0, Relay_Connect(MakeRelay("127.0.0.1", upstream.Port())));
    auto conn = Accepted(upstream);
    // The request is complete once its header's empty line arrives.
    ASSERT_TRUE(conn->WaitFor("\r\n\r\n"));
    ASSERT_TRUE(rec_.WaitFor([&] { return !rec_.verified.empty(); }));
    uint64_t relay = rec_.connected.at(0);
    EXPECT_EQ(before + 1, relay);  // the next ID of the process-wide counter
    std::string port = std::to_string(upstream.Port());
    // The open callback for the relay's channel (kind 1, the upstream's address and port) precedes
    // the connected callback.
    EXPECT_LT(rec_.IndexOf("open:" + std::to_string(relay) + ":1:127.0.0.1:" + port),
              rec_.IndexOf("connected:" + std::to_string(relay) + ":0"));
    EXPECT_EQ("LOCAL", rec_.verified.at(0));

    // The stream reaches the read callback byte for byte; the reply does not.
    std::string stream;
    // (i * 37) & 0xff: because 37 is odd, every run of 256 values of i gives each byte value once,
    // NUL included. 5000 bytes cover about 19.5 such runs.
    for (int i = 0; i < 5000; ++i) stream.push_back(static_cast<char>((i * 37) & 0xff));
    conn->Send(stream);
    ASSERT_TRUE(rec_.WaitFor([&] { return rec_.received[relay].size() >= stream.size(); }));
    EXPECT_EQ(stream, rec_.received[relay]);
    EXPECT_EQ(kNtrip1Request, conn->Received());  // no NUL, no first message, nothing sent since

    conn->Close();
    ASSERT_TRUE(rec_.WaitClosed(1));
    EXPECT_EQ(1u, rec_.ClosedCount());
    Recorder::Closed closed = rec_.LastClosed();
    // State 1 marks a relay that was verified. The server's close with reason 2 comes before the
    // closed callback.
    EXPECT_EQ(1, closed.state);
    EXPECT_EQ(relay, closed.relayChannelID);
    EXPECT_EQ("SYSTEM", closed.account);
    EXPECT_TRUE(closed.hadRequest);
    EXPECT_LT(rec_.IndexOf("close:" + std::to_string(relay) + ":2"), rec_.IndexOf("closed:LOCAL:1"));
}

TEST_F(RelayClientTest, RoverRelaySendsOnlyTheFirstSentenceOnceAccepted)
{
    // Each protocol gets a rover relay on channel 77 with two sentences, of which only the GGA may
    // be sent.
    for (int protocol : {1, 2}) {
        FakeUpstream upstream("HTTP/1.1 200 OK\r\nContent-Type: gnss/data\r\n\r\n");
        size_t closedBefore = rec_.ClosedCount();
        const char* gga = "$GPGGA,023035.00,3030.0,N,11420.0,E,4,12,0.8,30.1,M,-10.2,M,1.0,0000*5C\r\n";
        std::string sentences = std::string(gga) + "$GPGSV,3,1,12*70\r\n";
        const char* mount = protocol == 2 ? "/UP" : "UP";  // 2.0 sends the mount as stored
        ASSERT_EQ(0, Relay_Connect(MakeRelay("localhost", upstream.Port(), 77, protocol, mount, sentences.c_str())));
        auto conn = Accepted(upstream);
        ASSERT_TRUE(conn->WaitFor(gga));
        // A margin for anything after the GGA to arrive: the GPGSV sentence or a repeat would show
        // up in Received().
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // nothing may follow it
        std::string expected = protocol == 2 ? "GET /UP HTTP/1.0\r\nHost: localhost\r\nNtrip-Version: Ntrip/2.0\r\n"
                                               "User-Agent: NTRIP RTKLIB/2.4.3\r\nReferer: RELAY\r\n"
                                               "Connection: close\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n"
                                             : "GET /UP HTTP/1.0\r\nUser-Agent: NTRIP RTKLIB/2.4.3\r\n"
                                               "Authorization: Basic dXNlcjpwYXNz\r\n\r\n";
        EXPECT_EQ(expected + gga, conn->Received()) << protocol;
        conn->Close();
        ASSERT_TRUE(rec_.WaitClosed(closedBefore + 1));
        Recorder::Closed closed = rec_.LastClosed();
        EXPECT_EQ("LOCAL-77", closed.name);
        EXPECT_EQ("alice", closed.account);
        EXPECT_EQ(77u, closed.roverChannelID);
        EXPECT_EQ(1, closed.state);
    }
}

// What the upstream sent behind its reply, in the same segment, is the
// stream's start: the read callback gets it once the relay is verified.
TEST_F(RelayClientTest, TheBytesBehindTheReplyAreReadAfterTheVerifiedCallback)
{
    std::string stream;
    for (int i = 0; i < 3000; ++i) stream.push_back(static_cast<char>((i * 41 + 211) & 0xff));
    // The middle reply ends at its status line with no empty line, and it is still taken as the
    // whole reply.
    for (const std::string& reply : {std::string("ICY 200 OK\r\n\r\n"), std::string("ICY 200 OK\r\n"),
                                     std::string("HTTP/1.1 200 OK\r\nContent-Type: gnss/data\r\n\r\n")}) {
        SCOPED_TRACE(reply);
        size_t closedBefore = rec_.ClosedCount();
        size_t connectedBefore = rec_.connected.size();
        FakeUpstream::Behaviour answer;
        // The reply and the stream go out in one send, so the stream's first bytes arrive together
        // with the reply.
        answer.reply = reply + stream;
        FakeUpstream upstream(answer);
        ASSERT_EQ(0, Relay_Connect(MakeRelay("127.0.0.1", upstream.Port())));
        ASSERT_TRUE(rec_.WaitFor([&] { return rec_.connected.size() > connectedBefore; }));
        uint64_t relay = rec_.connected.back();
        ASSERT_TRUE(rec_.WaitFor([&] { return rec_.received[relay].size() >= stream.size(); }));
        EXPECT_EQ(stream, rec_.received[relay]);
        size_t read = rec_.IndexOf("read:" + std::to_string(relay));
        EXPECT_LT(rec_.IndexOf("connected:" + std::to_string(relay) + ":" + std::to_string(relay)), read);
        // LastIndexOf is used because earlier rounds left "verified:LOCAL:1" as well; this round's
        // is the last.
        EXPECT_LT(rec_.LastIndexOf("verified:LOCAL:1"), read);
        Accepted(upstream)->Close();
        ASSERT_TRUE(rec_.WaitClosed(closedBefore + 1));
    }
}

// A chunked stream reaches the read callback as its data alone; its last
// chunk ends the relay (verified, closed with reason 2), and so does framing
// that is not chunked, after the data before it.
TEST_F(RelayClientTest, AChunkedStreamIsReadAsItsDataUntilItEnds)
{
    // b's data contains "0\r\n\r\n". Only the chunk size shows where data ends, so all of b's
    // bytes must reach the read callback.
    const std::string a(700, 'a');
    const std::string b = "bb\r\n0\r\n\r\nb";
    struct Case {
        const char* story;
        std::string rest;  // after the first chunk
    } cases[] = {
        {"the last chunk", FakeUpstream::Chunk(b, ";k=v") + FakeUpstream::Chunk("") + "\r\nnot the stream"},
        {"bad framing", FakeUpstream::Chunk(b) + "zz\r\nnot the stream"},
    };
    size_t n = rec_.ClosedCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        FakeUpstream::Behaviour answer;
        answer.reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + FakeUpstream::Chunk(a);
        FakeUpstream upstream(answer);
        size_t connectedBefore = rec_.connected.size();
        ASSERT_EQ(0, Relay_Connect(MakeRelay("127.0.0.1", upstream.Port())));
        ASSERT_TRUE(rec_.WaitFor([&] { return rec_.connected.size() > connectedBefore; }));
        uint64_t relay = rec_.connected.back();
        ASSERT_TRUE(rec_.WaitFor([&] { return rec_.received[relay].size() >= a.size(); }));
        Accepted(upstream)->Send(c.rest);
        // n carries over from earlier rounds, so each round waits for exactly one more close.
        ASSERT_TRUE(rec_.WaitClosed(++n));
        EXPECT_EQ(a + b, rec_.received[relay]);
        EXPECT_EQ(1, rec_.LastClosed().state);
        EXPECT_LT(rec_.IndexOf("close:" + std::to_string(relay) + ":2"), rec_.LastIndexOf("closed:LOCAL:1"));
        // The relay also closed its socket toward the upstream.
        EXPECT_TRUE(Accepted(upstream)->WaitEnded());
    }
}

TEST_F(RelayClientTest, AReplyCutInTwoIsStillAccepted)
{
    FakeUpstream::Behaviour cut;
    cut.reply = "IC";
    cut.replyRest = "Y 200 OK\r\n\r\n";
    // "IC" arrives first and the rest 100 ms later, so the reply check must wait for more bytes
    // rather than reject the prefix.
    cut.delayMs = 100;
    FakeUpstream upstream(cut);
    ASSERT_EQ(0, Relay_Connect(MakeRelay("127.0.0.1", upstream.Port())));
    ASSERT_TRUE(rec_.WaitFor([&] { return !rec_.verified.empty(); }));
    Accepted(upstream)->Close();
    ASSERT_TRUE(rec_.WaitClosed(1));
    EXPECT_EQ(1, rec_.LastClosed().state);
}

// A refusal ends the relay (its channel closed with reason 2, then the
// closed callback) and shuts the rover's connection down: another status, a
// 200 whose header runs past 8 KiB, a transfer coding other than chunked.
TEST_F(RelayClientTest, RefusalsEndTheRelayAndTheRover)
{
    // The padding is 2 << 20 bytes, which is 2 MiB, far past the 8 KiB header bound.
    const std::string refusals[] = {"HTTP/1.0 401 Unauthorized\r\n\r\n", "SOURCETABLE 200 OK\r\n\r\nENDSOURCETABLE\r\n",
                                    "ERROR - Bad Password\r\n",
                                    "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(2 << 20, 'p') + "\r\n\r\n",
                                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n"};
    size_t n = 0;
    for (const std::string& text : refusals) {
        // Only the first 40 characters name the case in failure messages, so the 2 MiB padding is
        // not printed.
        const std::string reply = text.substr(0, 40);
        FakeUpstream::Behaviour refuse;
        refuse.reply = text;
        FakeUpstream upstream(refuse);
        TestClient rover;
        // Passing the rover's channel ID makes this a rover relay, whose refusal must also close
        // the rover's client.
        uint64_t roverID = ConnectRover(rover);
        ASSERT_NE(0u, roverID);
        ASSERT_EQ(0, Relay_Connect(MakeRelay("127.0.0.1", upstream.Port(), roverID)));
        ASSERT_TRUE(rec_.WaitClosed(++n)) << reply;
        Recorder::Closed closed = rec_.LastClosed();
        // -2 marks a refusal. Time-outs and failed connects end with -1 in the other tests.
        EXPECT_EQ(-2, closed.state) << reply;
        EXPECT_NE(0u, closed.relayChannelID);
        EXPECT_LT(rec_.IndexOf("close:" + std::to_string(closed.relayChannelID) + ":2"),
                  rec_.IndexOf("closed:" + closed.name + ":-2"));
        EXPECT_TRUE(rover.WaitClosed()) << reply;
        EXPECT_TRUE(Accepted(upstream)->WaitEnded()) << reply;
    }
    // No round was ever verified.
    EXPECT_TRUE(rec_.verified.empty());
}

TEST_F(RelayClientTest, SilencePastTheTimeOutEndsTheRelayOnce)
{
    FakeUpstream upstream("");
    RelayContext* context = MakeRelay("127.0.0.1", upstream.Port());
    // timeval {0, 300000} is 300 ms. The bounds of 280 and 2000 ms allow for timer slack.
    context->readTimeout = {0, 300000};
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, Relay_Connect(context));
    ASSERT_TRUE(Accepted(upstream)->WaitFor("\r\n\r\n"));
    ASSERT_TRUE(rec_.WaitClosed(1));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(280));
    EXPECT_LT(took, std::chrono::milliseconds(2000));
    Recorder::Closed closed = rec_.LastClosed();
    EXPECT_EQ(-1, closed.state);
    EXPECT_NE(std::string::npos, rec_.IndexOf("close:" + std::to_string(closed.relayChannelID) + ":2"));
    EXPECT_TRUE(Accepted(upstream)->WaitEnded());
    // Waits past another whole time-out (400 ms against 300 ms) to show that the timer does not
    // end the relay a second time.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(1u, rec_.ClosedCount());
}

// A reply whose end never comes (header lines without the empty line) is
// waited for only as long as the time-out: the relay is never verified.
TEST_F(RelayClientTest, AReplyThatNeverEndsIsLeftAtTheTimeOut)
{
    // A status and headers, but never the empty line that ends them.
    FakeUpstream upstream("HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nContent-Type: gnss/data\r\n");
    RelayContext* context = MakeRelay("127.0.0.1", upstream.Port());
    context->readTimeout = {0, 300000};
    ASSERT_EQ(0, Relay_Connect(context));
    ASSERT_TRUE(rec_.WaitClosed(1));
    EXPECT_EQ(-1, rec_.LastClosed().state);
    EXPECT_TRUE(rec_.verified.empty());
    EXPECT_TRUE(rec_.received.empty());
    EXPECT_TRUE(Accepted(upstream)->WaitEnded());
}

// Closes by command (a base timeout, a kick, a relogin) end the relay too,
// before and after the upstream has accepted, exactly once.
TEST_F(RelayClientTest, ACloseByCommandEndsTheRelayExactlyOnce)
{
    FakeUpstream silent("");
    RelayContext* waiting = MakeRelay("127.0.0.1", silent.Port());
    waiting->readTimeout = {0, 300000};
    ASSERT_EQ(0, Relay_Connect(waiting));
    ASSERT_TRUE(Accepted(silent)->WaitFor("\r\n\r\n"));
    ASSERT_TRUE(rec_.WaitFor([&] { return rec_.connected.size() == 1; }));
    uint64_t first = rec_.connected[0];
    // Posted from the test thread before any reply arrives. The channel closes with reason 1 and
    // the relay ends in state 0.
    NHServer_PostClose(server_, first);
    ASSERT_TRUE(rec_.WaitClosed(1));
    EXPECT_EQ(0, rec_.LastClosed().state);  // never answered, never failed
    EXPECT_LT(rec_.IndexOf("close:" + std::to_string(first) + ":1"), rec_.IndexOf("closed:LOCAL:0"));
    // 500 ms is past the 300 ms time-out, which must not fire for a relay already ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the time-out: nothing more
    EXPECT_EQ(1u, rec_.ClosedCount());

    FakeUpstream accepting("ICY 200 OK\r\n\r\n");
    ASSERT_EQ(0, Relay_Connect(MakeRelay("127.0.0.1", accepting.Port())));
    ASSERT_TRUE(rec_.WaitFor([&] { return rec_.verified.size() == 1; }));
    uint64_t second = rec_.connected.at(1);
    NHServer_PostClose(server_, second);
    // The same close is posted twice; ClosedCount below shows the relay still ends only once.
    NHServer_PostClose(server_, second);
    ASSERT_TRUE(rec_.WaitClosed(2));
    EXPECT_EQ(1, rec_.LastClosed().state);
    EXPECT_TRUE(Accepted(accepting)->WaitEnded());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(2u, rec_.ClosedCount());
}

TEST_F(RelayClientTest, UnreachableUpstreamEndsWithoutAChannel)
{
    // A port with no listener, so the connect fails. No channel is ever opened, which leaves
    // relayChannelID at 0 and no open events.
    int port = TestClient_FreePort();
    ASSERT_EQ(0, Relay_Connect(MakeRelay("127.0.0.1", port)));
    ASSERT_TRUE(rec_.WaitClosed(1));
    Recorder::Closed closed = rec_.LastClosed();
    EXPECT_EQ(-1, closed.state);
    EXPECT_EQ(0u, closed.relayChannelID);
    std::lock_guard<std::mutex> guard(rec_.mutex);
    EXPECT_TRUE(rec_.openKind.empty());
    EXPECT_TRUE(rec_.connected.empty());
}

// A name the name server does not know ends the relay at its answer; a host
// no name server could answer ends it at once, and is never asked about.
TEST_F(RelayClientTest, UnresolvableHostEndsTheRelay)
{
    // Asked of the answering test name server, which does not know the name. The relay ends with
    // -1 and no channel.
    ASSERT_EQ(0, Relay_Connect(MakeRelay("nonexistent.invalid", 2101)));
    ASSERT_TRUE(rec_.WaitClosed(1));
    EXPECT_EQ(-1, rec_.LastClosed().state);
    EXPECT_EQ(0u, rec_.LastClosed().relayChannelID);
    EXPECT_EQ(1u, names_.QueriesFor("nonexistent.invalid"));

    // A 64-character label is over the 63-character limit DNS sets for one label.
    const std::string longLabel(64, 'a');
    const char* const notNames[] = {"", ".", "no such host", "bad!host", "a..b", "up/stream", "tab\there",
                                    "\xc3\xa9t\xc3\xa9.example"};
    std::vector<std::string> hosts(std::begin(notNames), std::end(notNames));
    hosts.push_back(longLabel + ".example");
    for (size_t i = 0; i < hosts.size(); ++i) {
        LogCapture log;
        ASSERT_EQ(0, Relay_Connect(MakeRelay(hosts[i].c_str(), 2101))) << i;
        // Closes are counted from 2, since the first part already ended one relay. The wait must
        // end well before a time-out.
        ASSERT_TRUE(rec_.WaitClosed(2 + i)) << "host " << i << " was left to its deadline";
        EXPECT_EQ(-1, rec_.LastClosed().state) << i;
        EXPECT_TRUE(log.Has("Relay connect failed , Third Mount:LOCAL (")) << i;
        EXPECT_TRUE(log.Has(":2101, not a host name)")) << i;
    }
    // Of all the names, only the first ever reached the name server.
    EXPECT_EQ(std::vector<std::string>{"nonexistent.invalid"}, names_.Asked());
}

// A name the name server answers, one label with an underscore, and a
// final dot: looked up and connected like an address.
TEST_F(RelayClientTest, AHostNameIsLookedUpAndConnected)
{
    FakeUpstream upstream("ICY 200 OK\r\n\r\n");
    names_.AddAddress("up_stream.example", "127.0.0.1");
    // The trailing dot is dropped before the lookup, which QueriesFor counts without it.
    ASSERT_EQ(0, Relay_Connect(MakeRelay("up_stream.example.", upstream.Port())));
    ASSERT_TRUE(rec_.WaitFor([&] { return rec_.verified.size() == 1; }));
    EXPECT_EQ(1u, names_.QueriesFor("up_stream.example"));
    Accepted(upstream)->Close();
    ASSERT_TRUE(rec_.WaitClosed(1));
    EXPECT_EQ(1, rec_.LastClosed().state);
}

// A name server that never answers: the loop goes on serving while the lookup
// waits, and the time-out ends the relay and drops the lookup.
TEST_F(RelayClientTest, ALookupThatHangsNeitherBlocksTheLoopNorOutlivesTheTimeOut)
{
    FakeNameServer silent(FakeNameServer::kSilent);
    ASSERT_NO_FATAL_FAILURE(UseNameServer(silent));

    RelayContext* context = MakeRelay("relay-upstream.example", 2101);
    // 600 ms, long enough for the loop check below to run while the lookup is still pending.
    context->readTimeout = {0, 600000};
    ASSERT_EQ(0, Relay_Connect(context));
    ASSERT_TRUE(silent.WaitQuery("relay-upstream.example"));
    auto start = std::chrono::steady_clock::now();
    // An OnLoop round trip in under 200 ms shows that the pending lookup does not block the loop.
    EXPECT_TRUE(OnLoop(server_, [] {}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // Not yet ended: the time-out has not passed.
    EXPECT_EQ(0u, rec_.ClosedCount());

    ASSERT_TRUE(rec_.WaitClosed(1));
    EXPECT_EQ(-1, rec_.LastClosed().state);
}

// The loop's end ends every relay, whatever it waits for, once each and
// without waiting for it: the lookup at a name server that never answers,
// the connect to an upstream that never takes it, the upstream's answer,
// and the stream. Every socket they opened is closed by then, and what they
// held is freed (the sanitizer build's leak check at the process's end).
TEST_F(RelayClientTest, TheLoopsEndEndsEveryRelayWhateverItWaitsFor)
{
    FakeNameServer silent(FakeNameServer::kSilent);
    ASSERT_NO_FATAL_FAILURE(UseNameServer(silent));
    // A listener whose queue is full, so a connect to it stays pending.
    FullBacklogPort overloaded;
    ASSERT_NE(0, overloaded.Port()) << "no listener with a full queue could be made";
    // Used as the upstream whose answer the ANSWER relay waits for.
    FakeUpstream quiet(FakeUpstream::Behaviour{});
    FakeUpstream streaming("ICY 200 OK\r\n\r\n");
    // A snapshot of the sockets open before any relay, compared after the stop.
    std::set<std::string> before = SocketInodes();
    LogCapture log;

    struct Case {
        const char* name;
        const char* host;
        int port;
        int state;  // at its end
    };
    const Case cases[] = {
        {"LOOKUP", "upstream.example", 2101, 0},  // never answered, never failed
        {"CONNECT", "127.0.0.1", overloaded.Port(), 0},
        {"ANSWER", "127.0.0.1", quiet.Port(), 0},
        {"STREAM", "127.0.0.1", streaming.Port(), 1},
    };
    for (const Case& c : cases) {
        RelayContext* context = MakeRelay(c.host, c.port);
        // The names are overwritten so the closed events and log lines can tell the four relays
        // apart.
        snprintf(context->name, sizeof(context->name), "%s", c.name);
        ASSERT_EQ(0, Relay_Connect(context));
    }
    ASSERT_TRUE(silent.WaitQuery("upstream.example"));
    // The CONNECT relay's SYN is pending at the full listener.
    ASSERT_TRUE(WaitFor([&] { return overloaded.PendingConnects() == 1; }, 5000));
    // The ANSWER relay has sent its whole request and now waits.
    ASSERT_TRUE(quiet.WaitConnection(0) && quiet.WaitConnection(0)->WaitFor("\r\n\r\n"));
    ASSERT_TRUE(rec_.WaitFor([&] { return rec_.verified.size() == 1; }));
    EXPECT_EQ(0u, rec_.ClosedCount());

    // Destroys the server and joins the loop thread, so every end has happened by the return.
    StopLoop();
    std::map<std::string, int> ended;
    {
        std::lock_guard<std::mutex> guard(rec_.mutex);
        // Each name may appear at most once among the closes.
        for (const Recorder::Closed& closed : rec_.closed) {
            EXPECT_EQ(0u, ended.count(closed.name)) << closed.name << " ended twice";
            ended[closed.name] = closed.state;
        }
    }
    for (const Case& c : cases) {
        ASSERT_EQ(1u, ended.count(c.name)) << c.name << " was never ended";
        EXPECT_EQ(c.state, ended[c.name]) << c.name;
    }
    // Ended by the stop, not by a deadline or an answer.
    EXPECT_TRUE(log.Has("RelayClient:relay LOOKUP ends: the caster stops"));
    EXPECT_TRUE(log.Has("RelayClient:relay CONNECT ends: the caster stops"));
    EXPECT_FALSE(log.Has("Relay connect timeout"));
    EXPECT_FALSE(log.Has("Relay connect failed"));
    EXPECT_EQ(1u, silent.QueriesFor("upstream.example"));
    // The pending connect was dropped along with its relay.
    EXPECT_EQ(0, overloaded.PendingConnects());
    // No socket beyond those open before the relays may remain.
    for (const std::string& inode : SocketInodes()) {
        EXPECT_EQ(1u, before.count(inode)) << inode << " outlived the loop";
    }
}

// A start that reaches the loop only after its end (posted by a worker that
// ran on) ends at once when the left commands run: told once, nothing
// looked up.
TEST_F(RelayClientTest, ARelayStartedAfterTheLoopsEndEndsAtOnce)
{
    // With the loop already stopped, Relay_Connect can only post the start. Nothing ends until
    // RunLeftCommands runs it.
    StopLoop();
    ASSERT_EQ(0, Relay_Connect(MakeRelay("upstream.example", 2101)));
    EXPECT_EQ(0u, rec_.ClosedCount());
    NHServer_RunLeftCommands(server_);
    ASSERT_EQ(1u, rec_.ClosedCount());
    EXPECT_EQ(0, rec_.LastClosed().state);
    // The relay ended without a lookup reaching the answering name server.
    EXPECT_TRUE(names_.Asked().empty());
}

TEST_F(RelayClientTest, OpenFileCountStaysFlatOverFailedAttempts)
{
    FakeUpstream::Behaviour refuse;
    refuse.reply = "HTTP/1.0 401 Unauthorized\r\n\r\n";
    refuse.closeAfterReply = true;
    FakeUpstream refusing(refuse);
    int unreachable = TestClient_FreePort();
    auto attempt = [&](int i) {
        // i % 3 picks the path: 0 an unreachable port, 1 the refusing upstream, 2 an unknown name.
        const char* host = i % 3 == 2 ? "nonexistent.invalid" : "127.0.0.1";
        int port = i % 3 == 0 ? unreachable : refusing.Port();
        RelayContext* context = MakeRelay(host, port);
        // A one-second time-out, inside the five-second waits below.
        context->readTimeout = {1, 0};
        return Relay_Connect(context);
    };
    // Each of the three paths runs once before the baseline is taken.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, attempt(i));  // the resolver's sockets open once
    ASSERT_TRUE(rec_.WaitClosed(3, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The baseline comes after the warm-up closes and a 50 ms settling pause.
    int before = OpenFileCount();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(0, attempt(i));
        ASSERT_TRUE(rec_.WaitClosed(static_cast<size_t>(4 + i), 5000));
    }
    // The refusing upstream gets warm-up i = 1, then i = 1, 4, 7, 10, 13, 16 and 19 in the loop.
    // That makes 8 connections, and index 7 is the last of them.
    ASSERT_TRUE(refusing.WaitConnection(7));  // i % 3 == 1, warm-up included
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the upstream's own sockets close
    EXPECT_EQ(before, OpenFileCount());
    std::lock_guard<std::mutex> guard(rec_.mutex);
    // Every attempt failed: -1 for unreachable or unresolved, -2 for refused.
    for (const Recorder::Closed& c : rec_.closed) EXPECT_TRUE(c.state == -1 || c.state == -2) << c.state;
}

TEST_F(RelayClientTest, ARelayStartedOnTheLoopItselfRuns)
{
    FakeUpstream upstream("ICY 200 OK\r\n\r\n");
    RelayContext* context = MakeRelay("127.0.0.1", upstream.Port());
    int result = -1;
    // Called on the loop's own thread instead of being posted from another.
    ASSERT_TRUE(OnLoop(server_, [&] { result = Relay_Connect(context); }));  // as the 5000 ms tick does
    EXPECT_EQ(0, result);
    ASSERT_TRUE(rec_.WaitFor([&] { return rec_.verified.size() == 1; }));
    Accepted(upstream)->Close();
    ASSERT_TRUE(rec_.WaitClosed(1));
}

TEST_F(RelayClientTest, ARelayThatCannotStartEndsAtOnce)
{
    EXPECT_EQ(1, Relay_Connect(nullptr));
    RelayContext* noServer = MakeRelay("127.0.0.1", 1);
    // Cleared after the context was made, so Relay_Connect finds no server to run on.
    noServer->server = nullptr;
    EXPECT_EQ(1, Relay_Connect(noServer));  // freed, no callback to call
    EXPECT_EQ(0u, rec_.ClosedCount());
    RelayContext* noRequest = MakeRelay("127.0.0.1", 1);
    RelayRequest* request = noRequest->request;
    noRequest->request = nullptr;
    // The request is freed here, since the context no longer holds it.
    delete request;
    EXPECT_EQ(1, Relay_Connect(noRequest));
    // Without a request the start fails with 1, yet the closed callback still runs.
    EXPECT_EQ(1u, rec_.ClosedCount());  // on this thread, before the return
    EXPECT_FALSE(rec_.LastClosed().hadRequest);
}
