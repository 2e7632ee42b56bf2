#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QValidator;
class TextField;

// Typing rules for single-line fields: keystrokes that break them are refused.
// Text put in by the program (setText) is not filtered.
namespace InputFilters {
// Phone fields: what is typed, pasted or put in is cleaned by Phone::normalize (spaces, dashes,
// "+91", "0091", a trunk "0" before ten digits); an edit that cannot be a number is refused
// and `field` says why under it.
QValidator *phone(TextField *field);
QValidator *digitsOnly(QObject *parent = nullptr);
// Every character must match the one-character class, e.g. "[A-Za-z0-9]".
QValidator *allowedChars(const QString &charClass, QObject *parent = nullptr);
} // namespace InputFilters

// Checks that answer a message for a failing text, or an empty text when it passes.
using FieldValidator = std::function<QString(const QString &)>;
namespace Validators {
// Fails only on the empty text; spaces pass.
FieldValidator required(const QString &message);
// A number (decimal point allowed) within [min, max]; empty passes unless `message` is for required.
FieldValidator numberInRange(double min, double max, const QString &message);
// An amount field's check: a text the one amount reader refuses gets the field's own `message`;
// an empty text, or what it reads written plainly ("1,000" as "1000"), goes on to `then` if given.
FieldValidator amount(const QString &message, int decimals, FieldValidator then = {});
// A GSTIN as typed (any case, spaces allowed), or nothing; the message says what is wrong.
FieldValidator gstin();
} // namespace Validators

// An outlined text field: label above, an optional leading icon, prefix and
// suffix texts, an optional suffix button, and a message line under it that
// shows the validator's message when the form is checked.
class TextField : public QWidget {
    Q_OBJECT
public:
    explicit TextField(const QString &label = {}, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setHint(const QString &hint);
    void setPrefix(const QString &prefix);
    void setSuffix(const QString &suffix);
    void setLeadingIcon(const QString &iconName);
    QToolButton *setSuffixButton(const QString &iconName, const QString &tooltip);
    // Switches to a multi-line editor showing `lines` lines.
    void setMultiLine(int lines);
    bool isMultiLine() const { return m_multi != nullptr; }

    void setInputFilter(QValidator *filter);
    void setMaxLength(int maxLength);
    void setReadOnly(bool on);
    void setValidator(FieldValidator validator) { m_validator = std::move(validator); }

    QString text() const;
    void setText(const QString &text);

    // Runs the validator and shows its message; true when the text passes.
    bool validate();
    QString errorText() const;
    void setErrorText(const QString &message);

    // Where Enter sends the focus. By default the next text field of the same form in the
    // focus order (buttons, drop-downs, read-only and hidden fields are passed over); the last
    // field keeps the focus. This field is the one place Enter moves the focus: listeners of
    // `submitted` must not move it again.
    void setNextField(QWidget *next) { m_next = next; }
    // Chains the fields so Enter in each moves to the one after it.
    static void chain(const QList<TextField *> &fields);
    // The field Enter in `from` goes to, or null to stay.
    static QWidget *nextFieldAfter(QWidget *from);

    QLineEdit *lineEdit() const { return m_edit; }
    QPlainTextEdit *textEdit() const { return m_multi; }
    QWidget *editor() const;

signals:
    void textChanged(const QString &text);
    void submitted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setBoxState(const char *name, bool on);

    QLabel *m_label;
    QFrame *m_box;
    QLabel *m_icon = nullptr;
    QLabel *m_prefix = nullptr;
    QLabel *m_suffix = nullptr;
    QLineEdit *m_edit;
    QPlainTextEdit *m_multi = nullptr;
    QToolButton *m_suffixButton = nullptr;
    QLabel *m_error = nullptr;
    FieldValidator m_validator;
    int m_maxLength = 0;
    QPointer<QWidget> m_next;
};

// Scrolls every scroll area around the field until it is in view, then gives it the focus:
// a failed check must show the user where the fault is, however far they scrolled.
void revealField(QWidget *field);

// Runs the checks of a form on demand (never while typing); the first field that
// fails is brought into view and gets the focus.
class FormValidator {
public:
    void add(TextField *field) { m_fields << field; }
    // A check of another control: answers true when it passes.
    void addCheck(std::function<bool()> check) { m_checks << std::move(check); }
    bool validate();

private:
    QList<QPointer<TextField>> m_fields;
    QList<std::function<bool()>> m_checks;
};
