#pragma once

// What the Firestore client's batch writer shares with the value codec: the typed-JSON text
// writer and a document's head. Not for use outside src/cloud.

#include "cloud/firestore_client.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace FirestoreValue {

// The zone offsets of local days, looked up once a day while a batch is written: the zone's
// rules (and the system's zone file) would otherwise be consulted for every time. A day on
// which the offset changes is not kept; its times go through QDateTime.
class LocalDays
{
public:
    LocalDays() : m_outer(s_current) { s_current = this; }
    ~LocalDays() { s_current = m_outer; }
    LocalDays(const LocalDays &) = delete;
    LocalDays &operator=(const LocalDays &) = delete;

    static qint64 msecsOf(const QDateTime &time);

private:
    std::optional<int> offsetOn(QDate day);

    static inline thread_local LocalDays *s_current = nullptr;
    LocalDays *m_outer;
    QHash<qint64, std::optional<int>> m_days; // by Julian day
};

// A text as a JSON string.
void appendText(QByteArray &out, const QString &text);
// A value in its typed form ({"stringValue": ...}).
void appendValue(QByteArray &out, const QVariant &value);
// The fields but the skipped ones, as a JSON object.
void appendFields(QByteArray &out, const QVariantMap &fields, const QStringList &skipped = {});
// A document's name and times, its fields left unread.
FirestoreDocument documentHead(const QJsonObject &document);

} // namespace FirestoreValue
