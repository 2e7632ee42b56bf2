/*
 * Checks the text that holds the last used invoice form and how a new form reads it back. The
 * first test writes objects with toJson and looks at key order, nulls and escaping. The
 * table-driven test hands two texts and a flag to restore and compares five fields and the error
 * list. The last one goes through save and load, so the text passes through account storage.
 * Throughout, an unset optional means the form field is left alone, which differs from an optional
 * holding an empty text.
 */
#include "services/storage/account_storage.h"
#include "services/storage/last_used_template_data.h"
#include "test_env.h"
#include "test_main.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Lets addColumn and QFETCH carry this type. The macro specialises a Qt template, so it has to
// stand outside every namespace and before the first column that uses it.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace tst_last_used_template_data {

using Restored = LastUsedTemplateData::Restored;

namespace {

// The order here is the expected order in the written text, so moving a name changes what the test
// demands. A new key needs an entry here and a higher count in writesEveryKeyInOrder.
const QStringList kKeys = QString::fromLatin1("businessName|address|mobileNo|email|gstNo|panNo|invoiceType|invoiceNo|date|time|customerName|customerAddress|customerMobile|customerGst|grandTotal|totalInWords|paidAmount|balanceAmount|paymentMode|totalDiscount|taxableAmount|cgstTotal|sgstTotal|igstTotal|bankName|bankAccount|bankIfsc|bankBranch|terms|proprietor|website|upiId|upiName|localLogoPath|localSignaturePath|localCustomerPhotoPath|items").split(QLatin1Char('|'));

const QStringList kLineKeys = QString::fromLatin1("sno|description|hsnSac|quantity|rate|amount|discount|taxableValue|gstRate|gstAmount|cgstRate|cgstAmount|sgstRate|sgstAmount|igstRate|igstAmount|total").split(QLatin1Char('|'));

// Top-level keys of a compact object, in the order they are written.
QStringList keysInOrder(const QString &json, const QStringList &candidates)
{
    // Each hit is kept as position and key. For {"b":1,"a":2} and the candidates a, b this holds
    // (7, a) and (1, b), and sorting by position gives b, a.
    QList<std::pair<int, QString>> found;
    for (const QString &k : candidates) {
        // The quotes and colon make the match a whole key: "quantity": does not hit
        // "quantityType":. There is no space before the value, so only compact JSON works, and the
        // first match anywhere in the text counts.
        const int at = json.indexOf(QLatin1Char('"') + k + QStringLiteral("\":"));
        // A missing key is left out, so the caller's comparison fails on a shorter list.
        if (at >= 0)
            found.append({at, k});
    }
    std::sort(found.begin(), found.end());
    QStringList out;
    for (const auto &f : found)
        out << f.second;
    return out;
}

QString json(const char *text) { return QString::fromUtf8(text); }

} // namespace

// The saved business form data: the file's key order and the partial restore at a new form.
class TstLastUsedTemplateData : public QObject {
    Q_OBJECT
private slots:
    void writesEveryKeyInOrder()
    {
        LastUsedTemplateData empty;
        const QString text = empty.toJson();
        QVERIFY(!text.contains(QLatin1Char('\n')));
        QCOMPARE(keysInOrder(text, kKeys), kKeys);
        const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
        // keysInOrder sees only the names it is given. The count is what catches an extra key that
        // kKeys does not list.
        QCOMPARE(o.size(), 37);
        // A missing key reads as undefined, for which isNull is false, so these three checks
        // demand the key with an explicit null.
        QVERIFY(o.value(QStringLiteral("localLogoPath")).isNull());
        QVERIFY(o.value(QStringLiteral("localSignaturePath")).isNull());
        QVERIFY(o.value(QStringLiteral("localCustomerPhotoPath")).isNull());
        QVERIFY(o.value(QStringLiteral("items")).isArray());

        LastUsedTemplateData d;
        // The quotes here, and the line break and Hindi letters in the terms, must survive
        // escaping and UTF-8 on the way out and back.
        d.businessName = QStringLiteral("Shree \"Ganesh\" Traders");
        d.terms = QStringLiteral("Line one\nलाइन दो");
        d.localLogoPath = QStringLiteral("/tmp/logo.jpg");
        d.cgstTotal = QStringLiteral("9.00");
        invoice_template::InvoiceItem l;
        l.sno = QStringLiteral("1");
        l.description = QStringLiteral("Fan");
        // This and itemId are filled in so that their absence from the written line cannot be put
        // down to empty values.
        l.quantityType = QStringLiteral("Box");
        l.itemId = QStringLiteral("item-1");
        l.total = QStringLiteral("118.00");
        d.items = {l};
        const QString written = d.toJson();
        const QJsonObject back = QJsonDocument::fromJson(written.toUtf8()).object();
        QCOMPARE(back.value(QStringLiteral("businessName")).toString(), d.businessName);
        QCOMPARE(back.value(QStringLiteral("terms")).toString(), d.terms);
        QCOMPARE(back.value(QStringLiteral("localLogoPath")).toString(), QStringLiteral("/tmp/logo.jpg"));
        QCOMPARE(back.value(QStringLiteral("cgstTotal")).toString(), QStringLiteral("9.00"));
        // Cut at the items so that the search for line keys cannot hit a key of the outer object.
        const QString item = written.mid(written.indexOf(QStringLiteral("\"items\":")));
        // The two extra names are offered as candidates but not expected: if either were written,
        // the found list would be longer than kLineKeys.
        QCOMPARE(keysInOrder(item, kLineKeys + QStringList{QStringLiteral("quantityType"), QStringLiteral("itemId")}), kLineKeys);
    }

    // In the expected columns none means restore leaves the field unset, while s("") means it sets
    // an empty text.
    void restore_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("typeGiven");
        QTest::addColumn<std::optional<QString>>("businessName");
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<std::optional<QString>>("invoiceType");
        QTest::addColumn<std::optional<QString>>("paymentMode");
        QTest::addColumn<std::optional<QString>>("terms");
        QTest::addColumn<QString>("error");
        const std::optional<QString> none;
        auto s = [](const char *t) { return std::optional<QString>(QString::fromUtf8(t)); };
        const QString full = json(R"({"businessName":"Korvath Enterprises","address":"1 Road","invoiceType":"BILL OF SUPPLY","paymentMode":"UPI","terms":"Net 30","date":"01/01/2020"})");
        QTest::newRow("full, no type given") << full << full << false << s("Korvath Enterprises") << s("1 Road")
                                             << s("BILL OF SUPPLY") << s("UPI") << s("Net 30") << "";
        QTest::newRow("type given keeps it") << full << full << true << s("Korvath Enterprises") << s("1 Road") << none
                                             << s("UPI") << s("Net 30") << "";
        // A missing type or mode gets its default, but empty or null texts for the other fields
        // leave them unset.
        QTest::newRow("empty texts not applied, missing keys default")
            << json(R"({"businessName":"","terms":"","address":null})") << "" << false << none << none
            << s("TAX INVOICE") << s("Cash") << none << "";
        // Only a missing payment mode becomes Cash; one that is present and empty is passed on as
        // it is.
        QTest::newRow("empty payment mode stays empty") << json(R"({"paymentMode":""})") << "" << false << none << none
                                                        << s("TAX INVOICE") << s("") << none << "";
        QTest::newRow("not an object") << "[]" << "" << false << none << none << none << none << none
                                       << "Error loading last used data: ";
        // Fields are taken in turn until one fails: the name is kept, the number given as address
        // raises the error, and the type after it gets neither its value nor the default.
        QTest::newRow("bad value stops after what came before")
            << json(R"({"businessName":"A","address":5,"invoiceType":"CASH MEMO"})") << "" << false << s("A") << none
            << none << none << none << "Error loading last used data: ";
        // The second text overrides only the type and the mode; its business name is not used.
        QTest::newRow("second file decides type and mode")
            << json(R"({"invoiceType":"TAX INVOICE","paymentMode":"Cash"})")
            << json(R"({"invoiceType":"CASH MEMO","paymentMode":"Cheque","businessName":"Ignored"})") << false << none
            << none << s("CASH MEMO") << s("Cheque") << none << "";
        // An empty first text ends the restore without an error and without defaults, even when
        // the second is complete.
        QTest::newRow("empty first file ignores the second") << "" << full << false << none << none << none << none
                                                             << none << "";
        // The second text counts as a whole or not at all: its mode is a number, so its valid CASH
        // MEMO is dropped as well.
        QTest::newRow("bad second file keeps the first")
            << json(R"({"invoiceType":"BILL OF SUPPLY","paymentMode":"UPI"})")
            << json(R"({"invoiceType":"CASH MEMO","paymentMode":7})") << false << none << none << s("BILL OF SUPPLY")
            << s("UPI") << none << "Error loading Hindi data: ";
    }

    void restore()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, typeGiven);
        QFETCH(std::optional<QString>, businessName);
        QFETCH(std::optional<QString>, address);
        QFETCH(std::optional<QString>, invoiceType);
        QFETCH(std::optional<QString>, paymentMode);
        QFETCH(std::optional<QString>, terms);
        QFETCH(QString, error);
        const Restored r = LastUsedTemplateData::restore(first, second, typeGiven);
        QCOMPARE(r.businessName, businessName);
        QCOMPARE(r.address, address);
        QCOMPARE(r.invoiceType, invoiceType);
        QCOMPARE(r.paymentMode, paymentMode);
        QCOMPARE(r.terms, terms);
        // Only the start of the message is compared, but there must be exactly one error.
        if (error.isEmpty())
            QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.join(QLatin1Char(';'))));
        else
            QVERIFY(r.errors.size() == 1 && r.errors[0].startsWith(error));
    }

    // Both account files get the same text and a new form reads it back.
    void roundTripThroughAccountFiles()
    {
        TestEnv env;
        // With nothing saved yet the type stays unset, not TAX INVOICE.
        QVERIFY(!LastUsedTemplateData::load(false).invoiceType);
        LastUsedTemplateData d;
        d.businessName = QStringLiteral("Korvath Enterprises");
        // CASH MEMO and UPI differ from the defaults TAX INVOICE and Cash, so a restore that fell
        // back to defaults would fail below.
        d.invoiceType = QStringLiteral("CASH MEMO");
        d.paymentMode = QStringLiteral("UPI");
        d.save();
        // Compares the stored text with a fresh toJson, so two calls on unchanged data must give
        // the same characters.
        QCOMPARE(AccountStorage::getLastUsedInvoiceTemplate(), std::optional<QString>(d.toJson()));
        QCOMPARE(AccountStorage::getHindiInvoiceTemplate(), std::optional<QString>(d.toJson()));
        const Restored r = LastUsedTemplateData::load(false);
        QCOMPARE(r.businessName, std::optional<QString>(QStringLiteral("Korvath Enterprises")));
        QCOMPARE(r.invoiceType, std::optional<QString>(QStringLiteral("CASH MEMO")));
        QCOMPARE(r.paymentMode, std::optional<QString>(QStringLiteral("UPI")));
    }
};

TAMRIVO_TEST_GUILESS_MAIN(TstLastUsedTemplateData)
} // namespace tst_last_used_template_data
#include "tst_last_used_template_data.moc"
