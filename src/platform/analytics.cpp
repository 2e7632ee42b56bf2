/*
 * Reduces event parameters to simple values and passes each event to the installed sink, or writes
 * it to the log as one line with compact JSON when there is none.
 */
#include "platform/analytics.h"

#include "platform/log.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
std::function<void(const QString &, const QVariantMap &)> &sinkSlot()
{
    static std::function<void(const QString &, const QVariantMap &)> sink;
    return sink;
}
} // namespace

namespace Analytics {

QVariantMap cleaned(const QVariantMap &parameters)
{
    QVariantMap out;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        const QVariant &v = it.value();
        // Null values are left out entirely, so the receiver sees no key for them rather than an
        // empty value.
        if (!v.isValid() || v.isNull())
            continue;
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::QString:
            out.insert(it.key(), v);
            break;
        // Other types go as text: a date, for example, arrives in its string form.
        default:
            out.insert(it.key(), v.toString());
            break;
        }
    }
    return out;
}

void logEvent(const QString &name, const QVariantMap &parameters)
{
    // The try spans the cleaning, the sink call and the logging, so an exception thrown by the
    // sink ends here too.
    try {
        const QVariantMap sent = cleaned(parameters);
        if (sinkSlot()) {
            sinkSlot()(name, sent);
            return;
        }
        Log::line(QStringLiteral("Analytics event ") + name + QLatin1Char(' ')
                  + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(sent)).toJson(QJsonDocument::Compact)));
    } catch (...) {
        // Analytics never stops what reports to it.
    }
}

void setSink(std::function<void(const QString &, const QVariantMap &)> sink) { sinkSlot() = std::move(sink); }

} // namespace Analytics
