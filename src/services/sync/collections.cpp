#include "services/sync/collections.h"

#include "models/invoice.h"
#include "models/map_reader.h"
#include "platform/app_error.h"
#include "services/storage/database_helper.h"
#include "services/sync/sync_copies.h"
#include "utils/format.h"

#include <QDate>
#include <QDateTime>
#include <cmath>

// The collections' push and pull routines (collections/<name>.cpp).
QCoro::Task<> pushCustomers(Pusher &pusher, QString uid);
QCoro::Task<> pullCustomers(PullPipeline &pipeline, QString uid);
QCoro::Task<> pushItems(Pusher &pusher, QString uid);
QCoro::Task<> pullItems(PullPipeline &pipeline, QString uid);
QCoro::Task<> pushProfile(Pusher &pusher, QString uid);
QCoro::Task<> pullProfile(PullPipeline &pipeline, QString uid);
QCoro::Task<> pushInvoices(Pusher &pusher, QString uid);
QCoro::Task<> pullInvoices(PullPipeline &pipeline, QString uid);
QCoro::Task<> pushBusinessInvoices(Pusher &pusher, QString uid);
QCoro::Task<> pullBusinessInvoices(PullPipeline &pipeline, QString uid);
QCoro::Task<> pushEstimates(Pusher &pusher, QString uid);
QCoro::Task<> pullEstimates(PullPipeline &pipeline, QString uid);
QCoro::Task<> pushTransactions(Pusher &pusher, QString uid);
QCoro::Task<> pullTransactions(PullPipeline &pipeline, QString uid);

namespace {

QStringList words(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *w : list)
        out << QLatin1String(w);
    return out;
}

QString profileName(const QVariantMap &) { return QStringLiteral("Shop profile"); }

// A tax invoice's copy in the bill history made here from the tax invoice may be no document
// of the cloud's: it goes with its tax invoice, never on its own.
bool copyOfHeldTaxInvoice(const QString &key)
{
    DatabaseHelper &db = DatabaseHelper::instance();
    const std::optional<Invoice> bill = db.getInvoiceByRemoteId(key);
    return bill && bill->isBusinessCopy() && db.getBusinessInvoiceByRemoteId(key);
}

QString entryName(const QVariantMap &f)
{
    const QVariant amount = f.value(QStringLiteral("amount"));
    const QString name = f.value(QStringLiteral("customerName")).toString();
    const bool readable = MapReader::isNumber(amount) && std::abs(amount.toDouble()) <= SyncCopies::kMostRupees;
    return readable ? QStringLiteral("Khata entry of %1 for %2").arg(Money::screen(amount.toDouble()), name)
                    : QStringLiteral("Khata entry for ") + name;
}

// Item id -> quantity of each line that names an item; with positiveOnly, lines of a positive
// quantity only.
QMap<QString, double> linesTaking(const QVariantMap &document, bool positiveOnly)
{
    QMap<QString, double> taken;
    for (const QVariant &lineValue : document.value(QStringLiteral("items")).toList()) {
        const QVariantMap line = lineValue.toMap();
        const QString item = line.value(QStringLiteral("itemId")).toString();
        const double quantity = SyncCopies::counterValue(line.value(QStringLiteral("quantity")));
        if (item.isEmpty() || (positiveOnly && quantity <= 0))
            continue;
        taken[item] += quantity;
    }
    return taken;
}

// Fast Bill and the bill copies of tax invoices take none.
QMap<QString, double> billStockTaken(const QVariantMap &document)
{
    Invoice probe;
    const QVariant type = document.value(QStringLiteral("billType"));
    if (type.typeId() == QMetaType::QString)
        probe.billType = type.toString();
    return probe.takesStock() ? linesTaking(document, false) : QMap<QString, double>();
}

// A tax invoice's line takes stock only for a positive quantity, as its save does.
QMap<QString, double> taxInvoiceStockTaken(const QVariantMap &document) { return linesTaking(document, true); }

// A bill's lines with the figures worked out from them and its notes.
const QStringList kBillLines = words({"items", "subtotal", "taxRate", "taxAmount", "total", "notes", "cgstRate",
                                      "sgstRate", "cgstAmount", "sgstAmount", "discountType", "discountValue",
                                      "discountAmount"});
const QStringList kBillLineFigures = words({"unitPrice", "total"});

// Each collection names only the fields it has.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const QList<CollectionSpec> &specs()
{
    static const QList<CollectionSpec> all = [] {
        QList<CollectionSpec> l;
        l.append({.name = QStringLiteral("customers"),
                  .noun = QStringLiteral("customer"),
                  .logKind = QStringLiteral("customer"),
                  .userPlural = QStringLiteral("the customers"),
                  .keyColumn = QStringLiteral("id"),
                  .nameField = QStringLiteral("name"),
                  .unnamed = QStringLiteral("A customer without a name"),
                  .ownsRecordsOf = QStringLiteral("transactions"),
                  .picture = PictureFields{QStringLiteral("photoUrl"), QStringLiteral("photoHash"),
                                           QStringLiteral("localPhotoPath")},
                  .hasUnsyncedRows = &DatabaseHelper::hasUnsyncedCustomers,
                  .push = &pushCustomers,
                  .pull = &pullCustomers});
        l.append({.name = QStringLiteral("items"),
                  .noun = QStringLiteral("item"),
                  .logKind = QStringLiteral("item"),
                  .userPlural = QStringLiteral("the items"),
                  .keyColumn = QStringLiteral("id"),
                  .counters = words({"stockQuantity"}),
                  .moneyFields = words({"price"}),
                  .nameField = QStringLiteral("description"),
                  .unnamed = QStringLiteral("An item without a name"),
                  .holdsStock = true,
                  .picture = PictureFields{QStringLiteral("imageUrl"), QStringLiteral("imageHash"),
                                           QStringLiteral("localImagePath")},
                  .hasUnsyncedRows = &DatabaseHelper::hasUnsyncedItems,
                  .push = &pushItems,
                  .pull = &pullItems});
        l.append({.name = QStringLiteral("profile"),
                  .noun = QStringLiteral("shop profile"),
                  .logKind = QStringLiteral("profile"),
                  .userPlural = QStringLiteral("the shop profile"),
                  .singleDocument = true,
                  .push = &pushProfile,
                  .pull = &pullProfile,
                  .nameOf = &profileName});
        l.append({.name = QStringLiteral("invoices"),
                  .noun = QStringLiteral("bill"),
                  .logKind = QStringLiteral("invoice"),
                  .userPlural = QStringLiteral("the bills"),
                  .keyColumn = QStringLiteral("remoteId"),
                  .counters = words({"paidAmount"}),
                  .moneyFields = words({"subtotal", "taxAmount", "total", "cgstAmount", "sgstAmount",
                                        "discountAmount", "paidAmount", "dueAmount"}),
                  .lineMoneyFields = kBillLineFigures,
                  .lineGroup = kBillLines,
                  .paymentGroup = words({"dueAmount", "status", "paymentMode"}),
                  .totalField = QStringLiteral("total"),
                  .dueField = QStringLiteral("dueAmount"),
                  .statusField = QStringLiteral("status"),
                  .numberField = QStringLiteral("invoiceNumber"),
                  .nameField = QStringLiteral("invoiceNumber"),
                  .unnamed = QStringLiteral("A bill without a number"),
                  .alsoChanges = words({"estimates"}),
                  .holdsCopiesOf = QStringLiteral("business_invoices"),
                  .stockTaken = &billStockTaken,
                  .hasUnsyncedRows = &DatabaseHelper::hasUnsyncedInvoices,
                  .push = &pushInvoices,
                  .pull = &pullInvoices,
                  .goesWithAnother = &copyOfHeldTaxInvoice});
        l.append({.name = QStringLiteral("business_invoices"),
                  .noun = QStringLiteral("tax invoice"),
                  .logKind = QStringLiteral("business invoice"),
                  .userPlural = QStringLiteral("the tax invoices"),
                  .keyColumn = QStringLiteral("remoteId"),
                  .counters = words({"paidAmount"}),
                  .textMoneyFields = words({"totalAmount", "totalDiscount", "taxableAmount", "cgstAmount",
                                            "sgstAmount", "igstAmount", "grandTotal", "paidAmount", "balanceAmount"}),
                  .lineMoneyFields = words({"rate", "amount", "discount", "taxableValue", "gstAmount", "cgstAmount",
                                            "sgstAmount", "igstAmount", "total"}),
                  .lineGroup = words({"items", "totalAmount", "totalDiscount", "taxableAmount", "cgstAmount",
                                      "sgstAmount", "igstAmount", "grandTotal", "totalInWords", "terms"}),
                  .paymentGroup = words({"paymentMode", "balanceAmount"}),
                  .totalField = QStringLiteral("grandTotal"),
                  .dueField = QStringLiteral("balanceAmount"),
                  .numberField = QStringLiteral("invoiceNo"),
                  .kindNouns = {{QStringLiteral("TAX INVOICE"), QStringLiteral("Tax Invoice")},
                                {QStringLiteral("BILL OF SUPPLY"), QStringLiteral("Bill of Supply")},
                                {QStringLiteral("CASH MEMO"), QStringLiteral("Cash Memo")}},
                  .nameField = QStringLiteral("invoiceNo"),
                  .unnamed = QStringLiteral("A tax invoice without a number"),
                  .alsoChanges = words({"invoices"}),
                  .stockTaken = &taxInvoiceStockTaken,
                  .hasUnsyncedRows = &DatabaseHelper::hasUnsyncedBusinessInvoices,
                  .push = &pushBusinessInvoices,
                  .pull = &pullBusinessInvoices});
        l.append({.name = QStringLiteral("estimates"),
                  .noun = QStringLiteral("estimate"),
                  .logKind = QStringLiteral("estimate"),
                  .userPlural = QStringLiteral("the estimates"),
                  .keyColumn = QStringLiteral("remoteId"),
                  .moneyFields = words({"subtotal", "taxAmount", "total", "discountAmount"}),
                  .lineMoneyFields = kBillLineFigures,
                  .lineGroup = kBillLines,
                  .numberField = QStringLiteral("estimateNumber"),
                  .nameField = QStringLiteral("estimateNumber"),
                  .unnamed = QStringLiteral("An estimate without a number"),
                  .convertsInto = QStringLiteral("invoices"),
                  .hasUnsyncedRows = &DatabaseHelper::hasUnsyncedEstimates,
                  .push = &pushEstimates,
                  .pull = &pullEstimates});
        l.append({.name = QStringLiteral("transactions"),
                  .noun = QStringLiteral("entry"),
                  .logKind = QStringLiteral("transaction"),
                  .userPlural = QStringLiteral("the khata entries"),
                  .keyColumn = QStringLiteral("remoteId"),
                  .moneyFields = words({"amount"}),
                  .hasUnsyncedRows = &DatabaseHelper::hasUnsyncedTransactions,
                  .push = &pushTransactions,
                  .pull = &pullTransactions,
                  .nameOf = &entryName});
        return l;
    }();
    return all;
}
#pragma GCC diagnostic pop

} // namespace

QString CollectionSpec::recordName(const QVariantMap &f) const
{
    if (nameOf)
        return nameOf(f);
    const QString kind = noun.left(1).toUpper() + noun.mid(1);
    const QVariant v = f.value(nameField);
    if (v.typeId() == QMetaType::QString && !v.toString().trimmed().isEmpty())
        return kind + QLatin1Char(' ') + v.toString();
    // A number or name that cannot be read: the record goes by its kind and date.
    const QVariant date = f.value(QStringLiteral("date"));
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
    static const QList<const CollectionSpec *> all = [] {
        QList<const CollectionSpec *> l;
        for (const CollectionSpec &c : specs())
            l.append(&c);
        return l;
    }();
    return all;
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
    static const CollectionSpec &holder = []() -> const CollectionSpec & {
        for (const CollectionSpec *c : allCollections())
            if (c->holdsStock)
                return *c;
        throw AppError(QStringLiteral("No synced collection holds the stock"));
    }();
    return holder;
}
