#pragma once

#include "cloud/firestore_client.h"
#include "services/storage/key_tallies.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Which ranges of a collection's names the cloud holds otherwise than this device: the cloud
// counts and sums a range in one request, and this device works out the same figures from
// its rows. A range that differs is cut into parts of about equal size by the names held here
// and each part asked for again, down to ranges small enough to list by name. A collection
// nothing changed in costs one request and no names; a delete that left no record beside an
// add, or a record put in the place of another of a different amount, shows in its figures.
class CloudTally {
public:
    using Range = FirestoreClient::NameRange;
    // Runs reads of the local database where the caller wants them (the storage worker).
    using Reads = std::function<QCoro::Task<>(std::function<void()>)>;

    // A range of at most this many names held here is listed rather than cut.
    static constexpr qint64 kListAtMost = 500;
    // The parts a differing range is cut into.
    static constexpr int kParts = 16;

    // collection: "invoices", "estimates", "transactions", "business_invoices", "items" or
    // "customers" of the signed-in user (parent "users/<uid>").
    CloudTally(QString parent, QString collection, Reads reads);

    // The number field the cloud sums for the collection (its total, or its one money field);
    // empty where it has none as a number.
    static QString sumField(const QString &collection);
    // The same figures of the collection's rows here.
    static KeyTallies localTallies(const QString &collection);
    // Two names in the order the cloud and SQLite sort them: by UTF-8 bytes.
    static int compareNames(QStringView a, QStringView b);

    // The pull brings these documents and removes these names: the figures compared are those
    // this device will hold after it.
    void expect(const QList<FirestoreDocument> &coming, const QStringList &removed);
    // The ranges whose figures differ, in name order and apart from one another, given the
    // cloud's figures of the whole collection. thorough (the weekly pass) compares the parts
    // of the first cut even when the whole agrees, and lists a small collection whole.
    QCoro::Task<QList<Range>> differing(FirestoreClient::Tally whole, bool thorough);

private:
    struct Figures {
        qint64 count = 0;
        double sum = 0;
    };
    bool within(const QString &name, const Range &range) const;
    // This device's figures of the range once the pull is stored.
    Figures expected(const Range &range, Figures held) const;

    QString m_parent;
    QString m_collection;
    QString m_sumField;
    Reads m_reads;
    // Per name the pull changes: what the cloud sent for it, and what is held here now.
    QHash<QString, Figures> m_coming;
    QHash<QString, Figures> m_replaced;
    QStringList m_changed;
};
