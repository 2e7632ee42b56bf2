#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class FitImage;
class FormValidator;
class LazyImage;
class PageScaffold;
class ProfileProvider;
class QLabel;
class QPushButton;
class SignaturePad;
class Spinner;
class TextField;
class QVBoxLayout;

// The form of the account's shop profile. In first setup (isSetup) it offers "Skip" and
// leads on to the home screen; when editing it closes after saving.
class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProfileScreen(bool isSetup, QWidget *parent = nullptr);
    ~ProfileScreen() override;

    // The screen that first setup leads to (the home screen); the root view installs it.
    static void setHomeRoute(std::function<QWidget *()> makeHome);

    bool isSetup() const { return m_isSetup; }
    bool isSaving() const { return _isSaving; }
    const std::optional<QString> &logoPath() const { return _logoPath; }
    const std::optional<QString> &signaturePath() const { return _signaturePath; }

    // The field with that label ("Business Name", "Mobile Number", ...).
    TextField *field(const QString &label) const { return m_fields.value(label); }
    PageScaffold *scaffold() const { return m_scaffold; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *skipButton() const { return m_skipButton; }
    QPushButton *removeLogoButton() const { return m_removeLogo; }
    QLabel *logoHint() const { return m_logoHint; }
    LazyImage *logoImage() const { return m_logoImage; }
    QWidget *signaturePreview() const { return m_signaturePreview; }
    // The pad of the open "Draw Signature" dialog (none while it is closed).
    SignaturePad *signaturePad() const;

    QCoro::Task<void> _saveProfile();
    QCoro::Task<void> _pickLogo();
    QCoro::Task<void> _showSignaturePad();
    QCoro::Task<void> _pickContact();
    void _skip();
    // The store listing of the mobile edition, from the promotion card.
    void _openMobileEdition();

private:
    void _loadProfileData();
    QWidget *_buildSectionCard(const QString &title, const QString &icon, const QList<QWidget *> &fields);
    struct FieldOptions {
        QString inputChars;  // one-character class the typing must match, e.g. "[0-9]"
        int maxLength = 0;
        int maxLines = 1;
        bool required = false;
        QString requiredMessage;
    };
    TextField *_buildModernTextField(const QString &label, const QString &hint, const QString &icon,
                                     const FieldOptions &options);
    QWidget *buildBrandingCard();
    QWidget *buildSignatureCard();
    QWidget *buildPromotionCard();
    void refreshImages();
    void setSaving(bool saving);
    void leaveToHome();

    bool m_isSetup;
    QPointer<ProfileProvider> m_provider;
    PageScaffold *m_scaffold = nullptr;
    QHash<QString, TextField *> m_fields;
    FormValidator *m_form;
    std::optional<QString> _logoPath;
    std::optional<QString> _signaturePath;
    bool _isSaving = false;
    QPointer<SignaturePad> m_pad;
    LazyImage *m_logoImage = nullptr;
    QPushButton *m_removeLogo = nullptr;
    QLabel *m_logoHint = nullptr;
    QWidget *m_signaturePreview = nullptr;
    FitImage *m_signatureImage = nullptr;
    QPushButton *m_saveButton = nullptr;
    Spinner *m_saveSpinner = nullptr;
    QPushButton *m_skipButton = nullptr;
};
