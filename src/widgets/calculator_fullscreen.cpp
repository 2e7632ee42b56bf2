/*
 * Builds the calculator screen from an app bar, a display area and a keypad, and routes clicks and
 * typed keys through press(). That hands the key's label to the engine, and when the engine
 * accepts it, refresh() copies the engine's texts into the two labels and the state is stored. The
 * constructor restores the stored state after building the labels, because refresh() writes to
 * them, and the destructor stores it once more. Labels do double duty: they are the button texts,
 * the engine's key names and the lookup keys in m_keys that decide which typed keys count.
 */
#include "widgets/calculator_fullscreen.h"

#include "platform/preferences.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kDark = QStringLiteral("#1F2937");
const QString kPrimaryHex = QStringLiteral("#2563EB");
const QString kRedHex = QStringLiteral("#EF4444");
const QString kKey = QStringLiteral("#F9FAFB");

// One line that shrinks its font until the text fits the width, drawn at the lower right.
class FitLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The width hints are 0 so that a long result cannot widen the layout; without this the label
    // would grow with its text and the font would have no reason to shrink.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    QSize sizeHint() const override { return QSize(0, QLabel::sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont f = font();
        const QRect area = contentsRect();
        // Measured with the label's own font, which stays untouched because f is a copy, so a
        // shorter text returns to full size at the next paint.
        const int natural = QFontMetrics(f).horizontalAdvance(text());
        // Scales the font by the ratio of room to text: a 64 pixel font whose text needs 600
        // pixels in a width of 300 becomes 64 * 300 / 600 = 32. The division rounds down and the
        // result is held at 1 or more, since a font size must be positive. The label's font has to
        // be set in pixels, because pixelSize() is -1 for one set in points.
        if (natural > area.width() && natural > 0)
            f.setPixelSize(std::max(1, f.pixelSize() * area.width() / natural));
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(area, Qt::AlignRight | Qt::AlignBottom, text());
    }
};

} // namespace

CalculatorFullScreen::CalculatorFullScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("calculatorScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#calculatorScreen { background: #F3F4F6; }"));
    // The screen itself takes the keyboard focus, so that typed keys reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_appBar = new AppBar(QStringLiteral("Calculator"));
    m_appBar->setAutomaticBack(false);
    m_close = m_appBar->addAction(QStringLiteral("close"), QStringLiteral("Close"));
    m_close->setObjectName(QStringLiteral("calculatorClose"));
    connect(m_close, &QToolButton::clicked, this, &CalculatorFullScreen::closeCalculator);
    column->addWidget(m_appBar);

    auto *displayArea = new QWidget;
    displayArea->setObjectName(QStringLiteral("calculatorDisplayArea"));
    displayArea->setAttribute(Qt::WA_StyledBackground);
    displayArea->setStyleSheet(QStringLiteral("QWidget#calculatorDisplayArea { background: white; }"));
    auto *displayColumn = new QVBoxLayout(displayArea);
    displayColumn->setContentsMargins(24, 16, 24, 16);
    displayColumn->setSpacing(8);
    // The stretch takes the spare height and pushes both lines down towards the keypad.
    displayColumn->addStretch(1);

    m_expression = new QLabel;
    m_expression->setObjectName(QStringLiteral("calculatorExpression"));
    m_expression->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_expression->setStyleSheet(QStringLiteral("color: %1; font-size: 35px; font-weight: 500; background: transparent;")
                                    .arg(kDark));
    auto *fade = new QGraphicsOpacityEffect(m_expression);
    fade->setOpacity(0.8);
    m_expression->setGraphicsEffect(fade);
    m_expressionScroll = new QScrollArea;
    m_expressionScroll->setObjectName(QStringLiteral("calculatorExpressionScroll"));
    m_expressionScroll->setWidget(m_expression);
    // Lets a short expression's label fill the viewport, so its right alignment shows, while a
    // longer one keeps its own width and scrolls.
    m_expressionScroll->setWidgetResizable(true);
    m_expressionScroll->setFrameShape(QFrame::NoFrame);
    m_expressionScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_expressionScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_expressionScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // One line of text high; the style sheet above has to be set first, as it decides the font
    // size measured here.
    m_expressionScroll->setFixedHeight(m_expression->sizeHint().height());
    // Long expressions show their end.
    QScrollBar *sideways = m_expressionScroll->horizontalScrollBar();
    // The new range is known after the label has been laid out with its new text, so the jump to
    // the end waits for this signal; done right after setText it would use the old maximum.
    connect(sideways, &QScrollBar::rangeChanged, sideways, [sideways](int, int max) { sideways->setValue(max); });
    displayColumn->addWidget(m_expressionScroll);

    m_display = new FitLabel;
    m_display->setObjectName(QStringLiteral("calculatorDisplay"));
    QFont big = m_display->font();
    big.setPixelSize(64);
    big.setWeight(QFont::DemiBold);
    m_display->setFont(big);
    m_display->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(kDark));
    // Keeps room for the full-size font even while paintEvent draws smaller, so the expression
    // above does not move as the result grows.
    m_display->setMinimumHeight(QFontMetrics(big).height());
    displayColumn->addWidget(m_display);
    column->addWidget(displayArea, 1);

    const QString back = CalculatorEngine::kBackspace;
    // The fields are label, accent, flex and background. The shares of a row add up to 4: the last
    // one has 2 for the zero and 1 for each of the other two keys.
    const QList<QList<_CalcButton>> rows = {
        {{CalculatorEngine::kClear, false, 1, kRedHex}, {back}, {CalculatorEngine::kPercent},
         {CalculatorEngine::kDivide, true}},
        {{QStringLiteral("7")}, {QStringLiteral("8")}, {QStringLiteral("9")}, {CalculatorEngine::kTimes, true}},
        {{QStringLiteral("4")}, {QStringLiteral("5")}, {QStringLiteral("6")}, {CalculatorEngine::kMinus, true}},
        {{QStringLiteral("1")}, {QStringLiteral("2")}, {QStringLiteral("3")}, {CalculatorEngine::kPlus, true}},
        {{QStringLiteral("0"), false, 2}, {QStringLiteral(".")}, {CalculatorEngine::kEquals, true}},
    };
    auto *pad = new QWidget;
    pad->setObjectName(QStringLiteral("calculatorKeypad"));
    auto *padColumn = new QVBoxLayout(pad);
    padColumn->setContentsMargins(16, 16, 16, 16);
    padColumn->setSpacing(12);
    for (const auto &row : rows)
        padColumn->addWidget(_buildButtonRow(row));
    column->addWidget(pad);

    m_calc._loadState(Preferences::instance());
    refresh();
}

CalculatorFullScreen::~CalculatorFullScreen()
{
    // Members are destroyed after this body has run, so the engine still holds its state here.
    m_calc._saveState(Preferences::instance());
}

QWidget *CalculatorFullScreen::_buildButtonRow(const QList<_CalcButton> &row)
{
    auto *host = new QWidget;
    auto *line = new QHBoxLayout(host);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    for (const _CalcButton &b : row) {
        auto *button = new QPushButton(b.label);
        button->setObjectName(QStringLiteral("calculatorKey"));
        // A click must not take the focus from the screen: a focused button would treat Space as
        // another click.
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(64);
        button->setMinimumWidth(0);
        // Ignores the text's width, so the keys share the row by their flex values alone.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        const bool coloured = b.accent || !b.background.isEmpty();
        // A background of its own wins over the accent colour, and that over the plain key colour.
        // Clear has its own red and gets white text, a plain digit gets dark text on kKey.
        const QString background = !b.background.isEmpty() ? b.background : b.accent ? kPrimaryHex : kKey;
        const QColor base(background);
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                                             " font-size: 22px; font-weight: 600; padding: 0; }"
                                             "QPushButton:pressed { background: %3; }")
                                  .arg(background, coloured ? QStringLiteral("white") : kDark,
                                       base.darker(112).name()));
        // Captured by value, because b refers to an entry of the constructor's local rows, which
        // are gone by the time of a click.
        const QString label = b.label;
        connect(button, &QPushButton::clicked, this, [this, label] { press(label); });
        line->addWidget(button, b.flex);
        // Also the list of labels that keyPressEvent accepts. Labels must differ, as a repeated
        // one would replace the earlier button here.
        m_keys.insert(b.label, button);
    }
    return host;
}

QString CalculatorFullScreen::displayText() const { return m_display->text(); }

QString CalculatorFullScreen::expressionText() const { return m_expression->text(); }

// When the engine returns false, the labels and the stored state stay as they were.
void CalculatorFullScreen::press(const QString &label)
{
    if (!m_calc.press(label))
        return;
    refresh();
    m_calc._saveState(Preferences::instance());
}

void CalculatorFullScreen::refresh()
{
    m_display->setText(m_calc.display());
    m_display->update();
    m_expression->setText(m_calc.expression());
}

void CalculatorFullScreen::closeCalculator()
{
    // Hosted by a navigator, the screen is popped from it; with no navigator, or when the pop is
    // refused, it closes as a plain widget.
    if (Navigator *nav = Navigator::of(this); nav && nav->popScreen(this))
        return;
    close();
}

// Translates a typed key into a pad label, so the keyboard takes the same path as a click.
void CalculatorFullScreen::keyPressEvent(QKeyEvent *event)
{
    QString label;
    switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
        label = CalculatorEngine::kEquals;
        break;
    case Qt::Key_Backspace:
        label = CalculatorEngine::kBackspace;
        break;
    case Qt::Key_Delete:
        label = CalculatorEngine::kClear;
        break;
    // Multiply and divide are mapped by key code, so they work whichever signs the engine's
    // constants use as labels.
    case Qt::Key_Asterisk:
        label = CalculatorEngine::kTimes;
        break;
    case Qt::Key_Slash:
        label = CalculatorEngine::kDivide;
        break;
    default:
        // Other keys go by the character they type, so "7" finds the pad's 7. Keys without text,
        // such as Shift, leave the label empty.
        label = event->text();
        // The clear key's letter is not a typing key.
        if (label.compare(CalculatorEngine::kClear, Qt::CaseInsensitive) == 0)
            label.clear();
        break;
    }
    // A key that the pad lacks goes to the base class, which leaves it unaccepted so that a parent
    // widget can handle it.
    if (label.isEmpty() || !m_keys.contains(label)) {
        QWidget::keyPressEvent(event);
        return;
    }
    press(label);
}
