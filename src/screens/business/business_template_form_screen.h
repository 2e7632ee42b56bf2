#pragma once

#include "models/customer.h"
#include "models/invoice_template.h"
#include "services/billing/business_invoice_math.h"
#include "models/item.h"
#include "models/shop_profile.h"
#include "widgets/page_scaffold.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <functional>
#include <optional>

class BusinessInvoiceProvider;
class BusinessItemCard;
class InvoiceProvider;
class ItemProvider;
class ProfileProvider;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class SectionCard;
class TextField;

// The entry and edit screen of GST business invoices (tax invoice, bill of supply, cash
// memo): type, business, invoice and customer details, the lines with their GST split, the
// totals (CGST + SGST within the state or IGST to another), bank details and terms, and the save, preview, PDF and clear
// actions. A successful save pops the screen with true.
class BusinessTemplateFormScreen : public PageScaffold {
    Q_OBJECT
public:
    // The pages this form opens. The pickers answer none when closed without a choice.
    struct Routes {
        std::function<QCoro::Task<std::optional<Customer>>(QWidget *context)> pickCustomer;
        // The chosen catalogue items (one or several), none when closed without a choice.
        std::function<QCoro::Task<std::optional<QList<Item>>>(QWidget *context)> pickItems;
        // The preview page of an unsaved record, awaited.
        std::function<QCoro::Task<void>(QWidget *context, const InvoiceTemplate &invoice)> preview;
        // Builds the PDF of the record and hands it to the share facility; throws on failure.
        std::function<QCoro::Task<void>(QWidget *context, const InvoiceTemplate &invoice,
                                        const std::optional<ShopProfile> &profile)>
            sharePdf;
    };
    static Routes defaultRoutes();
    static void setRoutes(Routes routes);
    static const Routes &routes();

    static const QString kTaxInvoice;
    static const QString kBillOfSupply;
    static const QString kCashMemo;

    explicit BusinessTemplateFormScreen(std::optional<InvoiceTemplate> invoice = std::nullopt,
                                        std::optional<QString> invoiceType = std::nullopt,
                                        QWidget *parent = nullptr);
    ~BusinessTemplateFormScreen() override;

    const std::optional<InvoiceTemplate> &invoice() const { return m_invoice; }
    bool isEditing() const { return m_invoice.has_value(); }

    // ---- State ----
    const QString &selectedInvoiceType() const { return _selectedInvoiceType; }
    const QList<invoice_template::InvoiceItem> &items() const { return _items; }
    // The mode chosen in the selector; may be empty (the selector then shows "Cash").
    const QString &paymentMode() const { return _paymentMode; }
    const QString &proprietor() const { return _proprietor; }
    const QString &website() const { return _website; }
    const QString &upiId() const { return _upiId; }
    const QString &upiName() const { return _upiName; }
    const std::optional<QString> &localLogoPath() const { return _localLogoPath; }
    const std::optional<QString> &localSignaturePath() const { return _localSignaturePath; }
    const std::optional<QString> &localCustomerPhotoPath() const { return _localCustomerPhotoPath; }
    bool isSaving() const { return m_saving; }
    // True once the loading after the first frame has finished.
    bool isLoaded() const { return m_loaded; }

    // ---- Views, for tests ----
    // Fields by name: businessName, address, mobileNo, email, gstNo, panNo, invoiceNo, date,
    // time, customerName, customerAddress, customerMobile, customerGst, totalDiscount,
    // taxableAmount, cgstTotal, sgstTotal, igstTotal, grandTotal, totalInWords, paidAmount,
    // balanceAmount, bankName, bankAccount, bankIfsc, bankBranch, terms.
    TextField *field(const QString &name) const { return m_fields.value(name); }
    QString text(const QString &name) const;
    QRadioButton *typeChoice(const QString &typeKey) const { return m_typeChoices.value(typeKey); }
    QComboBox *paymentModeCombo() const { return m_paymentCombo; }
    // "Within state (CGST + SGST)" or "Other state (IGST)".
    QComboBox *supplyCombo() const { return m_supplyCombo; }
    BusinessInvoiceMath::Supply supply() const { return _supply; }
    // Buttons by label: "Save Invoice", "Preview", "PDF", "Clear Form", "Add", "Pick", "Clear",
    // "Pick Customer".
    QPushButton *button(const QString &label) const { return m_buttons.value(label); }
    QList<BusinessItemCard *> itemCards() const { return m_cards; }
    QLabel *noItemsLabel() const { return m_noItems; }

    // ---- Operations ----
    void setInvoiceType(const QString &typeKey);
    void setPaymentMode(const QString &mode);
    void setSupply(BusinessInvoiceMath::Supply supply);
    void _loadFormData();
    void _populateFormForEdit(const InvoiceTemplate &invoice);
    void _loadProfileData();
    void _generateNextInvoiceNumber();
    void _setCurrentDateTime();
    QCoro::Task<void> _pickCustomer();

    // Lines: the add dialog's onAdd, the catalogue pick, removal and the steps.
    void addLine(const invoice_template::InvoiceItem &line);
    QCoro::Task<void> _addItem();
    QCoro::Task<void> _pickItem();
    void _removeItem(int position);
    void _clearItems();
    void _calculateItemTotal(int position);
    void _calculateItemGST(int position);
    void _calculateGrandTotal();
    // Every line's GST again, after the supply or the invoice type changed.
    void recalculateLinesGst();
    void _calculateBalance();
    void followGstins();

    InvoiceTemplate _createInvoiceFromForm() const;
    void _saveCurrentFormData();
    // Validates and stores; a press while a save runs does nothing.
    QCoro::Task<void> save();
    QCoro::Task<void> _previewInvoice();
    QCoro::Task<void> _pdfAction();
    QCoro::Task<void> _generatePdf();
    void _clearForm();

private:
    using Line = invoice_template::InvoiceItem;
    using M = BusinessInvoiceMath;

    // The id the next save updates: the stored invoice's, none for a new one.
    std::optional<qint64> storedId() const;
    void buildPage();
    SectionCard *_buildInvoiceTypeSelector();
    SectionCard *_buildBusinessSection();
    SectionCard *_buildInvoiceSection();
    SectionCard *_buildCustomerSection();
    SectionCard *_buildItemsSection();
    SectionCard *_buildTotalsSection();
    SectionCard *_buildBankSection();
    SectionCard *_buildTermsSection();
    QWidget *_buildActionButtons();
    TextField *_buildTextField(const QString &name, const QString &label, bool isRequired = false, int maxLines = 1,
                               bool readOnly = false);
    QPushButton *makeButton(const QString &label, const QString &icon);
    void applyPhoneRule(TextField *field);
    void rebuildCards();
    void refreshCard(int position);
    void setLine(int position, const invoice_template::InvoiceItem &line);
    void setText(const QString &name, const QString &value);

    // Parameters
    std::optional<InvoiceTemplate> m_invoice;
    // The invoice as stored by this form's last save: later saves update it.
    std::optional<InvoiceTemplate> m_stored;
    std::optional<QString> m_invoiceType;

    QPointer<BusinessInvoiceProvider> m_businessInvoices;
    QPointer<InvoiceProvider> m_invoiceProvider;
    QPointer<ItemProvider> m_itemProvider;
    QPointer<ProfileProvider> m_profileProvider;

    // Form state
    QString _selectedInvoiceType;
    QList<invoice_template::InvoiceItem> _items;
    QString _paymentMode;
    QString _proprietor;
    QString _website;
    QString _upiId;
    QString _upiName;
    std::optional<QString> _localLogoPath;
    std::optional<QString> _localSignaturePath;
    std::optional<QString> _localCustomerPhotoPath;
    bool m_saving = false;
    bool m_loaded = false;

    // Views
    QHash<QString, TextField *> m_fields;
    QList<TextField *> m_required;
    QHash<QString, QRadioButton *> m_typeChoices;
    QHash<QString, QPushButton *> m_buttons;
    QComboBox *m_paymentCombo = nullptr;
    QComboBox *m_supplyCombo = nullptr;
    BusinessInvoiceMath::Supply _supply = BusinessInvoiceMath::Supply::WithinState;
    // Until the user picks the supply it follows the two GSTINs.
    bool m_supplyChosen = false;
    QVBoxLayout *m_cardColumn = nullptr;
    QLabel *m_noItems = nullptr;
    QList<BusinessItemCard *> m_cards;
};
