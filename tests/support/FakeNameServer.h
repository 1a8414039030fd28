// A name server for the stories that look names up, on 127.0.0.1 and a free
// UDP port: silent (it reads every query and never answers, as a name
// server behind a dead link), or one that answers every query, with the
// address it was given for a name and "no such name" for any other. It
// notes every name it was asked (lower case: a resolver may mix the case of
// its questions), so a story waits for the query it expects.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeNameServer {
public:
    enum Mode { kSilent, kAnswering };

    explicit FakeNameServer(Mode mode) : mode_(mode)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(addr);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            if (fd_ >= 0) close(fd_);
            fd_ = -1;
            return;
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeNameServer()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    FakeNameServer(const FakeNameServer&) = delete;
    FakeNameServer& operator=(const FakeNameServer&) = delete;

    // 0 when no socket could be bound.
    int Port() const { return port_; }
    // "127.0.0.1:<port>", as a resolver's configuration names it.
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // The text of a resolv.conf that names this server alone.
    std::string ResolvConf() const { return "nameserver " + Address() + "\n"; }

    // An answering server's IPv4 address for the name (any case).
    void AddAddress(const std::string& name, const std::string& ipv4)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        addresses_[Lower(name)] = ipv4;
    }

    // How many queries asked for the name (any case), and every name asked.
    size_t QueriesFor(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return static_cast<size_t>(std::count(asked_.begin(), asked_.end(), Lower(name)));
    }
    std::vector<std::string> Asked()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return asked_;
    }
    // Waits until the name has been asked at least n times.
    bool WaitQuery(const std::string& name, size_t n = 1, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        std::string lower = Lower(name);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return static_cast<size_t>(std::count(asked_.begin(), asked_.end(), lower)) >= n;
        });
    }

private:
    static std::string Lower(std::string text)
    {
        for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return text;
    }

    void Serve()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            unsigned char query[512];
            sockaddr_in from{};
            socklen_t fromLength = sizeof(from);
            ssize_t got = recvfrom(fd_, query, sizeof(query), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 12) continue;
            size_t questionEnd = 0;
            std::string name;
            if (!ReadQuestion(query, static_cast<size_t>(got), &name, &questionEnd)) continue;
            std::string address;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                asked_.push_back(Lower(name));
                auto found = addresses_.find(Lower(name));
                if (found != addresses_.end()) address = found->second;
            }
            changed_.notify_all();
            if (mode_ == kSilent) continue;
            std::vector<unsigned char> reply = Reply(query, questionEnd, address);
            sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    }

    // The first question's name as dotted text, and where its type and
    // class end. False for a message that holds none.
    static bool ReadQuestion(const unsigned char* message, size_t length, std::string* name, size_t* end)
    {
        if ((message[4] << 8 | message[5]) < 1) return false;
        size_t at = 12;
        while (at < length && message[at] != 0) {
            size_t label = message[at];
            if (label > 63 || at + 1 + label > length) return false;
            if (!name->empty()) *name += '.';
            name->append(reinterpret_cast<const char*>(message + at + 1), label);
            at += 1 + label;
        }
        if (at + 5 > length) return false;
        *end = at + 5;  // the root label, type and class
        return true;
    }

    // The answer to the question: the address (type A, class IN) when there
    // is one, "no such name" for a name it does not know, and an empty answer
    // for a name it knows asked of another type (an AAAA question, say): the
    // name stands, and a resolver that asked for both keeps the address. The
    // question goes back byte for byte.
    static std::vector<unsigned char> Reply(const unsigned char* query, size_t questionEnd, const std::string& address)
    {
        std::vector<unsigned char> reply(query, query + questionEnd);
        in_addr ip{};
        bool known = !address.empty() && inet_pton(AF_INET, address.c_str(), &ip) == 1;
        bool answer = known && query[questionEnd - 4] == 0 && query[questionEnd - 3] == 1;
        reply[2] = static_cast<unsigned char>(0x80 | (query[2] & 0x79));  // a response, the opcode and RD kept
        reply[3] = static_cast<unsigned char>(known ? 0x80 : 0x83);       // recursion available; NXDOMAIN
        reply[4] = 0;
        reply[5] = 1;
        reply[6] = 0;
        reply[7] = answer ? 1 : 0;
        for (size_t i = 8; i < 12; ++i) reply[i] = 0;
        if (answer) {
            const unsigned char record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
            reply.insert(reply.end(), record, record + sizeof(record));
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&ip.s_addr);
            reply.insert(reply.end(), bytes, bytes + 4);
        }
        return reply;
    }

    Mode mode_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> addresses_;
    std::vector<std::string> asked_;
    std::thread thread_;
};
