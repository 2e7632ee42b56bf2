#pragma once

#include <QList>
#include <QSet>
#include <QString>

// The keys of the documents a pull has listed, kept in many small sets: a single set of a whole
// shop's keys grows by moving every key at once, which held the window for 60 ms at 65,000.
class SeenKeys {
public:
    SeenKeys();
    void insert(const QString &key);
    bool contains(const QString &key) const;
    qsizetype size() const;
    // Hands the keys over in pieces (to be let go of with the loop turning); leaves this empty.
    QList<QSet<QString>> take();

private:
    qsizetype shardOf(const QString &key) const;
    QList<QSet<QString>> m_shards;
};
