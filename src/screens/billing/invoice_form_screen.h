#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "services/billing/invoice_totals.h"
#include "platform/async.h"
#include "widgets/form_fields.h"
#include "widgets/page_scaffold.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QTime>
#include <QVariantList>
#include <functional>
#include <optional>

class AppProviders;
class EstimateProvider;
struct Customer;
class InvoiceItemRow;
class InvoiceProvider;
class ItemProvider;
class ItemRowList;
class ProfileProvider;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class SectionCard;
class TextField;

// The screen in which an ordinary bill is entered, or a stored one edited: invoice details
// with the fields of its bill type, item rows, live totals, payment and "Save Bill".
//
// Opened with nothing (a new bill without a type), a bill type (a new bill with that type's
// preset rows), a bill with an id (editing it; the caller passes its bill type too), or a bill
// without id (a duplicate or a converted estimate, whose estimate id Save Bill deletes).
// Save Bill pops the screen with the saved Invoice; going back pops it with nothing.
class InvoiceFormScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit InvoiceFormScreen(std::optional<Invoice> invoice = std::nullopt,
                               std::optional<QString> billType = std::nullopt,
                               std::optional<qint64> estimateId = std::nullopt, QWidget *parent = nullptr);
    ~InvoiceFormScreen() override;

    // Preset item descriptions of a bill type; empty for types that start with one blank row.
    static QStringList presetRows(const std::optional<QString> &billType);

    const std::optional<Invoice> &invoice() const { return m_invoice; }
    const std::optional<QString> &billType() const { return m_billType; }
    // The estimate this form converts; none once its bill is saved and the estimate deleted.
    const std::optional<qint64> &estimateId() const { return m_estimateId; }
    bool isEditingStored() const { return m_invoice && m_invoice->id.has_value(); }

    // ---- State ----
    const QList<InvoiceItem> &items() const { return _items; }
    QList<InvoiceItemRow *> rows() const;
    double subtotal() const { return _subtotal; }
    double taxAmount() const { return _taxAmount; }
    double discountAmount() const { return _discountAmount; }
    double total() const { return _total; }
    const QString &discountType() const { return _discountType; }
    const QString &paymentMode() const { return _paymentMode; }
    const QString &printFormat() const { return _printFormat; }
    bool isSaving() const { return _isSaving; }
    bool hidesCustomerFields() const { return _hideCustomerFields; }
    const std::optional<qint64> &savedInvoiceId() const { return _savedInvoiceId; }
    const std::optional<QString> &savedInvoiceNumber() const { return _savedInvoiceNumber; }
    const std::optional<QDateTime> &date() const { return _date; }
    const std::optional<QTime> &timingFrom() const { return _timingFrom; }
    const std::optional<QTime> &timingTo() const { return _timingTo; }

    // Every text field of the form by its name ("clientName", "taxRate", ...), also those the
    // bill type does not show (made when first asked for: the page makes only its own).
    TextField *field(const QString &name) const;
    // Whether the bill type puts the field on the page.
    bool showsField(const QString &name) const;
    // The fields the bill type puts on the page, in page order.
    const QStringList &pageFields() const { return m_pageFields; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *saveAndAddMoreButton() const { return m_saveAndAddMore; }
    QComboBox *discountTypeCombo() const { return m_discountTypeCombo; }
    QComboBox *paymentModeCombo() const { return m_paymentModeCombo; }
    SectionCard *itemsCard() const { return m_itemsCard; }
    ItemRowList *rowList() const { return m_rowList; }

    // ---- Operations ----
    void _addEmptyItem();
    void _appendEmptyRow();
    void _removeItem(int index);
    // The row list's report: the new place counts the moved row itself.
    void _reorderItems(int oldIndex, int newIndex);
    void _updateTotals(std::optional<int> index = std::nullopt);
    void _updateDueAmount();
    void _clearForm();
    void _setDiscountType(const QString &type);
    void _setHideCustomerFields(bool hide);
    // Runs every field check on the page; each failing field shows its message.
    bool validateForm();
    // Validates, then saves; what "Save Bill" does. A press while a save runs does nothing.
    void saveBill();

    // Validates, needs a complete shop profile, stores or updates the bill with its stock,
    // deletes a converted estimate, then closes the form with the bill (or, with
    // showSuccessMessageOnly, shows the success popup and stays). False when it stopped.
    QCoro::Task<bool> _saveInvoice(bool showSuccessMessageOnly = false);
    // Stores the bill for an output action and stays; the stored bill, or nothing.
    QCoro::Task<std::optional<Invoice>> _saveCurrentInvoiceForAction();
    Invoice _buildCurrentInvoice(const QString &number) const;

    // ---- Quick actions: each saves the bill first, then takes it out ----
    QCoro::Task<void> _bluetoothPrintFromForm();
    QCoro::Task<void> _printPdfFromForm();
    QCoro::Task<void> _downloadPdfFromForm();
    QCoro::Task<void> _sharePdfFromForm();
    QCoro::Task<void> _sharePdfWhatsAppFromForm();
    // "Save & Add More Bill": stores the bill, stays and readies the form for the next one.
    QCoro::Task<void> _saveAndAddMore();
    // The eye button: the bill as the form holds it, unsaved, in the detail screen.
    QCoro::Task<void> _previewInvoice();
    // The bill as PDF bytes in the form's print format.
    QCoro::Task<QByteArray> _generatePdfBytesForFormat(Invoice invoice);
    // Writes the bytes to the temporary folder under the name; the file's path.
    static QString _writeTempFile(const QByteArray &bytes, const QString &name);
    // The receipt-printer dialog over the form, printing the form's current content.
    QCoro::Task<void> _showBluetoothPrinterDialogFromForm();

    // ---- Pickers ----
    QCoro::Task<void> _pickDate();
    QCoro::Task<void> _pickTime(bool from);
    QCoro::Task<void> _pickMonth(bool from);
    // Fills the party fields from a saved customer (student fields for students).
    void _applyPickedCustomer(const Customer &customer);
    QCoro::Task<void> _selectCustomer();
    QCoro::Task<void> _pickContact();
    // "Select Saved Items": the catalogue picker, merged into the rows.
    QCoro::Task<void> _selectItemsFromList();

    // Texts of the date and time fields.
    QString _dateDisplay() const;
    QString _timingFromDisplay() const;
    QString _timingToDisplay() const;

private:
    void buildPage();
    SectionCard *buildDetailsCard();
    SectionCard *buildItemsCard();
    SectionCard *buildTotalsCard();
    SectionCard *buildPaymentCard();
    SectionCard *buildQuickActionsCard();
    // Names a field the form keeps: its label, hint, and what it needs besides (checks,
    // prefixes, pickers), applied when the field is made.
    void addField(const QString &name, const QString &label, const QString &hint = {},
                  std::function<void(TextField *)> configure = {});
    QWidget *_buildTotalRow(const QString &label, QLabel **amount, bool isDiscount = false, bool isTotal = false);
    void placeField(QLayout *layout, const QString &name);

    void _loadInvoiceData(const Invoice &invoice);
    void _addControllersForItem(const InvoiceItem &line);
    // The rows a new bill of this type starts with: its preset rows, else one blank row.
    void _addStartingRows();
    void _afterFirstFrame();
    // The number a new bill gets: from the bills' holder when one is made, else from storage.
    QString nextNumber() const;
    void _scrollItemsCardIntoView();
    void rebuildRow(int index);
    void refreshTotalsCard();
    bool unchangedFromOpened(const InvoiceTotals::Terms &terms) const;
    void setSaving(bool saving);
    void clearRows();
    // Empties the customer and per-type fields and forgets the stored bill, for the next bill.
    void _resetForNextBill();
    // The account's shop profile, or the blank one when none is saved.
    ShopProfile profileOrBlank();
    // The common road of Print, Download, Share and WhatsApp: save, render, open.
    enum class PdfOutput { Print, Download, Share, WhatsApp };
    QCoro::Task<void> _deliverPdf(PdfOutput output);

    // Shared checks of every save: valid fields (with the snack bar), a recompute and at
    // least one row with a description, and every amount a finite number.
    bool _checksBeforeSave();
    // Loads the shop profile; when it is incomplete ends the save (nothing stored) and asks the
    // user to set it up. False then.
    QCoro::Task<bool> _ensureProfileComplete();
    // The id of the stored bill this form writes to: the opened bill's, else the one an
    // earlier save of this form stored.
    std::optional<qint64> storedBillId() const;
    std::optional<QString> storedRemoteId(qint64 id) const;
    QCoro::Task<> onSaveBill();

    // Parameters
    std::optional<Invoice> m_invoice;
    std::optional<QString> m_billType;
    std::optional<qint64> m_estimateId;

    // State holders. The bills, the catalogue and the estimates are made when an action first
    // needs them: opening the form reads only the bill it edits.
    InvoiceProvider *invoiceHolder();
    ItemProvider *itemHolder();
    EstimateProvider *estimateHolder();
    // The bills' holder when something has already made it (the loaded pages), else null.
    InvoiceProvider *madeInvoiceHolder() const;
    QPointer<AppProviders> m_tree;
    QPointer<InvoiceProvider> m_invoiceProvider;
    QPointer<ItemProvider> m_itemProvider;
    QPointer<ProfileProvider> m_profileProvider;
    QPointer<EstimateProvider> m_estimateProvider;

    // Form state
    std::optional<QDateTime> _date;
    // The bill's due date once it has one (loaded or first saved); a new bill's is 30 days on.
    std::optional<QDateTime> _dueDate;
    std::optional<QTime> _timingFrom;
    std::optional<QTime> _timingTo;
    std::optional<QDateTime> _feeFromMonth;
    std::optional<QDateTime> _feeToMonth;
    bool _hideCustomerFields = false;
    QList<InvoiceItem> _items;
    double _subtotal = 0;
    double _taxAmount = 0;
    double _discountAmount = 0;
    double _total = 0;
    bool m_storedFiguresShown = false;
    QString _discountType = QStringLiteral("none");
    QString _paymentMode = QStringLiteral("Cash");
    QString _printFormat = QStringLiteral("a4");
    bool _isSaving = false;
    // Completed when the running save ends; quick actions pressed meanwhile wait for it.
    Async::Completer<> m_saveIdle;
    std::optional<QString> _savedInvoiceNumber;
    std::optional<qint64> _savedInvoiceId;

    // Views
    mutable FormFields m_fields;
    QStringList m_pageFields; // the fields of this bill type, in page order
    QStringList m_customerFields;
    QList<QWidget *> m_customerFieldWidgets;
    ItemRowList *m_rowList = nullptr;
    SectionCard *m_itemsCard = nullptr;
    QLabel *m_subtotalLabel = nullptr;
    QLabel *m_gstLabel = nullptr;
    // The tax rows by rate, as the printed bill shows them: captions "taxCaption", amounts "taxAmount".
    QVBoxLayout *m_rateRows = nullptr;
    QList<InvoiceTotals::RateTax> m_rates;
    QWidget *m_taxLines = nullptr;
    QWidget *m_discountLine = nullptr;
    QLabel *m_discountLabel = nullptr;
    QLabel *m_totalLabel = nullptr;
    QComboBox *m_discountTypeCombo = nullptr;
    QComboBox *m_paymentModeCombo = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_saveAndAddMore = nullptr;
    QPushButton *m_toggleCustomer = nullptr;
    QToolButton *m_previewButton = nullptr;
};
