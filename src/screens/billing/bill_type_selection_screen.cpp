/*
 * Shows the bill types as a scrolling grid of painted tiles and closes with the chosen one as its
 * answer. The screen owns the favourites list and the tiles in table order; the grid gets the
 * tiles in display order and computes their cells from its width. A tile reports a tap or a heart
 * press by signal, and the screen answers by closing, or by changing the list, reordering the grid
 * and storing the favourites. Resizing picks the wide or narrow look for tiles and grid together.
 * Favourites and tiles are matched by the entry's name.
 */
#include "screens/billing/bill_type_selection_screen.h"

#include "platform/log.h"
#include "providers/profile_provider.h"
#include "services/storage/account_storage.h"
#include "widgets/snack_bar.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

const QColor kAccent(0x25, 0x63, 0xEB);
const QColor kFavoriteRed(0xEF, 0x44, 0x44);
const QColor kIdleBorder(0xE5, 0xE7, 0xEB);

// Lengths are in pixels; `aspect` is a tile's width divided by its height, so 1.2 gives tiles
// wider than tall and 0.95 slightly taller than wide.
struct GridMetrics {
    int marginX;
    int marginY;
    int maxTileWidth;
    int spacing;
    double aspect;
};

GridMetrics metrics(bool wide)
{
    return wide ? GridMetrics{40, 32, 320, 24, 1.2} : GridMetrics{20, 16, 220, 16, 0.95};
}

// Two lines at most, the second cut with an ellipsis.
QStringList twoLines(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int consumed = 0;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before the line's start and length are read, since it decides
        // how much text the line takes.
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // Text is left over after two lines. It is joined to the last line again so that elidedText
    // sees more than fits and cuts it with an ellipsis; without this the text would just stop at a
    // word.
    if (!lines.isEmpty() && consumed < text.size()) {
        const QFontMetrics fm(font);
        lines.last() = fm.elidedText(lines.last() + QLatin1Char(' ') + text.mid(consumed), Qt::ElideRight,
                                     int(width));
    }
    return lines;
}

} // namespace

// Tiles in rows of equal cells: as many columns as tiles of the greatest width fit.
class BillTypeGrid : public QWidget {
public:
    explicit BillTypeGrid(QWidget *parent = nullptr) : QWidget(parent)
    {
        QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The grid's height follows from its width, through the column count, so the size policy
        // must say so for the scroll area to ask heightForWidth.
        p.setHeightForWidth(true);
        setSizePolicy(p);
    }

    // List order becomes cell order. The tiles are moved but not reparented, so they must already
    // be children of the grid, or their geometry would refer to another widget.
    void setTiles(const QList<BillTypeTile *> &tiles)
    {
        m_tiles = tiles;
        place();
    }
    void setMetrics(const GridMetrics &m)
    {
        m_metrics = m;
        // Margins, spacing and aspect all enter heightForWidth, so the enclosing layout has to be
        // told that its earlier answer no longer holds.
        updateGeometry();
        place();
    }
    int columns() const
    {
        return BillTypeSelectionScreen::columnsFor(innerWidth(width()), m_metrics.maxTileWidth, m_metrics.spacing);
    }

    bool hasHeightForWidth() const override { return true; }
    // With the wide metrics and a width of 740, the inner width is 660, which gives 2 columns of
    // 318 px tiles, 265 px high. Twelve tiles fill 6 rows: 6 * 265 plus 5 gaps of 24 plus two
    // margins of 32 make 1774.
    int heightForWidth(int width) const override
    {
        const int inner = innerWidth(width);
        const int cols = BillTypeSelectionScreen::columnsFor(inner, m_metrics.maxTileWidth, m_metrics.spacing);
        const double tileH = tileWidth(inner, cols) / m_metrics.aspect;
        // Integer division rounded up: 12 tiles in 5 columns give 16 / 5 = 3 rows, the last one
        // partly filled.
        const int rows = int((m_tiles.size() + cols - 1) / cols);
        return int(std::ceil(rows * tileH + std::max(0, rows - 1) * m_metrics.spacing)) + 2 * m_metrics.marginY;
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    int innerWidth(int width) const { return std::max(0, width - 2 * m_metrics.marginX); }
    double tileWidth(int inner, int cols) const
    {
        // A width too small for the gaps between the columns gives zero instead of a negative tile
        // width.
        return std::max(0.0, double(inner - (cols - 1) * m_metrics.spacing) / cols);
    }
    void place()
    {
        const int inner = innerWidth(width());
        const int cols = BillTypeSelectionScreen::columnsFor(inner, m_metrics.maxTileWidth, m_metrics.spacing);
        const double w = tileWidth(inner, cols);
        const double h = w / m_metrics.aspect;
        for (int i = 0; i < m_tiles.size(); ++i) {
            const int r = i / cols, c = i % cols;
            const QRectF cell(m_metrics.marginX + c * (w + m_metrics.spacing),
                              m_metrics.marginY + r * (h + m_metrics.spacing), w, h);
            // Positions are computed in fractions and rounded per cell, so rounding errors do not
            // add up along a row.
            m_tiles[i]->setGeometry(cell.toRect());
        }
    }

    QList<BillTypeTile *> m_tiles;
    GridMetrics m_metrics = metrics(false);
};

// ---- Tile ----

BillTypeTile::BillTypeTile(const Entry &entry, QWidget *parent)
    : QWidget(parent), m_entry(entry), m_hoverAnim(new QVariantAnimation(this)), m_heartAnim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("billTypeTile"));
    setAccessibleName(entry.name);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Start and end values are not set here, because setHovered chooses them anew for each change.
    m_hoverAnim->setDuration(200);
    m_hoverAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_hoverAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_scale = v.toDouble();
        update();
    });
    // The heart grows from nothing to full size. m_heartScale begins at 1.0, so a tile whose
    // favourite state was never changed still shows a full heart.
    m_heartAnim->setDuration(300);
    m_heartAnim->setStartValue(0.0);
    m_heartAnim->setEndValue(1.0);
    connect(m_heartAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_heartScale = v.toDouble();
        update();
    });
}

void BillTypeTile::setFavorite(bool favorite)
{
    // The screen calls this on every tile after each change of the list; without the early return
    // all hearts would replay their animation when one is toggled.
    if (favorite == m_favorite)
        return;
    m_favorite = favorite;
    m_heartAnim->stop();
    m_heartAnim->start();
    update();
}

// Changes the look and the heart's position. A hover growth already under way keeps the end value
// it was started with.
void BillTypeTile::setWide(bool wide)
{
    m_wide = wide;
    update();
}

void BillTypeTile::setHovered(bool hovered)
{
    if (hovered == _isHovered)
        return;
    _isHovered = hovered;
    m_hoverAnim->stop();
    // Starting from the current scale lets a pointer that leaves midway shrink the card from where
    // it is, without a jump to full size.
    m_hoverAnim->setStartValue(m_scale);
    m_hoverAnim->setEndValue(hovered ? (m_wide ? 1.04 : 1.02) : 1.0);
    m_hoverAnim->start();
    update();
}

QColor BillTypeTile::borderColor() const
{
    // The favourite's red wins over the hover colour, so hovering a favourite leaves its border
    // unchanged.
    if (m_favorite)
        return kFavoriteRed;
    return _isHovered ? m_entry.color : kIdleBorder;
}

// Serves both the painting and the hit test, so the two agree on the place. On a wide tile 300 px
// across, the heart begins at x = 300 - 16 - 32 = 252 and y = 16.
QRectF BillTypeTile::heartRect() const
{
    const double inset = m_wide ? 16 : 12;
    const double size = 32;
    return {width() - inset - size, inset, size, size};
}

void BillTypeTile::enterEvent(QEnterEvent *) { setHovered(true); }
void BillTypeTile::leaveEvent(QEvent *) { setHovered(false); }

void BillTypeTile::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    // Where the press began is remembered, because the release alone cannot tell a heart press
    // from a tap on the card.
    m_pressOnHeart = heartRect().contains(event->position());
}

void BillTypeTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    // Letting go outside the tile cancels the press; m_pressed is already cleared, so nothing is
    // left over for the next one.
    if (!rect().contains(event->position().toPoint()))
        return;
    // A press begun on the heart never chooses the type: dragged off the heart and released
    // elsewhere on the tile, it does nothing. One begun beside the heart counts as a tap even if
    // released on it.
    if (m_pressOnHeart) {
        if (heartRect().contains(event->position()))
            emit favoriteToggled();
        return;
    }
    emit tapped();
}

void BillTypeTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The card leaves room around it for the hover growth.
    const double room = std::ceil(std::max(width(), height()) * 0.02) + 1;
    // A tile of 310 by 258 gets a room of 7 + 1 = 8, leaving a card 294 px wide. Grown by 1.04 it
    // gains about 5.9 px on each side and still fits inside the widget, which would otherwise clip
    // it.
    const QRectF card = QRectF(rect()).adjusted(room, room, -room, -room);
    // Moving to the centre, scaling and moving back makes the card grow evenly around its middle.
    // The transform stays in force for everything painted below, the heart included.
    p.translate(card.center());
    p.scale(m_scale, m_scale);
    p.translate(-card.center());

    QPainterPath shape;
    shape.addRoundedRect(card, 16, 16);
    p.fillPath(shape, Qt::white);
    p.setPen(QPen(borderColor(), m_favorite || _isHovered ? 2.0 : 1.0));
    p.drawPath(shape);

    const double pad = m_wide ? 20 : 16;
    const QRectF inner = card.adjusted(pad, pad, -pad, -pad);

    if (m_wide) {
        // A faint mark of the icon in the bottom-right corner.
        QColor faint = m_entry.color;
        faint.setAlpha(20);
        p.setPen(faint);
        p.setFont(Icons::font(int(card.height() * 0.45)));
        p.drawText(card.adjusted(0, 0, -8, -4), Qt::AlignRight | Qt::AlignBottom, m_entry.icon);
    }

    const double badge = m_wide ? 56 : 48;
    const QRectF badgeRect(inner.left(), inner.top(), badge, badge);
    QColor tint = m_entry.color;
    tint.setAlpha(28);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(badgeRect, 14, 14);
    p.setPen(m_entry.color);
    p.setFont(Icons::font(int(badge * 0.55)));
    p.drawText(badgeRect, Qt::AlignCenter, m_entry.icon);

    QFont nameFont = font();
    nameFont.setPixelSize(m_wide ? 18 : 16);
    nameFont.setBold(true);
    QFont descFont = font();
    descFont.setPixelSize(m_wide ? 14 : 13);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF descMetrics(descFont);
    const QStringList desc = twoLines(m_entry.desc, descFont, inner.width());
    const double textBlock = nameMetrics.height() + 4 + desc.size() * descMetrics.lineSpacing();
    // The text sits at the bottom of the card but never closer than 12 px to the badge. With the
    // badge ending at 80 and a text block of 60, an inner bottom of 220 starts the text at 160,
    // while one of 130 starts it at 92 instead of 70.
    double y = std::max(badgeRect.bottom() + 12, inner.bottom() - textBlock);
    p.setFont(nameFont);
    p.setPen(QColor(0x1F, 0x29, 0x37));
    p.drawText(QRectF(inner.left(), y, inner.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(m_entry.name, Qt::ElideRight, inner.width()));
    y += nameMetrics.height() + 4;
    p.setFont(descFont);
    p.setPen(QColor(0x6B, 0x72, 0x80));
    for (const QString &line : desc) {
        p.drawText(QRectF(inner.left(), y, inner.width(), descMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                   line);
        y += descMetrics.lineSpacing();
    }

    // The heart swaps its two looks with a scale transition.
    const QRectF heart = heartRect();
    // The heart's own scale comes on top of the card's; save and restore keep it from affecting
    // later drawing.
    p.save();
    p.translate(heart.center());
    p.scale(m_heartScale, m_heartScale);
    p.translate(-heart.center());
    p.setFont(Icons::font(24));
    p.setPen(m_favorite ? kFavoriteRed : QColor(0x9C, 0xA3, 0xAF));
    p.drawText(heart, Qt::AlignCenter, m_favorite ? QStringLiteral("favorite") : QStringLiteral("favorite_border"));
    p.restore();
}

// ---- Screen ----

QList<BillTypeTile::Entry> BillTypeSelectionScreen::billTypes()
{
    // Names must be unique and stay as they are: they key the stored favourites and the lookup of
    // tiles, and they are the screen's answer where the last field is empty.
    return {
        {QStringLiteral("Fast Bill"), QStringLiteral("Quick invoice creation"), QStringLiteral("flash_on"),
         QColor(0xFF03A9F4), {}},
        {QStringLiteral("GST Bill"), QStringLiteral("Tax compliant invoices"), QStringLiteral("receipt_long"),
         QColor(0xFF009688), {}},
        {QStringLiteral("Tax Invoice"), QStringLiteral("Standard tax invoice"), QStringLiteral("receipt"),
         QColor(0xFF2196F3), QStringLiteral("TAX INVOICE")},
        {QStringLiteral("Bill of Supply"), QStringLiteral("Non-taxable supply bill"), QStringLiteral("description"),
         QColor(0xFFFF9800), QStringLiteral("BILL OF SUPPLY")},
        {QStringLiteral("Cash Memo"), QStringLiteral("Quick cash receipt"), QStringLiteral("payment"),
         QColor(0xFF4CAF50), QStringLiteral("CASH MEMO")},
        {QStringLiteral("School"), QStringLiteral("Fees & receipts"), QStringLiteral("school"), QColor(0xFF3F51B5), {}},
        {QStringLiteral("Library"), QStringLiteral("Book rentals & fines"), QStringLiteral("local_library"),
         QColor(0xFF795548), {}},
        {QStringLiteral("Tuition"), QStringLiteral("Coaching classes"), QStringLiteral("menu_book"),
         QColor(0xFF2196F3), {}},
        {QStringLiteral("Hotel"), QStringLiteral("Room & service bills"), QStringLiteral("hotel"), QColor(0xFF9C27B0),
         {}},
        {QStringLiteral("Restaurant"), QStringLiteral("Food & dining"), QStringLiteral("restaurant"),
         QColor(0xFFF44336), {}},
        {QStringLiteral("House Rent"), QStringLiteral("Monthly rent receipts"), QStringLiteral("home"),
         QColor(0xFF4CAF50), {}},
        {QStringLiteral("Other Business"), QStringLiteral("General purpose"), QStringLiteral("business_center"),
         QColor(0xFF9E9E9E), {}},
    };
}

QList<BillTypeTile::Entry> BillTypeSelectionScreen::ordered(const QList<BillTypeTile::Entry> &types,
                                                             const QStringList &favorites)
{
    QList<BillTypeTile::Entry> out = types;
    // Stable: table order stays within each group.
    std::stable_sort(out.begin(), out.end(), [&favorites](const auto &a, const auto &b) {
        // True just when a favourite meets a non-favourite, so entries of one group count as
        // equal. With Hotel marked before School, School still comes first, as in the table, and
        // Fast Bill follows both.
        return favorites.contains(a.name) && !favorites.contains(b.name);
    });
    return out;
}

int BillTypeSelectionScreen::columnsFor(int innerWidth, int maxTileWidth, int spacing)
{
    // Rounding up adds a column as soon as the width passes a multiple of tile plus spacing: with
    // 320 and 24, an inner width of 688 gives 2 columns and 689 gives 3. The floor of 1 covers a
    // width of zero, since callers divide by the result.
    return std::max(1, int(std::ceil(double(innerWidth) / (maxTileWidth + spacing))));
}

BillTypeSelectionScreen::BillTypeSelectionScreen(QWidget *parent) : QWidget(parent), m_billTypes(billTypes())
{
    setObjectName(QStringLiteral("billTypeSelectionScreen"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so. The object name in the selector keeps the colour from spreading to child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#billTypeSelectionScreen { background: #F3F4F6; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The header stays pinned while the tiles scroll under it.
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("billTypeHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("QWidget#billTypeHeader { background: #2563EB; }"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 12, 8, 16);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(Icons::icon(QStringLiteral("arrow_back"), Qt::white, 24));
    back->setIconSize(QSize(24, 24));
    back->setToolTip(QStringLiteral("Back"));
    back->setAutoRaise(true);
    back->setFixedSize(40, 40);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QToolButton::clicked, this, &BillTypeSelectionScreen::goBack);
    headerRow->addWidget(back, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("Select Bill Type"));
    title->setObjectName(QStringLiteral("billTypeTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 22px; font-weight: 700;"));
    auto *subtitle = new QLabel(QStringLiteral("Choose a category to start billing"));
    subtitle->setObjectName(QStringLiteral("billTypeSubtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,217); font-size: 14px;"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    headerRow->addSpacing(40); // balances the back arrow so the titles stay centred
    outer->addWidget(header);

    m_scroll = new QScrollArea;
    // The grid is resized with the viewport, so its columns follow the window; as the horizontal
    // bar is off, only its height can scroll.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid = new BillTypeGrid;
    m_grid->setObjectName(QStringLiteral("billTypeGrid"));
    m_grid->setStyleSheet(QStringLiteral("background: transparent;"));
    for (const BillTypeTile::Entry &entry : std::as_const(m_billTypes)) {
        auto *tile = new BillTypeTile(entry, m_grid);
        // The lambdas hold their own copies of the entry and name, so they do not depend on the
        // loop variable or the list.
        connect(tile, &BillTypeTile::tapped, this, [this, entry] { choose(entry); });
        connect(tile, &BillTypeTile::favoriteToggled, this, [this, name = entry.name] { _toggleFavorite(name); });
        m_tiles << tile;
    }
    m_scroll->setWidget(m_grid);
    outer->addWidget(m_scroll, 1);

    // Both calls need m_grid and the tiles to exist. The grid knows its tiles only once
    // _loadFavorites has ended in applyOrder, which it reaches even when reading fails.
    applyWidth();
    _loadFavorites();
}

QList<BillTypeTile *> BillTypeSelectionScreen::tiles() const
{
    QList<BillTypeTile *> out;
    // Sorts the entries and then finds each one's tile by name. m_tiles was built from the same
    // entries, so the lookup succeeds here, whereas tile() returns null for an unknown name.
    for (const BillTypeTile::Entry &entry : ordered(m_billTypes, _favorites))
        out << tile(entry.name);
    return out;
}

BillTypeTile *BillTypeSelectionScreen::tile(const QString &name) const
{
    for (BillTypeTile *t : m_tiles) {
        if (t->entry().name == name)
            return t;
    }
    return nullptr;
}

void BillTypeSelectionScreen::_loadFavorites()
{
    try {
        _favorites.clear();
        // Repeated names are dropped, keeping the first place. A name that matches no tile stays
        // in the list and is passed on at the next save, but shows nowhere.
        for (const QString &name : AccountStorage::getFavoriteBillTypes()) {
            if (!_favorites.contains(name))
                _favorites << name;
        }
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Error loading favorite bill types"), e);
        _favorites.clear();
    }
    applyOrder();
}

void BillTypeSelectionScreen::_toggleFavorite(const QString &name)
{
    // A new favourite goes to the end, so the list keeps the order of marking while the tiles show
    // table order. The grid is rearranged at once, before the attempt to store the list.
    if (_favorites.contains(name))
        _favorites.removeAll(name);
    else
        _favorites << name;
    applyOrder();
    // The heart keeps its new state while the screen is open; a choice that could not be kept
    // is said.
    SnackBar::attempt(this, QStringLiteral("Error saving favorite bill types"), [&] {
        ProfileProvider::storeFavoriteBillTypes(_favorites);
    });
}

void BillTypeSelectionScreen::choose(const BillTypeTile::Entry &entry)
{
    // Tax Invoice answers with "TAX INVOICE"; School has no type key and answers with "School".
    const QString answer = entry.type.isEmpty() ? entry.name : entry.type;
    if (Navigator *nav = Navigator::of(this))
        nav->popScreen(this, answer);
}

void BillTypeSelectionScreen::goBack()
{
    if (Navigator *nav = Navigator::of(this))
        nav->popScreen(this);
}

void BillTypeSelectionScreen::applyOrder()
{
    // The hearts are set before the grid receives the new order, and both come from the same list,
    // so a tile's place and its heart agree.
    for (BillTypeTile *t : std::as_const(m_tiles))
        t->setFavorite(_favorites.contains(t->entry().name));
    m_grid->setTiles(tiles());
}

void BillTypeSelectionScreen::applyWidth()
{
    // The screen's own width decides, not the grid's: 700 is still narrow and 701 is wide. Tiles
    // and grid must switch together, since padding and font sizes are chosen to go with the cell
    // shape.
    m_wide = width() > kWideAbove;
    for (BillTypeTile *t : std::as_const(m_tiles))
        t->setWide(m_wide);
    m_grid->setMetrics(metrics(m_wide));
}

void BillTypeSelectionScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}
