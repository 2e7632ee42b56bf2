#pragma once

#include <QHash>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>

// The sums of number fields the cloud is asked for, kept as documents are written: a field of
// a collection is summed from the stored documents once, when it is first asked for, and from
// then on every write of one of the collection's documents keeps its value beside it. A sum
// then reads one small row per document in name order, never a document's JSON text.
class DevCloudSums {
public:
    // The statement of this text on the store's connection, prepared once.
    using Statement = std::function<QSqlQuery &(const QString &sql)>;
    explicit DevCloudSums(Statement statement);

    static void createTables(QSqlDatabase &db);

    // The document at docPath now holds these fields (the stored "fields" object); written
    // within the write's own transaction.
    void written(const QString &docPath, const QJsonObject &fields);
    void removed(const QString &docPath);

    // The sum, as the service answers it ({"integerValue"} or {"doubleValue"}), of the field
    // over the collection's documents within a range of their paths: rangeSql is " AND path > ?"
    // and so on, rangeValues its values in order. Values of other kinds, and documents without
    // the field, are left out.
    QJsonObject sum(const QString &collectionPath, const QString &field, const QString &rangeSql,
                    const QStringList &rangeValues);

private:
    // The fields of the collection whose values are kept.
    const QStringList &keptFields(const QString &collectionPath);
    void keep(const QString &collectionPath, const QString &field, const QString &docPath, const QJsonValue &value);

    Statement m_statement;
    QHash<QString, QStringList> m_kept;
};
