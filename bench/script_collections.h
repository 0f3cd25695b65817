#pragma once
// Counts the script engine's garbage collections from the lines its collector logs when asked
// to: a frame that collects pays for marking the whole script heap, a few milliseconds, so a
// binding that takes a long text into script at every change shows here before it shows in a p99.

#include <QLoggingCategory>
#include <QString>

#include <atomic>

namespace lintra::bench {

class ScriptCollections {
public:
    ScriptCollections() {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.qml.gc.allocatorStats.debug=true"));
        previous_ = qInstallMessageHandler(&ScriptCollections::handle);
    }
    ~ScriptCollections() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    ScriptCollections(const ScriptCollections&) = delete;
    ScriptCollections& operator=(const ScriptCollections&) = delete;

    static int count() { return count_.load(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (context.category && qstrcmp(context.category, "qt.qml.gc.allocatorStats") == 0) {
            if (message.startsWith(QLatin1String("Marked object"))) ++count_;
            return;
        }
        if (previous_) previous_(type, context, message);
    }
    static inline std::atomic<int> count_{0};
    static inline QtMessageHandler previous_ = nullptr;
};

}  // namespace lintra::bench
