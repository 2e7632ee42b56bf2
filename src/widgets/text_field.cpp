#include "widgets/text_field.h"

#include "utils/format.h"
#include "utils/gstin.h"

#include "widgets/icons.h"
#include "widgets/overlay.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace InputFilters {

QValidator *digitsOnly(QObject *parent)
{
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), parent);
}

QValidator *allowedChars(const QString &charClass, QObject *parent)
{
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("(?:%1)*").arg(charClass)),
                                           parent);
}

namespace {
class PhoneFilter : public QValidator {
public:
    explicit PhoneFilter(TextField *field) : QValidator(field), m_field(field) {}

    State validate(QString &input, int &pos) const override
    {
        const QString why = Phone::problem(input);
        if (!why.isEmpty()) {
            if (m_field)
                m_field->setErrorText(why);
            m_said = why;
            return Invalid;
        }
        // Only what this filter said is taken back; a form check's message stays.
        if (m_field && !m_said.isEmpty() && m_field->errorText() == m_said)
            m_field->setErrorText({});
        m_said.clear();
        const QString digits = Phone::normalize(input);
        if (digits != input) {
            // The cursor stays after the same digit; digits of a code that came off do not count.
            qsizetype before = 0;
            qsizetype total = 0;
            for (qsizetype k = 0; k < input.size(); ++k) {
                const bool digit = input.at(k) >= QLatin1Char('0') && input.at(k) <= QLatin1Char('9');
                total += digit ? 1 : 0;
                before += digit && k < pos ? 1 : 0;
            }
            pos = int(std::clamp<qsizetype>(before - (total - digits.size()), 0, digits.size()));
            input = digits;
        }
        return Acceptable;
    }

private:
    QPointer<TextField> m_field;
    mutable QString m_said;
};
} // namespace

QValidator *phone(TextField *field) { return new PhoneFilter(field); }

} // namespace InputFilters

namespace {
// The typing rule plus the length cap, both applied to keystrokes only.
class TypingRule : public QValidator {
public:
    explicit TypingRule(QObject *parent) : QValidator(parent) {}
    QPointer<QValidator> filter;
    int maxLength = 0;
    State validate(QString &input, int &pos) const override
    {
        if (maxLength > 0 && input.size() > maxLength)
            return Invalid;
        return filter ? filter->validate(input, pos) : Acceptable;
    }
};
} // namespace

namespace Validators {

FieldValidator required(const QString &message)
{
    return [message](const QString &text) { return text.isEmpty() ? message : QString(); };
}

FieldValidator numberInRange(double min, double max, const QString &message)
{
    return [=](const QString &text) {
        if (text.trimmed().isEmpty())
            return QString();
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        return (!ok || v < min || v > max) ? message : QString();
    };
}

FieldValidator gstin()
{
    return [](const QString &text) { return text.trimmed().isEmpty() ? QString() : Gstin::problem(text); };
}

FieldValidator amount(const QString &message, int decimals, FieldValidator then)
{
    return [=](const QString &text) {
        if (!text.trimmed().isEmpty() && !Numbers::parseAmount(text, nullptr, decimals))
            return message;
        return then ? then(Numbers::plainAmount(text, decimals)) : QString();
    };
}

} // namespace Validators

namespace {
// Scrolls every scroll area around the widget until it is in view; innermost area first, so an
// outer one scrolls to where the inner one left it.
void scrollIntoView(QWidget *widget)
{
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w); area && area->widget() && area->widget()->isAncestorOf(widget))
            area->ensureWidgetVisible(widget, 24, 48);
    }
}

// A widget that takes typed text; read-only, hidden and disabled ones do not count.
bool takesText(const QWidget *w)
{
    if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus))
        return false;
    if (auto *line = qobject_cast<const QLineEdit *>(w))
        return !line->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->isReadOnly();
    return false;
}

// The sheet or dialog a widget sits on, or its window: Enter never leaves it.
QWidget *formRoot(QWidget *w)
{
    QWidget *root = w->window();
    for (QWidget *p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
        if (qobject_cast<Overlay *>(p))
            return p;
    }
    return root;
}
} // namespace

TextField::TextField(const QString &label, QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    // Each part is made inside the field: a part made apart, then moved in, has its looks
    // worked out twice, and a label shown before it has a parent becomes a window of its own.
    m_label = new QLabel(label, this);
    m_label->setProperty("role", QStringLiteral("fieldLabel"));
    outer->addWidget(m_label);
    m_label->setVisible(!label.isEmpty());

    m_box = new QFrame(this);
    m_box->setObjectName(QStringLiteral("fieldBox"));
    m_box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_box->setStyleSheet(QStringLiteral(
        "QFrame#fieldBox { background: white; border: 1px solid #E5E7EB; border-radius: 12px; }"
        "QFrame#fieldBox[focused=\"true\"] { border: 2px solid #2563EB; }"
        "QFrame#fieldBox[error=\"true\"] { border: 1px solid #EF4444; }"
        "QFrame#fieldBox[readOnly=\"true\"] { background: #F9FAFB; }"
        "QFrame#fieldBox QLineEdit, QFrame#fieldBox QPlainTextEdit { border: none; background: transparent;"
        " padding: 0; font-size: 15px; }"
        "QFrame#fieldBox QLabel { color: #6B7280; font-size: 15px; }"
        "QFrame#fieldBox QToolButton { border: none; background: transparent; }"));
    auto *row = new QHBoxLayout(m_box);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(8);
    // The prefix, suffix and message lines are made when first set: most fields never show
    // them, and a long bill has hundreds of fields.
    m_edit = new QLineEdit(m_box);
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    outer->addWidget(m_box);
    // Given a taller cell (a neighbour in the row shows a message), the field stays at the top,
    // in line with its neighbour.
    outer->addStretch(1);

    connect(m_edit, &QLineEdit::textChanged, this, &TextField::textChanged);
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        QPointer<TextField> self(this);
        emit submitted();
        if (!self || !m_edit->hasFocus())
            return; // a listener closed the form or took the focus elsewhere
        QWidget *next = m_next;
        if (!next || !next->isVisible() || !next->isEnabled())
            next = nextFieldAfter(m_edit);
        if (!next)
            return;
        next->setFocus(Qt::TabFocusReason);
        scrollIntoView(next);
    });
    setFocusProxy(m_edit);
}

QWidget *TextField::nextFieldAfter(QWidget *from)
{
    if (!from)
        return nullptr;
    QWidget *root = formRoot(from);
    QWidget *window = from->window();
    // The focus chain is a ring through the whole window: walk it once from its start so that
    // "after" means later in the order, never round again from the top.
    bool passed = false;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (w == from) {
            passed = true;
            continue;
        }
        if (passed && root->isAncestorOf(w) && takesText(w))
            return w;
    }
    return nullptr;
}

void TextField::chain(const QList<TextField *> &fields)
{
    for (int i = 0; i + 1 < fields.size(); ++i)
        fields.at(i)->setNextField(fields.at(i + 1)->editor());
}

void TextField::setLabel(const QString &label)
{
    m_label->setText(label);
    m_label->setVisible(!label.isEmpty());
}

void TextField::setHint(const QString &hint)
{
    if (m_multi)
        m_multi->setPlaceholderText(hint);
    m_edit->setPlaceholderText(hint);
}

void TextField::setPrefix(const QString &prefix)
{
    if (!m_prefix) {
        m_prefix = new QLabel(m_box);
        static_cast<QHBoxLayout *>(m_box->layout())->insertWidget(m_icon ? 1 : 0, m_prefix);
    }
    m_prefix->setText(prefix);
    m_prefix->setVisible(!prefix.isEmpty());
}

void TextField::setSuffix(const QString &suffix)
{
    if (!m_suffix) {
        m_suffix = new QLabel(m_box);
        m_suffix->setObjectName(QStringLiteral("fieldSuffix"));
        auto *row = static_cast<QHBoxLayout *>(m_box->layout());
        row->insertWidget(row->indexOf(editor()) + 1, m_suffix);
    }
    m_suffix->setText(suffix);
    m_suffix->setVisible(!suffix.isEmpty());
}

void TextField::setLeadingIcon(const QString &iconName)
{
    if (!m_icon) {
        m_icon = new QLabel;
        static_cast<QHBoxLayout *>(m_box->layout())->insertWidget(0, m_icon);
    }
    m_icon->setPixmap(Icons::icon(iconName, QColor(0x6B, 0x72, 0x80), 20).pixmap(20, 20));
}

QToolButton *TextField::setSuffixButton(const QString &iconName, const QString &tooltip)
{
    if (!m_suffixButton) {
        m_suffixButton = new QToolButton;
        m_suffixButton->setCursor(Qt::PointingHandCursor);
        m_box->layout()->addWidget(m_suffixButton);
    }
    m_suffixButton->setIcon(Icons::icon(iconName, QColor(0x25, 0x63, 0xEB), 22));
    m_suffixButton->setToolTip(tooltip);
    return m_suffixButton;
}

void TextField::setMultiLine(int lines)
{
    if (!m_multi) {
        m_multi = new QPlainTextEdit;
        m_multi->setTabChangesFocus(true);
        m_multi->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_multi->setPlaceholderText(m_edit->placeholderText());
        m_multi->setPlainText(m_edit->text());
        m_multi->installEventFilter(this);
        auto *row = static_cast<QHBoxLayout *>(m_box->layout());
        delete row->replaceWidget(m_edit, m_multi); // the layout hands back the old item
        m_edit->hide();
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            if (m_maxLength > 0 && m_multi->toPlainText().size() > m_maxLength) {
                m_multi->setPlainText(m_multi->toPlainText().left(m_maxLength));
                m_multi->moveCursor(QTextCursor::End);
            }
            emit textChanged(m_multi->toPlainText());
        });
        setFocusProxy(m_multi);
    }
    const int lineHeight = m_multi->fontMetrics().lineSpacing();
    m_multi->setFixedHeight(lineHeight * std::max(1, lines) + 8);
}

// QLineEdit's own length cap would also cut text put in by the program, so the
// cap lives in the validator, which only judges typing.
static TypingRule *typingRule(QLineEdit *edit)
{
    auto *rule = dynamic_cast<TypingRule *>(const_cast<QValidator *>(edit->validator()));
    if (!rule) {
        rule = new TypingRule(edit);
        edit->setValidator(rule);
    }
    return rule;
}

void TextField::setInputFilter(QValidator *filter)
{
    filter->setParent(m_edit);
    typingRule(m_edit)->filter = filter;
}

void TextField::setMaxLength(int maxLength)
{
    m_maxLength = maxLength;
    typingRule(m_edit)->maxLength = maxLength;
}

void TextField::setReadOnly(bool on)
{
    m_edit->setReadOnly(on);
    if (m_multi)
        m_multi->setReadOnly(on);
    setBoxState("readOnly", on);
}

QString TextField::text() const
{
    return m_multi ? m_multi->toPlainText() : m_edit->text();
}

void TextField::setText(const QString &text)
{
    if (m_multi)
        m_multi->setPlainText(text);
    else
        m_edit->setText(text);
}

QWidget *TextField::editor() const
{
    return m_multi ? static_cast<QWidget *>(m_multi) : m_edit;
}

bool TextField::validate()
{
    const QString message = m_validator ? m_validator(text()) : QString();
    setErrorText(message);
    return message.isEmpty();
}

QString TextField::errorText() const
{
    return m_error && m_error->isVisibleTo(this) ? m_error->text() : QString();
}

void TextField::setErrorText(const QString &message)
{
    if (!m_error && !message.isEmpty()) {
        m_error = new QLabel(this);
        m_error->setObjectName(QStringLiteral("fieldError"));
        m_error->setProperty("role", QStringLiteral("error"));
        m_error->setWordWrap(true);
        auto *outer = static_cast<QVBoxLayout *>(layout());
        outer->insertWidget(outer->indexOf(m_box) + 1, m_error);
    }
    if (m_error) {
        m_error->setText(message);
        m_error->setVisible(!message.isEmpty());
    }
    setBoxState("error", !message.isEmpty());
}

void TextField::setBoxState(const char *name, bool on)
{
    m_box->setProperty(name, on);
    m_box->style()->unpolish(m_box);
    m_box->style()->polish(m_box);
}

bool TextField::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn)
        setBoxState("focused", true);
    else if (event->type() == QEvent::FocusOut)
        setBoxState("focused", false);
    return QWidget::eventFilter(watched, event);
}

bool FormValidator::validate()
{
    bool ok = true;
    TextField *firstBad = nullptr;
    for (const auto &f : m_fields) {
        if (!f)
            continue;
        if (!f->validate()) {
            ok = false;
            if (!firstBad)
                firstBad = f;
        }
    }
    for (const auto &check : m_checks) {
        if (!check())
            ok = false;
    }
    if (firstBad)
        revealField(firstBad);
    return ok;
}

void revealField(QWidget *field)
{
    if (!field)
        return;
    // Messages just shown under fields move the ones below; place them before measuring.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    scrollIntoView(field);
    field->setFocus(Qt::OtherFocusReason);
}
