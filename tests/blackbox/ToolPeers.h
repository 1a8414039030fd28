// Real third-party peers for the caster: RTKLIB's str2str as a base (NTRIP
// server) and as a rover (NTRIP client), and curl reading the source table.
// Each runs as a child process in the test's folder, for a bounded time, and
// is killed when the test lets go of it.
//
// str2str 2.4.3 sends "SOURCE <password> <mount>" for
// "-out ntrips://:<password>@host:port/<mount>", and drops whatever it reads
// from its input before the caster's "ICY 200 OK". Its feed is therefore a
// time-tagged file ("file://FEED::T" with the tag file "FEED.tag" beside it):
// the tag holds the moments at which the bytes are released, so the feed
// starts after a chosen delay (time for the logins) and runs at a chosen rate.
#pragma once

#include "blackbox/ChildProcess.h"

#include <string>

namespace ToolPeers {

// Writes FEED and FEED.tag: nothing for startDelayMs after str2str opens it,
// then chunkBytes every intervalMs until all bytes are out.
bool WriteTimedFeed(const std::string& path, const std::string& bytes, size_t chunkBytes, int intervalMs,
                    int startDelayMs);

// Milliseconds after the start until the last byte of such a feed is out.
int TimedFeedDurationMs(size_t bytes, size_t chunkBytes, int intervalMs, int startDelayMs);

// "str2str" from PATH ("" when it is not installed).
std::string Str2StrPath();

// str2str -in file://FEED::T -out ntrips://:PASSWORD@127.0.0.1:PORT/MOUNT
bool StartStr2StrBase(ChildProcess* process, const std::string& dir, const std::string& feedPath, int port,
                      const std::string& mount, const std::string& password);

// str2str -in ntrip://USER:PASSWORD@127.0.0.1:PORT/MOUNT -out file://OUT
bool StartStr2StrRover(ChildProcess* process, const std::string& dir, int port, const std::string& mount,
                       const std::string& user, const std::string& password, const std::string& outPath);

// curl of http://127.0.0.1:PORT/ into outPath, accepting the caster's
// status-line-less answer; runs to its end (at most timeoutMs).
ExitStatus RunCurlSourceTable(const std::string& dir, int port, const std::string& outPath, int timeoutMs);

// What curl got from an HTTP request: ran is false when curl could not be
// run or gave no HTTP status (no answer within the time-out).
struct CurlReply {
    bool ran = false;
    int httpStatus = 0;
    std::string body;
};

// curl POSTs the bytes of body (possibly empty, as given) to
// http://127.0.0.1:PORT<path> and returns the status and body of the answer.
// Files of the exchange go into dir.
CurlReply CurlPost(const std::string& dir, int port, const std::string& path, const std::string& body,
                   int timeoutMs = 5000);

// Waits until the file holds at least n bytes; false on time-out.
bool WaitFileSize(const std::string& path, size_t n, int timeoutMs);

}  // namespace ToolPeers
