// The order of what a control centre is told: bases and rovers come and go
// on many mounts at once while every thread of the caster shares one CPU, so
// a worker is put aside wherever a thread it wakes takes the CPU from it;
// every mount's notices still reach the centre in the order of its changes.
#include "blackbox/CtrlFixture.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace CtrlTexts;
using CtrlWire::Received;

const int kMounts = 8;
const int kRounds = 250;

// The station notices of one centre, by mount, in the order they came.
class NoticeLog {
public:
    void Add(const std::string& mount, uint32_t type)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        byMount_[mount].push_back(type);
        changed_.notify_all();
    }

    // Waits until the mount has had n notices of the type.
    bool WaitCount(const std::string& mount, uint32_t type, size_t n)
    {
        return WaitFor(mutex_, changed_, [&] { return CountLocked(mount, type) >= n; }, kReplyMs);
    }

    std::map<std::string, std::vector<uint32_t>> ByMount()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return byMount_;
    }

private:
    size_t CountLocked(const std::string& mount, uint32_t type)
    {
        size_t n = 0;
        for (uint32_t t : byMount_[mount]) n += t == type;
        return n;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<uint32_t>> byMount_;
};

// The mount a notice names: a base's access point, or a rover's.
std::string NoticeMount(const Received& r)
{
    std::vector<std::string> items = CtrlWire::ParsePb(r.body).All(STATION_ITEMS);
    if (items.empty()) return "";
    CtrlWire::PbFields item = CtrlWire::ParsePb(items[0]);
    bool rover = r.type == 2004 || r.type == 2005;
    return item.Text(rover ? ROVER_ACCESS_POINT : BASE_ACCESS_POINT);
}

// The types of a sequence from index at, for a failure message.
std::string Show(const std::vector<uint32_t>& types, size_t at)
{
    std::ostringstream out;
    size_t from = at >= 4 ? at - 4 : 0;
    for (size_t i = from; i < types.size() && i < at + 8; ++i) {
        out << (i == at ? " [" : " ") << types[i] << (i == at ? "]" : "");
    }
    return out.str();
}

// Binds the calling thread to one CPU (the last it may use) until the end of
// the scope: a process it starts meanwhile, and every thread of that
// process, inherit that CPU.
class OneCpu {
public:
    OneCpu()
    {
        bound_ = pthread_getaffinity_np(pthread_self(), sizeof(old_), &old_) == 0;
        if (!bound_) return;
        int cpu = 0;
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            if (CPU_ISSET(i, &old_)) cpu = i;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        bound_ = pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0;
    }
    ~OneCpu()
    {
        if (bound_) pthread_setaffinity_np(pthread_self(), sizeof(old_), &old_);
    }
    OneCpu(const OneCpu&) = delete;
    OneCpu& operator=(const OneCpu&) = delete;

private:
    cpu_set_t old_;
    bool bound_ = false;
};

class BlackboxCtrlNoticeOrder : public CtrlTest {};

// Per mount and round: a base logs in, a rover logs in on it, the rover
// closes, then the base (each close once the centre has heard of the one
// before, so that the next round's base is a new login, not a takeover).
// The centre must hear 2002, 2004, 2005, 2003 for every round of every
// mount: a rover never before its base, a base's online never after its
// offline.
TEST_F(BlackboxCtrlNoticeOrder, EveryMountsNoticesFollowItsChanges)
{
    vorlane.SetNtrip("base_login_mode", 1);
    vorlane.SetNtrip("rover_login_mode", 1);
    // No base is closed for silence, however long the machine keeps it.
    vorlane.SetNtrip("base_offline_time", 3600);
    {
        OneCpu one;
        ASSERT_NO_FATAL_FAILURE(StartWithOperator());
    }
    auto centre = Centre();

    NoticeLog log;
    std::atomic<bool> stopReading{false};
    std::atomic<bool> badFrame{false};
    std::thread reader([&] {
        Received r;
        // A caster that closed the centre has nothing more to tell: the
        // clients' waits fail the story then.
        while (!stopReading.load() && !centre->Raw().PeerClosed()) {
            if (!centre->Next(&r, 100)) {
                if (centre->BadFrameSeen()) badFrame.store(true);
                continue;
            }
            if (r.type >= 2002 && r.type <= 2005) log.Add(NoticeMount(r), r.type);
        }
    });

    std::vector<std::string> failures(kMounts);
    std::vector<std::thread> clients;
    for (int k = 0; k < kMounts; ++k) {
        clients.emplace_back([&, k] {
            const std::string mount = "ORD" + std::to_string(k);
            const std::string user = "ord" + std::to_string(k);
            for (size_t round = 1; round <= static_cast<size_t>(kRounds); ++round) {
                TestClient base, rover;
                std::string step;
                if (!RawPeers::LoginBase(&base, Port(), mount, "any")) {
                    step = "base login";
                } else if (!RawPeers::LoginRover(&rover, Port(), mount, user, "any")) {
                    step = "rover login";
                } else {
                    rover.Close();
                    if (!log.WaitCount(mount, 2005, round)) {
                        step = "rover logout notice";
                    } else {
                        base.Close();
                        if (!log.WaitCount(mount, 2003, round)) step = "base offline notice";
                    }
                }
                if (!step.empty()) {
                    failures[k] = mount + ": round " + std::to_string(round) + ": no " + step;
                    return;
                }
            }
        });
    }
    for (std::thread& t : clients) t.join();
    stopReading.store(true);
    reader.join();

    for (const std::string& f : failures) EXPECT_TRUE(f.empty()) << f;
    EXPECT_FALSE(badFrame.load());
    const uint32_t round[] = {2002, 2004, 2005, 2003};
    std::map<std::string, std::vector<uint32_t>> byMount = log.ByMount();
    for (int k = 0; k < kMounts; ++k) {
        const std::string mount = "ORD" + std::to_string(k);
        const std::vector<uint32_t>& types = byMount[mount];
        SCOPED_TRACE(mount);
        for (size_t i = 0; i < types.size(); ++i) {
            ASSERT_EQ(types[i], round[i % 4]) << "notice " << i << " of" << Show(types, i);
        }
        EXPECT_EQ(types.size(), 4u * kRounds);
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(types.back(), 2003u) << "the centre is left with the base online";
    }
}

}  // namespace
