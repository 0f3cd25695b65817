#include "native/host/handler/host_console.h"
#include "native/host/handler/app_log_console.h"

#include "native/host/messages/native_log_channel.h"

#include <deque>
#include <optional>

#include <cstdio>
#include <mutex>

namespace lintra {

std::string consoleLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

HostConsole standardOutputConsole() {
    auto lock = std::make_shared<std::mutex>();
    return [lock](const std::string& text) {
        const std::string line = consoleLine(text) + "\n";
        std::lock_guard guard(*lock);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    };
}

namespace {

// Lines sent before App takes them are kept (the newest kLogBacklogLines) and go with the next
// line once it does, so the start's lines are not lost. Lives on the main thread.
constexpr std::size_t kLogBacklogLines = 200;

struct AppLogLines : std::enable_shared_from_this<AppLogLines> {
    ChannelEndpoint messenger;
    std::deque<std::string> backlog;
    bool appTakes = false;
    bool probing = false;

    void add(std::string text) {
        if (appTakes) {
            messenger.send(std::string(kNativeLogChannel), Bytes(text.begin(), text.end()));
            return;
        }
        backlog.push_back(std::move(text));
        if (backlog.size() > kLogBacklogLines) backlog.pop_front();
        if (!probing) probe();
    }

    // One message of every kept line; until App answers, nothing else is sent, so no line twice.
    void probe() {
        std::string joined;
        for (const std::string& l : backlog) joined += l + '\n';
        const std::size_t sent = backlog.size();
        probing = true;
        std::weak_ptr<AppLogLines> weak = weak_from_this();
        messenger.send(std::string(kNativeLogChannel), Bytes(joined.begin(), joined.end()),
                       [weak, sent](std::optional<Bytes> reply) {
                           auto self = weak.lock();
                           if (!self) return;
                           self->probing = false;
                           if (!reply) return;  // not yet: kept for the next line
                           self->appTakes = true;
                           for (std::size_t i = 0; i < sent && !self->backlog.empty(); ++i) self->backlog.pop_front();
                           while (!self->backlog.empty()) {
                               std::string l = std::move(self->backlog.front());
                               self->backlog.pop_front();
                               self->add(std::move(l));
                           }
                       });
    }
};

}  // namespace

HostConsole appLogConsole(ChannelEndpoint messenger, std::shared_ptr<MainQueue> mainQueue) {
    auto lines = std::make_shared<AppLogLines>();
    lines->messenger = std::move(messenger);
    // App says on the same channel when it starts to take lines: the kept ones go then.
    std::weak_ptr<AppLogLines> weak = lines;
    lines->messenger.setHandler(std::string(kNativeLogChannel), [weak](const Bytes&, ChannelReply reply) {
        if (auto self = weak.lock(); self && !self->appTakes && !self->probing && !self->backlog.empty()) self->probe();
        reply(Bytes{});
    });
    return [lines, mainQueue = std::move(mainQueue)](const std::string& text) {
        auto add = [lines, text = consoleLine(text)]() mutable { lines->add(std::move(text)); };
        if (!mainQueue || mainQueue->isCurrentThread()) {
            add();
        } else {
            mainQueue->post(std::move(add));
        }
    };
}

}  // namespace lintra
