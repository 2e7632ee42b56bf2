#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

// Takes finished PDF bytes to the user: opened in the system's PDF application (the print
// dialog when that fails) or saved to the downloads folder.
class PrintingHelper {
public:
    // Writes the bytes to the temporary folder and opens them; on any failure shows the print
    // dialog instead. Only a failure of the print dialog reaches the caller.
    static QCoro::Task<void> printPdf(QByteArray bytes, QString fileName);
    // Writes the bytes to "<temporary folder>/<fileName>" and answers that path; throws on failure.
    static QString writeTempFile(const QByteArray &bytes, const QString &fileName);
    // Saves into downloads (else documents, else temporary); the written path, or none.
    static QCoro::Task<std::optional<QString>> downloadPdf(QByteArray bytes, QString fileName);
    // The same for any file, answering the written path; throws with the last failure when no
    // folder took it.
    static QString saveDownload(const QByteArray &bytes, const QString &fileName);
    // Writes into `folder` under the name, or "<base> (2).<ext>", "<base> (3).<ext>", ... when
    // the name is taken: an earlier file is never replaced. Answers the written path; throws.
    static QString saveKeepingOld(const QString &folder, const QByteArray &bytes, const QString &fileName);

    // The system print dialog for PDF bytes: (bytes, job name). Installed by the UI layer.
    using PrintDialog = std::function<QCoro::Task<void>(QByteArray bytes, QString jobName)>;
    static void setPrintDialog(PrintDialog dialog);

    // Where files go; each look-up gives an empty text when the folder is unknown and may throw.
    struct Folders {
        std::function<QString()> downloads;
        std::function<QString()> documents;
        std::function<QString()> temporary;
    };
    // Tests: replaces the standard folders; default-constructed restores them.
    static void setFolders(Folders folders);
    // The documents folder in use (empty when unknown; may throw).
    static QString documentsFolder();
    // Whether a file lies in the temporary folder in use, which may be emptied at any time.
    static bool isTemporary(const QString &path);

    // The operating system's name as log texts give it ("Linux", "Windows", "macOS").
    static QString platformName();

    // The name with every "/" and "\" replaced by "_", never naming the folder itself.
    static QString flatFileName(const QString &fileName);
};
