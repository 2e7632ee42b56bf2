#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantMap>

#include <initializer_list>
#include <optional>

class DatabaseHelper;
class PullPipeline;
class Pusher;

// Where a record's picture travels: the document's URL and hash fields, the local row's path.
struct PictureFields {
    QString urlField;   // "imageUrl"
    QString hashField;  // "imageHash"
    QString pathColumn; // "localImagePath"
};

// One synced collection, described once. Every list of collections, table by collection and
// name of a collection's records in the sync comes from here.
struct CollectionSpec {
    // The cloud collection (users/<uid>/<name>), the progress stages, the preference keys and,
    // but for the profile, the local table.
    QString name;
    // One record in a sentence ("bill", "tax invoice", "entry").
    QString noun;
    // One record in the log ("invoice": "bad invoice document").
    QString logKind;
    // All of them, as a notice names them ("the bills", "the shop profile").
    QString userPlural;
    // The profile: one document (profile/shop), no table, nothing deleted.
    bool singleDocument = false;
    // The local column that names a record's document: "remoteId", or "id" for customers and
    // items; empty for the profile.
    QString keyColumn;
    // Fields that travel as increments of what each device changed ("paidAmount").
    QStringList counters;
    // Top-level money figures held as numbers in rupees, and those held as text (tax invoices).
    QStringList moneyFields;
    QStringList textMoneyFields;
    // The money figures of each line.
    QStringList lineMoneyFields;
    // Top-level figures read from the cloud within the limits money is, which may be below zero
    // as the money figures (but the due, dueField) may not: an item's stock on hand.
    QStringList signedFigures;
    // The lines with the figures worked out from them, and a payment's fields: each group is
    // merged as a whole.
    QStringList lineGroup;
    QStringList paymentGroup;
    // The grand total a paid amount is measured against; empty without one.
    QString totalField;
    // What is still due and the payment's status, which follow the paid amount and the total;
    // empty without them.
    QString dueField;
    QString statusField;
    // The number of the collection's own series ("invoiceNumber"); empty when unnumbered.
    QString numberField;
    // A number series whose records name their own kind: the kind's noun ("CASH MEMO": "Cash
    // Memo").
    QHash<QString, QString> kindNouns;
    // The field that names a record to its user, and the name of one without it.
    QString nameField;
    QString unnamed;
    // Records of other collections its pulled records change in the same step (a bill made of
    // an estimate takes the estimate's place).
    QStringList alsoChanges;
    // The collection whose records it also holds copies of (a tax invoice's bill-history copy),
    // told apart by their bill type; they have no number of this collection's series.
    QString holdsCopiesOf;
    // The collection its records may be turned into (an estimate into a bill).
    QString convertsInto;
    // The collection whose records belong to one of its records and go with it (a customer's
    // khata entries).
    QString ownsRecordsOf;
    // Its records hold the stock other collections' records take (items).
    bool holdsStock = false;
    // Item id -> stock a record's document takes; null when its records take none.
    QMap<QString, double> (*stockTaken)(const QVariantMap &document) = nullptr;
    std::optional<PictureFields> picture;
    // Whether the local table holds a row still to be pushed; null for the profile.
    bool (DatabaseHelper::*hasUnsyncedRows)() = nullptr;
    // The collection's push and pull (collections/<name>.cpp), through the steps the pusher and
    // the pull pipeline offer.
    QCoro::Task<> (*push)(Pusher &pusher, QString uid) = nullptr;
    QCoro::Task<> (*pull)(PullPipeline &pipeline, QString uid) = nullptr;
    // A record held here that is no document of the cloud's on its own (a tax invoice's copy in
    // the bill history goes with its tax invoice): a comparison of names never finds it gone.
    bool (*goesWithAnother)(const QString &key) = nullptr;
    // A record's own naming, where a number or name field alone does not do.
    QString (*nameOf)(const QVariantMap &fields) = nullptr;

    bool deletable() const { return !singleDocument; }
    // The record as its user knows it: "Bill 012", "Customer Meena Kumari", "Shop profile".
    QString recordName(const QVariantMap &fields) const;
    // "The cloud refuses the bills; they are kept on this device but do not go up".
    QString refusedLine() const;
};

// The seven collections, in the order the sync pushes and pulls them: "customers", "items",
// "profile", "invoices", "business_invoices", "estimates", "transactions".
const QList<const CollectionSpec *> &allCollections();
// Their names, in that order; those of the collections with a pending-delete list.
const QStringList &collectionNames();
const QStringList &deletableCollectionNames();
// The collection of that name, or null.
const CollectionSpec *findCollection(QStringView name);
// The collection of that name; throws AppError for a name that is none.
const CollectionSpec &collection(QStringView name);
// Field names written as a list of literals.
QStringList fieldNames(std::initializer_list<const char *> names);
// The collection whose records hold the stock (holdsStock).
const CollectionSpec &stockCollection();
