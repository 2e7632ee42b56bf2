#pragma once

#include "models/customer.h"
#include "models/shop_profile.h"
#include "models/transaction_entry.h"
#include "widgets/page_scaffold.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

class QAbstractButton;

// A full-page receipt of one khata entry: the shop, the receipt number, the customer, the
// amount with its date and kind, the ledger balance, the note and the signature line. The
// card can be captured as a PNG at twice its size and opened.
class PaymentReceiptScreen : public PageScaffold {
    Q_OBJECT
public:
    PaymentReceiptScreen(const TransactionEntry &entry, const Customer &customer, const ShopProfile &profile,
                         double balance, QWidget *parent = nullptr);

    // The entry's id, or its date as "yyyyMMddHHmm" when it has none.
    static QString receiptNumber(const TransactionEntry &entry);
    // "PaymentReceipt_<name>_<receipt number>.png", the name with a-z, A-Z, 0-9 kept.
    static QString receiptFileName(const Customer &customer, const TransactionEntry &entry);

    QWidget *receiptCard() const { return m_card; }
    // "Download", "Share", "WhatsApp".
    QAbstractButton *button(const QString &name) const;

    // The card rendered at a pixel ratio of 2, as PNG bytes.
    QByteArray _captureReceiptPng();
    // Writes the bytes to the temporary folder under the receipt file name.
    QString _writeTempFile(const QByteArray &bytes);
    QCoro::Task<void> _downloadReceipt();
    QCoro::Task<void> _shareReceipt();
    QCoro::Task<void> _shareReceiptWhatsApp();

private:
    QWidget *buildCard();
    // Captures, writes to the temporary folder and opens; false (after saying so) when no
    // application opened it.
    bool captureAndOpen();

    TransactionEntry m_entry;
    Customer m_customer;
    ShopProfile m_profile;
    double m_balance;
    QWidget *m_card = nullptr;
};
