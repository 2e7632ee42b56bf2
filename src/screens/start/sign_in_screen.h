#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class AuthProvider;
class QPushButton;
class QFrame;
class QLineEdit;

// The one screen a signed-out user sees: "Sign in with Google", then a welcome dialog and
// the first profile setup or the home screen.
class SignInScreen : public QWidget {
    Q_OBJECT
public:
    // What follows the sign-in. The start-up code installs the real holders and screens.
    struct Routes {
        // Loads the account's shop profile (ProfileProvider::loadProfile) and tells whether
        // there is one.
        std::function<QCoro::Task<bool>()> loadProfile;
        std::function<QWidget *()> profileSetup; // ProfileScreen with isSetup true
        std::function<QWidget *()> home;         // HomeScreen
    };
    static void setRoutes(Routes routes);
    static const Routes &routes();
    // Without a profile holder: the profile file of the account tells.
    static Routes defaultRoutes();

    explicit SignInScreen(AuthProvider *auth, QWidget *parent = nullptr);

    bool isBusy() const { return _busy; }
    QPushButton *signInButton() const { return _button; }
    // Shown while a sign-in waits and no browser could be opened: the address to open by hand.
    QLineEdit *addressField() const { return _addressField; }

    // The button's action; a press while busy does nothing.
    void _signIn();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> _runSignIn();
    void _setBusy(bool busy);
    void _showAddress(const QUrl &url);

    QPointer<AuthProvider> _auth;
    QPushButton *_button = nullptr;
    QFrame *_addressPanel = nullptr;
    QLineEdit *_addressField = nullptr;
    bool _busy = false;
};

// The welcome dialog after every sign-in; only its button closes it. For an account with a
// shop profile it welcomes back to the dashboard; for one without, it says the account was
// created and leads to the profile setup.
namespace _SuccessDialog {
QFrame *build(QPushButton **enterButton, bool hasProfile);
QCoro::Task<> show(QWidget *context, bool hasProfile);
inline const QString title() { return QStringLiteral("Login Successful!"); }
QString text(bool hasProfile);
} // namespace _SuccessDialog
