#include "services/sync/sync_copies.h"

#include "cloud/firestore_client.h"
#include "services/storage/database_helper.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

// A row whose first columns are fields and updateTime.
KeptCopy copyOf(const QSqlQuery &row)
{
    KeptCopy c;
    const QJsonObject fields = QJsonDocument::fromJson(row.value(0).toString().toUtf8()).object();
    try {
        c.fields = FirestoreValue::decodeFields(fields);
    } catch (...) {
        c.fields.clear(); // an unreadable copy merges as if every field changed on both sides
    }
    c.updateTime = row.value(1).toString();
    return c;
}

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull() || v.metaType() == QMetaType::fromType<std::nullptr_t>();
}

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isList(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

const QStringList &paymentFields()
{
    static const QStringList f{QStringLiteral("paidAmount"), QStringLiteral("dueAmount"), QStringLiteral("status"),
                               QStringLiteral("paymentMode")};
    return f;
}

bool changed(const QVariantMap &from, const QVariantMap &to, const QStringList &fields)
{
    for (const QString &f : fields) {
        if (!SyncCopies::sameValue(from.value(f), to.value(f)))
            return true;
    }
    return false;
}

void setField(QVariantMap &out, const QString &field, const QVariant &value)
{
    if (isNull(value))
        out.insert(field, QVariant());
    else
        out.insert(field, value);
}
} // namespace

namespace SyncCopies {

std::optional<KeptCopy> get(const QString &entity, const QString &docId)
{
    std::optional<KeptCopy> found;
    DatabaseHelper::instance().forEachRow(
        QStringLiteral("SELECT fields, updateTime FROM sync_copies WHERE entity = ? AND docId = ?"), {entity, docId},
        [&found](const QSqlQuery &q) { found = copyOf(q); });
    return found;
}

QHash<QString, KeptCopy> getMany(const QString &entity, const QStringList &docIds)
{
    QHash<QString, KeptCopy> out;
    // In slices below SQLite's limit on bound values.
    constexpr qsizetype kSlice = 400;
    for (qsizetype start = 0; start < docIds.size(); start += kSlice) {
        const QStringList slice = docIds.mid(start, kSlice);
        QStringList marks;
        QVariantList args{entity};
        for (const QString &id : slice) {
            marks << QStringLiteral("?");
            args << id;
        }
        DatabaseHelper::instance().forEachRow(
            QStringLiteral("SELECT fields, updateTime, docId FROM sync_copies WHERE entity = ? AND docId IN (%1)")
                .arg(marks.join(QLatin1Char(','))),
            args, [&out](const QSqlQuery &q) { out.insert(q.value(2).toString(), copyOf(q)); });
    }
    return out;
}

void put(const QString &entity, const QString &docId, const KeptCopy &copy)
{
    putText(entity, docId, FirestoreValue::encodeFieldsText(copy.fields), copy.updateTime);
}

void putText(const QString &entity, const QString &docId, const QByteArray &fieldsText, const QString &updateTime)
{
    // The UTF-8 text is bound as bytes and stored as text, without a round trip through UTF-16.
    DatabaseHelper::instance().write(QStringLiteral("INSERT OR REPLACE INTO sync_copies (entity, docId, fields, "
                                                    "updateTime) VALUES (?, ?, CAST(? AS TEXT), ?)"),
                                     {entity, docId, fieldsText, updateTime});
}

void remove(const QString &entity, const QString &docId)
{
    DatabaseHelper::instance().write(QStringLiteral("DELETE FROM sync_copies WHERE entity = ? AND docId = ?"),
                                     {entity, docId});
}

QStringList counters(const QString &entity)
{
    if (entity == QLatin1String("items"))
        return {QStringLiteral("stockQuantity")};
    return {};
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime)
        return a.toDateTime().toMSecsSinceEpoch() == b.toDateTime().toMSecsSinceEpoch();
    if (isList(a) && isList(b)) {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameValue(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    if (a.typeId() == QMetaType::QVariantMap && b.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        QSet<QString> keys(x.keyBegin(), x.keyEnd());
        keys.unite(QSet<QString>(y.keyBegin(), y.keyEnd()));
        for (const QString &k : keys) {
            if (!sameValue(x.value(k), y.value(k)))
                return false;
        }
        return true;
    }
    return a == b;
}

QVariantMap merge(const QString &entity, const QVariantMap &base, const QVariantMap &local, const QVariantMap &remote)
{
    QStringList fromCloud = counters(entity);
    fromCloud << QStringLiteral("updatedAt") << QStringLiteral("lastUpdatedBy");
    const bool bill = entity == QLatin1String("invoices");
    QSet<QString> keys(local.keyBegin(), local.keyEnd());
    keys.unite(QSet<QString>(remote.keyBegin(), remote.keyEnd()));

    QVariantMap out;
    // A payment recorded on either side is kept whole: the side with more paid wins.
    if (bill) {
        const bool localPaid = changed(base, local, paymentFields());
        const bool remotePaid = changed(base, remote, paymentFields());
        const QVariantMap &winner =
            localPaid && (!remotePaid || local.value(QStringLiteral("paidAmount")).toDouble()
                                             >= remote.value(QStringLiteral("paidAmount")).toDouble())
            ? local
            : remote;
        for (const QString &f : paymentFields()) {
            if (keys.contains(f))
                setField(out, f, winner.value(f));
        }
    }
    for (const QString &field : std::as_const(keys)) {
        if (bill && paymentFields().contains(field))
            continue;
        if (fromCloud.contains(field)) {
            if (remote.contains(field))
                out.insert(field, remote.value(field));
            continue;
        }
        const QVariant l = local.value(field);
        const QVariant r = remote.value(field);
        const QVariant b = base.value(field);
        if (!local.contains(field) || sameValue(l, b))
            setField(out, field, r);
        else
            setField(out, field, l); // changed here only, or on both sides: this device's edit
    }
    return out;
}

} // namespace SyncCopies
