/*
 * Builds the registry the sync works from: one list of collection descriptions, each defined by
 * its own function, and the lookups and sentences derived from it. Name lists, lookup by name and
 * the search for the stock holder all walk that one list, so a collection missing from it is
 * unknown to them all. The lists are built on first use and then shared for the life of the
 * program.
 */
#include "services/sync/collections.h"

#include "platform/app_error.h"
#include "utils/format.h"

#include <QDate>
#include <QDateTime>

// Each collection's description, in its own file (collections/<name>.cpp).
const CollectionSpec &customersCollection();
const CollectionSpec &itemsCollection();
const CollectionSpec &profileCollection();
const CollectionSpec &invoicesCollection();
const CollectionSpec &businessInvoicesCollection();
const CollectionSpec &estimatesCollection();
const CollectionSpec &transactionsCollection();

QString CollectionSpec::recordName(const QVariantMap &f) const
{
    // A collection's own naming wins outright: nameField, the date and unnamed are then not
    // consulted.
    if (nameOf)
        return nameOf(f);
    // Only the first letter is raised: "tax invoice" with the number "012" gives "Tax invoice
    // 012".
    const QString kind = noun.left(1).toUpper() + noun.mid(1);
    const QVariant v = f.value(nameField);
    if (v.typeId() == QMetaType::QString && !v.toString().trimmed().isEmpty())
        return kind + QLatin1Char(' ') + v.toString();
    // A number or name that cannot be read: the record goes by its kind and date.
    const QVariant date = f.value(QStringLiteral("date"));
    // Stays empty when the date is missing or unreadable, which selects unnamed below. A text date
    // of "05/03/2024" is read day first, as 5 March.
    QString day;
    if (date.typeId() == QMetaType::QDateTime && date.toDateTime().isValid())
        day = Dates::format(date.toDateTime().toLocalTime(), QStringLiteral("dd MMM yyyy"));
    else if (date.typeId() == QMetaType::QString)
        if (const QDate d = QDate::fromString(date.toString(), QStringLiteral("dd/MM/yyyy")); d.isValid())
            day = Dates::format(d, QStringLiteral("dd MMM yyyy"));
    return day.isEmpty() ? unnamed : QStringLiteral("A %1 of %2").arg(noun, day);
}

QString CollectionSpec::refusedLine() const
{
    return QStringLiteral("The cloud refuses ") + userPlural
           + (singleDocument ? QStringLiteral("; it is kept on this device but does not go up")
                             : QStringLiteral("; they are kept on this device but do not go up"));
}

const QList<const CollectionSpec *> &allCollections()
{
    // The list keeps addresses, so each function must return an object that outlives it, such as a
    // function-local static.
    static const QList<const CollectionSpec *> all{&customersCollection(), &itemsCollection(), &profileCollection(), &invoicesCollection(), &businessInvoicesCollection(), &estimatesCollection(), &transactionsCollection()};
    return all;
}

QStringList fieldNames(std::initializer_list<const char *> names)
{
    // The names are read as Latin-1, so the literals must keep to ASCII.
    QStringList out;
    for (const char *name : names)
        out << QLatin1String(name);
    return out;
}

namespace {
QStringList collectionNamesWhere(bool deletableOnly)
{
    QStringList names;
    for (const CollectionSpec *c : allCollections())
        if (!deletableOnly || c->deletable())
            names << c->name;
    return names;
}
} // namespace

const QStringList &collectionNames()
{
    static const QStringList names = collectionNamesWhere(false);
    return names;
}

const QStringList &deletableCollectionNames()
{
    static const QStringList names = collectionNamesWhere(true);
    return names;
}

const CollectionSpec *findCollection(QStringView name)
{
    // The match is exact, case included.
    for (const CollectionSpec *c : allCollections())
        if (c->name == name)
            return c;
    return nullptr;
}

const CollectionSpec &collection(QStringView name)
{
    if (const CollectionSpec *c = findCollection(name))
        return *c;
    throw AppError(QStringLiteral("Not a synced collection: ") + name.toString());
}

const CollectionSpec &stockCollection()
{
    // The spelled-out return type keeps this a reference to the registry's own entry; a deduced
    // one would yield a copy. If the search throws, the static stays unset and the next call
    // searches again.
    static const CollectionSpec &holder = []() -> const CollectionSpec & {
        for (const CollectionSpec *c : allCollections())
            if (c->holdsStock)
                return *c;
        throw AppError(QStringLiteral("No synced collection holds the stock"));
    }();
    return holder;
}
