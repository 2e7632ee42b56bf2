/*
 * Spreads keys over 64 hash sets by the top six bits of the hash, so insert and contains touch one
 * set and a growing set moves only its own keys.
 */
#include "services/sync/seen_keys.h"

#include <QHashFunctions>

#include <utility>

namespace {
constexpr int kShardBits = 6;
} // namespace

SeenKeys::SeenKeys() { m_shards.resize(qsizetype(1) << kShardBits); }

// The hash's top bits: each set places its keys by the low ones.
qsizetype SeenKeys::shardOf(const QString &key) const
{
    return qsizetype(qHash(key) >> (sizeof(size_t) * 8 - kShardBits));
}

void SeenKeys::insert(const QString &key) { m_shards[shardOf(key)].insert(key); }

bool SeenKeys::contains(const QString &key) const { return m_shards.at(shardOf(key)).contains(key); }

qsizetype SeenKeys::size() const
{
    qsizetype n = 0;
    for (const QSet<QString> &shard : m_shards)
        n += shard.size();
    return n;
}

QList<QSet<QString>> SeenKeys::take()
{
    QList<QSet<QString>> shards = std::exchange(m_shards, {});
    // The exchange left no shards; insert and contains index straight into the list, so it must
    // regain its 64.
    m_shards.resize(qsizetype(1) << kShardBits);
    return shards;
}
