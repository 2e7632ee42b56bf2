#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// What this device holds of a synced collection, per range of the names the cloud keeps its
// records under: how many rows are linked to a cloud name there and the sum of their money.
// Compared with the cloud's own figures, a range whose figures agree needs none of its names
// read. Reads only; the keys are compared by their UTF-8 bytes, as the cloud orders names.
class KeyTallies {
public:
    // The names after `after` up to and with `upTo`; an empty end is open.
    struct Range {
        QString after;
        QString upTo;
    };
    struct Figures {
        qint64 count = 0;
        double sum = 0;
    };

    // The table, the column that holds each row's cloud name, and the number column summed
    // (empty: none). The names are the sync's own, never the user's.
    KeyTallies(QString table, QString keyColumn, QString moneyColumn);

    Figures figures(const Range &range) const;
    // Up to parts - 1 names that cut the range's `count` rows into parts of about equal size,
    // in order.
    QStringList cuts(const Range &range, qint64 count, int parts) const;
    // The figures of the rows held under each of these names (names held nowhere here are
    // left out).
    QHash<QString, Figures> held(const QStringList &keys) const;
    // Up to `limit` names of the range after `after` (empty: from its start), in order.
    QStringList keys(const Range &range, const QString &after, int limit) const;

private:
    // " AND key > ? AND key <= ?" for the range's ends that are set, with their values.
    QString rangeSql(const Range &range, QVariantList &args) const;

    QString m_table;
    QString m_key;
    QString m_money;
};
