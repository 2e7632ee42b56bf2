#pragma once

#include "models/invoice_template.h"
#include "services/documents/business_invoice_layout.h"

#include <QWidget>
#include <memory>

namespace pdf {
class Document;
}

// A GST business invoice drawn on screen in the layout of its PDF: the same description of
// blocks, painted with screen sizes. As tall as its content for the width it is given; the
// zoom scales the drawing.
class InvoiceTemplateWidget : public QWidget {
    Q_OBJECT
public:
    // The narrowest width that shows the whole item table.
    static constexpr int kMinimumWidth = 640;

    explicit InvoiceTemplateWidget(InvoiceTemplate invoice, QWidget *parent = nullptr);
    ~InvoiceTemplateWidget() override;

    const InvoiceTemplate &invoice() const { return m_invoice; }
    const BusinessInvoiceLayout &layoutDescription() const { return *m_layout; }
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    // Rectangles of the named blocks at zoom 1 ("header", "items", "payment", ...).
    QRectF blockRect(const QString &name);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    pdf::Document &documentFor(double width) const;

    InvoiceTemplate m_invoice;
    std::unique_ptr<BusinessInvoiceLayout> m_layout;
    double m_zoom = 1;
    mutable std::unique_ptr<pdf::Document> m_doc;
    mutable double m_docWidth = -1;
    mutable double m_contentHeight = 0;
};
