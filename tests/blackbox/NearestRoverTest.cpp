// Rovers on the "NEAREST" mount as they drive between two bases about 20 km
// apart: nothing before a usable position, then the nearer base's stream
// byte for byte, a switch between whole chunks once the rover has moved
// beyond rover_distance_limit, none at the limit; and RTKLIB's str2str as
// such a rover.
#include "blackbox/NearestFixture.h"
#include "blackbox/ToolPeers.h"
#include "support/Files.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using RawPeers::LoginRover;
using RawPeers::StaysQuiet;
using TaggedStreams::AsSent;
using TaggedStreams::Distance;
using TaggedStreams::Stretch;

const double kMetresPerDegree = 6378137.0 * 0.01745329252;
const double kLon = 114.0;
const double kLatA = 30.0;   // base "MNTA", id 1
const double kLatB = 30.18;  // base "MNTB", id 2, 20.0 km north
const int kIntervalMs = 20;

class BlackboxNearest : public NearestTest {
protected:
    void StartTwo()
    {
        ASSERT_TRUE(vorlane.AddRoverAccount("mover", "Mover-Pw-1"));
        StartBases({{"MNTA", kLatA, kLon}, {"MNTB", kLatB, kLon}}, kIntervalMs);
    }
};

TEST_F(BlackboxNearest, RoverGetsTheNearerBaseAndSwitchesOnlyBeyondTheLimit)
{
    const int kLimit = 12000;
    vorlane.SetNtrip("rover_distance_limit", kLimit);
    ASSERT_NO_FATAL_FAILURE(StartTwo());

    // P 1 km north of A; Q just within the limit of P (13 km north of A,
    // nearer B); R 300 m beyond it.
    const double p = AsSent(kLatA + 1000.0 / kMetresPerDegree);
    double q = 0.0;
    for (double lat = p + kLimit / kMetresPerDegree; lat > p; lat -= 1e-4 / 60.0) {
        double d = Distance(p, kLon, AsSent(lat), kLon);
        if (d <= kLimit - 0.02 && d >= kLimit - 0.3) {
            q = AsSent(lat);
            break;
        }
    }
    ASSERT_NE(0.0, q);
    ASSERT_LT(Distance(q, kLon, kLatB, kLon), Distance(q, kLon, kLatA, kLon)) << "Q must be nearer B";
    const double r = AsSent(p + (kLimit + 300.0) / kMetresPerDegree);

    TestClient rover;
    std::string reply;
    ASSERT_TRUE(LoginRover(&rover, Port(), "NEAREST", "mover", "Mover-Pw-1", &reply)) << Printable(reply);
    std::string got;
    EXPECT_TRUE(StaysQuiet(&rover, 700, &got)) << "bytes before any position: " << Printable(got);
    ASSERT_TRUE(rover.Send(GnssFrames::Gga(0.0, kLon, 20.0) + "\r\n"));
    EXPECT_TRUE(StaysQuiet(&rover, 700, &got)) << "latitude 0 is no position: " << Printable(got);

    std::string all;
    ASSERT_TRUE(rover.Send(GnssFrames::Gga(p, kLon, 20.0) + "\r\n"));
    std::vector<Stretch> runs = ReadStretches(&rover, &all, [](const std::vector<Stretch>& rs) {
        return !rs.empty() && rs.back().last - rs.back().first >= 30;
    });
    ASSERT_EQ(1u, runs.size()) << TaggedStreams::Describe(runs);
    EXPECT_EQ(1, runs[0].base) << "A is nearer";

    // Exactly at the limit, as near as a GGA position can be put: no switch,
    // though B is nearer now.
    ASSERT_TRUE(rover.Send(GnssFrames::Gga(q, kLon, 20.0) + "\r\n"));
    const uint32_t atLimit = runs[0].last;
    runs = ReadStretches(&rover, &all, [&](const std::vector<Stretch>& rs) {
        return !rs.empty() && rs.back().last >= atLimit + 50;
    });
    ASSERT_EQ(1u, runs.size()) << "switched at the limit: " << TaggedStreams::Describe(runs);
    EXPECT_TRUE(WaitCount(",less than 2 m, so return", 1));

    ASSERT_TRUE(rover.Send(GnssFrames::Gga(r, kLon, 20.0) + "\r\n"));
    runs = ReadStretches(&rover, &all, [](const std::vector<Stretch>& rs) {
        return rs.size() >= 2 && rs[1].last - rs[1].first >= 30;
    });
    ASSERT_EQ(2u, runs.size()) << TaggedStreams::Describe(runs);
    EXPECT_EQ(1, runs[0].base);
    EXPECT_EQ(2, runs[1].base);
    EXPECT_TRUE(vorlane.WaitForLog("Due to movetion ,rover:mover remove booked base:MNTA, add book base:MNTB."));

    // Byte for byte: whole chunks of A, then whole chunks of B, nothing else.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    all += rover.ReadAvailable(50);
    std::string whole = WholeFrames(all);
    std::string error;
    ASSERT_TRUE(Judge(whole, &runs, &error)) << error;
    EXPECT_TRUE(whole == Expected(runs)) << FirstDifference(whole, Expected(runs));
}

TEST_F(BlackboxNearest, Str2StrRoverSendingGgaReceivesTheNearerBase)
{
    ASSERT_FALSE(ToolPeers::Str2StrPath().empty()) << "str2str is not installed (Debian package rtklib)";
    ASSERT_NO_FATAL_FAILURE(StartTwo());
    const std::string outPath = vorlane.File("nearest.rtcm3");
    const std::string in = "ntrip://mover:Mover-Pw-1@127.0.0.1:" + std::to_string(Port()) + "/NEAREST";
    ChildProcess str2str;
    ASSERT_TRUE(str2str.Spawn({"str2str", "-in", in, "-p", "30.17", "114.0", "20.0", "-n", "1000", "-out",
                               "file://" + outPath},
                              vorlane.Dir(), vorlane.File("str2str.out"), vorlane.File("str2str.err")));
    // "\r\n" (the end of the reply) and then at least 40 chunks.
    const size_t want = 2 + 40 * TaggedStreams::Frame(2, 0).size();
    bool arrived = ToolPeers::WaitFileSize(outPath, want, 8000);
    str2str.Stop(SIGINT, 3000);
    ASSERT_TRUE(arrived) << "str2str received too little\n" << ReadFile(vorlane.File("str2str.err"));

    std::string got = ReadFile(outPath);
    ASSERT_EQ("\r\n", got.substr(0, 2)) << Printable(got, 60);
    std::string whole = WholeFrames(got.substr(2));
    std::vector<Stretch> runs;
    std::string error;
    ASSERT_TRUE(Judge(whole, &runs, &error)) << error;
    ASSERT_EQ(1u, runs.size()) << TaggedStreams::Describe(runs);
    EXPECT_EQ(2, runs[0].base) << "30.17 N is nearer B";
    EXPECT_TRUE(whole == Expected(runs));
    EXPECT_GE(vorlane.CountInLogAtLeast("Add base ", 2), 2);
}

}  // namespace
