/*
 * Draws an invoice as one tall page in the blocks its PDF uses. The constructor gathers the
 * profile and pictures into a layout description that then stays fixed, while the laid-out
 * document is built on demand and kept for one width. Measuring, painting and block lookup all go
 * through that cached document, asking for the widget width divided by the zoom, so layout happens
 * in unscaled units and the zoom enters at painting.
 */
#include "screens/business/invoice_template_widget.h"

#include "pdf/layout.h"
#include "providers/app_providers.h"
#include "providers/profile_provider.h"
#include "utils/image_utils.h"

#include <QPainter>

namespace {

// The picture of a local file; a missing or unreadable file draws the empty frame.
QImage localImage(const QString &path)
{
    return ImageUtils::storedPicture(path, QSize(pdf::Image::kMaxEdge, pdf::Image::kMaxEdge));
}

constexpr double kPadding = 16;

} // namespace

InvoiceTemplateWidget::InvoiceTemplateWidget(InvoiceTemplate invoice, QWidget *parent)
    : QWidget(parent), m_invoice(std::move(invoice))
{
    setObjectName(QStringLiteral("invoiceTemplateWidget"));
    std::optional<ShopProfile> profile;
    // Without a provider tree the profile stays empty, and the layout is built from the invoice
    // alone.
    if (AppProviders *tree = AppProviders::current())
        profile = tree->get<ProfileProvider>()->profile();
    BusinessInvoiceLayout::Images images;
    const auto logo = BusinessInvoiceLayout::logoSource(m_invoice, profile);
    const auto signature = BusinessInvoiceLayout::signatureSource(m_invoice, profile);
    // Whether a source exists is passed apart from the picture, since the picture can be null
    // although a source was given.
    images.logoSource = logo.any();
    images.signatureSource = signature.any();
    images.logo = localImage(logo.localPath);
    images.signature = localImage(signature.localPath);
    m_layout = std::make_unique<BusinessInvoiceLayout>(m_invoice, profile, BusinessInvoiceLayout::Target::Screen,
                                                       images);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(kMinimumWidth);
}

// Defined here because the header only forward-declares pdf::Document, and unique_ptr needs the
// complete type to delete it.
InvoiceTemplateWidget::~InvoiceTemplateWidget() = default;

pdf::Document &InvoiceTemplateWidget::documentFor(double width) const
{
    width = std::max(width, double(kMinimumWidth));
    // The blocks do not change after construction, so the width is the whole cache key; the
    // starting -1 matches no real width.
    if (!m_doc || m_docWidth != width) {
        m_doc = std::make_unique<pdf::Document>();
        pdf::PageFormat page;
        page.width = width;
        page.height = 1e7; // one endless page: the view is as tall as its content
        page.margins = pdf::Edges::all(kPadding);
        m_doc->addFlow(page, m_layout->blocks());
        m_doc->layout();
        m_contentHeight = 0;
        for (const pdf::Placement &p : m_doc->placements())
            m_contentHeight = std::max(m_contentHeight, p.rect.bottom());
        m_contentHeight += kPadding;
        m_docWidth = width;
    }
    return *m_doc;
}

void InvoiceTemplateWidget::setZoom(double zoom)
{
    m_zoom = zoom;
    updateGeometry();
    update();
}

QRectF InvoiceTemplateWidget::blockRect(const QString &name)
{
    const QList<pdf::Placement> found = documentFor(width() / m_zoom).placements(name);
    return found.isEmpty() ? QRectF() : found.first().rect;
}

int InvoiceTemplateWidget::heightForWidth(int width) const
{
    // Called for its side effect of setting m_contentHeight. At zoom 2, a width of 1600 is laid
    // out at 800, and a content height of 900.3 gives 1801 pixels.
    documentFor(width / m_zoom);
    return int(std::ceil(m_contentHeight * m_zoom));
}

QSize InvoiceTemplateWidget::sizeHint() const
{
    const int w = int(800 * m_zoom);
    return QSize(w, heightForWidth(w));
}

QSize InvoiceTemplateWidget::minimumSizeHint() const
{
    const int w = int(kMinimumWidth * m_zoom);
    return QSize(w, heightForWidth(w));
}

void InvoiceTemplateWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int h = heightForWidth(width());
    if (minimumHeight() != h)
        setMinimumHeight(h);
}

void InvoiceTemplateWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    pdf::Document &doc = documentFor(width() / m_zoom);
    p.scale(m_zoom, m_zoom);
    doc.paintPage(0, p);
}
