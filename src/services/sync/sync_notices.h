#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// What a sync tells its user, one line each: records it passed over, numbers it found twice,
// what it undid or could not keep of this device's changes. A line is said once per account
// (takeUntold). Call on the GUI thread: what the storage worker notes comes here through
// GuiThreadNotes.
class SyncNotices {
public:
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
    void clash(const QString &entity, const QString &number, const QString &kind = {});

    // ---- What became of this device's changes (changeNotices) --------------------------------
    // Logs and lists one line.
    void change(const QString &line);
    // change() once per version of the subject, across starts (ToldOnce).
    void once(const QString &subject, const QString &version, const QString &line);
    // An unpushed change to a record another device deleted: the delete holds ("Bill 001").
    void lostEdit(const QString &record);
    // A record here with changes not yet sent (`unsent`, against its kept copy `kept`) was
    // deleted on another counter from its copy of `deletedFrom`: what went with it is told.
    void lostToDelete(const QString &entity, const QString &docId, const QString &record, const QVariantMap &kept,
                      const QVariantMap &unsent, const QString &deletedFrom);
    // A pulled document names this device's change that another device's merge replaced: told
    // once on this device, whatever brings the document again.
    void replacedEdit(const QString &entity, const QVariantMap &fields, const QString &deviceId);
    // What the start mended, logged now and told with the first sync.
    void mended(const QString &line);

    QStringList skippedRecords() const { return m_skipped; }
    QStringList numberClashes() const { return m_clashes; }
    QStringList changeNotices() const { return m_changes; }
    // The lines of the last sync not said before for this account, in order: number clashes,
    // records passed over, changes. They count as said from now on.
    QStringList takeUntold();

    // At an account switch: what was told or waits to be told belongs to the account left.
    void endAccount();
    void reset();

private:
    // Logs and lists a change, on the calling thread.
    void listChange(const QString &line);

    QStringList m_skipped;
    QStringList m_clashes;
    QStringList m_changes;
    QStringList m_mended;
    QSet<QString> m_told;
    QHash<QString, int> m_pictureTries; // "<entity>/<id>" -> failed uploads in a row
};
