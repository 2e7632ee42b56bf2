#pragma once

#include "models/customer.h"
#include "providers/record_save.h"
#include "providers/state_holder.h"

#include <QHash>
#include <QList>
#include <QVariantMap>
#include <optional>

// The customer list as the screens see it: pages of 20 (favourites first, then by name), a
// search, and every change of customers, each reported to the sync service. Deleting a
// customer also deletes the customer's khata entries.
class CustomerProvider : public PagedStateHolder<Customer> {
    Q_OBJECT
public:
    // What the customer dialog and the khata forms give for a new customer.
    struct NewCustomer {
        QString name{};
        QString phone{};
        QString address{};
        QString type = QStringLiteral("Customer");
        bool inKhata = false;
        std::optional<QString> fathersName{};
        std::optional<QString> className{};
        std::optional<QString> rollNo{};
        std::optional<QString> section{};
        std::optional<QString> registrationNo{};
        std::optional<QString> localPhotoPath{};
    };

    explicit CustomerProvider(QObject *parent = nullptr);

    const QList<Customer> &customers() const { return m_records; }
    const QHash<QString, QString> &photoPathCache() const { return m_pathCache; }

    // Loads the next page; never throws (failures are logged).
    void loadCustomers(bool silent = false) { loadPage(silent); }
    // Back to the first page, then loads it.
    void refreshCustomers(bool silent = false) { refreshPages(silent); }
    // Empties the list and loads the first page for the text (also when it is unchanged).
    void updateSearchQuery(const QString &text);

    // The writes throw AppError on database failures.
    Customer addCustomer(const NewCustomer &args);
    // False (and nothing stored) when the customer is neither held nor stored.
    bool updateCustomer(const Customer &customer);
    // Deletes the customer with its khata entries in one transaction; rethrows failures.
    void deleteCustomer(const QString &id);
    // Each customer as deleteCustomer does; a failure is logged and the run goes on.
    RecordSave::DeleteOutcome<QString> deleteCustomers(const QStringList &ids);
    // Puts the customer in the khata from now on, changing only the khata fields.
    // False when the customer is not stored.
    bool addToKhata(const QString &id);
    void toggleFavorite(const QString &id);
    std::optional<QString> getLocalPhotoPath(const QString &id) { return cachedLocalPath(id); }

    // Row form of the customers table (flags as 1/0). Throws AppError on a row that cannot be read.
    static QVariantMap _customerToMap(const Customer &customer);
    static Customer _customerFromMap(const QVariantMap &row);
    // The stored customers of these ids, in any order; ids not stored are left out. Throws.
    static QList<Customer> customersByIds(const QStringList &ids);

signals:
    // A customer was stored by addCustomer (after the notification of the change).
    void customerAdded(const Customer &customer);
    // The customers were read again after a sync brought theirs.
    void reloadedAfterSync();

protected:
    void reloadAfterSync() override;
    QList<QVariantMap> readPage(int limit, int offset, const std::optional<QString> &search) override;
    std::optional<QVariantMap> readRow(const QString &id) override;
    void writeRow(const Customer &customer) override;
    std::optional<QString> readLocalPath(const QString &id) override;
    Customer fromRow(const QVariantMap &row) override { return _customerFromMap(row); }
    void migrateLegacy() override;
    bool showsSame(const Customer &a, const Customer &b) const override;
};
