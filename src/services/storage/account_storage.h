#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The per-account folder <application support>/accounts/<account> and its small
// settings files. Holds no state: the account is worked out afresh at every call,
// so a sign-in or sign-out redirects every later access.
// File-system failures throw AppError.
class AccountStorage {
public:
    AccountStorage() = delete;

    // The account folder, created when missing.
    static QString baseDir();
    // <account folder>/invoice_database.db (the folder is created, the file is not).
    static QString databasePath();
    // Creates the file when it is missing (empty) and makes it readable and writable by its
    // user only, like everything in the account's folder.
    static void makePrivateFile(const QString &path);

    // Whole content of a file in the account folder; nullopt when it is empty.
    static std::optional<QString> readJson(const QString &name);
    // Replaces the file's whole content (atomically).
    static void writeJson(const QString &name, const QString &text);

    static std::optional<QString> getProfileJson();
    static void setProfileJson(const QString &text);

    static std::optional<QString> getDefaultPrintFormat();
    static void setDefaultPrintFormat(const QString &key);

    // Never fails on bad content: anything but a JSON array of texts reads as empty.
    static QStringList getFavoriteBillTypes();
    static void setFavoriteBillTypes(const QStringList &types);

    static std::optional<QString> getLastUsedInvoiceTemplate();
    static void setLastUsedInvoiceTemplate(const QString &text);

    static std::optional<QString> getHindiInvoiceTemplate();
    static void setHindiInvoiceTemplate(const QString &text);

    // Legacy lists moved into the database once; the setters empty the files.
    static std::optional<QString> getItemsJson();
    static void setItemsJson();
    static std::optional<QString> getCustomersJson();
    static void setCustomersJson();

    // At sign-in: moves the guest's files into the signed-in account's folder where the
    // account lacks them or has them empty; the files the account keeps of its own stay the
    // guest's. A file that cannot be moved is logged and stays. Answers the names of the
    // files it moved.
    static QStringList migrateGuestToUid();

    // Names of the files in the account folder.
    static const QString kDatabaseFile;
    static const QString kProfileFile;
    static const QString kDefaultPrintFormatFile;
    static const QString kFavoriteBillTypesFile;
    static const QString kLastUsedTemplateFile;
    static const QString kHindiTemplateFile;
    static const QString kItemsFile;
    static const QString kCustomersFile;

private:
    static QString _accountId();
    // Path of the named file in the account folder; the file is created empty when missing.
    static QString _file(const QString &name);
};
