#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

namespace lintra {

class Scheduler;
class Container;
template <typename T>
struct Provider;

// One instance of the ink shader handed to a live text; give it back when the text goes.
struct InkShader {
    std::uint64_t id = 0;
    QString fragment;  // the compiled program's address, for a ShaderEffect's fragmentShader
    bool operator==(const InkShader&) const = default;
};

// A fragment program compiled at build time, loaded once per engine on first use. Loading runs
// on the next turn of the engine's loop; a failure is warned once and then answers none for good.
class InkShaderLoader {
public:
    enum class State { idle, loading, ready, failed };
    // `load` tells whether the program can run here (it exists, parses and the renderer runs
    // shaders); `warn` writes the one warning of a failure.
    InkShaderLoader(Scheduler& scheduler, QString fragment, std::function<bool()> load, std::function<void()> warn);
    ~InkShaderLoader();

    // Starts loading on the first call; true once the program is usable.
    bool ensure();
    State state() const { return state_; }
    const QString& fragment() const { return fragment_; }
    // Called once when loading ends, ready or failed.
    void onSettled(std::function<void()> fn) { settled_ = std::move(fn); }

private:
    Scheduler& scheduler_;
    QString fragment_;
    std::function<bool()> load_;
    std::function<void()> warn_;
    std::function<void()> settled_;
    State state_ = State::idle;
    std::uint64_t timer_ = 0;
};

// The transcript ink shader of an engine: a new instance per take(), none while the program
// loads, after it failed, or while kMaxOutstanding instances are out.
class TranscriptInkProgram {
public:
    static constexpr int kMaxOutstanding = 256;
    TranscriptInkProgram(Scheduler& scheduler, std::function<bool()> load, std::function<void()> warn);

    std::optional<InkShader> take();
    // Counts one instance fewer; an instance given twice or never taken is ignored.
    void give(const InkShader& shader);
    int outstanding() const { return static_cast<int>(out_.size()); }
    InkShaderLoader& loader() { return loader_; }

private:
    InkShaderLoader loader_;
    std::set<std::uint64_t> out_;
    std::uint64_t next_ = 0;
};

// The flare program of an engine, shared by every flare that draws.
class InkFlareProgram {
public:
    InkFlareProgram(Scheduler& scheduler, std::function<bool()> load, std::function<void()> warn);
    // The program's address, or none while it loads (from the first read) or after it failed.
    std::optional<QString> current();
    InkShaderLoader& loader() { return loader_; }

private:
    InkShaderLoader loader_;
};

inline const QString kTranscriptInkFragment = QStringLiteral("qrc:/lintra/design/ink/shaders/transcript_ink.frag.qsb");
inline const QString kInkFlareFragment = QStringLiteral("qrc:/lintra/design/ink/shaders/ink_flare.frag.qsb");

// Whether a compiled program can run under the scene graph in force.
bool inkShaderUsable(const QString& fragmentUrl);

extern const Provider<TranscriptInkProgram> transcriptInkProgramProvider;
extern const Provider<InkFlareProgram> inkFlareProgramProvider;

}  // namespace lintra
