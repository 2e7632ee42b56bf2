#pragma once

#include "providers/notice_subject.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// What the syncs told this account's user of other counters' work (clashes, replaced fields,
// deletes elsewhere, second conversions, records passed over), kept in the account's folder
// across restarts, newest first: when each came, the record it names, its text, and whether
// the user has seen it. An event already kept (its record, kind and time) is not told again;
// two events of the same words are two notices.
class NoticeStore : public QObject {
    Q_OBJECT
public:
    // The most notices kept; older ones go.
    static constexpr int kKept = 500;
    // The file in the account's folder.
    static const QString kFile;

    struct Notice {
        QDateTime at; // when it came
        QString text;
        QString event; // SyncNotices::eventKey
        bool seen = false;
        NoticeSubject subject() const { return NoticeSubject::of(text); }
    };

    // Reads the account's notices, and from then on keeps what SyncService::notices tells and
    // follows account switches.
    explicit NoticeStore(QObject *parent = nullptr);

    const QList<Notice> &notices() const { return m_notices; }
    int unseenCount() const;
    // The user opened the list: every notice counts as seen.
    void markAllSeen();
    // Keeps the lines whose events were not kept before, as come now; answers those. `events`
    // holds each line's event; a line without one is its own.
    QStringList add(const QStringList &lines, const QStringList &events = {});

signals:
    void changed();
    // Lines just kept, for the message that tells them at once.
    void arrived(const QStringList &lines);

private:
    void load();
    void save() const;

    QList<Notice> m_notices;
};
