// A loopback port whose listener never accepts and whose accept queue is
// full: the kernel drops every further SYN, so a connect to it stays pending
// (SYN_SENT, retried for minutes) for as long as the object lives. It stands
// for an upstream that is there but overloaded, and holds a connect open
// without any outside network.
#pragma once

#include "support/TestClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class FullBacklogPort {
public:
    FullBacklogPort()
    {
        // A backlog of 0 holds one connection; the first one fills it.
        listener_ = TestClient_BindLoopback(false, &port_);
        if (listener_ < 0 || listen(listener_, 0) != 0) return;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        // Fill until a connect of our own no longer completes: on loopback a
        // connect the queue takes completes at once.
        for (int i = 0; i < 8 && !full_; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) return;
            int started = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
            pollfd p{fd, POLLOUT, 0};
            if (started == 0 || poll(&p, 1, 200) == 1) {
                fillers_.push_back(fd);
            } else {
                close(fd);
                full_ = true;
            }
        }
    }
    ~FullBacklogPort()
    {
        for (int fd : fillers_) close(fd);
        if (listener_ >= 0) close(listener_);
    }
    FullBacklogPort(const FullBacklogPort&) = delete;
    FullBacklogPort& operator=(const FullBacklogPort&) = delete;

    // 0 when the port could not be made, or its queue never filled.
    int Port() const { return full_ ? port_ : 0; }

    // How many TCP sockets of this network namespace wait in SYN_SENT for a
    // connect to 127.0.0.1 at this port (/proc/net/tcp).
    int PendingConnects() const
    {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the heading
        char remote[32];
        snprintf(remote, sizeof(remote), "0100007F:%04X", port_);
        int pending = 0;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, peer, state;
            fields >> slot >> local >> peer >> state;
            if (peer == remote && state == "02") ++pending;
        }
        return pending;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    bool full_ = false;
    std::vector<int> fillers_;
};
