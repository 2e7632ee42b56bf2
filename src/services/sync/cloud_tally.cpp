/*
 * Finds the ranges of document names in which the local rows, once a pull's changes are counted
 * in, disagree with the cloud's count and sum. expect() notes the changes and must run before
 * differing(), which takes out what is held under the changed names, adds the coming figures and
 * compares. A range that differs is cut at local names and the cloud is asked for each part, until
 * a part is small enough to return.
 */
#include "services/sync/cloud_tally.h"

#include "services/sync/collections.h"

#include <cmath>
#include <utility>

namespace {
// Figures within half a paisa are equal: the cloud and SQLite add the same amounts in
// different orders.
constexpr double kSumSlack = 0.005;

KeyTallies::Range localRange(const FirestoreClient::NameRange &r) { return {r.after, r.upTo}; }
} // namespace

CloudTally::CloudTally(QString parent, QString collection, Reads reads)
    : m_parent(std::move(parent)), m_collection(std::move(collection)), m_sumField(sumField(m_collection)),
      m_reads(std::move(reads))
{
}

// Prefers the collection's total field if it is a money field, then "total", then a sole money
// field. Several money fields without either give an empty name, and expect() then counts
// documents with a sum of 0.
QString CloudTally::sumField(const QString &name)
{
    const CollectionSpec &spec = collection(name);
    if (spec.moneyFields.contains(spec.totalField))
        return spec.totalField;
    if (spec.moneyFields.contains(QLatin1String("total")))
        return QStringLiteral("total");
    return spec.moneyFields.size() == 1 ? spec.moneyFields.first() : QString();
}

KeyTallies CloudTally::localTallies(const QString &name)
{
    return KeyTallies(name, collection(name).keyColumn, sumField(name));
}

int CloudTally::compareNames(QStringView a, QStringView b)
{
    // UTF-16 units order as code points but for surrogates, which stand for code points above
    // every other unit's.
    const auto weight = [](char16_t c) -> char32_t {
        // Moves surrogates to 0xF800 and up, and the units from 0xE000 down into the gap: 0xD83D
        // becomes 0xF83D and sorts after 0xFFFD, which becomes 0xF7FD.
        if (c >= 0xD800 && c <= 0xDFFF)
            return c + 0x2000;
        return c >= 0xE000 ? c - 0x800 : c;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return weight(a[i].unicode()) < weight(b[i].unicode()) ? -1 : 1;
    }
    // With all shared units equal the shorter name comes first: "ab" before "abc".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void CloudTally::expect(const QList<FirestoreDocument> &coming, const QStringList &removed)
{
    for (const FirestoreDocument &d : coming) {
        // One already held as the cloud has it changes nothing here.
        if (d.known)
            continue;
        const QVariant money = m_sumField.isEmpty() ? QVariant() : d.fields.value(m_sumField);
        const int type = money.typeId();
        const bool number = type == QMetaType::Double || type == QMetaType::LongLong || type == QMetaType::Int;
        // A document whose money is missing or no number still counts as one. The same id coming
        // again replaces its figures.
        m_coming.insert(d.id, Figures{1, number ? money.toDouble() : 0});
        m_changed.append(d.id);
    }
    for (const QString &name : removed) {
        // The name loses its coming figures but still joins m_changed, so its local row is
        // subtracted with nothing added back.
        m_coming.remove(name);
        m_changed.append(name);
    }
}

// Open below and closed above, so neighbouring ranges that share a cut count each name once: after
// "b" up to "d" holds "c" and "d". An empty end is unbounded.
bool CloudTally::within(const QString &name, const Range &range) const
{
    return (range.after.isEmpty() || compareNames(name, range.after) > 0)
        && (range.upTo.isEmpty() || compareNames(name, range.upTo) <= 0);
}

// Ten rows summing to 500, with one of 40 replaced by one of 60, give 10 and 520; a new document
// of 60 instead gives 11 and 560.
CloudTally::Figures CloudTally::expected(const Range &range, Figures held) const
{
    for (auto it = m_replaced.cbegin(); it != m_replaced.cend(); ++it) {
        if (within(it.key(), range)) {
            held.count -= it->count;
            held.sum -= it->sum;
        }
    }
    for (auto it = m_coming.cbegin(); it != m_coming.cend(); ++it) {
        if (within(it.key(), range)) {
            held.count += it->count;
            held.sum += it->sum;
        }
    }
    return held;
}

QCoro::Task<QList<CloudTally::Range>> CloudTally::differing(FirestoreClient::Tally whole, bool thorough)
{
    const KeyTallies local = localTallies(m_collection);
    struct Part {
        Range range;
        FirestoreClient::Tally cloud;
        Figures held;
    };
    QList<Part> parts{Part{Range{}, std::move(whole), {}}};
    // The lambda captures locals by reference, which holds because the coroutine waits here for
    // the reads to end.
    co_await m_reads([&] {
        QHash<QString, KeyTallies::Figures> held = local.held(m_changed);
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            m_replaced.insert(it.key(), Figures{it->count, it->sum});
        const KeyTallies::Figures all = local.figures({});
        parts.first().held = Figures{all.count, all.sum};
    });
    QList<Range> differ;
    bool cutAnyway = thorough; // the whole collection, at the weekly pass
    for (qsizetype next = 0; next < parts.size(); ++next) {
        const Part part = parts.at(next);
        const Figures mine = expected(part.range, part.held);
        const bool same = mine.count == part.cloud.count && std::abs(mine.sum - part.cloud.sum) < kSumSlack;
        // exchange() runs only when the figures agree, so a thorough pass cuts the whole
        // collection once and then skips the parts that agree.
        if (same && !std::exchange(cutAnyway, false))
            continue;
        cutAnyway = false;
        // The figures cut by names held here: a range holding few of them is listed whole.
        QStringList cuts;
        QList<Figures> held;
        // Uses the count held, before the pull's changes, as cuts fall on names already stored.
        if (part.held.count > kListAtMost) {
            co_await m_reads([&] {
                cuts = local.cuts(localRange(part.range), part.held.count, kParts);
                QString after = part.range.after;
                // Three cuts make four ranges, the last ending at the range's own end. The loop
                // below builds its ranges in the same order, so held.at(i) belongs to range i.
                for (qsizetype i = 0; i <= cuts.size() && !cuts.isEmpty(); ++i) {
                    const QString upTo = i < cuts.size() ? cuts.at(i) : part.range.upTo;
                    const KeyTallies::Figures f = local.figures({after, upTo});
                    held.append(Figures{f.count, f.sum});
                    after = upTo;
                }
            });
        }
        // Reached by a small range or one that yielded no cuts; on a thorough pass it may be one
        // whose figures agree.
        if (cuts.isEmpty()) {
            differ.append(part.range);
            continue;
        }
        QString after = part.range.after;
        QList<Part> cut;
        for (qsizetype i = 0; i <= cuts.size(); ++i) {
            const Range range{after, i < cuts.size() ? cuts.at(i) : part.range.upTo};
            // Awaited on its own line: a co_await within a braced initializer is miscompiled by
            // some compilers.
            FirestoreClient::Tally cloud = co_await FirestoreClient::tally(m_parent, m_collection, m_sumField, range);
            cut.append(Part{range, std::move(cloud), held.at(i)});
            after = range.upTo;
        }
        // The parts take the place of their range, so the ranges stay in name order.
        parts.remove(next, 1);
        for (qsizetype i = 0; i < cut.size(); ++i)
            parts.insert(next + i, cut.at(i));
        // The loop's own step then lands on the first of the new parts, which is compared next and
        // may be cut again.
        --next;
    }
    co_return differ;
}
