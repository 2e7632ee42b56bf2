#include "await_task.h"
#include "platform/file_opener.h"
#include "platform/internet_probe.h"
#include "platform/preferences.h"
#include "platform/share.h"
#include "test_env.h"
#include "platform/app_error.h"
#include "test_main.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QtTest>

namespace tst_share_and_probe {

class TstShareAndProbe : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and each data row, also after a failed check, so
    // the handler below never outlives the locals it captures by reference.
    void cleanup() { FileOpener::setHandler(nullptr); }

    void textGoesToTheClipboard()
    {
        DesktopShare share;
        const QString said = share.shareText(QStringLiteral("Invoice #021\nTotal 500"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Invoice #021\nTotal 500"));
        QVERIFY(said.contains(QStringLiteral("clipboard")));
    }

    void filesStayAndTheirFolderOpens_data()
    {
        QTest::addColumn<bool>("folderOpens");
        QTest::newRow("folder opened") << true;
        QTest::newRow("no file manager") << false;
    }

    void filesStayAndTheirFolderOpens()
    {
        QFETCH(bool, folderOpens);
        TestEnv env;
        const QString path = QDir(env.root()).filePath(QStringLiteral("Invoice_021.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
        f.close();
        QStringList opened;
        FileOpener::setHandler([&](const QString &p) {
            opened << p;
            return folderOpens;
        });
        DesktopShare share;
        const QString said = share.shareFiles({path}, QStringLiteral("application/pdf"), QStringLiteral("Invoice #021"));
        // One call, with the containing folder and not the file itself.
        QCOMPARE(opened, QStringList{QFileInfo(path).absolutePath()});
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Invoice #021\n") + QFileInfo(path).absoluteFilePath());
        QVERIFY(said.startsWith(QStringLiteral("Invoice_021.pdf is ")));
        // With the handler answering false, the sentence must not claim an opened folder; the
        // clipboard text above is the same in both rows.
        QCOMPARE(said.contains(QStringLiteral("folder just opened")), folderOpens);
    }

    void missingFileIsRefused()
    {
        TestEnv env;
        DesktopShare share;
        QVERIFY_THROWS_EXCEPTION(AppError, share.shareFiles({QDir(env.root()).filePath(QStringLiteral("gone.pdf"))},
                                                            QStringLiteral("application/pdf")));
        // An empty list is refused like a missing file.
        QVERIFY_THROWS_EXCEPTION(AppError, share.shareFiles({}, QStringLiteral("application/pdf")));
    }

    // Nothing answers on the loopback's HTTPS port: offline, not an error.
    void probeWithoutAnswerIsOffline()
    {
        TestEnv env;
        Preferences::instance().setString(InternetProbe::kHostKey, QStringLiteral("127.0.0.1"));
        HttpsInternetProbe probe;
        QCOMPARE(awaitTask(probe.hasInternet()), false);
    }
};

// QGuiApplication::clipboard() needs a GUI application object, so a guiless main would not do
// here.
TAMRIVO_TEST_MAIN(TstShareAndProbe)
} // namespace tst_share_and_probe
#include "tst_share_and_probe.moc"
