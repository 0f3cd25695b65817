/*
 * Opens a shared library with dlopen and looks up its functions, keeping a failure as text in
 * error_ instead of throwing.
 */
#include "platform/runtime_library/runtime_library.h"

#include <dlfcn.h>

namespace lintra {

RuntimeLibrary::RuntimeLibrary(const char* soname, const QString& what) : what_(what) {
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        error_ = what_ + QStringLiteral(" is not installed: ") +
                 (why ? QString::fromLocal8Bit(why) : QString::fromLatin1(soname));
    }
}

void* RuntimeLibrary::symbol(const char* name) {
    if (!handle_) return nullptr;
    void* found = ::dlsym(handle_, name);
    // The first failure is kept: with two functions missing, the error names the one asked for
    // first.
    if (!found && error_.isEmpty()) error_ = what_ + QStringLiteral(" lacks ") + QString::fromLatin1(name);
    return found;
}

}  // namespace lintra
