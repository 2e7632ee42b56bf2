#pragma once

#include "models/customer.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <functional>
#include <optional>

class AppAvatar;
class QAbstractButton;
class Overlay;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class TextField;

// The khata's own customer form: adding a customer to the khata or editing one from a khata
// card (list form), and editing the ledger's customer (ledger form). It saves through the
// caller's handler, asks for no shop profile and says nothing on success; a failed save is
// said while the dialog stays open.
class KhataCustomerDialog : public QFrame {
    Q_OBJECT
public:
    enum class Form { list, ledger };

    // What the form hands its handler. Empty optional texts are none; the photo path is none
    // (keep the stored photo), the empty text (remove it) or a new file.
    struct Values {
        QString type;
        QString name;
        QString phone;
        QString address;
        std::optional<QString> fathersName;
        std::optional<QString> className;
        std::optional<QString> rollNo;
        std::optional<QString> section;
        std::optional<QString> registrationNo;
        std::optional<QString> photoPath;

        // The edit these values make to a stored customer (the photo is the caller's).
        Customer::Changes changes() const;
    };
    // Stores the values; a throw keeps the dialog open and shows the error.
    using Submit = std::function<QCoro::Task<void>(Values values)>;

    static const QStringList &types();
    // The stored phone as the ledger form starts it: without a leading "+91", or without a
    // leading "91" that stands before exactly ten characters.
    static QString phoneForEditing(const QString &stored);

    KhataCustomerDialog(Form form, std::optional<Customer> editing, QWidget *parent = nullptr);

    // Shows the dialog over the window of `context`; completes when it has closed.
    static QCoro::Task<void> open(QWidget *context, Form form, std::optional<Customer> editing, Submit submit);

    // ---- For tests ----
    // "name", "phone", "address", "fathersName", "className", "rollNo", "section", "registrationNo".
    TextField *field(const QString &name) const { return m_fields.value(name); }
    QComboBox *typeCombo() const { return m_type; }
    QPushButton *saveButton() const { return m_save; }
    QAbstractButton *closeButton() const { return m_closeButton; }
    QAbstractButton *photoButton() const { return m_photoButton; }
    QAbstractButton *removePhotoButton() const { return m_removePhoto; }
    QToolButton *contactsButton() const { return m_contacts; }
    QWidget *studentBlock() const { return m_studentBlock; }
    AppAvatar *avatar() const { return m_avatar; }
    const std::optional<QString> &photoPath() const { return m_photoPath; }
    bool validate();
    Values values() const;

    QSize sizeHint() const override;

    QCoro::Task<void> pickPhoto();
    QCoro::Task<void> pickContact();
    void removePhoto();

signals:
    void submitted(const KhataCustomerDialog::Values &values);
    void closeRequested();

private:
    // `closedAsGone` answers, after a failed save, whether the customer was gone and the dialog closed.
    static QCoro::Task<void> runSubmit(QPointer<Overlay> overlay, Submit submit, Values values,
                                       std::function<bool()> closedAsGone);
    TextField *makeField(const QString &key, const QString &label, const QString &icon);
    void applyType();
    void refreshPhoto();
    std::optional<QString> optionalText(const QString &key) const;

    Form m_form;
    std::optional<Customer> m_editing;
    std::optional<QString> m_photoPath;
    QHash<QString, TextField *> m_fields;
    QComboBox *m_type = nullptr;
    QWidget *m_studentBlock = nullptr;
    QWidget *m_formWidget = nullptr;
    int m_wantedHeight = 0;
    AppAvatar *m_avatar = nullptr;
    QAbstractButton *m_photoButton = nullptr;
    QAbstractButton *m_removePhoto = nullptr;
    QAbstractButton *m_closeButton = nullptr;
    QToolButton *m_contacts = nullptr;
    QPushButton *m_save = nullptr;
};
