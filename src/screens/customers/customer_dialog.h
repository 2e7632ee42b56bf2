#pragma once

#include "models/customer.h"
#include "widgets/form_sheet.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <optional>

class AppAvatar;
class CustomerProvider;
class ProfileProvider;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;
class TextField;

// The form that adds a customer or edits one, for each of the eight kinds of party. It is
// shown over the window and stays open until it is closed or a save completes.
class CustomerDialog : public QFrame {
    Q_OBJECT
public:
    static const QStringList &customerTypes();
    // The label of the registration / ID field for a type ("" for "Customer").
    static QString registrationLabel(const QString &type);
    // The phone as the form shows it: without a leading "+91", or "91" before exactly ten more.
    static QString phoneForEditing(const QString &stored);

    CustomerDialog(std::optional<Customer> editing, CustomerProvider *customers, ProfileProvider *profile,
                   QWidget *parent = nullptr);

    // Shows the dialog over the window of `context` and completes when it has closed. The
    // success popup is shown over `context` while it is still there.
    static QCoro::Task<void> open(QWidget *context, std::optional<Customer> editing);

    // ---- State, for tests ----
    // Fields: "name", "phone", "address", "registrationNo", "fathersName", "className",
    // "section", "rollNo".
    TextField *field(const QString &name) const { return m_fields.value(name); }
    QComboBox *typeCombo() const { return m_type; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QToolButton *closeButton() const { return m_close; }
    QToolButton *cameraButton() const { return m_photo.camera; }
    QToolButton *removePhotoButton() const { return m_photo.remove; }
    AppAvatar *avatar() const { return m_photo.avatar; }
    QWidget *studentBlock() const { return m_studentBlock; }
    const std::optional<QString> &photoPath() const { return m_photoPath; }
    bool isSaving() const { return m_saving; }

    // The page under the dialog (the profile screen opens on its navigator).
    void setOpener(QWidget *opener) { m_opener = opener; }

    QCoro::Task<void> pickPhoto();
    QCoro::Task<void> save();

    QSize sizeHint() const override;

signals:
    // The dialog is done; `saved` tells whether a customer was stored.
    void closed(bool saved, const QString &message);

private:
    void applyType();
    void refreshAvatar();
    std::optional<QString> studentText(const QString &name) const;
    // The customer being edited was deleted on another counter: said over the window, and closed.
    void closeGone();

    std::optional<Customer> m_editing;
    QPointer<CustomerProvider> m_customers;
    QPointer<ProfileProvider> m_profile;
    QPointer<QWidget> m_opener;
    std::optional<QString> m_photoPath;
    bool m_saving = false;

    QHash<QString, TextField *> m_fields;
    QComboBox *m_type = nullptr;
    QWidget *m_form = nullptr;
    QWidget *m_idBlock = nullptr;
    QWidget *m_studentBlock = nullptr;
    FormSheet::PhotoPicker m_photo;
    QToolButton *m_close = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
};
