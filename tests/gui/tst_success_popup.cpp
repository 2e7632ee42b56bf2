#include "platform/pauses.h"
#include "test_env.h"
#include "widgets/widget_kit.h"
#include "test_main.h"

#include <QCoro/QCoroTask>
#include <QFontInfo>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace tst_success_popup {

// The popup's texts are sized in the pixels every other text of the app uses: its title as
// tall as a dialog title of the same size.
class TestSuccessPopup : public QObject {
    Q_OBJECT
private slots:
    void textsUseTheAppsUnits()
    {
        Pauses::setScale(1.0); // the popup must still be open when it is measured
        RootWindow window(new QLabel);
        window.resize(900, 700);
        window.show();
        QLabel dialogTitle(QStringLiteral("Saved"));
        dialogTitle.setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700;"));
        dialogTitle.ensurePolished();
        int title = 0, detail = 0, reference = QFontInfo(dialogTitle.font()).pixelSize();
        QTimer::singleShot(50, &window, [&] {
            Overlay *popup = Overlay::topOf(&window);
            QVERIFY(popup);
            auto *msg = popup->findChild<QLabel *>(QStringLiteral("successMessage"));
            auto *sub = popup->findChild<QLabel *>(QStringLiteral("successDetail"));
            QVERIFY(msg && sub);
            msg->ensurePolished();
            sub->ensurePolished();
            title = QFontInfo(msg->font()).pixelSize();
            detail = QFontInfo(sub->font()).pixelSize();
        });
        QCoro::waitFor(showSuccessPopup(&window, QStringLiteral("Invoice Saved Successfully")));
        QCOMPARE(reference, 18);
        QCOMPARE(title, 18);
        QCOMPARE(detail, 13);
    }

private:
    TestEnv env;
};

TAMRIVO_TEST_MAIN(TestSuccessPopup)
} // namespace tst_success_popup
#include "tst_success_popup.moc"
