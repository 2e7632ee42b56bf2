/*
 * Builds the two areas of the home screen that lead to other screens: the coloured header with
 * title, offline banner and four quick actions, and the "Quick Access" grid with six tiles.
 * Targets come from routes() as factories; an empty factory gives a disabled tile, and a click
 * passes a filled one to pushScreen(). "Create Invoice" differs, as it starts a coroutine and
 * depends on the pickBillType route. Each tile is registered through addControl() under its
 * visible label, and buildHeader() finds its tiles again by these labels, so they serve as keys
 * too.
 */
#include "screens/home/home_screen.h"

#include "platform/async.h"
#include "screens/home/home_screen_widgets.h"
#include "widgets/icons.h"
#include "widgets/paged_list.h"
#include "widgets/palette.h"

#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using Palette::kAmber;
using Palette::kGrey;

// The dashboard header: the amber-to-orange gradient with rounded bottom corners.
class HeaderPanel : public QWidget {
public:
    HeaderPanel() { setObjectName(QStringLiteral("dashboardHeader")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        const double radius = 32;
        QPainterPath path;
        // The outline runs clockwise from the top left. Each lower corner is a curve that starts
        // and ends 32 pixels from the square corner and uses that corner as its control point. In
        // a panel of 400 by 200 the right edge stops at (400, 168) and the curve ends at (368,
        // 200).
        path.moveTo(r.topLeft());
        path.lineTo(r.topRight());
        path.lineTo(r.right(), r.bottom() - radius);
        path.quadTo(r.bottomRight(), QPointF(r.right() - radius, r.bottom()));
        path.lineTo(r.left() + radius, r.bottom());
        path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - radius));
        path.closeSubpath();
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, kAmber);
        g.setColorAt(1, Palette::kDeepOrange);
        p.fillPath(path, g);
    }
};

// Makes an icon label that ignores the mouse, so a click on it reaches the button it lies on.
QLabel *headerGlyph(const QString &name, const QColor &color, int size)
{
    auto *l = new QLabel;
    l->setPixmap(Icons::icon(name, color, size).pixmap(size, size));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    return l;
}

} // namespace

// Creates the header and fills the members for its parts. The returned widget has no parent yet;
// the caller has to place it, which also settles who owns it.
QWidget *HomeScreen::buildHeader()
{
    const Routes &r = routes();
    m_header = new HeaderPanel;
    auto *layout = new QVBoxLayout(m_header);
    layout->setSpacing(8);
    m_title = new QLabel(QStringLiteral("Tamrivo"));
    m_title->setObjectName(QStringLiteral("dashboardTitle"));
    layout->addWidget(m_title);
    m_subtitle = new QLabel(QStringLiteral("Generate invoices faster"));
    m_subtitle->setObjectName(QStringLiteral("dashboardSubtitle"));
    layout->addWidget(m_subtitle);

    m_banner = new QWidget;
    m_banner->setObjectName(QStringLiteral("offlineBanner"));
    m_banner->setAttribute(Qt::WA_StyledBackground);
    m_banner->setStyleSheet(QStringLiteral("QWidget#offlineBanner { background: #EF4444; border-radius: 10px; }"));
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(14, 8, 14, 8);
    bannerRow->addWidget(headerGlyph(QStringLiteral("wifi_off"), Qt::white, 20));
    m_bannerText = new QLabel(kNoInternetText);
    m_bannerText->setObjectName(QStringLiteral("offlineBannerText"));
    m_bannerText->setStyleSheet(QStringLiteral("color: white; font-weight: 600; background: transparent;"));
    bannerRow->addWidget(m_bannerText);
    bannerRow->addStretch();
    // A hidden banner takes no room, so just the fixed spacings around it remain until it is
    // shown.
    m_banner->hide();
    layout->addSpacing(8);
    layout->addWidget(m_banner);
    layout->addSpacing(12);

    m_quickActions = new QWidget;
    // The grid gets no items in this method. The tiles wait in m_quickTiles and still have to be
    // placed in it.
    auto *grid = new QGridLayout(m_quickActions);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(16);
    // Turns a route into a click handler. The handler holds its own copy of the factory and tests
    // it, because calling an empty std::function throws.
    auto pushRoute = [this](const std::function<QWidget *()> &make) {
        return [this, make] {
            if (make)
                pushScreen(make);
        };
    };
    m_quickTiles = {
        _quickActionTile(QStringLiteral("add"), QStringLiteral("Create Invoice"),
                         [this] { Async::startDetached(_createNewInvoice(), QStringLiteral("Error creating invoice")); }),
        _quickActionTile(QStringLiteral("description"), QStringLiteral("Create Estimate"), pushRoute(r.estimateForm)),
        _quickActionTile(QStringLiteral("receipt_long"), QStringLiteral("Tax Invoice"), pushRoute(r.businessInvoiceList)),
        _quickActionTile(QStringLiteral("menu_book"), QStringLiteral("Khata"), pushRoute(r.khata)),
    };
    // _quickActionTile() registers its tile as enabled, so the real availability is set
    // afterwards. The lookup goes by label: a label changed in one of the two places alone would
    // make value() return a null pointer here.
    m_controls.value(QStringLiteral("Create Invoice"))->setEnabled(bool(r.pickBillType));
    m_controls.value(QStringLiteral("Create Estimate"))->setEnabled(bool(r.estimateForm));
    m_controls.value(QStringLiteral("Tax Invoice"))->setEnabled(bool(r.businessInvoiceList));
    m_controls.value(QStringLiteral("Khata"))->setEnabled(bool(r.khata));
    layout->addWidget(m_quickActions);
    return m_header;
}

// The button has no text or icon of its own. It paints the background and its hover and disabled
// looks, while a layout on it carries icon, label and chevron as child labels. These let the mouse
// through, so the whole tile acts as one button.
QWidget *HomeScreen::_quickActionTile(const QString &icon, const QString &label, std::function<void()> action)
{
    auto *tile = new QPushButton;
    tile->setObjectName(QStringLiteral("quickAction"));
    tile->setCursor(Qt::PointingHandCursor);
    tile->setMinimumHeight(68);
    tile->setStyleSheet(QStringLiteral(
        "QPushButton#quickAction { background: white; border: none; border-radius: 16px; }"
        "QPushButton#quickAction:hover { background: #FFFBEB; }"
        "QPushButton#quickAction:disabled { background: rgba(255, 255, 255, 150); }"));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    auto *box = headerGlyph(icon, kAmber, 22);
    // A 22 pixel icon centred in a 40 pixel box leaves 9 pixels of tinted backing on each side.
    box->setFixedSize(40, 40);
    box->setAlignment(Qt::AlignCenter);
    // Setting a style sheet replaces the one from headerGlyph(), so the transparent background
    // gives way to the tinted one.
    box->setStyleSheet(QStringLiteral("background: #FEF3C7; border-radius: 10px;"));
    row->addWidget(box);
    auto *text = new QLabel(label);
    text->setObjectName(QStringLiteral("quickActionLabel"));
    text->setWordWrap(true); // four to a row in a window just wider than 800 leaves little room
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->setStyleSheet(QStringLiteral("color: #1F2937; font-size: 15px; font-weight: 600; background: transparent;"));
    row->addWidget(text, 1);
    QLabel *chevron = headerGlyph(QStringLiteral("chevron_right"), kGrey, 20);
    chevron->setObjectName(QStringLiteral("quickActionChevron"));
    row->addWidget(chevron);
    connect(tile, &QPushButton::clicked, this, std::move(action));
    addControl(label, tile, true);
    return tile;
}

// Builds the section from a table of tiles, so a new target needs just one more row there. Like
// the header, it is returned without a parent.
QWidget *HomeScreen::_buildWindowsNavigation()
{
    const Routes &r = routes();
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("quickAccess"));
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(sectionAccentBar());
    auto *title = new QLabel(QStringLiteral("Quick Access"));
    title->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: 700; letter-spacing: 0.5px; color: #1F2937;"));
    heading->addWidget(title);
    heading->addStretch();
    layout->addLayout(heading);

    auto *grid = new GridBox(3, 2.8, 20);
    grid->setObjectName(QStringLiteral("quickAccessGrid"));
    struct Tile {
        QString icon, label;
        QColor accent;
        std::function<QWidget *()> make;
    };
    const QList<Tile> tiles = {
        {QStringLiteral("receipt_long"), QStringLiteral("Invoices"), QColor(0x25, 0x63, 0xEB), r.invoiceList},
        {QStringLiteral("people"), QStringLiteral("Customer List"), QColor(0x63, 0x66, 0xF1), r.customerList},
        {QStringLiteral("inventory_2"), QStringLiteral("Item List"), QColor(0x10, 0xB9, 0x81), r.itemList},
        {QStringLiteral("description"), QStringLiteral("Estimates"), QColor(0xF5, 0x9E, 0x0B), r.estimateList},
        {QStringLiteral("calculate"), QStringLiteral("Calculator"), QColor(0x8B, 0x5C, 0xF6), r.calculatorPage},
        {QStringLiteral("history"), QStringLiteral("History"), QColor(0x3B, 0x82, 0xF6), r.history},
    };
    for (const Tile &t : tiles) {
        auto *tile = new _ModernNavTile(t.icon, t.label, t.accent);
        // The table is local and gone when the method returns, so the click handler must keep a
        // copy of the factory, not a reference to the row.
        const auto make = t.make;
        connect(tile, &QAbstractButton::clicked, this, [this, make] {
            if (make)
                pushScreen(make);
        });
        // A tile without a route stays in the grid but disabled, so the others keep their places.
        addControl(t.label, tile, bool(t.make));
        grid->addItem(tile);
    }
    layout->addWidget(grid);
    return section;
}
