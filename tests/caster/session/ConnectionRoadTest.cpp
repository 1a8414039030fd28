// The road of a rover's bytes that came with its login: the login worker's
// hand-off and the loop's close of the same rover may run at once, and the
// rover decoder is left with a channel for the live rovers only; what a held
// login kept back reaches the rover decoder in few buffers, none with a
// sentence it would refuse, and every position in it is decoded in order.
#include "caster/session/ConnectionRoad.h"

#include "caster/TestCentre.h"
#include "caster/session/NtripCallbacks.h"
#include "decoding/DecodeExecutor.h"
#include "decoding/NEMADecoding/GgaDecode.h"
#include "decoding/NEMADecoding/GgaSentence.h"
#include "decoding/NEMADecoding/NemaLog.h"
#include "support/LogCapture.h"
#include "support/NmeaSentence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const Ntrip::ServiceHooks NO_SERVICES = {};

// What the rover decoder was shown: one buffer per call.
std::mutex g_seenMutex;
std::vector<std::string> g_buffers;
std::vector<std::string> g_positions;

// Takes every byte it is shown, so each buffer is exactly one push.
bool TakeAll(const unsigned char* bytes, size_t length, Tarnek::LogRoot** unit, size_t* consumed)
{
    std::lock_guard<std::mutex> guard(g_seenMutex);
    g_buffers.emplace_back(reinterpret_cast<const char*>(bytes), length);
    *unit = nullptr;
    *consumed = length;
    return false;
}

// Keeps each decoded position's sentence.
bool KeepPosition(Tarnek::LogRoot** unit, uint64_t)
{
    auto* position = static_cast<NEMADecoding::NEMA_GPGGA*>(*unit);
    {
        std::lock_guard<std::mutex> guard(g_seenMutex);
        g_positions.emplace_back(position->rawSentence, position->SentenceLength());
    }
    delete position;
    *unit = nullptr;
    return true;
}

std::string Gga(int i)
{
    char body[96];
    snprintf(body, sizeof(body), "GPGGA,120000.00,39%02d.%04d,N,12100.0000,W,1,08,1.0,10.0,M,0.0,M,,", i % 60,
             i % 10000);
    return NmeaSentence(body);
}

class ConnectionRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NtripServerConfig settings;
        memset(&settings, 0, sizeof(settings));
        centre_.reset(new TestCentre(settings, &NO_SERVICES));
        center_ = &**centre_;
        center_->roverExecutor = DecodeExecutor_Create(2, NEMADecoding::GgaDecode, nullptr);
    }
    void TearDown() override
    {
        DecodeExecutor_Destroy(center_->roverExecutor);
        centre_.reset();
    }

    // A relay rover as its login leaves it, bound to its upstream already.
    void AddRover(uint64_t channel)
    {
        ConnInfo conn;
        memset(&conn, 0, sizeof(conn));
        conn.channelID = channel;
        snprintf(conn.ip, sizeof(conn.ip), "127.0.0.1");
        RoverRecord rover;
        memset(&rover, 0, sizeof(rover));
        snprintf(rover.userName, sizeof(rover.userName), "r%llu", static_cast<unsigned long long>(channel));
        snprintf(rover.userKey, sizeof(rover.userKey), "%s", rover.userName);
        snprintf(rover.mountPoint, sizeof(rover.mountPoint), "SHARED");
        rover.channelID = channel;
        rover.bindingMode = ROVER_BIND_RELAY;
        rover.relayFlag = 1;
        rover.boundChannelID = channel + 100000;
        rover.fixQuality = -1;
        rover.loginNumber = 1;
        RegistriesGuard locks;
        ASSERT_TRUE(center_->connInfoTable->Add(&conn));
        ASSERT_TRUE(center_->roverTable->Add(&rover));
    }

    // The rover decoder made anew with these functions; what it was shown
    // starts empty.
    void UseRoverDecoder(DecodeFunc decode, HandleFunc handle)
    {
        DecodeExecutor_Destroy(center_->roverExecutor);
        center_->roverExecutor = DecodeExecutor_Create(2, decode, handle);
        std::lock_guard<std::mutex> guard(g_seenMutex);
        g_buffers.clear();
        g_positions.clear();
    }

    // Hands the bytes off as a login's worker does, then lets the rover
    // decoder finish every task queued.
    void HandOffAndFinish(uint64_t channel, const std::string& bytes)
    {
        Ntrip::ConnectionRoad_HandOff(channel, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        DecodeExecutor_Destroy(center_->roverExecutor);
        center_->roverExecutor = nullptr;
    }

    uint32_t RoverChannels()
    {
        ScopedLock guard(center_->roverExecutor->lock);
        return center_->roverExecutor->channels.Count();
    }

    LogCapture log_;
    std::unique_ptr<TestCentre> centre_;
    Ntrip::Vorlane* center_ = nullptr;
};

}  // namespace

// Many rovers close at once right after logins that carried a position: the
// login workers hand each position on while the loop closes its rover, and
// the loop reads the live rovers meanwhile. No channel of the rover decoder
// outlives its connection: what is left are the live rovers' channels.
TEST_F(ConnectionRoadTest, RoversClosingAsTheirLoginsHandOffLeaveNoDecoderChannel)
{
    const int kClosing = 2000;
    const int kLive = 8;
    const int kWorkers = 4;  // hand-off threads, and as many closing ones
    for (int i = 1; i <= kClosing + kLive; ++i) ASSERT_NO_FATAL_FAILURE(AddRover(static_cast<uint64_t>(i)));
    const std::string gga = NmeaSentence("GPGGA,120000.00,3906.0000,N,12100.0000,W,1,08,1.0,10.0,M,0.0,M,,") + "\r\n";
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(gga.data());

    std::atomic<int> started{0};
    std::atomic<bool> done{false};
    auto together = [&] {
        ++started;
        while (started.load() < 2 * kWorkers + 1) std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            together();
            for (int i = 1 + w; i <= kClosing; i += kWorkers) {
                Ntrip::ConnectionRoad_HandOff(static_cast<uint64_t>(i), bytes, gga.size());
            }
        });
        threads.emplace_back([&, w] {
            together();
            for (int i = 1 + w; i <= kClosing; i += kWorkers) Ntrip::Ntrip_CloseCallback(static_cast<uint64_t>(i), 0);
        });
    }
    // The live rovers' positions, as the loop reads them.
    std::thread reads([&] {
        together();
        while (!done.load()) {
            for (int i = kClosing + 1; i <= kClosing + kLive; ++i) {
                DecodeExecutor_Push(center_->roverExecutor, static_cast<uint64_t>(i), bytes, gga.size(), "rover");
            }
        }
    });
    for (std::thread& t : threads) t.join();
    done = true;
    reads.join();

    EXPECT_EQ(static_cast<uint32_t>(kLive), RoverChannels()) << "a closed rover kept a decoder channel";
    int rovers;
    {
        RoverTable::Guard guard;
        rovers = center_->roverTable->Count();
    }
    EXPECT_EQ(kLive, rovers);
}

// Bytes a held login kept back are pushed to the rover decoder in whole
// lines joined up to the decoder's limit of bytes behind a sentence's '*':
// every byte once and in order, no buffer over the limit but a single longer
// line, each ending a line but the last, and no buffer that could have taken
// the next one's first line (so none more than the limit makes necessary).
TEST_F(ConnectionRoadTest, HeldBytesReachTheRoverDecoderInAsFewWholeLinePushesAsItsLimitAllows)
{
    const size_t limit = NEMADecoding::NMEA_STAR_TAIL_MAX;
    std::string sentences;
    for (int i = 0; i < 60; ++i) sentences += Gga(i) + "\r\n";
    const std::string longLine = std::string(limit + 500, 'x') + "\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        size_t pushes;  // 0: as the properties below allow
    } cases[] = {
        {"2,000 bare line ends", std::string(2000, '\n'), (2000 + limit - 1) / limit},
        {"60 positions", sentences, 0},
        {"a line longer than the limit between positions", sentences + longLine + sentences, 0},
        {"positions and half a sentence", sentences + Gga(61).substr(0, 30), 0},
        {"one line exactly the limit, then one more byte", std::string(limit - 1, 'y') + "\n" + "z", 2},
        {"no line end at all", std::string(3 * limit, 'w'), 1},
    };
    uint64_t channel = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(AddRover(channel));
        UseRoverDecoder(TakeAll, nullptr);
        HandOffAndFinish(channel, c.bytes);
        ++channel;

        std::vector<std::string> pushes;
        {
            std::lock_guard<std::mutex> guard(g_seenMutex);
            pushes = g_buffers;
        }
        ASSERT_FALSE(pushes.empty());
        if (c.pushes != 0) {
            EXPECT_EQ(c.pushes, pushes.size());
        }
        // The first push that breaks each rule, so a failure says one line.
        const size_t none = pushes.size();
        size_t tooLong = none, cutLine = none, joinable = none;
        std::string joined;
        for (size_t i = 0; i < pushes.size(); ++i) {
            const std::string& push = pushes[i];
            joined += push;
            size_t firstEnd = push.find('\n');
            bool oneLine = firstEnd == std::string::npos || firstEnd + 1 == push.size();
            if (push.size() > limit && !oneLine && tooLong == none) tooLong = i;
            if (i + 1 == pushes.size()) break;
            if (push.back() != '\n' && cutLine == none) cutLine = i;
            size_t nextEnd = pushes[i + 1].find('\n');
            size_t nextLine = nextEnd == std::string::npos ? pushes[i + 1].size() : nextEnd + 1;
            if (push.size() + nextLine <= limit && joinable == none) joinable = i;
        }
        EXPECT_EQ(none, tooLong) << "push " << tooLong << " is over the limit with more than one line";
        EXPECT_EQ(none, cutLine) << "push " << cutLine << " cuts a line";
        EXPECT_EQ(none, joinable) << "push " << joinable << " could have taken the next one's first line";
        EXPECT_TRUE(joined == c.bytes) << "the bytes changed on their way";
    }
}

// Sixty positions kept back by a held login, joined into few pushes: the
// rover decoder refuses none of them and hands each on once, in order.
TEST_F(ConnectionRoadTest, EveryPositionAHeldLoginKeptBackIsDecodedInOrder)
{
    std::vector<std::string> sent;
    std::string bytes;
    for (int i = 0; i < 60; ++i) {
        sent.push_back(Gga(i));
        bytes += sent.back() + "\r\n";
    }
    ASSERT_GT(bytes.size(), 2 * NEMADecoding::NMEA_STAR_TAIL_MAX);
    ASSERT_NO_FATAL_FAILURE(AddRover(1));
    UseRoverDecoder(NEMADecoding::GgaDecode, KeepPosition);
    HandOffAndFinish(1, bytes);

    std::lock_guard<std::mutex> guard(g_seenMutex);
    EXPECT_EQ(sent, g_positions);
    EXPECT_FALSE(log_.Has("GGA decode, buffer size")) << "a sentence had too much behind it";
}
