/*
 * Checks how records become cloud documents and how documents become records again. Sample
 * builders feed the codecs, and the first test compares the resulting documents, turned into plain
 * JSON, with the stored fixture. The second test reads a written document back through the lenient
 * reader, writes it again and expects the same document apart from row ids and sync state. The
 * third puts a wrong value into one field and expects either that field alone to be emptied and
 * named, or the whole document to be refused. The last two tests share one sample per collection,
 * so a change to a sample builder can touch the fixture and both of them.
 */
#include "invoice_fixtures.h"
#include "models/customer.h"
#include "models/estimate.h"
#include "models/invoice.h"
#include "models/invoice_template.h"
#include "models/item.h"
#include "models/shop_profile.h"
#include "models/transaction_entry.h"
#include "services/sync/collections/business_invoices.h"
#include "services/sync/collections/customers.h"
#include "services/sync/collections/estimates.h"
#include "services/sync/collections/invoices.h"
#include "services/sync/collections/items.h"
#include "services/sync/collections/profile.h"
#include "services/sync/collections/transactions.h"
#include "services/sync/record_codecs.h"
#include "test_env.h"
#include "test_main.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <functional>

namespace tst_sync_documents {

// The cloud documents of every record kind against tests/fixtures/sync_documents.json, where
// each document is written out readably: {"timestamp": "<UTC ISO>"} for a timestamp,
// {"integer": n} for an integer, "<server timestamp>" for the server's time of the write.
class TstSyncDocuments : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs each private slot as a test and calls the slot with the _data suffix first to
    // fill its rows, so the two names of a pair must stay in step.
    void documentMatchesFixture_data();
    void documentMatchesFixture();
    void documentReadsBackAsItsRecord_data();
    void documentReadsBackAsItsRecord();
    void fieldOfAnotherKind_data();
    void fieldOfAnotherKind();

private:
    // These helpers are declared outside the slots section, so QtTest does not run them as tests.
    static QHash<QString, std::function<QVariantMap()>> documents();
    static QJsonValue readable(const QVariant &v);
};

namespace {

// The file is read anew on each call. A file that cannot be opened or parsed gives an empty
// object, which documentMatchesFixture then reports as a missing fixture.
QJsonObject fixtures()
{
    QFile f(TestEnv::fixture(QStringLiteral("sync_documents.json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The time is local, with 15 seconds and 250 ms always added so that a codec dropping either would
// show. Because readable converts to UTC, the fixture's timestamps hold for one time zone only:
// at(2025, 1, 2, 10, 0) at UTC+5:30 becomes 04:30:15.250.
QDateTime at(int y, int m, int d, int h, int min) { return QDateTime(QDate(y, m, d), QTime(h, min, 15, 250)); }

// Both lines carry the bill's own row id, 7, and row ids of their own, so the document shows how
// local ids are written. asReadElsewhere takes these line ids out again for the round trip.
Invoice fullInvoice()
{
    Invoice v = InvoiceFixtures::invoice(QStringLiteral("042"), 2);
    v.id = 7;
    v.items[0].id = 11;
    v.items[0].invoiceId = 7;
    // No HSN/SAC code and no GST rate: the keys are left out; an empty custom unit stays.
    v.items[1].id = 12;
    v.items[1].invoiceId = 7;
    v.items[1].hsnSacCode.reset();
    v.items[1].itemGstRate.reset();
    v.items[1].quantityType = QStringLiteral("Other");
    v.items[1].customQuantityType = QStringLiteral("");
    return v;
}

// Every optional field null: all of them are still written, as null.
Invoice bareInvoice()
{
    Invoice v;
    v.invoiceNumber = QStringLiteral("1");
    v.date = at(2025, 1, 2, 10, 0);
    v.dueDate = at(2025, 1, 9, 10, 0);
    v.status = QStringLiteral("Pending");
    // Reset explicitly, so the field is null whatever value the struct starts it with.
    v.printFormat.reset();
    v.syncState = QStringLiteral("new");
    return v;
}

// One line points to a catalogue item and has no GST rate; the other is typed by hand, with a rate
// and no item id. The figures agree: 2 x 100 + 1 x 100 = 300. The remote id must stay set, because
// sampleOf dereferences it.
Estimate estimate()
{
    Estimate e;
    e.id = 3;
    e.estimateNumber = QStringLiteral("EST-003");
    e.date = at(2025, 2, 1, 11, 30);
    e.expiryDate = at(2025, 3, 3, 11, 30);
    e.clientName = QStringLiteral("Meera");
    e.clientPhone = QStringLiteral("9000000001");
    e.companyName = QStringLiteral("Ravi Stores");
    e.subtotal = 300;
    e.total = 300;
    e.status = QStringLiteral("Draft");
    e.billType = QStringLiteral("General");
    e.printFormat = QStringLiteral("a4");
    EstimateItem taken;
    taken.id = 21;
    taken.estimateId = 3;
    taken.description = QStringLiteral("Notebook");
    taken.quantity = 2;
    taken.unitPrice = 100;
    taken.total = 200;
    taken.itemId = QStringLiteral("8d2f6a4e-1c3b-4e5f-9a7b-0c1d2e3f4a5b");
    EstimateItem typed;
    typed.id = 22;
    typed.estimateId = 3;
    typed.description = QStringLiteral("Cover");
    typed.quantity = 1;
    typed.unitPrice = 100;
    typed.total = 100;
    typed.itemGstRate = 12;
    e.items = {taken, typed};
    e.syncState = QStringLiteral("new");
    e.remoteId = QStringLiteral("5f0e8c1a-2b3d-4c5e-8f9a-0b1c2d3e4f5a");
    return e;
}

// Figures of a tax invoice are text, so they must be written here exactly as the fixture has them.
// They agree with each other: 10 x 400 = 4000, 28% of it is 1120, split into 560 and 560, which
// makes 5120. Only the row id, the serial number and the item id vary between lines.
invoice_template::InvoiceItem businessLine(int sno, std::optional<QString> itemId)
{
    invoice_template::InvoiceItem l;
    l.id = 30 + sno;
    l.invoiceId = 9;
    l.sno = QString::number(sno);
    l.description = QStringLiteral("Cement bag");
    l.hsnSac = QStringLiteral("2523");
    l.quantity = QStringLiteral("10");
    l.quantityType = QStringLiteral("Bag");
    l.rate = QStringLiteral("400");
    l.amount = QStringLiteral("4000");
    l.discount = QStringLiteral("0");
    l.taxableValue = QStringLiteral("4000");
    l.gstRate = QStringLiteral("28%");
    l.gstAmount = QStringLiteral("1120");
    l.cgstRate = QStringLiteral("14%");
    l.cgstAmount = QStringLiteral("560");
    l.sgstRate = QStringLiteral("14%");
    l.sgstAmount = QStringLiteral("560");
    l.igstRate = QStringLiteral("0%");
    l.igstAmount = QStringLiteral("0");
    l.total = QStringLiteral("5120");
    l.itemId = std::move(itemId);
    return l;
}

// The totals are those of two equal lines: 2 x 4000 = 8000 taxable, 2 x 560 = 1120 for each half
// of the tax, 10240 in all, paid in full. One line has a catalogue id and the other none, so both
// cases are in one document. Changing a line means changing these totals by hand.
InvoiceTemplate businessInvoice()
{
    InvoiceTemplate t;
    t.id = 9;
    t.businessName = QStringLiteral("Ravi Stores");
    t.address = QStringLiteral("FC Road, Pune");
    t.mobileNo = QStringLiteral("9123456780");
    t.email = QStringLiteral("ravi@example.in");
    t.gstNo = QStringLiteral("27AAAAA0000A1Z2");
    t.panNo = QStringLiteral("AAAAA0000A");
    t.stateCode = QStringLiteral("27");
    t.invoiceType = QStringLiteral("TAX INVOICE");
    t.invoiceNo = QStringLiteral("TI-009");
    t.date = QStringLiteral("05/03/2025");
    t.time = QStringLiteral("14:20");
    t.customerName = QStringLiteral("Asha Traders");
    t.customerAddress = QStringLiteral("MG Road, Pune");
    t.customerMobile = QStringLiteral("9876543210");
    t.customerGst = QStringLiteral("27ABCDE1234F1Z0");
    t.customerState = QStringLiteral("Maharashtra");
    t.items = {businessLine(1, QStringLiteral("cat-1")), businessLine(2, std::nullopt)};
    t.totalAmount = QStringLiteral("8000");
    t.totalDiscount = QStringLiteral("0");
    t.taxableAmount = QStringLiteral("8000");
    t.cgstAmount = QStringLiteral("1120");
    t.sgstAmount = QStringLiteral("1120");
    t.igstAmount = QStringLiteral("0");
    t.grandTotal = QStringLiteral("10240");
    t.totalInWords = QStringLiteral("Ten Thousand Two Hundred Forty Rupees Only");
    t.bankName = QStringLiteral("State Bank");
    t.bankAccount = QStringLiteral("1234567890");
    t.bankIfsc = QStringLiteral("SBIN0000001");
    t.bankBranch = QStringLiteral("Pune");
    t.terms = QStringLiteral("Goods once sold are not taken back");
    t.paidAmount = QStringLiteral("10240");
    t.paymentMode = QStringLiteral("Cash");
    t.balanceAmount = QStringLiteral("0");
    t.proprietor = QStringLiteral("Ravi");
    t.localLogoPath = QStringLiteral("/docs/profile/logo_1.jpg");
    t.logoUrl = QStringLiteral("https://storage.example/logo.jpg");
    t.syncState = QStringLiteral("updated");
    t.remoteId = QStringLiteral("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");
    return t;
}

// Terms cleared, optional fields unset and every line removed: each goes up as an explicit
// empty value (kept in the document) so that the stored copy is cleared too.
InvoiceTemplate clearedBusinessInvoice()
{
    InvoiceTemplate t = businessInvoice();
    // Two kinds of empty text are used: terms becomes an empty string, bankName a null one. The
    // unset optionals below are a third case.
    t.terms = QStringLiteral("");
    t.bankName.clear();
    t.stateCode.reset();
    t.customerState.reset();
    t.logoUrl.reset();
    t.localLogoPath.reset();
    t.items.clear();
    return t;
}

// With the flag unset, the khata and school fields keep the struct's defaults. The id doubles as
// the key sampleOf reads the document under, and transaction() refers to the same id.
Customer customer(bool withPhoto)
{
    Customer c;
    c.id = QStringLiteral("c0ffee00-1111-4222-8333-444455556666");
    c.type = QStringLiteral("Student");
    c.name = QStringLiteral("Kiran");
    c.phone = QStringLiteral("9000000002");
    c.address = QStringLiteral("Baner, Pune");
    c.createdAt = at(2024, 12, 31, 23, 59);
    c.syncState = QStringLiteral("updated");
    if (withPhoto) {
        // Upload failed: the photo exists on this device only.
        c.inKhata = true;
        c.khataAddedAt = at(2025, 1, 1, 8, 0);
        c.fathersName = QStringLiteral("Mohan");
        c.className = QStringLiteral("VI");
        c.rollNo = QStringLiteral("14");
        c.section = QStringLiteral("A");
        c.registrationNo = QStringLiteral("REG-14");
        c.localPhotoPath = QStringLiteral("/docs/customers/cust_1.jpg");
        c.isFavorite = true;
    }
    return c;
}

// The two forms differ in more than the image: only the first has a custom type, tax code, barcode
// and stock alert. sampleOf uses that fuller form, so the barcode row of fieldOfAnotherKind has a
// real value to replace.
Item item(bool withImage)
{
    Item i;
    i.id = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");
    i.description = QStringLiteral("Basmati rice");
    i.price = 120.5;
    i.quantity = 1;
    i.stockQuantity = 42.5;
    i.trackStock = false;
    i.syncState = QStringLiteral("new");
    if (withImage) {
        i.type = QStringLiteral("Other");
        i.customType = QStringLiteral("Sack");
        i.hsnSacCode = QStringLiteral("1006");
        i.barcode = QStringLiteral("8901234567890");
        i.lowStockAlert = 5;
        i.localImagePath = QStringLiteral("/docs/items/item_1.jpg");
        i.imageUrl = QStringLiteral("https://storage.example/items/rice.jpg");
        i.isFavorite = true;
    } else {
        // An empty URL names no file: it goes up as null.
        i.imageUrl = QStringLiteral("");
    }
    return i;
}

// The customer id is that of customer() and the bill id is the row id of fullInvoice(). No note is
// set, yet a later row expects the note key in the document.
TransactionEntry transaction()
{
    TransactionEntry e;
    e.id = 5;
    e.customerId = QStringLiteral("c0ffee00-1111-4222-8333-444455556666");
    e.customerName = QStringLiteral("Kiran");
    e.date = at(2025, 3, 10, 18, 45);
    e.amount = 250.75;
    e.type = QStringLiteral("credit");
    e.invoiceId = 7;
    e.syncState = QStringLiteral("new");
    e.remoteId = QStringLiteral("11111111-2222-4333-8444-555555555555");
    return e;
}

ShopProfile profile()
{
    ShopProfile p;
    p.name = QStringLiteral("Ravi Stores");
    p.address = QStringLiteral("FC Road, Pune");
    p.phone = QStringLiteral("9123456780");
    p.proprietor = QStringLiteral("Ravi");
    p.gstNumber = QStringLiteral("27AAAAA0000A1Z2");
    p.localLogoPath = QStringLiteral("/docs/profile/logo_1.jpg");
    p.localSignaturePath = QStringLiteral("/docs/profile/signature_1.jpg");
    p.logoUrl = QStringLiteral("https://storage.example/shop_profile/logo.jpg");
    p.signatureUrl = QStringLiteral("https://storage.example/shop_profile/signature.jpg");
    p.upiId = QStringLiteral("ravi@upi");
    p.email = QStringLiteral("ravi@example.in");
    return p;
}

} // namespace

// Turns a document value into JSON that can be compared and printed, going down into lists and
// maps. Kinds that plain JSON would blur are kept apart by wrapping them in an object or a marker
// text.
QJsonValue TstSyncDocuments::readable(const QVariant &v)
{
    // Tested before anything else, since the marker would otherwise be shown as whatever kind of
    // value carries it.
    if (CloudTime::isServerTimestamp(v))
        return QStringLiteral("<server timestamp>");
    // In Qt 6 a variant holding a null QString is not itself null, so such a text comes out as ""
    // and only a truly empty variant as null.
    if (!v.isValid() || v.isNull())
        return QJsonValue::Null;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
        // JSON has a single number type, so without the wrapper an integer 7 and a double 7.0
        // would compare equal. Here they give {"integer": 7} and 7.
        return QJsonObject{{QStringLiteral("integer"), v.toLongLong()}};
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QDateTime:
        // Converting to UTC makes two values for the same instant equal even when one is held in
        // local time.
        return QJsonObject{{QStringLiteral("timestamp"), v.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray out;
        for (const QVariant &e : v.toList())
            out.append(readable(e));
        return out;
    }
    case QMetaType::QVariantMap: {
        QJsonObject out;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            out.insert(it.key(), readable(it.value()));
        return out;
    }
    default:
        // A kind not handled above becomes a text naming its type, so the comparison fails with
        // the type in the message instead of passing as null.
        return QStringLiteral("<unexpected %1>").arg(QString::fromLatin1(v.typeName()));
    }
}

// Maps each fixture name to a function, not to a finished document, so listing the names for the
// test rows runs no codec. A name here must be spelled as its key in the JSON file.
QHash<QString, std::function<QVariantMap()>> TstSyncDocuments::documents()
{
    return {
        {QStringLiteral("invoice"), [] { return RecordCodec<Invoice>::toDocument(fullInvoice()); }},
        {QStringLiteral("invoice without optional fields"), [] { return RecordCodec<Invoice>::toDocument(bareInvoice()); }},
        {QStringLiteral("estimate"), [] { return RecordCodec<Estimate>::toDocument(estimate()); }},
        {QStringLiteral("business invoice"), [] { return RecordCodec<InvoiceTemplate>::toDocument(businessInvoice()); }},
        {QStringLiteral("business invoice with cleared fields"),
         [] { return RecordCodec<InvoiceTemplate>::toDocument(clearedBusinessInvoice()); }},
        {QStringLiteral("customer with photo not uploaded"), [] { return RecordCodec<Customer>::toDocument(customer(true)); }},
        {QStringLiteral("customer without photo"), [] { return RecordCodec<Customer>::toDocument(customer(false)); }},
        {QStringLiteral("item with image"), [] { return RecordCodec<Item>::toDocument(item(true)); }},
        {QStringLiteral("item without image"), [] { return RecordCodec<Item>::toDocument(item(false)); }},
        {QStringLiteral("khata entry"), [] { return RecordCodec<TransactionEntry>::toDocument(transaction()); }},
        {QStringLiteral("profile"),
         [] {
             // The favourites and the print format are passed beside the profile because they are
             // not taken from the ShopProfile record.
             return RecordCodec<ShopProfile>::toDocument(profile(), {QStringLiteral("School"), QStringLiteral("GST Bill")},
                                              QStringLiteral("modern"));
         }},
        {QStringLiteral("profile without favourites or print format"),
         [] {
             // Leaves the two pictures in opposite states: the logo has a local path and no URL,
             // the signature a URL and no local path.
             ShopProfile p = profile();
             p.logoUrl.reset();
             p.localSignaturePath.reset();
             return RecordCodec<ShopProfile>::toDocument(p, {}, std::nullopt);
         }},
    };
}

// The rows come from the keys of a hash, so their order is not fixed and no row may depend on
// another.
void TstSyncDocuments::documentMatchesFixture_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : documents().keys())
        QTest::newRow(qPrintable(name)) << name;
}

void TstSyncDocuments::documentMatchesFixture()
{
    QFETCH(QString, name);
    const QJsonObject expected = fixtures().value(name).toObject();
    // Without this check a missing fixture would be reported as a long list of unexpected keys,
    // hiding the real cause.
    QVERIFY2(!expected.isEmpty(), "fixture missing");
    // The looked-up function is called at once. An unknown name would give an empty function,
    // which throws when called, but the rows are made from the same table.
    const QJsonObject actual = readable(documents().value(name)()).toObject();

    // Differences are gathered and reported together, so one run shows all the fields that changed
    // and not just the first.
    QStringList differences;
    // Keys of both sides are needed: the expected ones reveal a field no longer written, the
    // actual ones a field newly written. Shared keys occur twice, so duplicates are removed to
    // report each difference once.
    QStringList keys = expected.keys() + actual.keys();
    keys.removeDuplicates();
    for (const QString &k : std::as_const(keys)) {
        // A key that is present with null is not the same as an absent key, so presence is
        // compared before value.
        if (!expected.contains(k))
            differences << QStringLiteral("unexpected %1").arg(k);
        else if (!actual.contains(k))
            differences << QStringLiteral("missing %1").arg(k);
        else if (actual.value(k) != expected.value(k))
            differences << QStringLiteral("%1: %2").arg(
                k, QString::fromUtf8(QJsonDocument(QJsonObject{{k, actual.value(k)}}).toJson(QJsonDocument::Compact)));
    }
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral("; "))));
}

namespace {
// The record a pulled document is read as (leniently, as the pull reads it), written again.
template <typename Record>
QVariantMap readAndWrite(const QString &entity, const QVariantMap &document, const QString &key, QStringList &setAside)
{
    // Filled inside the callback given to the lenient reader. If the reader throws, neither
    // setAside nor the return below is reached, and the caller's list stays as it was.
    std::optional<Record> record;
    setAside = LenientFields::read(entity, document, [&](const QVariantMap &fields) {
                   record = RecordCodec<Record>::fromDocument(fields, key);
               }).setAside;
    // Dereferencing relies on the callback having completed at least once by the time the reader
    // returns.
    return RecordCodec<Record>::toDocument(*record);
}

// A record of each kind as the push writes it, and a document of the kind read and written again.
struct KindSample {
    // The document is the starting point; the function takes a document, possibly altered by the
    // test, and hides the record type, so the tests can treat all kinds alike.
    QVariantMap document;
    std::function<QVariantMap(const QVariantMap &, QStringList &)> again;
};

// Picks the sample by collection name and gives the key its document is read under: the remote id
// for bills, estimates, tax invoices and entries, the record's own id for customers and items.
KindSample sampleOf(const QString &entity)
{
    // The record type is deduced from the argument. std::decay_t strips the const reference so
    // that RecordCodec is chosen for the plain type.
    const auto sample = [&entity](const auto &record, const QString &key) {
        using Record = std::decay_t<decltype(record)>;
        // The inner function copies entity and key, because it is called after sampleOf has
        // returned, when references to them would dangle.
        return KindSample{RecordCodec<Record>::toDocument(record),
                          [entity, key](const QVariantMap &document, QStringList &setAside) {
                              return readAndWrite<Record>(entity, document, key, setAside);
                          }};
    };
    if (entity == QLatin1String("invoices")) {
        const Invoice bill = fullInvoice();
        // Nothing in fullInvoice sets a remote id, so value_or avoids dereferencing an optional
        // that may be empty.
        return sample(bill, bill.remoteId.value_or(QString()));
    }
    if (entity == QLatin1String("estimates")) {
        const Estimate e = estimate();
        return sample(e, *e.remoteId);
    }
    if (entity == QLatin1String("business_invoices")) {
        const InvoiceTemplate t = businessInvoice();
        return sample(t, *t.remoteId);
    }
    if (entity == QLatin1String("customers")) {
        const Customer c = customer(false);
        return sample(c, c.id);
    }
    if (entity == QLatin1String("items")) {
        const Item i = item(true);
        return sample(i, i.id);
    }
    // Any name not matched above ends here and gets the khata entry. A new collection needs its
    // own branch before it is added to the rows, or it would be tested with the wrong record.
    const TransactionEntry e = transaction();
    return sample(e, *e.remoteId);
}

// What another device holds of a document: its lines without the row ids of the device that
// wrote them (rows are numbered anew), and a sync state, where the document carries one, of
// a record in step with the cloud.
QVariantMap asReadElsewhere(QVariantMap document)
{
    // The document is taken by value, so the caller's copy is untouched. The tests apply this to
    // both sides of a comparison, which removes only the differences allowed between devices.
    QVariantList lines;
    for (const QVariant &line : document.value(QStringLiteral("items")).toList()) {
        QVariantMap m = line.toMap();
        m.remove(QStringLiteral("id"));
        m.remove(QStringLiteral("invoiceId"));
        // Bill lines and estimate lines name their parent differently. Removing a key that is not
        // there does nothing, so one loop serves both.
        m.remove(QStringLiteral("estimateId"));
        lines.append(m);
    }
    // Kinds without lines must not gain an empty list.
    if (document.contains(QStringLiteral("items")))
        document.insert(QStringLiteral("items"), lines);
    // Set only where the key already exists. Inserting it regardless would put back a sync state
    // lost on the way, and the comparison would no longer notice the loss.
    if (document.contains(QStringLiteral("syncState")))
        document.insert(QStringLiteral("syncState"), QStringLiteral("synced"));
    return document;
}
} // namespace

void TstSyncDocuments::documentReadsBackAsItsRecord_data()
{
    QTest::addColumn<QString>("entity");
    // The profile has no row here, since its document needs the favourites and print format as
    // well as the record. The names must be ones sampleOf knows.
    for (const char *entity : {"invoices", "estimates", "business_invoices", "customers", "items", "transactions"})
        QTest::newRow(entity) << QString::fromLatin1(entity);
}

void TstSyncDocuments::documentReadsBackAsItsRecord()
{
    QFETCH(QString, entity);
    const KindSample kind = sampleOf(entity);
    QStringList setAside;
    const QVariantMap again = kind.again(kind.document, setAside);
    // A document the codec has just written must be readable without a single field being put
    // aside.
    QCOMPARE(setAside, QStringList());
    // Comparing the readable form also catches a number that changed between integer and double,
    // while dates match by instant whatever time zone they are held in.
    QCOMPARE(readable(asReadElsewhere(again)), readable(asReadElsewhere(kind.document)));
}

void TstSyncDocuments::fieldOfAnotherKind_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("passedOver"); // else read as empty and set aside
    // Both values are held as QVariant because QtTest requires the streamed type to match the
    // declared column type; the plain texts below are wrapped for the same reason.
    const QVariant number(42.0);
    const QVariant words(QStringLiteral("a lot"));
    // Texts a script wrote as numbers are read as empty; a money figure or a date that cannot
    // be read passes the whole document over.
    QTest::newRow("bill client name") << "invoices" << "clientName" << number << false;
    QTest::newRow("bill total") << "invoices" << "total" << words << true;
    QTest::newRow("bill date") << "invoices" << "date" << QVariant(QStringLiteral("yesterday")) << true;
    QTest::newRow("estimate notes") << "estimates" << "notes" << number << false;
    QTest::newRow("estimate total") << "estimates" << "total" << words << true;
    QTest::newRow("tax invoice customer") << "business_invoices" << "customerName" << number << false;
    // Amounts of a tax invoice are text, so the kind is right here and the size is what makes it
    // unreadable: 1e20 parses as a number but is refused.
    QTest::newRow("tax invoice total beyond range")
        << "business_invoices" << "grandTotal" << QVariant(QStringLiteral("1e20")) << true;
    QTest::newRow("customer phone") << "customers" << "phone" << number << false;
    QTest::newRow("customer created") << "customers" << "createdAt" << words << true;
    QTest::newRow("item barcode") << "items" << "barcode" << number << false;
    QTest::newRow("item price") << "items" << "price" << words << true;
    QTest::newRow("entry note") << "transactions" << "note" << number << false;
    QTest::newRow("entry amount") << "transactions" << "amount" << words << true;
}

// Each row changes one field of an otherwise good document. Control then leaves by one of two
// ways: the read returns with that field put aside, or it throws PassedOver naming the field. Both
// ways check which field was blamed.
void TstSyncDocuments::fieldOfAnotherKind()
{
    QFETCH(QString, entity);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(bool, passedOver);
    const KindSample kind = sampleOf(entity);
    // Inserting a misspelled name would add a new key and test nothing. The estimate and entry
    // samples never set their notes, so those rows also need the codec to write a field that is
    // unset.
    QVERIFY2(kind.document.contains(field), "not a field of the kind");
    QVariantMap document = kind.document;
    document.insert(field, value);
    QStringList setAside;
    try {
        const QVariantMap again = kind.again(document, setAside);
        // Reached only when the read did not throw, so a row that expects a refusal fails here.
        QVERIFY2(!passedOver, "read although it should have been passed over");
        QCOMPARE(setAside, QStringList{field});
        const QVariant read = again.value(field);
        // Either form of empty is accepted, a null value or an empty text, because which one is
        // written back depends on the field.
        QVERIFY2(read.isNull() || read.toString().isEmpty(), qPrintable(read.toString()));
        // The other fields are read as they stand.
        QVariantMap rest = asReadElsewhere(again), before = asReadElsewhere(kind.document);
        // The altered field is taken out of both sides: one holds the emptied value, the other the
        // original, and it is the only field allowed to differ.
        rest.remove(field);
        before.remove(field);
        QCOMPARE(readable(rest), readable(before));
    } catch (const LenientFields::PassedOver &e) {
        // A row that expected the field to be emptied fails here with the reader's own message.
        // Only PassedOver is caught; another exception leaves the test.
        QVERIFY2(passedOver, qPrintable(e.message()));
        QCOMPARE(e.field(), field);
    }
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncDocuments)
} // namespace tst_sync_documents
#include "tst_sync_documents.moc"
