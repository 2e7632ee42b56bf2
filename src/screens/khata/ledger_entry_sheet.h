#pragma once

#include "models/customer.h"
#include "models/transaction_entry.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFrame>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The sheet of one khata entry: "You Gave" (debit) or "You Got" (credit), the amount, date,
// time and note. It closes with the entry built for the ledger's customer, or with nothing.
class LedgerEntrySheet : public QFrame {
    Q_OBJECT
public:
    LedgerEntrySheet(const Customer &customer, const std::optional<TransactionEntry> &editing,
                     QWidget *parent = nullptr);

    // Opens the sheet over the window of `context` and completes when it closes.
    static QCoro::Task<std::optional<TransactionEntry>> open(QWidget *context, Customer customer,
                                                             std::optional<TransactionEntry> editing);

    // ---- State ----
    const QString &type() const { return m_type; }
    const QDateTime &dateTime() const { return m_dateTime; }
    QLineEdit *amountEdit() const { return m_amount; }
    QLineEdit *noteEdit() const { return m_note; }
    QPushButton *typeCard(const QString &type) const;
    QPushButton *dateChip() const { return m_dateChip; }
    QPushButton *timeChip() const { return m_timeChip; }
    QPushButton *saveButton() const { return m_save; }
    QToolButton *closeButton() const { return m_close; }

    void setType(const QString &type);
    // The entry the sheet would close with, or nothing while the amount is not above 0.
    std::optional<TransactionEntry> built() const;
    // Why the amount cannot be saved ("" when it can); said under the amount on Save.
    QString amountProblem() const;
    QLabel *amountError() const { return m_amountError; }
    // The amount text as the sheet shows an edited entry (1500 -> "1500.0").
    static QString amountText(double amount);

signals:
    void done(const std::optional<TransactionEntry> &entry);

private:
    QCoro::Task<void> pickDate();
    QCoro::Task<void> pickTime();
    void refresh();

    Customer m_customer;
    std::optional<TransactionEntry> m_editing;
    QString m_type = QStringLiteral("debit");
    QDateTime m_dateTime;
    QLineEdit *m_amount;
    QLabel *m_amountError;
    QLineEdit *m_note;
    QPushButton *m_gave;
    QPushButton *m_got;
    QPushButton *m_dateChip;
    QPushButton *m_timeChip;
    QPushButton *m_save;
    QToolButton *m_close;
};

// "Transaction Saved" over the window; completes when it has closed itself (after 1.5 s).
QCoro::Task<void> showTransactionSavedPopup(QWidget *context);

namespace TransactionSavedPopup {
constexpr int kAutoCloseMs = 1500;
}
