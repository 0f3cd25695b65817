#pragma once
// The three language dialogs of the settings panel: the interface language list (recent
// languages, the system row and the rest, filtered by a query), the menu languages with their
// switches, and the four label styles with a preview of the live columns' languages. Each
// choice is stored at once through the settings holder; every list follows the settings live.

#include "platform/state/container.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <vector>

namespace lintra {

// The interface language list for a query: the recent section (not while searching), whether
// the system row shows, and the main rows; codes only, in screen order.
struct UiLanguageList {
    QStringList recent;
    bool systemRow = false;
    QStringList main;
    bool noMatches = false;
};
UiLanguageList uiLanguageList(Container& c, const QString& query);
// The candidates: table codes whose canonical tag is an interface locale, in picker order.
QStringList uiLanguageCandidates(Container& c);

class LanguageDialogsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool columnList READ columnList WRITE setColumnList NOTIFY changed)
    // The interface language dialog: {recent: rows, system: {shown, checked}, main: rows, noMatches}.
    Q_PROPERTY(QVariantMap uiLanguages READ uiLanguages NOTIFY changed)
    // The menu languages dialog: rows {code, label, on}.
    Q_PROPERTY(QVariantList menuLanguages READ menuLanguages NOTIFY changed)
    // The label style dialog: rows {style, name, preview, checked}.
    Q_PROPERTY(QVariantList labelStyles READ labelStyles NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)

public:
    explicit LanguageDialogsModel(QObject* parent = nullptr);
    explicit LanguageDialogsModel(Container& engine, QObject* parent = nullptr);
    ~LanguageDialogsModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QString query() const { return query_; }
    void setQuery(const QString& q);
    bool columnList() const { return columnList_; }
    void setColumnList(bool on);

    QVariantMap uiLanguages() const;
    QVariantList menuLanguages() const;
    QVariantList labelStyles() const;
    QVariantMap texts() const;

    // An empty code follows the system.
    Q_INVOKABLE void chooseUiLanguage(const QString& code);
    Q_INVOKABLE void setMenuLanguageVisible(const QString& code, bool visible);
    Q_INVOKABLE void setAllMenuLanguagesVisible(bool visible);
    Q_INVOKABLE void chooseLabelStyle(const QString& style);

signals:
    void changed();

private:
    void attach(Container& engine);
    QVariantMap languageRow(const QString& code, const QString& current) const;

    Container* c_ = nullptr;
    QString query_;
    bool columnList_ = false;
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace lintra
