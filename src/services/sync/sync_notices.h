#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// What a sync tells its user, one line each: records it passed over, numbers it found twice,
// what it undid or could not keep of this device's changes. Each line is an event, known by
// the record it is about, its kind and when it happened (eventKey): an event is said once per
// account (takeUntold), and two events of the same words are two lines. Call on the GUI thread:
// what the storage worker notes comes here through GuiThreadNotes.
class SyncNotices {
public:
    // An event's key: the record ("invoices/<id>"), the kind of event, and when it happened
    // (the cloud's update time or a version of the record; empty for what happens once).
    static QString eventKey(const QString &record, const QString &kind, const QString &time);

    // A sync starts: the last one's lines go, and what the start mended is told with this one.
    void syncStarted();

    // ---- Records passed over (skippedRecords) ------------------------------------------------
    // "customers x/y: not a cloud document id", logged, and listed once per version of the
    // record (ToldOnce::versionOf its fields); an empty version for what cannot happen again.
    void skipped(const QString &entity, const QString &id, const QString &reason, const QString &version);
    // A record the cloud cannot hold, as the user knows it ("Bill BIG-1 is too large for the
    // cloud (1.3 MB; at most 1 MB): it stays on this device").
    void tooLarge(const QString &record, qint64 bytes);
    // A line of its own, listed once ("The cloud refuses the items; ...").
    void listSkipped(const QString &line);
    // Lists the line naming a collection whose write the cloud refused; an error that says the
    // cloud gave no answer lists nothing.
    void refused(const QString &collection, const QString &error = {});
    // Whether an error says the cloud gave no answer at all (as against refusing).
    static bool isNoAnswer(const QString &error);
    // After three failed uploads in a row of a record's picture, its line is listed.
    void pictureUpload(const QString &entity, const QString &id, bool uploaded, const QString &version);

    // ---- Numbers found twice (numberClashes) -------------------------------------------------
    // A pulled record carries a number another record of its series has (NumberClashes).
    // Told once per record (its cloud id) and number.
    void clash(const QString &entity, const QString &number, const QString &remoteId, const QString &kind = {});

    // ---- What became of this device's changes (changeNotices) --------------------------------
    // Logs and lists one line, for the event `event` (eventKey).
    void change(const QString &event, const QString &line);
    // change() once per version of the subject, across starts (ToldOnce).
    void once(const QString &subject, const QString &version, const QString &line);
    // An unpushed change to a record another device deleted: the delete holds ("Bill 001").
    void lostEdit(const QString &event, const QString &record);
    // A record here with changes not yet sent (`unsent`, against its kept copy `kept`) was
    // deleted on another counter from its copy of `deletedFrom`: what went with it is told.
    void lostToDelete(const QString &entity, const QString &docId, const QString &record, const QVariantMap &kept,
                      const QVariantMap &unsent, const QString &deletedFrom);
    // A pulled document names this device's change that another device's merge replaced: told
    // once on this device, whatever brings the document again.
    void replacedEdit(const QString &entity, const QVariantMap &fields, const QString &deviceId);
    // What the start mended, logged now and told with the first sync.
    void mended(const QString &event, const QString &line);

    QStringList skippedRecords() const { return textsOf(m_skipped); }
    QStringList numberClashes() const { return textsOf(m_clashes); }
    QStringList changeNotices() const { return textsOf(m_changes); }
    // The lines of the last sync whose events were not said before for this account, in order:
    // number clashes, records passed over, changes; `events` gets their keys. They count as
    // said from now on.
    QStringList takeUntold(QStringList *events = nullptr);

    // At an account switch: what was told or waits to be told belongs to the account left.
    void endAccount();
    void reset();

private:
    struct Line {
        QString event;
        QString text;
    };
    static QStringList textsOf(const QList<Line> &lines);
    // Lists a line unless its event is listed already.
    static void listOnce(QList<Line> &lines, const QString &event, const QString &text);
    // Logs and lists a change, on the calling thread.
    void listChange(const QString &event, const QString &line);

    QList<Line> m_skipped;
    QList<Line> m_clashes;
    QList<Line> m_changes;
    QList<Line> m_mended;
    QSet<QString> m_told; // events said
    QHash<QString, int> m_pictureTries; // "<entity>/<id>" -> failed uploads in a row
};
