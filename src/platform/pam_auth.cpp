/*
 * Checks the user's login password with PAM. authenticate() loops: it asks through the installed
 * prompt and hands the answer to check(), which runs runPam() on a worker thread and awaits its
 * outcome; PAM calls converse() back for the replies. Prompt, folder, library name, pause and
 * failure count sit in one process-wide Settings shared by all instances. It has no lock, so the
 * worker is given copies and does not read it.
 */
#include "platform/pam_auth.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QLibrary>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace {

struct Settings {
    PamLocalAuth::PasswordPrompt prompt;
    QString configFolder;
    QString library = QStringLiteral("libpam.so.0");
    int pauseMs = 3000;
    // Outlives a single client or request: only a right password in authenticate() or
    // resetFailures() brings it back to 0, and cancelling leaves it alone.
    int failures = 0;
};

Settings &settings()
{
    static Settings s;
    return s;
}

// The PAM entry points, looked up in the library once per library name.
struct PamApi {
    using Start = int (*)(const char *, const char *, const struct pam_conv *, pam_handle_t **);
    using StartConfdir = int (*)(const char *, const char *, const struct pam_conv *, const char *,
                                 pam_handle_t **);
    using Authenticate = int (*)(pam_handle_t *, int);
    using AcctMgmt = int (*)(pam_handle_t *, int);
    using End = int (*)(pam_handle_t *, int);
    using StrError = const char *(*)(pam_handle_t *, int);
    Start start = nullptr;
    // Left out of ok() because it is needed only when a configuration folder is set; runPam()
    // checks for it then.
    StartConfdir startConfdir = nullptr;
    Authenticate authenticate = nullptr;
    AcctMgmt acctMgmt = nullptr;
    End end = nullptr;
    StrError strError = nullptr;
    bool ok() const { return start && authenticate && acctMgmt && end && strError; }
};

std::mutex apiMutex;

PamApi loadApi()
{
    std::lock_guard<std::mutex> lock(apiMutex);
    static QString loadedName;
    static PamApi api;
    if (loadedName == settings().library)
        return api;
    // The name is remembered before loading, so a failed load leaves an empty table that later
    // calls return without trying again until the name changes.
    loadedName = settings().library;
    api = {};
    // Destroying a QLibrary does not unload the library, so the resolved pointers stay valid after
    // this object is gone.
    QLibrary lib(loadedName);
    if (!lib.load())
        return api;
    api.start = reinterpret_cast<PamApi::Start>(lib.resolve("pam_start"));
    api.startConfdir = reinterpret_cast<PamApi::StartConfdir>(lib.resolve("pam_start_confdir"));
    api.authenticate = reinterpret_cast<PamApi::Authenticate>(lib.resolve("pam_authenticate"));
    api.acctMgmt = reinterpret_cast<PamApi::AcctMgmt>(lib.resolve("pam_acct_mgmt"));
    api.end = reinterpret_cast<PamApi::End>(lib.resolve("pam_end"));
    api.strError = reinterpret_cast<PamApi::StrError>(lib.resolve("pam_strerror"));
    return api;
}

QByteArray currentUser()
{
    // getpwuid() returns storage that a later call may overwrite, so the name is copied out at
    // once.
    if (const passwd *pw = getpwuid(getuid()))
        return QByteArray(pw->pw_name);
    return qgetenv("USER");
}

// PAM's questions: the hidden one is answered with the password, the visible one with the
// user name; messages are not shown. Answers are freed by PAM.
int converse(int count, const struct pam_message **messages, struct pam_response **responses, void *data)
{
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    const auto *password = static_cast<const QByteArray *>(data);
    // PAM releases the replies with free(), hence calloc and strdup. The zeroed memory also leaves
    // each resp_retcode at 0.
    auto *answers = static_cast<pam_response *>(calloc(size_t(count), sizeof(pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            answers[i].resp = strdup(password->constData());
            break;
        case PAM_PROMPT_ECHO_ON:
            answers[i].resp = strdup(currentUser().constData());
            break;
        default:
            answers[i].resp = nullptr;
            break;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

// What the worker hands back: unavailable means PAM could not be asked at all, which check() turns
// into an exception, while accepted false without it is a refusal.
struct Outcome {
    bool unavailable = false;
    bool accepted = false;
    QString problem;
};

Outcome runPam(QByteArray password, QString configFolder, PamApi api)
{
    Outcome out;
    // With a folder set but no pam_start_confdir, this reports PAM as unavailable instead of
    // falling back to the system's configuration.
    if (!api.ok() || (!configFolder.isEmpty() && !api.startConfdir)) {
        out.unavailable = true;
        out.problem = QStringLiteral("PAM is not available");
        password.fill('\0');
        return out;
    }
    const QByteArray user = currentUser();
    const QByteArray service = PamLocalAuth::kService.toUtf8();
    // Holds a pointer to the password, which must therefore stay intact until pam_end(); it is
    // wiped only after that.
    const pam_conv conversation{&converse, &password};
    pam_handle_t *handle = nullptr;
    const QByteArray folder = configFolder.toLocal8Bit();
    int rc = configFolder.isEmpty()
        ? api.start(service.constData(), user.constData(), &conversation, &handle)
        : api.startConfdir(service.constData(), user.constData(), &conversation, folder.constData(), &handle);
    if (rc != PAM_SUCCESS) {
        out.unavailable = true;
        out.problem = QStringLiteral("PAM could not start");
        password.fill('\0');
        return out;
    }
    rc = api.authenticate(handle, PAM_SILENT);
    // A right password is not enough: the account check can still refuse, for example an expired
    // account.
    if (rc == PAM_SUCCESS)
        rc = api.acctMgmt(handle, PAM_SILENT);
    out.accepted = rc == PAM_SUCCESS;
    // The error text is fetched while the handle is still open, because pam_end() invalidates it.
    if (!out.accepted)
        out.problem = QString::fromLocal8Bit(api.strError(handle, rc));
    api.end(handle, rc);
    password.fill('\0');
    return out;
}

} // namespace

void PamLocalAuth::setPasswordPrompt(PasswordPrompt prompt) { settings().prompt = std::move(prompt); }
bool PamLocalAuth::hasPasswordPrompt() { return bool(settings().prompt); }
bool PamLocalAuth::isPamAvailable() { return loadApi().ok(); }
void PamLocalAuth::setConfigFolder(const QString &folder) { settings().configFolder = folder; }
void PamLocalAuth::setLibraryName(const QString &name)
{
    settings().library = name.isEmpty() ? QStringLiteral("libpam.so.0") : name;
}
// Zero is kept as no real pause; only a negative value restores 3000.
void PamLocalAuth::setPauseMs(int ms) { settings().pauseMs = ms < 0 ? 3000 : ms; }
int PamLocalAuth::failuresInARow() { return settings().failures; }
void PamLocalAuth::resetFailures() { settings().failures = 0; }

QCoro::Task<bool> PamLocalAuth::canCheckBiometrics() { co_return false; }

QCoro::Task<bool> PamLocalAuth::isDeviceSupported() { co_return isPamAvailable() && hasPasswordPrompt(); }

// Neither counts failures nor pauses; authenticate() does both, so a direct caller gets one plain
// attempt.
QCoro::Task<bool> PamLocalAuth::check(QByteArray password, QString *problem)
{
    const PamApi api = loadApi();
    const QString folder = settings().configFolder;
    // pam_authenticate may wait seconds (a wrong password, a fingerprint reader): not on the
    // event loop.
    QFuture<Outcome> future = QtConcurrent::run(runPam, std::move(password), folder, api);
    const Outcome out = co_await future;
    if (out.unavailable)
        throw LocalAuthPlatformError(QStringLiteral("NotAvailable: ") + out.problem);
    if (problem)
        *problem = out.problem;
    co_return out.accepted;
}

QCoro::Task<bool> PamLocalAuth::authenticate(const QString &reason, const LocalAuthOptions &)
{
    if (!isPamAvailable() || !hasPasswordPrompt())
        throw LocalAuthPlatformError(QStringLiteral("NotAvailable: no local authentication on this device"));
    // A copy, so that setPasswordPrompt() called during the wait cannot destroy the function while
    // its coroutine is still running.
    const PasswordPrompt prompt = settings().prompt;
    QString problem;
    for (;;) {
        // An empty text is still an answer and goes to PAM; only a missing value means cancelled.
        std::optional<QString> typed = co_await prompt(reason, problem);
        if (!typed)
            co_return false; // cancelled
        QByteArray password = typed->toUtf8();
        // This copy of the typed text is overwritten and dropped before the wait on PAM, not held
        // through it.
        typed->fill(QChar(0));
        typed.reset();
        QString refusal;
        const bool ok = co_await check(std::move(password), &refusal);
        if (ok) {
            settings().failures = 0;
            co_return true;
        }
        ++settings().failures;
        // Pauses at 3, 6, 9 and so on. The count carries over between requests: after two wrong
        // answers and a cancel, the first wrong answer of the next request already pauses.
        if (settings().failures % 3 == 0) {
            // Three wrong answers in a row: a short pause before the next try.
            QTimer pause;
            pause.setSingleShot(true);
            pause.start(settings().pauseMs);
            co_await pause;
        }
        problem = QStringLiteral("Wrong password. Try again.");
    }
}
