#pragma once
// A sound-server daemon of one test alone, in a private runtime folder, with one null sink
// "lintra_test" (48 kHz stereo), and the small process helpers it is made of.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lintra::test {

// The process environment with `extra` entries added or replaced.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra);
// Starts a program; its standard output goes to `outFd` (or nowhere). With `tiedToUs` the program
// is ended by the system should this test process die first.
pid_t spawnProcess(std::vector<std::string> argv, const std::vector<std::string>& env, int outFd, bool tiedToUs);
// Waits at most `timeout` for a child; its exit status, or -1 (it is then killed).
int waitForProcess(pid_t pid, std::chrono::milliseconds timeout);
// Runs a program to its end (bounded); its exit status or -1, and its output.
int runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* out = nullptr,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

class PrivateDaemon {
public:
    PrivateDaemon();
    ~PrivateDaemon();
    void start();
    // Ends the daemon this test started, by its process id.
    void stop();
    // Kills it (SIGKILL, by its process id): no goodbye to its clients, its socket file left behind,
    // as when the server crashes or is killed.
    void kill();
    bool up() const { return why_.empty() && pid_ > 0; }
    const std::string& why() const { return why_; }
    std::string server() const { return "unix:" + socket_; }
    const std::string& dir() const { return dir_; }
    // Environment entries that point a client at this daemon.
    const std::vector<std::string>& env() const { return env_; }
    // pactl against this daemon; its output, or none when it failed.
    std::optional<std::string> pactl(std::vector<std::string> args) const;

private:
    std::string dir_, socket_, why_ = "no runtime folder";
    std::vector<std::string> env_;
    pid_t pid_ = -1;
};

}  // namespace lintra::test
