/*
 * Reduces a C++ type name to its last component. errorTypeName() starts from the dynamic type of
 * the exception and plainTypeName() from stored text; both go through demangle() and
 * lastComponent(), so the two sources yield matching names.
 */
#include "app/infrastructure/observability/error_type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace lintra {

namespace {
QString demangle(const char* name) {
    int status = 0;
    // The demangler returns malloc memory, hence std::free. A nonzero status hands the input back
    // unchanged, which lets names that are not mangled pass through.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? QString::fromUtf8(out.get()) : QString::fromUtf8(name);
}

// Drops namespaces and enclosing classes, but not inside template arguments.
QString lastComponent(const QString& qualified) {
    // For "lintra::Box<a::B>" start becomes 8 after the first "::"; the second lies at depth 1 and
    // is ignored, leaving "Box<a::B>".
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < qualified.size(); ++i) {
        const QChar ch = qualified[i];
        if (ch == u'<') ++depth;
        if (ch == u'>') --depth;
        if (depth == 0 && ch == u':' && i + 1 < qualified.size() && qualified[i + 1] == u':') start = i + 2;
    }
    return qualified.mid(start);
}
}  // namespace

QString errorTypeName(const std::exception& e) { return lastComponent(demangle(typeid(e).name())); }

QString plainTypeName(const QString& name) {
    if (name.isEmpty()) return name;
    return lastComponent(demangle(name.toUtf8().constData()));
}

}  // namespace lintra
