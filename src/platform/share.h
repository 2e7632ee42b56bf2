#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

// The system share facility for texts and files. Each call answers a line for the user that
// says where the shared thing went. One process-wide instance; tests install a double.
class Share {
public:
    virtual ~Share() = default;
    // Failures (no clipboard, missing file) throw AppError.
    virtual QString shareText(const QString &text, const QString &subject = {}) = 0;
    virtual QString shareFiles(const QStringList &paths, const QString &mimeType, const QString &text = {}) = 0;

    static Share &instance();
    static void setInstance(std::unique_ptr<Share> share);
};

// The desktop has no share sheet: a text goes to the clipboard; files stay where they are,
// their folder is opened and their paths go to the clipboard, ready to attach or paste.
class DesktopShare : public Share {
public:
    QString shareText(const QString &text, const QString &subject = {}) override;
    QString shareFiles(const QStringList &paths, const QString &mimeType, const QString &text = {}) override;
};

// Test double: records every call and answers a fixed line.
class RecordingShare : public Share {
public:
    struct Call {
        QString text;
        QString subject;
        QStringList paths;
        QString mimeType;
    };
    QList<Call> calls;
    QString answer = QStringLiteral("Shared");
    // Thrown by the next call instead of sharing.
    QString failure;

    QString shareText(const QString &text, const QString &subject = {}) override;
    QString shareFiles(const QStringList &paths, const QString &mimeType, const QString &text = {}) override;

    static RecordingShare &install();

private:
    QString take(Call call);
};
