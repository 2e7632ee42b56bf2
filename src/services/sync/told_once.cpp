#include "services/sync/told_once.h"

#include "cloud/firestore_client.h"
#include "platform/account_scope.h"
#include "platform/preferences.h"

#include <QCryptographicHash>

namespace {
constexpr qsizetype kMostToldOnce = 500;

// One line per subject: the subject, a tab, the version told.
QString toldKey() { return AccountScope::key(QStringLiteral("told_once_v1")); }
} // namespace

namespace ToldOnce {

QString versionOf(const QVariantMap &fields)
{
    QByteArray text;
    try {
        text = FirestoreValue::encodeFieldsText(fields);
    } catch (...) {
        // A value of no cloud kind (a server-time marker): those fields go by their names.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            try {
                text += FirestoreValue::encodeFieldsText({{it.key(), it.value()}});
            } catch (...) {
                text += it.key().toUtf8();
            }
        }
    }
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex());
}

bool first(const QString &subject, const QString &version)
{
    Preferences &prefs = Preferences::instance();
    QStringList told = prefs.stringListOr(toldKey());
    const QString prefix = subject + QLatin1Char('\t');
    const QString line = prefix + version;
    if (told.contains(line))
        return false;
    told.removeIf([&prefix](const QString &l) { return l.startsWith(prefix); });
    told.append(line);
    prefs.setStringList(toldKey(), told.mid(std::max<qsizetype>(0, told.size() - kMostToldOnce)));
    return true;
}

} // namespace ToldOnce
