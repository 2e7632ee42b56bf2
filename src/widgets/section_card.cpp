#include "widgets/section_card.h"

#include "widgets/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

constexpr int kBlur = 8;          // how far the shadow spreads
constexpr int kDrop = 2;          // how far it falls below the card
constexpr int kRadius = 12;       // the card's corner
constexpr int kShadowAlpha = 13;  // of black, at the card's edge

// Three passes of a box blur each way over the alpha channel: close to a Gaussian.
void blurAlpha(QImage &image, int radius)
{
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::max(w, h));
    const auto pass = [&](int count, int length, const auto &at) {
        for (int n = 0; n < count; ++n) {
            for (int i = 0; i < length; ++i)
                line[i] = qAlpha(*at(n, i));
            for (int i = 0; i < length; ++i) {
                int sum = 0;
                for (int k = i - radius; k <= i + radius; ++k)
                    sum += k >= 0 && k < length ? line[k] : 0;
                *at(n, i) = qRgba(0, 0, 0, sum / (2 * radius + 1));
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        pass(h, w, [&](int y, int x) { return reinterpret_cast<QRgb *>(image.scanLine(y)) + x; });
        pass(w, h, [&](int x, int y) { return reinterpret_cast<QRgb *>(image.scanLine(y)) + x; });
    }
}

// The shadow of a card of any size as nine pieces: made once, its corners drawn as they are
// and its edges stretched.
const QImage &shadowPieces()
{
    static const QImage pieces = [] {
        const int corner = kBlur + kRadius;
        const int side = 2 * corner + 1;
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, kShadowAlpha));
            p.drawRoundedRect(QRectF(kBlur, kBlur, side - 2 * kBlur, side - 2 * kBlur), kRadius, kRadius);
        }
        blurAlpha(image, kBlur / 3);
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }();
    return pieces;
}

// The card's soft shadow, painted by a plate just under it. A graphics effect on the card
// would draw the whole card, fields and all, off screen and blur it at every repaint of any
// part of it (a caret blinking in a field included).
class ShadowPlate : public QWidget {
public:
    explicit ShadowPlate(QWidget *card) : QWidget(card->parentWidget()), m_card(card)
    {
        setObjectName(QStringLiteral("cardShadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        card->installEventFilter(this);
        connect(card, &QObject::destroyed, this, [this] { delete this; });
        follow();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ParentChange:
            setParent(m_card->parentWidget());
            follow();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        const QImage &pieces = shadowPieces();
        const int c = kBlur + kRadius;
        const int w = width(), h = height();
        if (w < 2 * c || h < 2 * c)
            return;
        QPainter p(this);
        // Corners, then the edges stretched from the middle row and column; the middle lies
        // under the card.
        p.drawImage(QRect(0, 0, c, c), pieces, QRect(0, 0, c, c));
        p.drawImage(QRect(w - c, 0, c, c), pieces, QRect(c + 1, 0, c, c));
        p.drawImage(QRect(0, h - c, c, c), pieces, QRect(0, c + 1, c, c));
        p.drawImage(QRect(w - c, h - c, c, c), pieces, QRect(c + 1, c + 1, c, c));
        p.drawImage(QRect(c, 0, w - 2 * c, c), pieces, QRect(c, 0, 1, c));
        p.drawImage(QRect(c, h - c, w - 2 * c, c), pieces, QRect(c, c + 1, 1, c));
        p.drawImage(QRect(0, c, c, h - 2 * c), pieces, QRect(0, c, c, 1));
        p.drawImage(QRect(w - c, c, c, h - 2 * c), pieces, QRect(c + 1, c, c, 1));
    }

private:
    void follow()
    {
        if (!parentWidget() || m_card->isHidden()) {
            hide();
            return;
        }
        setGeometry(m_card->geometry().adjusted(-kBlur, -kBlur + kDrop, kBlur, kBlur + kDrop));
        stackUnder(m_card);
        show();
    }

    QPointer<QWidget> m_card;
};

} // namespace

QFrame *makeDivider()
{
    auto *line = new QFrame;
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

SectionCard::SectionCard(const QString &title, const QString &iconName, QWidget *parent) : QFrame(parent)
{
    setProperty("card", true);
    new ShadowPlate(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    if (!title.isEmpty()) {
        m_header = new QHBoxLayout;
        m_header->setSpacing(8);
        if (!iconName.isEmpty()) {
            auto *icon = new QLabel;
            icon->setPixmap(Icons::icon(iconName, QColor(0x25, 0x63, 0xEB), 20).pixmap(20, 20));
            m_header->addWidget(icon);
        }
        m_title = new QLabel(title);
        m_title->setObjectName(QStringLiteral("cardTitle"));
        m_title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; border: none;"));
        m_header->addWidget(m_title);
        m_header->addStretch();
        layout->addLayout(m_header);
        layout->addWidget(makeDivider());
    }
    m_content = new QVBoxLayout;
    m_content->setSpacing(12);
    layout->addLayout(m_content);
}

void SectionCard::addWidget(QWidget *w) { m_content->addWidget(w); }
