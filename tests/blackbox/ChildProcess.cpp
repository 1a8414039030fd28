/*
 * Starts a test's program as a child process, stops and reaps it, and records how it ended. Spawn
 * finds the program on PATH and builds its arguments and environment before fork. The child then
 * resets its signal mask and SIGPIPE, reads from /dev/null and appends its output to two files,
 * and may get an open-file limit or a resolv.conf of its own before execve. Running, Wait, Stop
 * and Kill all reap through Reaped, which stores the result in last_ and sets pid_ to -1, so later
 * calls just return last_. Spawn kills any child it already holds before starting a new one.
 */
#include "blackbox/ChildProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// What follows runs in a child after fork, where only async-signal-safe
// calls are allowed: system calls and strlen, no printf, no allocation.

void WriteText(int fd, const char* text)
{
    // write may write only part of the text, so the loop goes on from where it stopped; it gives
    // up on an error or a zero-length write.
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t written = write(fd, text, left);
        if (written <= 0) return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// "<step>: errno <n>" and a line end.
void WriteStep(int fd, const char* step, int error)
{
    // The digits are built from the right end: for error 13 the terminator goes in slot 15, '3' in
    // 14 and '1' in 13, and digits + 13 reads "13". A negative error prints as 0.
    char digits[16];
    size_t at = sizeof(digits);
    digits[--at] = '\0';
    unsigned value = error < 0 ? 0u : static_cast<unsigned>(error);
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && at > 0);
    WriteText(fd, step);
    WriteText(fd, ": errno ");
    WriteText(fd, digits + at);
    if (error == EPERM) WriteText(fd, " (it takes root or CAP_SYS_ADMIN)");
    WriteText(fd, "\n");
}

// A mount namespace of the child's own with the file bound over
// /etc/resolv.conf. Every mount is made private first: a bind that
// propagated back would hand the whole machine the test's name server.
// Null when done, else the step that failed (errno says why).
const char* BindResolvConf(const char* path)
{
    // unshare gives the process its own copy of the mount table, so the bind below is seen only by
    // this process and its children.
    if (unshare(CLONE_NEWNS) != 0) return "unshare(CLONE_NEWNS)";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mount / MS_REC|MS_PRIVATE";
    if (mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return "bind mount over /etc/resolv.conf";
    return nullptr;
}

struct ResolvConfProbe {
    bool works = false;
    std::string why;
};

// A child that binds a file of known text over /etc/resolv.conf and reads
// that text back there, as a story's caster would.
ResolvConfProbe ProbeResolvConf()
{
    ResolvConfProbe probe;
    char path[] = "/tmp/vorlane-resolv-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        probe.why = std::string("no file to bind: ") + strerror(errno);
        return probe;
    }
    static const char kText[] = "# the resolv.conf of a test's child\n";
    const size_t textLength = sizeof(kText) - 1;
    bool written = write(fd, kText, textLength) == static_cast<ssize_t>(textLength);
    close(fd);
    int report[2];
    if (!written || pipe2(report, O_CLOEXEC) != 0) {
        unlink(path);
        probe.why = "no file to bind, or no pipe for the child's report";
        return probe;
    }
    pid_t pid = fork();
    // errno is saved at once, because close and read in the parent may overwrite it before the
    // fork failure is reported.
    int forkError = errno;
    if (pid == 0) {
        close(report[0]);
        if (const char* failed = BindResolvConf(path)) {
            WriteStep(report[1], failed, errno);
            _exit(1);
        }
        // One byte more than the text is read, so a file longer than the text returns more bytes
        // and fails the length check.
        char seen[sizeof(kText)];
        int in = open("/etc/resolv.conf", O_RDONLY | O_CLOEXEC);
        ssize_t got = in >= 0 ? read(in, seen, sizeof(seen)) : -1;
        if (got != static_cast<ssize_t>(textLength) || memcmp(seen, kText, textLength) != 0) {
            WriteText(report[1], "the bind mount stood, yet /etc/resolv.conf read otherwise\n");
            _exit(1);
        }
        _exit(0);
    }
    // The parent must close its write end, or the read loop below would never see end of file; end
    // of file arrives when the child exits and its copy closes.
    close(report[1]);
    std::string said;
    if (pid > 0) {
        char buffer[256];
        for (;;) {
            ssize_t got = read(report[0], buffer, sizeof(buffer));
            if (got > 0) {
                said.append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
    }
    close(report[0]);
    int raw = 0;
    bool reaped = false;
    if (pid > 0) {
        // Reaping is retried while waitpid is interrupted by a signal, so the probe child is
        // always collected and the status is real.
        while (!(reaped = waitpid(pid, &raw, 0) == pid) && errno == EINTR) {
        }
    }
    unlink(path);
    probe.works = reaped && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
    if (!probe.works) {
        while (!said.empty() && said.back() == '\n') said.pop_back();
        if (pid < 0) {
            probe.why = std::string("fork: ") + strerror(forkError);
        } else {
            probe.why = said.empty() ? "the probe child failed" : said;
        }
    }
    return probe;
}

}  // namespace

bool ChildProcess::CanReplaceResolvConf(std::string* why)
{
    // The probe is a function-local static, so it forks only once per test process and every later
    // call reuses its answer.
    static const ResolvConfProbe probe = ProbeResolvConf();
    if (why) {
        *why = probe.works ? "" : "a child cannot be given a resolv.conf of its own here (a mount namespace of its "
                                  "own and a bind mount): " + probe.why;
    }
    return probe.works;
}

std::string ExitStatus::Describe() const
{
    if (!ended) return "still running (killed after the wait)";
    if (exited) return "exit status " + std::to_string(code);
    return std::string("killed by signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

std::string FindProgram(const std::string& name)
{
    // A name with a slash is used as it is, and only if it can be executed; PATH is not searched.
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // Splits PATH on colons and skips empty entries: for "a::b" it tries a/name and b/name and
    // nothing for the empty middle entry.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// Destroying the object kills and reaps any child still running, so no test leaves a process
// behind.
ChildProcess::~ChildProcess() { Kill(); }

void ChildProcess::SetEnv(const std::string& name, const std::string& value)
{
    // An existing name has its value replaced, so each name appears at most once in env_.
    for (auto& entry : env_) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    env_.push_back({name, value});
}

bool ChildProcess::Spawn(const std::vector<std::string>& argv, const std::string& cwd, const std::string& outPath,
                         const std::string& errPath)
{
    Kill();
    if (argv.empty()) return false;
    std::string program = FindProgram(argv[0]);
    if (program.empty()) return false;

    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls are allowed (the test process has threads).
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The test's own environment with the added variables in place of any
    // of the same name.
    std::vector<std::string> added;
    for (const auto& entry : env_) added.push_back(entry.first + "=" + entry.second);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& entry : env_) {
            size_t n = entry.first.size();
            // The check for '=' after the name keeps FOO from also removing FOOBAR=... from the
            // inherited environment.
            if (strncmp(*e, entry.first.c_str(), n) == 0 && (*e)[n] == '=') replaced = true;
        }
        if (!replaced) envp.push_back(*e);
    }
    for (std::string& a : added) envp.push_back(const_cast<char*>(a.c_str()));
    envp.push_back(nullptr);
    const char* resolvConf = resolvConf_.empty() ? nullptr : resolvConf_.c_str();
    // The parent's pid is taken before fork so the child can tell whether the parent died before
    // the death signal was set up.
    const pid_t parent = getpid();

    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent is already gone, PR_SET_PDEATHSIG will never fire, so the child exits
        // instead of running on as an orphan.
        if (getppid() != parent) _exit(126);
        // A test may have blocked signals (the child must see SIGTERM).
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Exit status 126 means the child's setup failed; 127 below means execve failed.
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (openFileLimit_ > 0) {
            struct rlimit limit;
            // Both the soft and the hard limit are set, so the program cannot raise its open-file
            // limit back up.
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(openFileLimit_);
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        }
        if (resolvConf) {
            if (const char* failed = BindResolvConf(resolvConf)) {
                int error = errno;
                WriteText(2, "ChildProcess: no resolv.conf of its own: ");
                WriteStep(2, failed, error);
                // A failed bind is written to the child's error file and ends the child with
                // kNoResolvConf, so a test can tell it apart from the program's own exit codes.
                _exit(kNoResolvConf);
            }
        }
        execve(program.c_str(), args.data(), envp.data());
        _exit(127);
    }
    pid_ = pid;
    // last_ is cleared so an earlier child's status is not reported for this one.
    last_ = ExitStatus();
    return true;
}

void ChildProcess::Reaped(int rawStatus)
{
    last_ = ExitStatus();
    last_.ended = true;
    if (WIFEXITED(rawStatus)) {
        last_.exited = true;
        last_.code = WEXITSTATUS(rawStatus);
    } else if (WIFSIGNALED(rawStatus)) {
        last_.signal = WTERMSIG(rawStatus);
    }
    pid_ = -1;
}

bool ChildProcess::Running()
{
    if (pid_ <= 0) return false;
    int raw = 0;
    // WNOHANG only checks for an exit; any result other than this pid counts as still running.
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
        Reaped(raw);
        return false;
    }
    return true;
}

ExitStatus ChildProcess::Wait(int timeoutMs)
{
    if (pid_ <= 0) return last_;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= end) {
            // On time-out the child is left running and a status with ended false is returned.
            ExitStatus pending;
            return pending;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return last_;
}

ExitStatus ChildProcess::Stop(int sig, int timeoutMs)
{
    if (pid_ <= 0) return last_;
    kill(pid_, sig);
    ExitStatus status = Wait(timeoutMs);
    if (!status.ended) {
        // When the signal does not end the child in time it is killed; the result keeps ended
        // false with signal SIGKILL, which Describe reports as still running.
        Kill();
        ExitStatus killed;  // ended stays false: the signal did not end it in time
        killed.signal = SIGKILL;
        return killed;
    }
    return status;
}

void ChildProcess::Kill()
{
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int raw = 0;
    // A blocking wait, retried when interrupted, so the killed child is always reaped before
    // Reaped records its status.
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    Reaped(raw);
}
