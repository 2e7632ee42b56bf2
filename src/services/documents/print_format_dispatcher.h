#pragma once

#include "services/documents/invoice_pdf_template.h"

#include <QString>
#include <optional>

// Turns a bill's print-format key into its layout service and calls it. The caller loads the
// profile and supplies the receipt paper size; errors of the layout reach the caller.
class PrintFormatDispatcher {
public:
    static QCoro::Task<QString> generateInvoice(std::optional<QString> key, Invoice invoice,
                                                ShopProfile profile,
                                                std::optional<QString> paperSize = std::nullopt);
    static QCoro::Task<QByteArray> generateInvoiceBytes(std::optional<QString> key, Invoice invoice,
                                                        ShopProfile profile,
                                                        std::optional<QString> paperSize = std::nullopt);

    // What a key selects: the catalogue key of the chosen row ("a4" for the default layout),
    // the paper size handed to it, and its entry points.
    struct Route {
        QString key;
        std::optional<QString> paperSize;
        InvoicePdfTemplate::Layout layout;
    };
    static Route route(const std::optional<QString> &key, const std::optional<QString> &paperSize);
};
