#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

// The contract every invoice layout service fulfils: a class of static operations
//   static QCoro::Task<QString> generateInvoice(Invoice invoice, ShopProfile profile);
//   static QCoro::Task<QByteArray> generateInvoiceBytes(Invoice invoice, ShopProfile profile);
// (the receipt service adds `std::optional<QString> paperSize`). generateInvoice completes with the
// path of the file written to the temporary folder; neither catches errors. Arguments are taken
// by value so a layout can await (logo downloads) without outliving its caller's records.
namespace InvoicePdfTemplate {

// The client part of file names: every character outside a-z, A-Z, 0-9 becomes "_".
QString clientPart(const QString &clientName);
// The number part: "/" and "\" become "_"; other characters that would let the name leave its
// folder or that Windows refuses are cleaned too.
QString numberPart(const QString &invoiceNumber);
// prefix + client part + "_" + number part + ".pdf".
QString fileName(const QString &prefix, const Invoice &invoice);
// Writes the bytes into the temporary folder under fileName(), replacing any older file, and
// returns the path. Throws AppError when the folder or the file cannot be written.
QString writeFile(const QString &prefix, const Invoice &invoice, const QByteArray &bytes);
// Writes the bytes into the temporary folder under a finished file name; as writeFile().
QString writeTemporary(const QString &fileName, const QByteArray &bytes);

// Both entry points of one layout, as the dispatcher calls them.
struct Layout {
    std::function<QCoro::Task<QString>(Invoice, ShopProfile, std::optional<QString>)> file;
    std::function<QCoro::Task<QByteArray>(Invoice, ShopProfile, std::optional<QString>)> bytes;
};

// Adapts a layout service of the contract above.
template <class Service>
Layout layoutOf()
{
    return {
        [](Invoice i, ShopProfile p, std::optional<QString>) { return Service::generateInvoice(std::move(i), std::move(p)); },
        [](Invoice i, ShopProfile p, std::optional<QString>) { return Service::generateInvoiceBytes(std::move(i), std::move(p)); },
    };
}

// Adapts the receipt service, which also takes the paper size (none: its own default).
template <class Service>
Layout receiptLayoutOf()
{
    return {
        [](Invoice i, ShopProfile p, std::optional<QString> paper) {
            return Service::generateInvoice(std::move(i), std::move(p), std::move(paper));
        },
        [](Invoice i, ShopProfile p, std::optional<QString> paper) {
            return Service::generateInvoiceBytes(std::move(i), std::move(p), std::move(paper));
        },
    };
}

} // namespace InvoicePdfTemplate
