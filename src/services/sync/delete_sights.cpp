#include "services/sync/delete_sights.h"

#include <QHash>

namespace {
struct HeldSight {
    int holds = 0;
    std::optional<KeptCopy> copy;
};

QHash<QString, HeldSight> &heldSights()
{
    static QHash<QString, HeldSight> h;
    return h;
}

QString heldKey(const QString &entity, const QString &docId) { return entity + QLatin1Char('/') + docId; }

// Kept beside the cloud copies, under a name no collection has.
QString sightsOf(const QString &entity) { return entity + QStringLiteral(":shown"); }
} // namespace

namespace DeleteSights {

Hold::Hold(const QString &entity, const std::optional<QString> &docId)
{
    if (!docId || docId->isEmpty())
        return;
    m_key = heldKey(entity, *docId);
    HeldSight &h = heldSights()[m_key];
    if (h.holds++ == 0)
        h.copy = SyncCopies::get(entity, *docId);
}

Hold::~Hold()
{
    if (m_key.isEmpty())
        return;
    const auto it = heldSights().find(m_key);
    if (it != heldSights().end() && --it->holds <= 0)
        heldSights().erase(it);
}

void keep(const QString &entity, const QString &docId)
{
    const auto it = heldSights().constFind(heldKey(entity, docId));
    if (it == heldSights().cend() || !it->copy)
        return;
    // Unless a pull moved the copy on, the copy itself is what was shown, and stays till the delete.
    const std::optional<KeptCopy> now = SyncCopies::get(entity, docId);
    if (now && now->updateTime == it->copy->updateTime)
        return;
    SyncCopies::put(sightsOf(entity), docId, *it->copy);
}

std::optional<KeptCopy> shown(const QString &entity, const QString &docId)
{
    if (std::optional<KeptCopy> kept = SyncCopies::get(sightsOf(entity), docId))
        return kept;
    return SyncCopies::get(entity, docId);
}

void forget(const QString &entity, const QString &docId) { SyncCopies::remove(sightsOf(entity), docId); }

} // namespace DeleteSights
