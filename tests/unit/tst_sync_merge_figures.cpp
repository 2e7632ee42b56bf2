#include "services/billing/business_invoice_math.h"
#include "services/sync/record_codecs.h"
#include "services/sync/merge_notices.h"
#include "services/sync/sync_copies.h"
#include "sync_test_names.h"
#include "test_main.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>
#include <limits>

// Paid figures as a console edit, a script or another client may leave them in the cloud (huge,
// not finite, integers at the ends of their range, text) meet the paid merge and its notices:
// nothing overflows (the sanitizer build checks every sum), the merge stays in whole paise within
// what bills can hold, and a figure beyond that is found and passed over.
namespace tst_sync_merge_figures {
using namespace SyncTestNames;

namespace {
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
const QString kPaid = QStringLiteral("paidAmount");

// An odd or ordinary paid figure, as a cloud document may hold it.
QVariant oddFigure(QRandomGenerator &random, bool asText)
{
    static const QList<double> doubles{0.0,     0.1,     80.3,    -5.0,    1e13,     1e13 + 0.01, -1e13,
                                       9.2e16,  9.3e16,  1e19,    -1e19,   1.7e308,  -1.7e308,    5e-324,
                                       std::numeric_limits<double>::infinity(),  -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN(), 2138.925, 99999999999.99};
    static const QList<qint64> integers{0, 1, -1, kMax, kMin, kMax / 100, 92233720368547758};
    static const QStringList texts{QStringLiteral("9223372036854775807"), QStringLiteral("1e400"), QStringLiteral("-1e400"),
                                   QStringLiteral("nan"), QStringLiteral("inf"), QStringLiteral("abc"), QStringLiteral(""),
                                   QStringLiteral("100000000000000000.00"), QStringLiteral("250.50"), QStringLiteral("-0.005")};
    switch (random.bounded(asText ? 5 : 4)) {
    case 0:
        return doubles.at(random.bounded(int(doubles.size())));
    case 1:
        return integers.at(random.bounded(int(integers.size())));
    case 2:
        return random.bounded(2) ? QVariant() : QVariant(random.bounded(2) == 1);
    case 3:
        return random.generateDouble() * 2e15 - 1e15;
    default:
        return texts.at(random.bounded(int(texts.size())));
    }
}

// This device's own paid: a number its record held (a tax invoice keeps it as text).
QVariant ownFigure(QRandomGenerator &random, bool asText)
{
    QVariant v;
    do
        v = oddFigure(random, false);
    while (v.isNull() || v.typeId() == QMetaType::Bool);
    return asText ? QVariant(QString::number(v.toDouble(), 'f', 2)) : v;
}

QVariantMap billWith(const QString &entity, const QVariant &paid, const QVariant &total)
{
    const bool taxInvoice = entity == QLatin1String("business_invoices");
    QVariantMap m{{taxInvoice ? QStringLiteral("grandTotal") : QStringLiteral("total"), total}};
    if (paid.isValid())
        m.insert(kPaid, paid);
    return m;
}
} // namespace

class TstSyncMergeFigures : public QObject {
    Q_OBJECT
private slots:
    void oddPaidFiguresMergeInRange_data();
    void oddPaidFiguresMergeInRange();
    void paidMergeAtTheEndsOfItsRange_data();
    void paidMergeAtTheEndsOfItsRange();
    void figuresBeyondABillAreFound_data();
    void figuresBeyondABillAreFound();
};

void TstSyncMergeFigures::oddPaidFiguresMergeInRange_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("bills") << kBills << 98u;
    QTest::newRow("tax invoices") << kTaxInvoices << 99u;
}

// 20,000 three-way merges of a paid changed on both sides, from odd figures in the cloud and
// this device's own (a number, however large): the merged paid and
// due are finite, whole paise, never below 0 nor beyond three bills' worth; the notices of both
// sides are worked out; and the cloud's side passed through withinRange holds nothing beyond.
void TstSyncMergeFigures::oddPaidFiguresMergeInRange()
{
    QFETCH(QString, entity);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const bool taxInvoice = entity == QLatin1String("business_invoices");
    const QString due = taxInvoice ? QStringLiteral("balanceAmount") : QStringLiteral("dueAmount");
    for (int trial = 0; trial < 20000; ++trial) {
        const QVariant total = oddFigure(random, taxInvoice);
        const QVariantMap base = billWith(entity, oddFigure(random, taxInvoice), total);
        const QVariantMap local = billWith(entity, ownFigure(random, taxInvoice), total);
        QVariantMap remote = billWith(entity, oddFigure(random, taxInvoice), oddFigure(random, taxInvoice));
        const QString what = QStringLiteral("trial %1: base %2, local %3, remote %4")
                                 .arg(trial)
                                 .arg(base.value(kPaid).toString(), local.value(kPaid).toString(),
                                      remote.value(kPaid).toString());
        const QVariantMap merged = SyncCopies::merge(entity, base, local, remote);
        for (const QString &field : {kPaid, due}) {
            const QVariant v = merged.value(field);
            if (!v.isValid() || v.isNull())
                continue;
            const double figure = taxInvoice ? BusinessInvoiceMath::readAmount(v.toString()) : v.toDouble();
            QVERIFY2(std::isfinite(figure), qPrintable(what + QStringLiteral(": ") + field));
            QVERIFY2(figure >= 0, qPrintable(what + QStringLiteral(": ") + field));
            if (field == kPaid) {
                QVERIFY2(figure <= 3 * SyncCopies::kMostRupees, qPrintable(what));
                QCOMPARE(SyncCopies::toPaisa(figure), figure);
            }
        }
        if (const auto clash = MergeNotices::paidClash(entity, base, local, remote, merged, QString())) {
            QVERIFY(!clash->text(QStringLiteral("Bill 019"), true).isEmpty());
            QVERIFY(!clash->text(QStringLiteral("Bill 019"), false).isEmpty());
        }
        QStringList passed;
        remote = LenientFields::withinRange(entity, remote, base, passed);
        const std::optional<QString> beyond = LenientFields::beyondRange(entity, remote);
        if (!LenientFields::beyondRange(entity, base))
            QVERIFY2(!beyond, qPrintable(what + QStringLiteral(": ") + beyond.value_or(QString())));
    }
}

void TstSyncMergeFigures::paidMergeAtTheEndsOfItsRange_data()
{
    QTest::addColumn<qint64>("base");
    QTest::addColumn<qint64>("local");
    QTest::addColumn<qint64>("remote");
    QTest::addColumn<qint64>("merged");
    // Payments add, the deepest correction wins, a payment beside a correction adds to it.
    QTest::newRow("two payments") << qint64(0) << qint64(700) << qint64(1200) << qint64(1900);
    QTest::newRow("payment and correction") << qint64(5000) << qint64(5700) << qint64(2000) << qint64(2700);
    QTest::newRow("two corrections") << qint64(5000) << qint64(3000) << qint64(2000) << qint64(2000);
    QTest::newRow("payments past the top") << qint64(0) << kMax << kMax << kMax;
    QTest::newRow("from the bottom to the top") << kMin << kMax << kMax << kMax;
    QTest::newRow("corrected to the bottom") << kMax << kMin << kMax << qint64(0);
    QTest::newRow("a correction beside the top") << qint64(0) << qint64(-5) << kMax << kMax - 5;
}

// Paise from anywhere, the ends of a 64-bit integer included: worked out without overflow.
void TstSyncMergeFigures::paidMergeAtTheEndsOfItsRange()
{
    QFETCH(qint64, base);
    QFETCH(qint64, local);
    QFETCH(qint64, remote);
    QFETCH(qint64, merged);
    QCOMPARE(SyncCopies::mergedPaid(base, local, remote), merged);
    QCOMPARE(SyncCopies::mergedPaid(base, remote, local), merged);
}

void TstSyncMergeFigures::figuresBeyondABillAreFound_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QVariantMap>("fields");
    QTest::addColumn<QString>("beyond"); // empty: none
    const auto line = [](const char *field, const QVariant &v) {
        return QVariantList{QVariantMap{{QStringLiteral("unitPrice"), 10.0}},
                            QVariantMap{{QLatin1String(field), v}}};
    };
    QTest::newRow("bill paid at the most") << "invoices" << QVariantMap{{kPaid, 1e13}} << QString();
    QTest::newRow("bill paid a paisa beyond") << "invoices" << QVariantMap{{kPaid, 1e13 + 0.01}} << kPaid;
    QTest::newRow("bill paid as a 64-bit integer") << "invoices" << QVariantMap{{kPaid, kMax}} << kPaid;
    QTest::newRow("bill total below") << "invoices" << QVariantMap{{QStringLiteral("total"), -2e13}} << "total";
    QTest::newRow("bill due not a number")
        << "invoices" << QVariantMap{{QStringLiteral("dueAmount"), std::numeric_limits<double>::quiet_NaN()}} << "dueAmount";
    QTest::newRow("bill line price") << "invoices" << QVariantMap{{QStringLiteral("items"), line("unitPrice", 1e14)}}
                                     << "items.1.unitPrice";
    QTest::newRow("estimate total in range") << "estimates" << QVariantMap{{QStringLiteral("total"), 99999.5}} << QString();
    QTest::newRow("khata amount infinite")
        << "transactions" << QVariantMap{{QStringLiteral("amount"), std::numeric_limits<double>::infinity()}} << "amount";
    QTest::newRow("tax invoice paid as text")
        << "business_invoices" << QVariantMap{{kPaid, QStringLiteral("100000000000000000.00")}} << kPaid;
    QTest::newRow("tax invoice line amount as text")
        << "business_invoices" << QVariantMap{{QStringLiteral("items"), line("amount", QStringLiteral("2e13"))}}
        << "items.1.amount";
    QTest::newRow("words are left to the reader") << "invoices" << QVariantMap{{kPaid, QStringLiteral("a lot")}} << QString();
    // Money is never below zero, but for what an overpaid bill still has due; stock on hand may be.
    QTest::newRow("bill paid below zero") << "invoices" << QVariantMap{{kPaid, -5.0}} << kPaid;
    QTest::newRow("bill total below zero") << "invoices" << QVariantMap{{QStringLiteral("total"), -20.0}} << "total";
    QTest::newRow("overpaid bill's due below zero") << "invoices" << QVariantMap{{QStringLiteral("dueAmount"), -10.0}}
                                                    << QString();
    QTest::newRow("tax invoice paid as a word") << "business_invoices" << QVariantMap{{kPaid, QStringLiteral("abc")}} << kPaid;
    QTest::newRow("tax invoice grand total below zero")
        << "business_invoices" << QVariantMap{{QStringLiteral("grandTotal"), QStringLiteral("-1000")}} << "grandTotal";
    QTest::newRow("tax invoice paid empty") << "business_invoices" << QVariantMap{{kPaid, QString()}} << QString();
    QTest::newRow("overpaid tax invoice's balance below zero")
        << "business_invoices" << QVariantMap{{QStringLiteral("balanceAmount"), QStringLiteral("-5.00")}} << QString();
    QTest::newRow("khata amount below zero") << "transactions" << QVariantMap{{QStringLiteral("amount"), -100.0}} << "amount";
    QTest::newRow("estimate total below zero") << "estimates" << QVariantMap{{QStringLiteral("total"), -1.0}} << "total";
    QTest::newRow("item price below zero") << "items" << QVariantMap{{QStringLiteral("price"), -0.5}} << "price";
    QTest::newRow("item stock not a number")
        << "items" << QVariantMap{{QStringLiteral("stockQuantity"), std::numeric_limits<double>::quiet_NaN()}}
        << "stockQuantity";
    QTest::newRow("item stock far below") << "items" << QVariantMap{{QStringLiteral("stockQuantity"), -1e18}} << "stockQuantity";
    QTest::newRow("item stock sold beyond") << "items" << QVariantMap{{QStringLiteral("stockQuantity"), -3.0}} << QString();
}

// The figure found is the one named when the document is passed over; the merge's copy of the
// cloud's side takes the base's value in its place.
void TstSyncMergeFigures::figuresBeyondABillAreFound()
{
    QFETCH(QString, entity);
    QFETCH(QVariantMap, fields);
    QFETCH(QString, beyond);
    QCOMPARE(LenientFields::beyondRange(entity, fields).value_or(QString()), beyond);
    if (beyond.isEmpty() || beyond.contains(QLatin1Char('.')))
        return;
    const QVariantMap base{{beyond, 50.0}};
    QStringList passed;
    const QVariantMap kept = LenientFields::withinRange(entity, fields, base, passed);
    QCOMPARE(passed, QStringList{beyond});
    QCOMPARE(kept.value(beyond), QVariant(50.0));
}

TAMRIVO_TEST_GUILESS_MAIN(TstSyncMergeFigures)
} // namespace tst_sync_merge_figures
#include "tst_sync_merge_figures.moc"
