#pragma once

#include "models/invoice_template.h"
#include "widgets/page_scaffold.h"

#include <QCoro/QCoroTask>

class InvoiceTemplateWidget;
class QPushButton;
class QScrollArea;
class QToolButton;

// One GST business invoice as it will be printed, with zoom, edit and the outputs: print,
// download, share, WhatsApp and Bluetooth receipt printing. Shows the record it was given
// without reading storage.
class BusinessInvoicePreviewScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit BusinessInvoicePreviewScreen(InvoiceTemplate invoice, QWidget *parent = nullptr);

    const InvoiceTemplate &invoice() const { return m_invoice; }
    double zoom() const { return m_zoom; }
    InvoiceTemplateWidget *invoiceView() const { return m_view; }
    QScrollArea *previewScroll() const { return m_scroll; }
    // Bottom actions by label: "Print", "Download", "Share", "WhatsApp", "BT Print".
    QPushButton *action(const QString &label) const;
    QToolButton *editButton() const { return m_edit; }

    void _zoomIn();
    void _zoomOut();
    void _resetZoom();
    QCoro::Task<void> _editInvoice();
    QCoro::Task<void> _printInvoice();
    QCoro::Task<void> _downloadInvoice();
    QCoro::Task<void> _shareInvoice();
    QCoro::Task<void> _shareToWhatsApp();
    QCoro::Task<void> _bluetoothPrint();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setZoom(double zoom);
    QWidget *_buildActionBottomBar();
    void _showError(const QString &text);
    // The error with "Retry", which runs the failed action again.
    void _showError(const QString &text, QCoro::Task<void> (BusinessInvoicePreviewScreen::*retry)());

    InvoiceTemplate m_invoice;
    double m_zoom = 1.0;
    InvoiceTemplateWidget *m_view = nullptr;
    QScrollArea *m_scroll = nullptr;
    QToolButton *m_edit = nullptr;
    // A drag that pans the zoomed page: where it started and the scroll position then.
    QPoint m_dragFrom;
    QPoint m_dragScroll;
    bool m_dragging = false;
    QList<QPushButton *> m_actions;
};
