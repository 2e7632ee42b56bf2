/*
 * Finds out whether a newer build of the app has been published and prompts for it. check()
 * obtains a version record, compares it with the running build, reads the record afresh when an
 * update seems due, and then hands the texts to the registered presenter. Android records come
 * from a remote configuration client through a fetcher that caches them in Preferences; Windows
 * records are read from a Firestore document and not cached here. Presenter, client factory and
 * delay are process-wide slots, to be set before the check that needs them.
 */
#include "services/shell/version_check_service.h"

#include "cloud/cloud_config.h"
#include "cloud/firestore_client.h"
#include "models/map_reader.h"
#include "platform/analytics.h"
#include "platform/app_info.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimer>
#include <limits>

// ---- AppVersion ----

namespace {

// Gives a number only when the whole trimmed text is a decimal integer within int: " 42 " gives
// 42, while "42a", "1.4" and an empty text give none.
std::optional<int> readInt(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// A build number beyond int is no build number: wrapping it would announce some other build.
std::optional<int> buildOf(std::optional<qint64> v)
{
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*v);
}

} // namespace

// Reads leniently: "1.4.2+57" gives 1.4.2 with build 57, "1.4" gives 1.4.0, and an unreadable
// component, such as the last of "1.4.2-beta", counts as 0. An unreadable build stays unset rather
// than 0, a difference that compareTo() relies on.
AppVersion AppVersion::parse(const QString &text)
{
    AppVersion v;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return v;
    const QStringList parts = trimmed.split(QLatin1Char('+'));
    if (parts.size() >= 2)
        v.build = readInt(parts.last());
    const QStringList core = parts.first().split(QLatin1Char('.'));
    v.major = core.size() > 0 ? readInt(core.at(0)).value_or(0) : 0;
    v.minor = core.size() > 1 ? readInt(core.at(1)).value_or(0) : 0;
    v.patch = core.size() > 2 ? readInt(core.at(2)).value_or(0) : 0;
    return v;
}

// Orders by major, minor and patch, and looks at the build only when those are equal. A version
// without a build ranks below the same version with one, so 1.4.0 < 1.4.0+1 < 1.4.0+2 < 1.4.1.
int AppVersion::compareTo(const AppVersion &o) const
{
    if (major != o.major)
        return major < o.major ? -1 : 1;
    if (minor != o.minor)
        return minor < o.minor ? -1 : 1;
    if (patch != o.patch)
        return patch < o.patch ? -1 : 1;
    if (!build && !o.build)
        return 0;
    if (!build)
        return -1;
    if (!o.build)
        return 1;
    return *build == *o.build ? 0 : (*build < *o.build ? -1 : 1);
}

QString AppVersion::toString() const
{
    QString s = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    if (build)
        s += QLatin1Char('+') + QString::number(*build);
    return s;
}

// ---- Records ----

const LocalizedStrings &defaultLocalizedStrings()
{
    // Built once, on the first call, and shared by reference afterwards. Each language carries the
    // same five keys, which dialogTexts() looks up by name, so a key renamed here must be renamed
    // there as well.
    static const LocalizedStrings strings = [] {
        LocalizedStrings s;
        const auto add = [&s](const char *lang, const char *title, const char *message, const char *changelogTitle,
                              const char *updateNow, const char *later) {
            s.insert(QString::fromUtf8(lang), {{QStringLiteral("title"), QString::fromUtf8(title)},
                                              {QStringLiteral("message"), QString::fromUtf8(message)},
                                              {QStringLiteral("changelogTitle"), QString::fromUtf8(changelogTitle)},
                                              {QStringLiteral("updateNow"), QString::fromUtf8(updateNow)},
                                              {QStringLiteral("later"), QString::fromUtf8(later)}});
        };
        add("en", "Update required", "A new update is available. Please update to continue.", "What's new",
            "Update", "Cancel");
        add("hi", "अपडेट आवश्यक है", "ऐप का नया अपडेट उपलब्ध है। आगे बढ़ने के लिए अपडेट करें।", "नया क्या है",
            "अपडेट करें", "रद्द करें");
        add("es", "Actualización requerida", "Hay una actualización disponible. Actualiza para continuar.",
            "Novedades", "Actualizar", "Cancelar");
        add("fr", "Mise à jour requise", "Une mise à jour est disponible. Mettez à jour pour continuer.",
            "Nouveautés", "Mettre à jour", "Annuler");
        add("de", "Update erforderlich", "Ein Update ist verfügbar. Bitte aktualisieren, um fortzufahren.",
            "Neuerungen", "Aktualisieren", "Abbrechen");
        return s;
    }();
    return strings;
}

namespace {

QJsonObject stringsToJson(const LocalizedStrings &strings)
{
    QJsonObject o;
    for (auto it = strings.cbegin(); it != strings.cend(); ++it) {
        QJsonObject inner;
        for (auto t = it.value().cbegin(); t != it.value().cend(); ++t)
            inner.insert(t.key(), t.value());
        o.insert(it.key(), inner);
    }
    return o;
}

// Turns a JSON scalar into text so that loosely typed records remain readable; null, missing
// values, arrays and objects give an empty text.
QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        const std::optional<qint64> whole = MapReader::wholeNumber(d);
        // Whole numbers are printed as integers because QString::number(double) keeps six
        // significant digits: 1234567 would come out as 1.23457e+06. Comparing back to double
        // keeps 1.5 off the integer path.
        return whole && double(*whole) == d ? QString::number(*whole) : QString::number(d);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// Each language's value as a map of texts; a value that is not an object gives no texts.
LocalizedStrings stringsFromJson(const QJsonObject &o)
{
    LocalizedStrings out;
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        QMap<QString, QString> texts;
        if (it.value().isObject()) {
            const QJsonObject inner = it.value().toObject();
            for (auto t = inner.constBegin(); t != inner.constEnd(); ++t)
                texts.insert(t.key(), textOf(t.value()));
        }
        out.insert(it.key(), texts);
    }
    return out;
}

// Accepts a build as a number or as text: 42 and "42" both give 42. 1.5 fails the whole-number
// test, goes on as the text "1.5" and ends as none; a whole number outside int also gives none.
std::optional<int> buildFromJson(const QJsonValue &v)
{
    if (v.isDouble()) {
        const std::optional<qint64> whole = MapReader::wholeNumber(v.toDouble());
        if (whole && double(*whole) == v.toDouble())
            return buildOf(whole);
    }
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return readInt(textOf(v));
}

} // namespace

VersionConfigSnapshot VersionConfigSnapshot::defaults()
{
    VersionConfigSnapshot s;
    s.localizedStrings = defaultLocalizedStrings();
    s.fetchedAt = QDateTime::fromMSecsSinceEpoch(0);
    return s;
}

QJsonObject VersionConfigSnapshot::toJson() const
{
    // An unset optional is written as null, which fromJson() reads back as unset rather than as 0
    // or an empty text.
    const auto orNull = [](const auto &opt) { return opt ? QJsonValue(*opt) : QJsonValue(QJsonValue::Null); };
    QJsonObject o;
    o.insert(QStringLiteral("latestBuildAndroid"), orNull(latestBuildAndroid));
    o.insert(QStringLiteral("latestBuildWindows"), orNull(latestBuildWindows));
    o.insert(QStringLiteral("latestVersionNameAndroid"), orNull(latestVersionNameAndroid));
    o.insert(QStringLiteral("latestVersionNameWindows"), orNull(latestVersionNameWindows));
    o.insert(QStringLiteral("forceUpdate"), forceUpdate);
    o.insert(QStringLiteral("changelogAndroid"), changelogAndroid);
    o.insert(QStringLiteral("changelogWindows"), changelogWindows);
    o.insert(QStringLiteral("localizedStrings"), stringsToJson(localizedStrings));
    o.insert(QStringLiteral("fetchedAt"), fetchedAt.toString(Qt::ISODateWithMs));
    return o;
}

VersionConfigSnapshot VersionConfigSnapshot::fromJson(const QJsonObject &o)
{
    VersionConfigSnapshot s;
    const QJsonValue strings = o.value(QStringLiteral("localizedStrings"));
    s.localizedStrings = strings.isObject() ? stringsFromJson(strings.toObject()) : LocalizedStrings{};
    // The format must stay the one toJson() writes, since the age test in the fetcher's load()
    // depends on this time.
    const QDateTime at = QDateTime::fromString(textOf(o.value(QStringLiteral("fetchedAt"))), Qt::ISODateWithMs);
    s.fetchedAt = at.isValid() ? at : QDateTime::currentDateTime();
    s.latestBuildAndroid = buildFromJson(o.value(QStringLiteral("latestBuildAndroid")));
    s.latestBuildWindows = buildFromJson(o.value(QStringLiteral("latestBuildWindows")));
    for (auto [key, field] : {std::pair{"latestVersionNameAndroid", &s.latestVersionNameAndroid},
                              std::pair{"latestVersionNameWindows", &s.latestVersionNameWindows}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull())
            *field = textOf(v);
    }
    const QJsonValue force = o.value(QStringLiteral("forceUpdate"));
    // Accepts the boolean or the text "true" in any letter case; the number 1 becomes the text "1"
    // and therefore counts as false.
    s.forceUpdate = force.isBool() ? force.toBool() : textOf(force).toLower() == QLatin1String("true");
    s.changelogAndroid = textOf(o.value(QStringLiteral("changelogAndroid")));
    s.changelogWindows = textOf(o.value(QStringLiteral("changelogWindows")));
    return s;
}

// An empty, malformed or non-object text counts as no record at all, so the fetcher goes on to
// fetch instead of failing.
std::optional<VersionConfigSnapshot> SharedPrefsVersionConfigStore::load()
{
    const QString text = m_prefs.stringOr(kKey);
    if (text.trimmed().isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return VersionConfigSnapshot::fromJson(doc.object());
}

void SharedPrefsVersionConfigStore::save(const VersionConfigSnapshot &record)
{
    m_prefs.setString(kKey, QString::fromUtf8(QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact)));
}

// ---- Remote configuration ----

namespace {
std::function<QCoro::Task<void>(int)> &delaySlot()
{
    static std::function<QCoro::Task<void>(int)> delay;
    return delay;
}

QCoro::Task<void> timerDelay(int ms)
{
    // The timer lives in the coroutine's frame and so lasts until the await resumes, which needs a
    // running event loop in this thread.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// A code text read as a build number: the integer, else the integer after the last "+".
std::optional<int> buildFromCodeText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // "42" is taken directly; "1.4.0+42" fails here and yields 42 from the part after the plus
    // sign; "1.4.0" passes neither test and yields none.
    if (const auto v = readInt(t))
        return v;
    if (t.contains(QLatin1Char('+')))
        return readInt(t.mid(t.lastIndexOf(QLatin1Char('+')) + 1));
    return std::nullopt;
}
} // namespace

void VersionConfigFetcher::setDelay(std::function<QCoro::Task<void>(int)> delay) { delaySlot() = std::move(delay); }

// Doubles from 500 ms with each attempt, adds 0 to 249 ms of jitter so that clients failing
// together do not all retry together, and caps the sum at 8000. Attempt 0 waits 500 to 749 ms,
// attempt 2 waits 2000 to 2249, and attempt 4 or later exactly 8000.
int VersionConfigFetcher::_backoffDelayMs(int attempt)
{
    // The shift stops at 10, where the base is 512000, so a large attempt number cannot overflow;
    // a negative one is not allowed.
    const qint64 base = 500LL << std::min(attempt, 10);
    return int(std::min<qint64>(base + QRandomGenerator::global()->bounded(250), 8000));
}

// Empty, malformed or non-object text gives the built-in strings. A valid object replaces them
// entirely, without merging, so a language it omits is missing from the result.
LocalizedStrings VersionConfigFetcher::_parseLocalizedStrings(const QString &json)
{
    if (json.trimmed().isEmpty())
        return defaultLocalizedStrings();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return defaultLocalizedStrings();
    return stringsFromJson(doc.object());
}

// Builds a record from the values active in the client, so it has to run after fetchAndActivate().
// The time it sets is the one from which load() later measures the age of the cache.
VersionConfigSnapshot VersionConfigFetcher::_readSnapshot()
{
    VersionConfigSnapshot s;
    s.localizedStrings = _parseLocalizedStrings(m_client.getString(QStringLiteral("update_dialog_strings_json")));
    const auto build = [this](const char *key) -> std::optional<int> {
        const qint64 v = m_client.getInt(QLatin1String(key));
        // 0 is taken as no integer, and the same key is then read as text, so that "1.4.0+42"
        // yields build 42.
        if (v != 0)
            return buildOf(v);
        return buildFromCodeText(m_client.getString(QLatin1String(key)));
    };
    const auto name = [this](const char *nameKey, const char *codeKey) -> std::optional<QString> {
        const QString n = m_client.getString(QLatin1String(nameKey)).trimmed();
        if (!n.isEmpty())
            return n;
        const QString code = m_client.getString(QLatin1String(codeKey)).trimmed();
        // A code that looks like a version, such as "1.4.0+42", doubles as the name; a bare "42"
        // does not, and the name stays unset.
        if (code.contains(QLatin1Char('.')) || code.contains(QLatin1Char('+')))
            return code;
        return std::nullopt;
    };
    s.latestBuildAndroid = build("latest_version_code_android");
    s.latestBuildWindows = build("latest_version_code_windows");
    s.latestVersionNameAndroid = name("latest_version_name_android", "latest_version_code_android");
    s.latestVersionNameWindows = name("latest_version_name_windows", "latest_version_code_windows");
    s.forceUpdate = m_client.getBool(QStringLiteral("force_update"));
    s.changelogAndroid = m_client.getString(QStringLiteral("update_changelog_android"));
    s.changelogWindows = m_client.getString(QStringLiteral("update_changelog_windows"));
    s.fetchedAt = QDateTime::currentDateTime();
    return s;
}

// Returns the cached record while it is young enough, otherwise fetches, stores and returns a new
// one. If the fetch fails, a cached record of whatever age is preferred to a retry, even on a
// forced refresh. Only without one are up to four attempts made, and the last exception is thrown
// when they all fail.
QCoro::Task<VersionConfigSnapshot> VersionConfigFetcher::load(qint64 maxAgeSeconds, bool forceRefresh)
{
    const std::optional<VersionConfigSnapshot> cached = m_store.load();
    // With a limit of 86400 seconds, a record 82800 seconds old is returned without a fetch, while
    // one of exactly 86400 is fetched anew.
    if (!forceRefresh && cached && cached->fetchedAt.secsTo(QDateTime::currentDateTime()) < maxAgeSeconds)
        co_return *cached;
    // Every key that _readSnapshot() reads has a default here. A code of 0 announces no build,
    // since _isUpdateAvailable() accepts only positive ones.
    QVariantMap defaults{{QStringLiteral("latest_version_code_android"), 0},
                         {QStringLiteral("latest_version_code_windows"), 0},
                         {QStringLiteral("latest_version_name_android"), QString()},
                         {QStringLiteral("latest_version_name_windows"), QString()},
                         {QStringLiteral("force_update"), false},
                         {QStringLiteral("update_changelog_android"), QString()},
                         {QStringLiteral("update_changelog_windows"), QString()},
                         {QStringLiteral("update_dialog_strings_json"),
                          QString::fromUtf8(QJsonDocument(stringsToJson(defaultLocalizedStrings())).toJson(QJsonDocument::Compact))}};
    bool configured = true;
    try {
        co_await m_client.configure(defaults, 10, forceRefresh ? 0 : maxAgeSeconds);
    } catch (...) {
        configured = false;
    }
    // A failed configure() ends the call only when a cached record can stand in; otherwise the
    // fetch is still tried.
    if (!configured && cached)
        co_return *cached;
    std::exception_ptr last;
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The outcome leaves the try block in a flag because C++ does not allow co_await inside a
        // catch handler, and the wait before the next attempt has to be awaited.
        bool fetched = false;
        VersionConfigSnapshot record;
        try {
            co_await m_client.fetchAndActivate();
            record = _readSnapshot();
            m_store.save(record);
            fetched = true;
        } catch (...) {
            last = std::current_exception();
        }
        if (fetched)
            co_return record;
        if (cached)
            co_return *cached;
        const int delay = _backoffDelayMs(attempt);
        if (delaySlot())
            co_await delaySlot()(delay);
        else
            co_await timerDelay(delay);
    }
    std::rethrow_exception(last);
}

// ---- The check ----

namespace {
VersionCheckService::Presenter &presenterSlot()
{
    static VersionCheckService::Presenter p;
    return p;
}
std::function<std::unique_ptr<RemoteConfigClient>()> &remoteFactory()
{
    static std::function<std::unique_ptr<RemoteConfigClient>()> f;
    return f;
}

// Texts of a value: trimmed; empty counts as none.
std::optional<QString> normalised(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    const QString t = v.toString().trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// Reads a build from a document field of uncertain type. An integer is range-checked and anything
// else is read as text; a first result of none or 0 gets a second reading through
// buildFromCodeText(), so "1.4.0+42" gives 42.
std::optional<int> documentBuild(const QVariant &v)
{
    std::optional<int> build;
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        build = buildOf(v.toLongLong());
    else if (const auto t = normalised(v))
        build = readInt(*t);
    if (!build || *build == 0) {
        const std::optional<QString> t = normalised(v);
        if (!t)
            return build;
        if (const auto again = buildFromCodeText(*t))
            return again;
    }
    return build;
}
} // namespace

VersionCheckService::Platform VersionCheckService::runningPlatform()
{
#if defined(Q_OS_ANDROID)
    return Platform::Android;
#else
    // The desktop builds are the Windows edition of the record.
    return Platform::Windows;
#endif
}

void VersionCheckService::setPresenter(Presenter presenter) { presenterSlot() = std::move(presenter); }

void VersionCheckService::setRemoteConfigFactory(std::function<std::unique_ptr<RemoteConfigClient>()> factory)
{
    remoteFactory() = std::move(factory);
}

// A positive published build decides alone: 57 against 57 is no update, whatever the names say.
// Only without such a build are the names compared. Then 1.4.0+57 against "1.4.1" is an update,
// but against "1.4.0" it is not, because the side with a build ranks higher.
bool VersionCheckService::_isUpdateAvailable(int currentBuild, const AppVersion &current,
                                             std::optional<int> newestBuild, const std::optional<QString> &newestName)
{
    if (newestBuild && *newestBuild > 0)
        return currentBuild < *newestBuild;
    if (newestName && !newestName->trimmed().isEmpty())
        return current.compareTo(AppVersion::parse(*newestName)) < 0;
    return false;
}

// Forced updates skip the limit; others need 86,400,000 ms, or 24 hours, since the stored time.
// Shown on Monday at 10:00, the prompt may return from Tuesday at 10:00. Android and Windows keep
// separate times.
bool VersionCheckService::_shouldShowPromptNow(bool forceUpdate, bool isAndroid)
{
    if (forceUpdate)
        return true;
    const std::optional<qint64> last = Preferences::instance().getInt(isAndroid ? kLastPromptAndroid : kLastPromptWindows);
    if (!last)
        return true;
    return QDateTime::currentMSecsSinceEpoch() - *last >= 86'400'000LL;
}

void VersionCheckService::_markPromptShown(bool isAndroid)
{
    Preferences::instance().setInt(isAndroid ? kLastPromptAndroid : kLastPromptWindows,
                                   QDateTime::currentMSecsSinceEpoch());
}

// Picks one set as a whole: the requested language, then the record's English, then the built-in
// English. Keys missing from the chosen set take fixed English words instead of being looked up in
// another set, and a missing message stays empty.
UpdateDialogTexts VersionCheckService::dialogTexts(const VersionConfigSnapshot &record, const VersionCheckResult &result,
                                                   bool isAndroid, const QString &language)
{
    QMap<QString, QString> set;
    if (record.localizedStrings.contains(language))
        set = record.localizedStrings.value(language);
    else if (record.localizedStrings.contains(QStringLiteral("en")))
        set = record.localizedStrings.value(QStringLiteral("en"));
    else
        set = defaultLocalizedStrings().value(QStringLiteral("en"));
    UpdateDialogTexts t;
    t.title = set.value(QStringLiteral("title"), QStringLiteral("Update required"));
    t.message = set.value(QStringLiteral("message"));
    // The placeholders are filled from result, so both version texts must be set in it before this
    // call.
    t.message.replace(QStringLiteral("{currentVersion}"), result.currentVersion);
    t.message.replace(QStringLiteral("{newVersion}"), result.newVersion);
    t.changelogTitle = set.value(QStringLiteral("changelogTitle"), QStringLiteral("What's new"));
    t.updateNow = set.value(QStringLiteral("updateNow"), QStringLiteral("Update"));
    t.later = set.value(QStringLiteral("later"), QStringLiteral("Cancel"));
    t.changelog = (isAndroid ? record.changelogAndroid : record.changelogWindows).trimmed();
    if (!result.forceUpdate) {
        // The built-in texts speak of a compulsory update; an optional one must not claim that,
        // or users never learn that Cancel is safe.
        const QMap<QString, QString> builtIn = defaultLocalizedStrings().value(QStringLiteral("en"));
        // A title missing from the set has already become "Update required", which equals the
        // built-in text and so is replaced here too.
        if (t.title == builtIn.value(QStringLiteral("title")))
            t.title = QStringLiteral("Update available");
        // The raw text of the set is compared, since t.message may already have had its
        // placeholders filled.
        if (set.value(QStringLiteral("message")) == builtIn.value(QStringLiteral("message")))
            t.message = QStringLiteral("A new version is available. This update is optional: update now or later.");
    }
    return t;
}

// Reads the same keys from a Firestore document as _readSnapshot() reads from the remote
// configuration, so check() can treat both records alike. Unreadable dialog strings leave the
// built-in ones in place.
VersionConfigSnapshot VersionCheckService::_snapshotFromFirestoreData(const QVariantMap &data)
{
    VersionConfigSnapshot s;
    s.latestBuildAndroid = documentBuild(data.value(QStringLiteral("latest_version_code_android")));
    s.latestBuildWindows = documentBuild(data.value(QStringLiteral("latest_version_code_windows")));
    s.localizedStrings = defaultLocalizedStrings();
    if (const auto json = normalised(data.value(QStringLiteral("update_dialog_strings_json")))) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(json->toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject())
            s.localizedStrings = stringsFromJson(doc.object());
    }
    const QVariant force = data.value(QStringLiteral("force_update"));
    s.forceUpdate = force.typeId() == QMetaType::Bool ? force.toBool()
                                                      : force.toString().toLower() == QLatin1String("true");
    s.latestVersionNameAndroid = normalised(data.value(QStringLiteral("latest_version_name_android")));
    s.latestVersionNameWindows = normalised(data.value(QStringLiteral("latest_version_name_windows")));
    s.changelogAndroid = normalised(data.value(QStringLiteral("update_changelog_android"))).value_or(QString());
    s.changelogWindows = normalised(data.value(QStringLiteral("update_changelog_windows"))).value_or(QString());
    s.fetchedAt = QDateTime::currentDateTime();
    return s;
}

// Gives none for an unconfigured cloud, a failed read, and a missing or empty document alike;
// check() then keeps the record it already has.
QCoro::Task<std::optional<VersionConfigSnapshot>> VersionCheckService::_loadWindowsVersionConfigFromFirestoreServer()
{
    if (!CloudConfig::current().isConfigured())
        co_return std::nullopt;
    std::optional<QVariantMap> data;
    try {
        // The REST read always asks the server; the client's own time-out bounds it.
        data = co_await FirestoreClient::getDocument(kDocumentPath);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("Version record unavailable"), e);
        co_return std::nullopt;
    }
    if (!data || data->isEmpty())
        co_return std::nullopt;
    co_return _snapshotFromFirestoreData(*data);
}

QCoro::Task<VersionCheckResult> VersionCheckService::check(Platform platform)
{
    VersionCheckResult result;
    if (platform == Platform::Other)
        co_return result;
    const bool isAndroid = platform == Platform::Android;
    const QString buildText = AppInfo::buildNumber();
    // An unreadable build number counts as 0, below every positive published build. It is also
    // kept out of the version text that follows, so a comparison by name does not see a build of
    // 0.
    const int currentBuild = readInt(buildText).value_or(0);
    const AppVersion current = AppVersion::parse(
        currentBuild >= 1 ? AppInfo::versionName() + QLatin1Char('+') + buildText : AppInfo::versionName());

    std::unique_ptr<RemoteConfigClient> client = isAndroid && remoteFactory() ? remoteFactory()() : nullptr;
    SharedPrefsVersionConfigStore store(Preferences::instance());
    VersionConfigSnapshot record = VersionConfigSnapshot::defaults();
    if (!isAndroid) {
        if (std::optional<VersionConfigSnapshot> read = co_await _loadWindowsVersionConfigFromFirestoreServer())
            record = *read;
    } else if (client) {
        VersionConfigFetcher fetcher(*client, store);
        bool failed = false;
        QString failure;
        try {
            record = co_await fetcher.load(86400, false);
        } catch (...) {
            failed = true;
            failure = Log::currentExceptionText();
        }
        if (failed) {
            Analytics::logEvent(QStringLiteral("update_error"), {{QStringLiteral("stage"), QStringLiteral("fetch")},
                                                                 {QStringLiteral("error"), failure},
                                                                 {QStringLiteral("platform"), QStringLiteral("android")}});
            // load() already prefers a cached record to an error after a failed fetch, so this
            // mainly serves a device with nothing stored; the defaults let the check finish.
            record = store.load().value_or(VersionConfigSnapshot::defaults());
        }
    }

    const auto decide = [&](const VersionConfigSnapshot &r) {
        return _isUpdateAvailable(currentBuild, current, isAndroid ? r.latestBuildAndroid : r.latestBuildWindows,
                                  isAndroid ? r.latestVersionNameAndroid : r.latestVersionNameWindows);
    };
    bool update = decide(record);
    // An apparent update is confirmed by a new read before anyone is prompted. If the cached
    // record says 58 but the fresh one says 57, a device on 57 gets no prompt. When no fresh
    // record can be had, the first record and its decision stand.
    if (update) {
        std::optional<VersionConfigSnapshot> fresh;
        if (!isAndroid) {
            fresh = co_await _loadWindowsVersionConfigFromFirestoreServer();
        } else if (client) {
            VersionConfigFetcher fetcher(*client, store);
            try {
                fresh = co_await fetcher.load(0, true);
            } catch (...) {
                fresh.reset();
            }
        }
        if (fresh) {
            record = *fresh;
            update = decide(record);
        }
    }

    const std::optional<QString> name = isAndroid ? record.latestVersionNameAndroid : record.latestVersionNameWindows;
    const std::optional<int> build = isAndroid ? record.latestBuildAndroid : record.latestBuildWindows;
    result.updateAvailable = update;
    // Copied even when no update is due, so a caller must test updateAvailable first.
    result.forceUpdate = record.forceUpdate;
    result.currentVersion = AppInfo::versionName() + QLatin1Char('+') + buildText;
    // The name is preferred for display, then the build number as text, then an empty text; the
    // name is used even where the build decided the comparison.
    result.newVersion = name && !name->trimmed().isEmpty() ? *name : (build ? QString::number(*build) : QString());

    // Nothing is awaited between this test and the stamp, and the stamp is written before the
    // dialog is awaited. A second check on the same thread while the dialog is open is therefore
    // held back, unless the update is forced.
    if (update && _shouldShowPromptNow(result.forceUpdate, isAndroid)) {
        _markPromptShown(isAndroid);
        Analytics::logEvent(QStringLiteral("update_prompt_shown"),
                            {{QStringLiteral("platform"), isAndroid ? QStringLiteral("android") : QStringLiteral("windows")},
                             {QStringLiteral("current_version"), result.currentVersion},
                             {QStringLiteral("new_version"), result.newVersion},
                             {QStringLiteral("force_update"), result.forceUpdate}});
        if (presenterSlot()) {
            // The copy keeps the callable and its captures alive while its coroutine is suspended,
            // even if setPresenter() replaces the slot meanwhile.
            const Presenter present = presenterSlot();
            co_await present(result, dialogTexts(record, result, isAndroid), isAndroid);
        }
    }
    co_return result;
}
