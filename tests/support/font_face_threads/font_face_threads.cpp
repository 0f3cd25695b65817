// Preloaded into a process under test: stops it when a FreeType face is released on a thread other
// than the one that opened it, or used after its release. Qt keeps its faces in a table per thread,
// so such a release leaves the opening thread's table pointing at freed memory; the crash that
// follows comes later and seldom, often not at all in a short run. This names the fault when it
// happens, with both stacks.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TYPE1_TABLES_H

#include <dlfcn.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct Opened {
    long thread = 0;
    std::string name;
};
struct Released {
    long thread = 0;
    std::string name;
    std::string stack;
};

std::mutex& lock() {
    static auto* m = new std::mutex;
    return *m;
}
// Never destroyed: threads may still release faces while the process exits.
std::unordered_map<FT_Face, Opened>& opened() {
    static auto* faces = new std::unordered_map<FT_Face, Opened>;
    return *faces;
}
std::unordered_map<FT_Face, Released>& released() {
    static auto* faces = new std::unordered_map<FT_Face, Released>;
    return *faces;
}

long thread() { return syscall(SYS_gettid); }

std::string stack() {
    void* frames[48];
    const int n = backtrace(frames, 48);
    char** names = backtrace_symbols(frames, n);
    std::string out;
    for (int i = 2; i < n && names; ++i) out += std::string("    ") + names[i] + "\n";
    std::free(names);
    return out;
}

std::string nameOf(FT_Face face) {
    return std::string(face->family_name ? face->family_name : "?") + " " + (face->style_name ? face->style_name : "");
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "font face fault: %s", what.c_str());
    std::fflush(stderr);
    std::abort();
}

template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

FT_Error noteOpened(FT_Error error, FT_Face* face) {
    if (error || !face || !*face) return error;
    std::lock_guard held(lock());
    opened()[*face] = {thread(), nameOf(*face)};
    released().erase(*face);
    return error;
}

}  // namespace

extern "C" {

FT_Error FT_New_Face(FT_Library library, const char* path, FT_Long index, FT_Face* face) {
    static const auto fn = next<FT_Error (*)(FT_Library, const char*, FT_Long, FT_Face*)>("FT_New_Face");
    return noteOpened(fn(library, path, index, face), face);
}

FT_Error FT_New_Memory_Face(FT_Library library, const FT_Byte* data, FT_Long size, FT_Long index, FT_Face* face) {
    static const auto fn = next<FT_Error (*)(FT_Library, const FT_Byte*, FT_Long, FT_Long, FT_Face*)>("FT_New_Memory_Face");
    return noteOpened(fn(library, data, size, index, face), face);
}

FT_Error FT_Open_Face(FT_Library library, const FT_Open_Args* args, FT_Long index, FT_Face* face) {
    static const auto fn = next<FT_Error (*)(FT_Library, const FT_Open_Args*, FT_Long, FT_Face*)>("FT_Open_Face");
    return noteOpened(fn(library, args, index, face), face);
}

FT_Error FT_Done_Face(FT_Face face) {
    static const auto fn = next<FT_Error (*)(FT_Face)>("FT_Done_Face");
    {
        std::lock_guard held(lock());
        const auto it = opened().find(face);
        if (it != opened().end()) {
            if (it->second.thread != thread())
                fail("face " + it->second.name + " opened on thread " + std::to_string(it->second.thread) +
                     " is released on thread " + std::to_string(thread()) + "\n" + stack());
            released()[face] = {thread(), it->second.name, stack()};
            opened().erase(it);
        }
    }
    return fn(face);
}

// Where a freed face is first read when its table hands it out again.
FT_Error FT_Get_PS_Font_Info(FT_Face face, PS_FontInfo info) {
    static const auto fn = next<FT_Error (*)(FT_Face, PS_FontInfo)>("FT_Get_PS_Font_Info");
    {
        std::lock_guard held(lock());
        const auto it = released().find(face);
        if (it != released().end())
            fail("face " + it->second.name + " is used on thread " + std::to_string(thread()) + " after its release on thread " +
                 std::to_string(it->second.thread) + "; released at\n" + it->second.stack + "used at\n" + stack());
    }
    return fn(face, info);
}

}  // extern "C"
