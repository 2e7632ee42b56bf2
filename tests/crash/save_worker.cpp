// The child of tst_save_kills: saves of every kind through the state holders, one after
// another, until it is killed. Arguments: <sandbox root> <account uid> <preferences file>
// <seed>. Prints "ready" once the holders stand; a save that fails ends it with code 1.
// With a fifth argument, a named crash point, it makes the one save that reaches that point
// ("written shop_profile.json", ...) and kills itself there; code 3 when the save never got
// there.
#include "models/estimate.h"
#include "models/invoice.h"
#include "models/invoice_template.h"
#include "platform/account_scope.h"
#include "platform/app_error.h"
#include "platform/app_paths.h"
#include "platform/connectivity.h"
#include "platform/crash_points.h"
#include "platform/preferences.h"
#include "providers/business_invoice_provider.h"
#include "providers/estimate_provider.h"
#include "providers/invoice_provider.h"
#include "providers/item_provider.h"
#include "providers/profile_provider.h"
#include "providers/record_save.h"
#include "services/storage/account_storage.h"
#include "services/storage/database_helper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

class Worker {
public:
    explicit Worker(quint32 seed) : m_random(seed)
    {
        for (const QVariantMap &row : db().rawQuery(QStringLiteral("SELECT id FROM items ORDER BY id")))
            m_itemIds << row.value(QStringLiteral("id")).toString();
        if (m_itemIds.isEmpty())
            throw AppError(QStringLiteral("No catalogue to bill from"));
    }

    void saveOne()
    {
        const int pick = int(m_random.bounded(100));
        if (pick < 20)
            newBill(false);
        else if (pick < 30)
            newBill(true);
        else if (pick < 48)
            editBill();
        else if (pick < 56)
            addEstimate();
        else if (pick < 70)
            convertEstimate();
        else if (pick < 84)
            newBusinessInvoice();
        else if (pick < 92)
            editBusinessInvoice();
        else
            deleteBill();
    }

private:
    static DatabaseHelper &db() { return DatabaseHelper::instance(); }

    // The id of a random row of the table (matching the condition), or none.
    std::optional<qint64> anyId(const QString &table, const QString &where = QString())
    {
        const QString sql = QStringLiteral("SELECT id FROM %1%2 ORDER BY RANDOM() LIMIT 1")
                                .arg(table, where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
        const QList<QVariantMap> rows = db().rawQuery(sql);
        if (rows.isEmpty())
            return std::nullopt;
        return rows.first().value(QStringLiteral("id")).toLongLong();
    }

    // Whole and half quantities, so the sums the test compares are exact.
    double quantity() { return double(1 + m_random.bounded(8)) / 2.0; }
    QString itemId() { return m_itemIds.at(int(m_random.bounded(qsizetype(m_itemIds.size())))); }

    QList<InvoiceItem> lines()
    {
        QList<InvoiceItem> out;
        const int count = 1 + int(m_random.bounded(3));
        for (int k = 0; k < count; ++k) {
            InvoiceItem line;
            line.description = QStringLiteral("Line %1").arg(k + 1);
            line.quantity = quantity();
            line.unitPrice = 10;
            line.total = line.quantity * line.unitPrice;
            line.itemId = itemId();
            out << line;
        }
        // Now and then a typed row, which takes no stock.
        if (m_random.bounded(4) == 0) {
            InvoiceItem typed;
            typed.description = QStringLiteral("Typed");
            typed.quantity = 1;
            typed.unitPrice = 5;
            typed.total = 5;
            out << typed;
        }
        return out;
    }

    Invoice bill(const QString &number)
    {
        static const QStringList types = {QStringLiteral("General"), QStringLiteral("GST Bill"),
                                          QStringLiteral("Fast Bill")};
        Invoice b;
        b.invoiceNumber = number;
        b.date = QDateTime::currentDateTime();
        b.dueDate = b.date.addDays(30);
        b.clientName = QStringLiteral("Client %1").arg(++m_serial);
        b.companyName = QStringLiteral("Kill Test Stores");
        b.items = lines();
        for (const InvoiceItem &line : std::as_const(b.items))
            b.subtotal += line.total;
        b.total = b.subtotal;
        b.status = QStringLiteral("Paid");
        b.paidAmount = b.total;
        b.billType = types.at(int(m_random.bounded(qsizetype(types.size()))));
        return b;
    }

    // The invoice form's Save Bill, or (detail) the detail screen's Save Invoice.
    void newBill(bool detail)
    {
        Invoice b = bill(detail ? m_invoices.generateInvoiceNumber() : QStringLiteral("F-%1").arg(m_serial + 1));
        if (detail)
            b.printFormat = QStringLiteral("modern");
        m_invoices.saveBill(b, &m_items);
    }

    // An edited bill: its stored lines give their stock back and the new ones take theirs.
    void editBill()
    {
        const std::optional<qint64> id =
            anyId(QStringLiteral("invoices"), QStringLiteral("billType IN ('General', 'GST Bill', 'Fast Bill')"));
        if (!id)
            return newBill(false);
        Invoice b = *db().getInvoice(*id);
        b.items = lines();
        b.clientName += QStringLiteral(" (edited)");
        m_invoices.saveBill(b, &m_items);
    }

    void deleteBill()
    {
        if (const std::optional<qint64> id =
                anyId(QStringLiteral("invoices"), QStringLiteral("billType IN ('General', 'GST Bill', 'Fast Bill')")))
            m_invoices.deleteInvoice(*id, &m_items);
    }

    void addEstimate()
    {
        Estimate e;
        e.estimateNumber = QStringLiteral("EST-%1").arg(++m_serial);
        e.date = QDateTime::currentDateTime();
        e.expiryDate = e.date.addDays(15);
        e.clientName = QStringLiteral("Prospect %1").arg(m_serial);
        e.status = QStringLiteral("Draft");
        EstimateItem line;
        line.description = QStringLiteral("Quoted");
        line.quantity = quantity();
        line.unitPrice = 10;
        line.total = line.quantity * 10;
        line.itemId = itemId();
        e.items = {line};
        e.subtotal = e.total = line.total;
        m_estimates.addEstimate(e);
    }

    // The invoice form's save of a converted estimate: the bill, its stock and the estimate's
    // delete in one save. The bill names its estimate in its notes, for the test to check.
    void convertEstimate()
    {
        const std::optional<qint64> id = anyId(QStringLiteral("estimates"));
        if (!id)
            return addEstimate();
        Invoice b = bill(QStringLiteral("C-%1").arg(*id));
        b.notes = QStringLiteral("estimate:%1").arg(*id);
        RecordSave::run([&] {
            m_invoices.saveBill(b, &m_items);
            if (!m_estimates.deleteEstimate(*id))
                throw AppError(QStringLiteral("The estimate was already converted"));
        });
    }

    InvoiceTemplate businessInvoice()
    {
        InvoiceTemplate t;
        t.businessName = QStringLiteral("Kill Test Stores");
        t.invoiceType = QStringLiteral("TAX INVOICE");
        t.invoiceNo = QStringLiteral("TI-%1").arg(++m_serial);
        t.date = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        t.time = QStringLiteral("10:00");
        t.customerName = QStringLiteral("Buyer %1").arg(m_serial);
        const int count = 1 + int(m_random.bounded(3));
        for (int k = 0; k < count; ++k) {
            invoice_template::InvoiceItem line;
            line.sno = QString::number(k + 1);
            line.description = QStringLiteral("Goods %1").arg(k + 1);
            line.quantity = QString::number(quantity());
            line.rate = QStringLiteral("100");
            line.total = QStringLiteral("100");
            line.itemId = itemId();
            t.items << line;
        }
        t.grandTotal = QString::number(100 * count);
        return t;
    }

    // The business invoice form: the invoice, the stock of its lines and its history copy.
    void newBusinessInvoice() { m_business.saveInvoice(businessInvoice(), &m_items, &m_invoices); }

    // An edit renames the buyer; the history copy follows. Quantities stay: an edit takes no stock.
    void editBusinessInvoice()
    {
        const std::optional<qint64> id = anyId(QStringLiteral("business_invoices"));
        if (!id)
            return newBusinessInvoice();
        InvoiceTemplate t = *db().getBusinessInvoice(*id);
        t.customerName = QStringLiteral("Buyer %1").arg(++m_serial);
        m_business.saveInvoice(t, &m_items, &m_invoices);
    }

    QRandomGenerator m_random;
    QStringList m_itemIds;
    int m_serial = int(m_random.bounded(1 << 20)) * 100; // names differ from run to run
    InvoiceProvider m_invoices;
    ItemProvider m_items;
    EstimateProvider m_estimates;
    BusinessInvoiceProvider m_business;
};

// The save that passes the named point; the changes the test looks for afterwards.
void saveUpTo(const QString &point)
{
    CrashPoints::setHandler([point](const QString &name) {
        if (name == point)
            std::raise(SIGKILL);
    });
    if (point.endsWith(AccountStorage::kProfileFile)) {
        ShopProfile p;
        p.name = QStringLiteral("Ravi General Stores, Shivaji Nagar Branch");
        p.address = QStringLiteral("14 FC Road, Pune 411004");
        p.phone = QStringLiteral("9123456780");
        p.proprietor = QStringLiteral("Ravi Deshpande");
        ProfileProvider().saveProfile(p);
    } else if (point.endsWith(AccountStorage::kFavoriteBillTypesFile)) {
        ProfileProvider::storeFavoriteBillTypes({QStringLiteral("School"), QStringLiteral("GST Bill")});
    } else if (point.endsWith(AccountStorage::kDefaultPrintFormatFile)) {
        ProfileProvider().setDefaultPrintFormat(QStringLiteral("modern"));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 && args.size() != 6) {
        std::fputs("usage: save_worker <root> <uid> <preferences file> <seed> [crash point]\n", stderr);
        return 2;
    }
    AppPaths::setTestRoot(args.at(1));
    AccountScope::setUid(args.at(2));
    Preferences::setInstance(std::make_unique<SettingsPreferences>(args.at(3)));
    FakeConnectivity::install({Connectivity::None}); // saves only: no sync starts
    if (args.size() == 6) {
        saveUpTo(args.at(5));
        return 3;
    }
    try {
        Worker worker(args.at(4).toUInt());
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        for (;;)
            worker.saveOne();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(AppError::textOf(e)));
        return 1;
    }
}
