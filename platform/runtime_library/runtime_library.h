#pragma once
// A system library opened when it is first needed instead of linked: what it and the libraries it
// needs cost to load and to keep mapped is paid by its first use, not by every start.

#include <QString>

namespace lintra {

class RuntimeLibrary {
public:
    // Opens `soname` with all of its symbols bound now; the library stays open for the process's
    // life (the ones opened so keep threads and state of their own). `what` names it in errors.
    RuntimeLibrary(const char* soname, const QString& what);

    // Sets `fn` to the library's function `name`; a missing one leaves `fn` null and is the
    // error, when none came before.
    template <typename Fn>
    void resolve(Fn*& fn, const char* name) {
        fn = reinterpret_cast<Fn*>(symbol(name));
    }

    // Empty while the library opened and every function asked for was found.
    const QString& error() const { return error_; }

private:
    void* symbol(const char* name);

    void* handle_ = nullptr;
    QString what_;
    QString error_;
};

}  // namespace lintra

// Defines `struct Table`, with a pointer named as each function that FUNCTIONS(X) lists and the
// `error` of opening them, and `const Table& accessor()`, which opens `soname` on its first call.
#define LINTRA_RUNTIME_LIBRARY_POINTER(name) decltype(::name)* name = nullptr;
#define LINTRA_RUNTIME_LIBRARY_RESOLVE(name) lib.resolve(t.name, #name);
#define LINTRA_RUNTIME_LIBRARY_TABLE(Table, accessor, soname, what, FUNCTIONS) \
    struct Table {                                                             \
        FUNCTIONS(LINTRA_RUNTIME_LIBRARY_POINTER)                              \
        QString error;                                                         \
    };                                                                         \
    const Table& accessor() {                                                  \
        static const Table table = [] {                                        \
            ::lintra::RuntimeLibrary lib(soname, what);                        \
            Table t;                                                           \
            FUNCTIONS(LINTRA_RUNTIME_LIBRARY_RESOLVE)                          \
            t.error = lib.error();                                             \
            return t;                                                          \
        }();                                                                   \
        return table;                                                          \
    }
