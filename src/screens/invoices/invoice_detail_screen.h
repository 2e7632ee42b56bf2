#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "widgets/page_scaffold.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSize>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPdfDocument;
class QPdfView;
class QStackedLayout;
class QToolButton;
class Spinner;

// One ordinary bill as a live PDF in any layout of the catalogue, with its outputs (PDF,
// network and Bluetooth receipts) and record actions (save, edit, duplicate, delete).
// A bill handed over as a preview (the form's unsaved content) is never written over the
// stored bill by a layout change; only "Save Invoice" stores it.
class InvoiceDetailScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit InvoiceDetailScreen(Invoice invoice, std::optional<QString> printFormat = std::nullopt,
                                 bool isPreview = false, QWidget *parent = nullptr);
    ~InvoiceDetailScreen() override;

    // The short number of the title: what follows the last "-", else the whole number.
    static QString shortNumber(const QString &invoiceNumber);
    // "Invoice_<client with every non-alphanumeric character as _>_<number>.pdf"
    static QString clientFileName(const Invoice &invoice);

    const Invoice &currentInvoice() const { return _currentInvoice; }
    const QString &selectedFormat() const { return _selectedFormat; }
    const QString &thermalPaperSize() const { return _thermalPaperSize; }
    double zoomLevel() const { return _zoomLevel; }
    bool isSharing() const { return _isSharing; }
    bool isPreview() const { return m_isPreview; }

    // What the preview area shows: "loading", "failed", "empty" or "ready".
    QString previewState() const { return m_previewState; }
    // The document on view while the state is "ready".
    QPdfDocument *previewDocument() const { return m_doc; }
    QString previewDocumentName() const { return m_docName; }
    QPdfView *viewer() const { return m_view; }
    QComboBox *layoutPicker() const { return m_layoutPicker; }
    QComboBox *paperPicker() const { return m_paperPicker; }
    QLabel *zoomLabel() const { return m_zoomLabel; }
    QWidget *zoomBar() const { return m_zoomBar; }
    QWidget *viewerBox() const { return m_viewerBox; }
    QToolButton *menuButton() const { return m_menuButton; }
    QMenu *menu() const { return m_menu; }
    // The menu entry reporting that value ("edit", "duplicate", "save_invoice", "share",
    // "whatsapp", "save_pdf", "print_pdf", "print_escpos", "print_bluetooth", "delete").
    QAction *menuAction(const QString &value) const;
    // Zoom bar buttons by tooltip.
    QToolButton *zoomButton(const QString &tooltip) const;

    // ---- Preview and layouts ----
    void _applyFormat(const QString &key);
    void _applyPaperSize(const QString &size);
    void _setZoomLevel(double value);
    void _loadThermalPaperSize();
    // The PDF of the bill in the chosen layout, with the profile given (blank when none).
    QCoro::Task<QByteArray> _generatePdfBytes();
    QCoro::Task<QString> _generatePdfFile(ShopProfile profile);

    // ---- Menu ----
    void runMenuAction(const QString &value);
    QCoro::Task<void> _printPdf();
    QCoro::Task<void> _savePdf();
    QCoro::Task<void> _shareInvoice();
    QCoro::Task<void> _shareInvoiceWhatsApp();
    QCoro::Task<void> _printEscPos();
    QCoro::Task<void> _printBluetooth();

    // ---- Records ----
    QCoro::Task<void> _saveInvoiceToDb();
    QCoro::Task<void> _editInvoice();
    QCoro::Task<void> _duplicateInvoice();
    QCoro::Task<void> _deleteInvoice();

    // Title of the network printer dialog; tests answer it with QVariantList{address, port}.
    static QString escPosDialogTitle() { return QStringLiteral("ESC/POS Printer"); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildPage();
    void buildMenu();
    void refreshTitle();
    void refreshPickers();
    void refreshPreview();
    QCoro::Task<void> makePreview(int generation);
    void showBytes(const QByteArray &bytes);
    void showState(const QString &state, const QString &message = {});
    void placeZoomBar();
    void refreshViewerWidth();
    void setSharing(bool sharing);
    // Loads the shop profile; blank when none is saved.
    ShopProfile profileOrBlank();
    // Loads it and asks for a complete one; false (after the dialog) when it is not.
    QCoro::Task<bool> requireCompleteProfile(QString message);
    QString dispatchKey() const;
    std::optional<QString> paperSizeFor(const QString &key) const;
    void popToFirst();
    // After a sync: the stored bill again (left when it was deleted).
    void followStored();

    Invoice _currentInvoice;
    QString _selectedFormat = QStringLiteral("a4");
    QString _thermalPaperSize = QStringLiteral("80");
    double _zoomLevel = 1.0;
    QSize _viewerSize;
    bool _isSharing = false;
    bool m_isPreview = false;
    int m_generation = 0;

    QString m_previewState = QStringLiteral("loading");
    QString m_docName;
    QPdfDocument *m_doc = nullptr;
    QByteArray m_bytes;
    QComboBox *m_layoutPicker = nullptr;
    QComboBox *m_paperPicker = nullptr;
    QWidget *m_paperBox = nullptr;
    QWidget *m_previewArea = nullptr;
    QStackedLayout *m_previewStack = nullptr;
    QLabel *m_previewMessage = nullptr;
    QWidget *m_viewerBox = nullptr;
    QPdfView *m_view = nullptr;
    QWidget *m_zoomBar = nullptr;
    QLabel *m_zoomLabel = nullptr;
    QToolButton *m_menuButton = nullptr;
    QMenu *m_menu = nullptr;
    Spinner *m_sharingSpinner = nullptr;
    QWidget *m_column = nullptr;
};
