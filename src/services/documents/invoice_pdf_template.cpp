#include "services/documents/invoice_pdf_template.h"

#include "platform/app_paths.h"
#include "platform/app_error.h"
#include "platform/private_folder.h"
#include "utils/format.h"

#include <QDir>

namespace InvoicePdfTemplate {

QString clientPart(const QString &clientName) { return FileNames::clientPart(clientName); }

QString numberPart(const QString &invoiceNumber)
{
    QString n = invoiceNumber;
    n.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    // Between a prefix and ".pdf" the number can no longer name a folder, so only the
    // characters Windows refuses in names remain to be cleaned; an empty number stays empty.
    return n.isEmpty() ? n : FileNames::safe(n);
}

QString fileName(const QString &prefix, const Invoice &invoice)
{
    return prefix + clientPart(invoice.clientName) + QLatin1Char('_') + numberPart(invoice.invoiceNumber)
        + QStringLiteral(".pdf");
}

QString writeFile(const QString &prefix, const Invoice &invoice, const QByteArray &bytes)
{
    return writeTemporary(fileName(prefix, invoice), bytes);
}

QString writeTemporary(const QString &fileName, const QByteArray &bytes)
{
    const QString folder = AppPaths::temporary();
    if (folder.isEmpty())
        throw AppError(QStringLiteral("No temporary folder"));
    const QString path = QDir(folder).filePath(fileName);
    PrivateFolder::write(path, bytes);
    return path;
}

} // namespace InvoicePdfTemplate
