/*
 * Runs a pulseaudio server as a child process in a temporary folder and talks to it through a Unix
 * socket there. Starting forks the child and then polls the socket until a connection succeeds,
 * the child ends or ten seconds pass. The outcome lives in a process id and a reason text, and the
 * daemon counts as up only with a positive id and an empty reason. The same spawn and wait helpers
 * run pactl, with its output collected through a pipe.
 */
#include "tests/support/pulse_daemon/pulse_daemon.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

extern char** environ;

namespace lintra::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
            // The "=" is part of the comparison, so an extra "HOME=/x" replaces HOME but
            // "HOMEPAGE=x" does not.
            return x.compare(0, key.size() + 1, key + "=") == 0;
        });
        if (!replaced) out.push_back(entry);
    }
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

pid_t spawnProcess(std::vector<std::string> argv, const std::vector<std::string>& env, int outFd, bool tiedToUs) {
    // Everything the child needs is made before the fork: it only execs.
    std::vector<std::string> environment = environmentWith(env);
    // These arrays point into the strings of `environment` and `argv`, which must stay unchanged
    // until the fork; exec needs the closing null pointers.
    std::vector<char*> envp, args;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_WRONLY);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Linux sends this signal when the thread that forked ends, so a tied child should be
        // started from a thread that outlives it.
        if (tiedToUs) ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(outFd >= 0 ? outFd : devNull, 1);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(devNull);
    return pid;
}

int waitForProcess(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // Zero means the child is still running; any other result ends the loop, with an ended child
    // already reaped.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    // A child ended by a signal gives -1 too, the same as a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* out,
               std::chrono::milliseconds timeout) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t pid = spawnProcess(argv, env, pipeFds[1], false);
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    // Output is read to its end before the wait, so a child that writes more than the pipe holds
    // does not block on it.
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    if (out) *out = text;
    return waitForProcess(pid, timeout);
}

namespace {
// Whether a server answers on the socket file: a file left by a killed one refuses.
bool accepts(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Leaves room for the terminating null, which the zeroed address already supplies.
    if (path.size() >= sizeof address.sun_path) return false;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

PrivateDaemon::PrivateDaemon() {
    // mkdtemp writes the final name over the X's, so this must be a writable array. If it fails,
    // why_ keeps its initial text and up() is false.
    char tmpl[] = "/tmp/lintra-pulse-XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir_ = tmpl;
    socket_ = dir_ + "/native";
    env_ = {"XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_, "PULSE_SERVER=unix:" + socket_};
    start();
}

PrivateDaemon::~PrivateDaemon() {
    stop();
    if (!dir_.empty()) {
        // The error_code overload reports a failed removal without throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

void PrivateDaemon::start() {
    why_.clear();
    // In the foreground as our child, so it cannot outlive this test process.
    pid_ = spawnProcess({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                         "--use-pid-file=no", "--log-target=stderr",
                         "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
                         "-L", "module-null-sink sink_name=lintra_test rate=48000 channels=2"},
                        env_, -1, true);
    if (pid_ <= 0) {
        why_ = "cannot start a process";
        return;
    }
    const auto end = std::chrono::steady_clock::now() + 10s;
    // A connection is tried, not just the file looked for, because kill() leaves the old socket
    // file behind for the next start.
    while (std::chrono::steady_clock::now() < end && !accepts(socket_)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is already reaped here; dropping its id keeps stop() and kill() from
            // signalling a process that has since been given the same number.
            pid_ = -1;
            // 127 is the status the forked child exits with when exec fails.
            why_ = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "the pulseaudio program is not installed"
                                                                   : "pulseaudio ended during its start";
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    // On a timeout pid_ stays set, so up() is false through why_ while stop() can still end the
    // child.
    if (!accepts(socket_)) why_ = "the daemon did not open its socket";
}

void PrivateDaemon::stop() {
    // The guard matters: kill() with -1 would signal every process this one is permitted to
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // A daemon that ignores SIGTERM for five seconds is killed and reaped inside this call.
    waitForProcess(pid_, 5s);
    pid_ = -1;
    std::error_code ec;
    fs::remove(socket_, ec);
}

void PrivateDaemon::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitForProcess(pid_, 5s);
    pid_ = -1;
}

std::optional<std::string> PrivateDaemon::pactl(std::vector<std::string> args) const {
    args.insert(args.begin(), "pactl");
    std::string out;
    // env_ carries PULSE_SERVER, which directs pactl to this socket; a timeout or a nonzero exit
    // discards what was printed.
    if (runProcess(args, env_, &out) != 0) return std::nullopt;
    return out;
}

}  // namespace lintra::test
