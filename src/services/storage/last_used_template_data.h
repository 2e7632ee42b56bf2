#pragma once

#include "models/invoice_template.h"

#include <QList>
#include <QString>
#include <optional>

// The snapshot of the business invoice form written before every preview and PDF, so the
// seller's details, the document type, the payment mode and the terms carry over to the
// next new form. Kept in two account files with the same text.
struct LastUsedTemplateData {
    QString businessName;
    QString address;
    QString mobileNo;
    QString email;
    QString gstNo;
    QString panNo;
    QString invoiceType;
    QString invoiceNo;
    QString date;
    QString time;
    QString customerName;
    QString customerAddress;
    QString customerMobile;
    QString customerGst;
    QString grandTotal;
    QString totalInWords;
    QString paidAmount;
    QString balanceAmount;
    QString paymentMode;
    QString totalDiscount;
    QString taxableAmount;
    QString cgstTotal;
    QString sgstTotal;
    QString igstTotal;
    QString bankName;
    QString bankAccount;
    QString bankIfsc;
    QString bankBranch;
    QString terms;
    QString proprietor;
    QString website;
    QString upiId;
    QString upiName;
    std::optional<QString> localLogoPath;
    std::optional<QString> localSignaturePath;
    std::optional<QString> localCustomerPhotoPath;
    QList<invoice_template::InvoiceItem> items;

    // One compact JSON object, keys in the fixed order, every key always present.
    QString toJson() const;

    // What a new form takes back from the two texts. Fields left empty are not applied.
    struct Restored {
        std::optional<QString> businessName, address, mobileNo, email, gstNo, panNo, proprietor, website;
        std::optional<QString> invoiceType;
        std::optional<QString> paymentMode;
        std::optional<QString> terms;
        // Log lines of what could not be read; values before a failing key stay.
        QStringList errors;
    };
    // typeGiven: the form was opened with a type, which the files then do not change.
    static Restored restore(const std::optional<QString> &firstText, const std::optional<QString> &secondText,
                            bool typeGiven);

    // Writes both account files; failures are logged only.
    void save() const;
    // Reads both account files and restores from them; failures are logged only.
    static Restored load(bool typeGiven);
};
