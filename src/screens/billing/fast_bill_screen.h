#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "widgets/page_scaffold.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <functional>
#include <optional>

class InvoiceItemRow;
class InvoiceProvider;
class ItemProvider;
class ItemRowList;
class ProfileProvider;
class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class TextField;

// The counter bill: an optional customer, item rows, discount, tax rate and payment on one
// page; the bill is stored (and printed or sent) at once and the page stays open for the
// next customer. Every bill is an ordinary "Fast Bill" in the "thermal" print format; the
// page never touches stock and needs no shop profile.
class FastBillScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit FastBillScreen(QWidget *parent = nullptr);
    ~FastBillScreen() override;

    // ---- State ----
    const QList<InvoiceItem> &items() const { return _items; }
    QList<InvoiceItemRow *> rows() const;
    double subtotal() const { return _subtotal; }
    double taxAmount() const { return _taxAmount; }
    double total() const { return _total; }
    const QString &discountType() const { return _discountType; }
    const QString &paymentMode() const { return _paymentMode; }
    const QDateTime &billDateTime() const { return _billDateTime; }
    bool isSaving() const { return _isSaving; }
    bool showsCustomerFields() const { return _showCustomerFields; }
    const std::optional<qint64> &savedInvoiceId() const { return _savedInvoiceId; }
    const std::optional<QString> &savedInvoiceNumber() const { return _savedInvoiceNumber; }

    // Fields by name: "customerName", "customerPhone", "customerAddress", "dateTime",
    // "discount", "taxRate", "paid", "due".
    TextField *field(const QString &name) const { return m_fields.value(name); }
    QComboBox *discountTypeCombo() const { return m_discountTypeCombo; }
    QComboBox *paymentModeCombo() const { return m_paymentModeCombo; }
    QLabel *subtotalLabel() const { return m_subtotalLabel; }
    QLabel *taxAmountLabel() const { return m_taxAmountLabel; }
    QLabel *totalLabel() const { return m_totalLabel; }
    // Buttons by their text: "Show"/"Hide", "Select", "Add Item", "Select Saved Items",
    // "Save Bill", "Thermal", "Clear", "Print", "Share", "PDF", "WhatsApp".
    QAbstractButton *button(const QString &name) const;

    // ---- Operations ----
    void _addEmptyItem();
    void _removeItem(int index);
    void _clearForm();
    void _setDiscountType(const QString &type);
    void _setPaymentMode(const QString &mode);
    void _setShowCustomerFields(bool show);
    void _updateTotals();
    void _updateDueAmount();
    QString _dateDisplay() const;

    // "Save Bill": validates, stores or updates the bill, shows the success popup.
    QCoro::Task<void> _saveOnly();
    // The silent save before an output action: the stored bill, or nothing when the form is
    // invalid, a save is running or storing failed.
    QCoro::Task<std::optional<Invoice>> _saveCurrentInvoice();
    // The bill as the page holds it, with the given number.
    Invoice _buildInvoice(const QString &number) const;

    QCoro::Task<void> _printFastBill();
    QCoro::Task<void> _shareFastBill();
    QCoro::Task<void> _downloadFastBill();
    QCoro::Task<void> _whatsappFastBill();
    // "Thermal": the remembered Bluetooth printer, else the printer dialog.
    QCoro::Task<void> _bluetoothPrintFastBill();
    // The receipt PDF of a stored bill (its path).
    static QCoro::Task<QString> _generatePdfFile(Invoice invoice, ShopProfile profile);
    // "Invoice_<client>_<number>.pdf".
    static QString clientFileName(const Invoice &invoice);

    QCoro::Task<void> _pickDateTime();
    QCoro::Task<void> _pickContact();
    // "Select": a saved customer fills the customer fields and shows them.
    QCoro::Task<void> _selectCustomer();
    // "Select Saved Items": the catalogue picker, merged into the rows.
    QCoro::Task<void> _selectItemsFromList();
    const QString &customerGst() const { return _customerGst; }

private:
    void buildPage();
    QWidget *buildDetailsCard();
    QWidget *buildCustomerCard();
    QWidget *buildItemsCard();
    QWidget *buildTotalsCard();
    QWidget *buildPaymentCard();
    QWidget *buildActionsCard();
    QWidget *buildQuickActionsCard();
    QWidget *_buildActionBtn(const QColor &color, const QString &icon, const QString &label, bool brandIcon);
    TextField *makeField(const QString &name, const QString &label);
    // The typed amounts (lines, discount, paid) read as amounts; the first that does not shows its word.
    bool amountsReadable();
    void _addControllersForItem(const InvoiceItem &line);
    void setSaving(bool saving);
    ShopProfile currentProfile() const;
    // Stores the built bill (add on the first save, update later); the stored bill.
    Invoice store(Invoice bill);
    // The PDF name for a stored bill and its receipt file.
    using ReceiptName = std::function<QString(const Invoice &bill, const QString &path)>;
    // Saves, renders the receipt and opens it under the given name; failures say `what` failed.
    QCoro::Task<void> openReceipt(ReceiptName name, QString message, QString what);
    void runAction(QCoro::Task<void> (FastBillScreen::*action)(), const QString &what);

    QPointer<InvoiceProvider> m_invoiceProvider;
    QPointer<ItemProvider> m_itemProvider;
    QPointer<ProfileProvider> m_profileProvider;

    QList<InvoiceItem> _items;
    double _subtotal = 0;
    double _taxAmount = 0;
    double _total = 0;
    QString _paymentMode = QStringLiteral("Cash");
    QString _discountType = QStringLiteral("none");
    QDateTime _billDateTime;
    QDateTime _dueDate;
    std::optional<qint64> _savedInvoiceId;
    std::optional<QString> _savedInvoiceNumber;
    bool _isSaving = false;
    bool _showCustomerFields = false;
    // The client GST number: only a picked customer fills it; no field shows it.
    QString _customerGst;

    QHash<QString, TextField *> m_fields;
    QHash<QString, QAbstractButton *> m_buttons;
    QWidget *m_customerFields = nullptr;
    ItemRowList *m_rowList = nullptr;
    QLabel *m_subtotalLabel = nullptr;
    QLabel *m_taxAmountLabel = nullptr;
    QLabel *m_totalLabel = nullptr;
    QComboBox *m_discountTypeCombo = nullptr;
    QComboBox *m_paymentModeCombo = nullptr;
};
