/*
 * Checks the guide screen against expected texts in English and Hindi, and its fonts, its opening
 * from the drawer and its scrolling. english() and hindi() hold the expected wording, and
 * checkGuide() compares a live screen with one of them. Window puts the screen over a plain page
 * in a shown window, while the drawer test reaches it through the home screen instead. No window
 * outlives its test function, so a language chosen in one test does not carry over through the
 * widgets. Labels are found by their exact text, so a change of wording in the guide has to be
 * made in the expected values too.
 */
#include "waits.h"

#include "home_fixture.h"
#include "screen_markers.h"
#include "screens/home/how_to_use_screen.h"
#include "widgets/page_scaffold.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace tst_how_to_use {

using ScreenMarkers::shotPath;

namespace {

// What one language's guide must show.
struct Expected {
    QString title;
    QString welcome;
    QString introduction;
    // checkGuide() reads exactly three: the first opens the steps, the second stands above the
    // tips and the third above the help text.
    QStringList headings;
    QStringList stepTitles;
    // A sample of the step lines, listed in the order they appear on the screen; checkGuide()
    // fails if two of them are swapped.
    QStringList someLines;
    QString tips;
    QString help;
    // The English 63 is 2 opening texts, 3 headings, 13 step titles, tips and help, which makes
    // 20, plus 43 step lines. Adding or removing a line in the guide changes this number.
    int textCount; // welcome, introduction, headings, step titles and lines, tips, help
};

// The values are matched to the fields of Expected by position, so a new field needs its value at
// the same place here and in hindi().
Expected english()
{
    return {
        QStringLiteral("How to Use"),
        QStringLiteral("Welcome to Tamrivo!"),
        QStringLiteral("The ultimate solution for invoicing, inventory, and business management. Here is how to "
                       "use the latest features:"),
        {QStringLiteral("Key Features Guide"), QStringLiteral("Tips & Tricks"), QStringLiteral("Need Help?")},
        {QStringLiteral("1. Business Profile & Setup"), QStringLiteral("2. Create Standard Invoice"),
         QStringLiteral("3. Fast Bill (POS Mode)"), QStringLiteral("4. GST & Business Invoices"),
         QStringLiteral("5. Estimates (Quotations)"), QStringLiteral("6. Inventory & Stock Tracking"),
         QStringLiteral("7. Khata & WhatsApp Reminders"), QStringLiteral("8. PDF Templates & UPI QR"),
         QStringLiteral("9. Reports & Analytics"), QStringLiteral("10. Sync, Backup & Offline"),
         QStringLiteral("11. App Lock & Security"), QStringLiteral("12. View, Edit & Delete"),
         QStringLiteral("13. Extra Tools")},
        {QStringLiteral("Go to Drawer > Profile to set Shop Name, Logo, Address, and Digital Signature."),
         QStringLiteral("Best for: Detailed bills with full customer info."),
         QStringLiteral("QR Logic: Scans for \"Paid Amount\" if partial payment exists, else \"Total Amount\"."),
         QStringLiteral("Switch between English and Hindi anytime in Settings or here.")},
        QStringLiteral("• Use the \"Barcode Scanner\" in Fast Bill for rapid entry.\n"
                       "• Long-press invoice cards to delete multiple bills at once.\n"
                       "• Mark customers as \"Favorite\" to see them at the top of your list.\n"
                       "• Check \"Reports\" weekly to track your business performance.\n"
                       "• Setup your Digital Signature in Profile for professional touch."),
        QStringLiteral("If you have questions or feedback, use the \"Contact Us\" option in the drawer or email "
                       "support."),
        63,
    };
}

// The step titles keep the digits 0 to 9, because the pattern in checkGuide() finds them by \d,
// which by default matches no Devanagari digits.
Expected hindi()
{
    return {
        QStringLiteral("कैसे उपयोग करें"),
        QStringLiteral("Tamrivo में आपका स्वागत है!"),
        QStringLiteral("इनवॉइसिंग, इन्वेंट्री और बिज़नेस मैनेजमेंट का बेहतरीन समाधान। यहाँ सभी फीचर्स की जानकारी दी गई है:"),
        {QStringLiteral("प्रमुख फीचर्स गाइड"), QStringLiteral("टिप्स और ट्रिक्स"), QStringLiteral("सहायता चाहिए?")},
        {QStringLiteral("1. बिज़नेस प्रोफाइल सेटअप"), QStringLiteral("2. स्टैंडर्ड इनवॉइस बनाएं"),
         QStringLiteral("3. फास्ट बिल (POS Mode)"), QStringLiteral("4. GST और बिज़नेस इनवॉइस"),
         QStringLiteral("5. एस्टिमेट्स (Quotations)"), QStringLiteral("6. इन्वेंट्री और स्टॉक ट्रैकिंग"),
         QStringLiteral("7. खाता और व्हाट्सऐप रिमाइंडर"), QStringLiteral("8. PDF टेम्पलेट्स और UPI QR"),
         QStringLiteral("9. रिपोर्ट्स और एनालिटिक्स"), QStringLiteral("10. सिंक, बैकअप और ऑफलाइन"),
         QStringLiteral("11. ऐप लॉक (सुरक्षा)"), QStringLiteral("12. इनवॉइस देखें और मैनेज करें"),
         QStringLiteral("13. अन्य टूल्स")},
        {QStringLiteral("ड्रॉअर > Profile में जाकर दुकान का नाम, लोगो, पता और डिजिटल सिग्नेचर सेट करें।"),
         QStringLiteral("\"Save & Add More\" का उपयोग जल्दी बिल बनाने के लिए करें।"),
         QStringLiteral("QR लॉजिक: अगर कुछ पेमेंट हुआ है तो QR \"Paid Amount\" का होगा, वरना \"Total Amount\" का।"),
         QStringLiteral("सेटिंग्स या यहाँ से कभी भी इंग्लिश और हिंदी भाषा बदलें।")},
        QStringLiteral("• तेज़ एंट्री के लिए Fast Bill में \"बारकोड स्कैनर\" का उपयोग करें।\n"
                       "• कई बिल एक साथ डिलीट करने के लिए इनवॉइस कार्ड को लॉन्ग-प्रेस करें।\n"
                       "• पसंदीदा ग्राहकों को ऊपर देखने के लिए उन्हें \"Favorite\" मार्क करें।\n"
                       "• बिज़नेस परफॉरमेंस ट्रैक करने के लिए हर हफ्ते \"Reports\" चेक करें।\n"
                       "• प्रोफेशनल टच के लिए प्रोफाइल में अपना डिजिटल सिग्नेचर सेट करें।"),
        QStringLiteral("अगर आपके कोई सवाल या सुझाव हैं, तो ड्रॉअर के \"Contact Us\" विकल्प या ईमेल से संपर्क करें।"),
        62, // the second step has one line less than in English
    };
}

// The whole guide, in order: fixed places for the single texts, ascending places for the rest.
void checkGuide(const HowToUseScreen &screen, const Expected &e)
{
    QCOMPARE(screen.appBar()->title(), e.title);
    const QStringList texts = screen.texts();
    // Comes before the lookups by index: on a wrong count the macro returns from this function, so
    // the at() calls below never run on a list that is too short.
    QCOMPARE(texts.size(), e.textCount);
    QCOMPARE(texts.at(0), e.welcome);
    QCOMPARE(texts.at(1), e.introduction);
    QCOMPARE(texts.at(2), e.headings.at(0));
    QCOMPARE(texts.at(3), e.stepTitles.first());
    // The last four texts have a fixed place counted from the end, whatever the number of step
    // lines: places 59 to 62 in English, 58 to 61 in Hindi.
    QCOMPARE(texts.mid(texts.size() - 4),
             (QStringList{e.headings.at(1), e.tips, e.headings.at(2), e.help}));
    // The numbered titles, and nothing else numbered, in order.
    static const QRegularExpression numbered(QStringLiteral("^\\d+\\. "));
    QCOMPARE(texts.filter(numbered), e.stepTitles);
    // Place 3 is the first step title, so the first sample line has to be at 4 or later.
    qsizetype at = 3;
    for (const QString &line : e.someLines) {
        const qsizetype found = texts.indexOf(line, at);
        // A missing line gives -1 and fails as well. Since the search starts at the previous hit,
        // a line listed twice in a row would be found at the same place again and fail.
        QVERIFY2(found > at, qPrintable(line));
        at = found;
    }
}

// Owns the top-level window. The screen is only watched through a QPointer, which turns null once
// the screen is destroyed.
struct Window {
    std::unique_ptr<RootWindow> window;
    QPointer<HowToUseScreen> screen;
    explicit Window(QSize size = QSize(420, 800))
    {
        // Set before the window and the screen are built, so that anything they read from the
        // theme while being constructed is already the light one.
        applyAppTheme(AppTheme::lightTheme());
        window = std::make_unique<RootWindow>();
        // Gives the guide a page to lie on, as it has when it is opened from the home screen.
        window->navigator()->push(new QWidget);
        screen = new HowToUseScreen;
        window->navigator()->push(screen);
        window->resize(size);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), Waits::kLimitMs));
    }
    // Index 0 is English and 1 is Hindi. Callers look at the screen straight after this without
    // waiting, so the switch has to be finished when setCurrentIndex() returns.
    void choose(int index) { screen->languageDropDown()->setCurrentIndex(index); }
};

// Searches all descendants, hidden ones included, and returns the first whose whole text is equal,
// or null. A null result therefore means that no such label exists below the widget, not just that
// none is showing.
QLabel *labelWithText(const QWidget *in, const QString &text)
{
    for (QLabel *l : in->findChildren<QLabel *>()) {
        if (l->text() == text)
            return l;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row.
class TstHowToUse : public QObject {
    Q_OBJECT
private slots:
    void opensInEnglishAndSwitchesLanguage();
    void textStyles_data();
    void textStyles();
    void hindiHasDevanagariGlyphs();
    void drawerOpensItAndBackClosesIt();
    void scrollsAndLooks_data();
    void scrollsAndLooks();
};

void TstHowToUse::opensInEnglishAndSwitchesLanguage()
{
    Window w;
    LanguageDropDown *language = w.screen->languageDropDown();
    QVERIFY(!w.screen->isHindi());
    QCOMPARE(language->count(), 2);
    QCOMPARE(language->itemText(0), QStringLiteral("English"));
    QCOMPARE(language->itemText(1), QStringLiteral("हिन्दी"));
    QCOMPARE(language->currentText(), QStringLiteral("English"));
    checkGuide(*w.screen, english());

    w.choose(1);
    QVERIFY(w.screen->isHindi());
    checkGuide(*w.screen, hindi());
    // The English page is gone, not hidden under the Hindi one.
    QVERIFY(!labelWithText(w.screen, english().welcome));

    // Going back shows that the English page can be built again after it was removed.
    w.choose(0);
    QVERIFY(!w.screen->isHindi());
    checkGuide(*w.screen, english());
    QVERIFY(!labelWithText(w.screen, hindi().welcome));
}

void TstHowToUse::textStyles_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("color");
    const QString body = QStringLiteral("#1f2937");
    QTest::newRow("welcome") << english().welcome << 24 << true << body;
    QTest::newRow("introduction") << english().introduction << 16 << false << body;
    QTest::newRow("heading") << english().headings.at(1) << 18 << true << "#f59e0b";
    QTest::newRow("step title") << english().stepTitles.at(12) << 16 << true << body;
    QTest::newRow("step line") << english().someLines.at(0) << 15 << false << body;
    // The bullet is a label of its own, and its trailing space is part of the text that has to
    // match.
    QTest::newRow("bullet") << QStringLiteral("• ") << 16 << false << body;
    QTest::newRow("tips") << english().tips << 15 << false << body;
    QTest::newRow("help") << english().help << 15 << false << body;
}

void TstHowToUse::textStyles()
{
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(QString, color);
    Window w;
    QLabel *label = labelWithText(w.screen, text);
    QVERIFY(label);
    // pixelSize() is -1 for a font sized in points, so this also requires the size to be set in
    // pixels.
    QCOMPARE(label->font().pixelSize(), pixelSize);
    QCOMPARE(label->font().bold(), bold);
    // name() gives lower-case #rrggbb, so the colours in the table have to be written that way.
    QCOMPARE(label->palette().color(label->foregroundRole()).name(), color);
    QVERIFY(label->wordWrap());
}

void TstHowToUse::hindiHasDevanagariGlyphs()
{
    Window w;
    w.choose(1);
    QLabel *title = labelWithText(w.screen, hindi().stepTitles.at(0));
    QVERIFY(title);
    // Some family of the label's font is a Devanagari font known to the application.
    const QStringList devanagari = QFontDatabase::families(QFontDatabase::Devanagari);
    bool covered = false;
    for (const QString &family : title->font().families())
        covered = covered || devanagari.contains(family);
    QVERIFY2(covered, qPrintable(title->font().families().join(QLatin1Char(','))));
    // The loop accepts any Devanagari family the label lists; this asks for one particular family
    // to be available to the application.
    QVERIFY(devanagari.contains(QStringLiteral("Noto Sans Devanagari")));
}

void TstHowToUse::drawerOpensItAndBackClosesIt()
{
    using namespace HomeFixture;
    // Only the route to the guide is replaced, by the one from the default routes; the others stay
    // as the fixture set them.
    Home h(Home::Options{.routes = [](HomeScreen::Routes &r) { r.howToUse = HomeScreen::defaultRoutes().howToUse; }});
    Navigator *nav = h.window->navigator();
    // The second round opens the guide after the first one was left in Hindi, and so tests that
    // the language is not kept.
    for (int opening = 0; opening < 2; ++opening) {
        h.home->openDrawer();
        QAbstractButton *entry = h.home->drawer()->entry(QStringLiteral("How to Use"));
        QVERIFY(entry->isEnabled());
        entry->click();
        QVERIFY(!h.home->isDrawerOpen());
        // The home screen is page 1 and the guide page 2; the click on back has to bring the depth
        // down to 1 again.
        QCOMPARE(nav->depth(), 2);
        auto *guide = qobject_cast<HowToUseScreen *>(nav->top());
        QVERIFY(guide);
        // Every opening starts in English, whatever the last one showed.
        QVERIFY(!guide->isHindi());
        QCOMPARE(guide->appBar()->title(), QStringLiteral("How to Use"));
        guide->languageDropDown()->setCurrentIndex(1);
        QToolButton *back = guide->appBar()->leadingButton();
        QTRY_VERIFY(back->isVisible());
        h.click(back);
        QCOMPARE(nav->depth(), 1);
        QCOMPARE(nav->top(), h.home.data());
    }
}

void TstHowToUse::scrollsAndLooks_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("shot");
    QTest::newRow("narrow english") << QSize(420, 800) << 0 << "guide_en_420.png";
    QTest::newRow("narrow hindi") << QSize(420, 800) << 1 << "guide_hi_420.png";
    QTest::newRow("wide english") << QSize(1280, 800) << 0 << "guide_en_1280.png";
    QTest::newRow("wide hindi") << QSize(1280, 800) << 1 << "guide_hi_1280.png";
}

void TstHowToUse::scrollsAndLooks()
{
    QFETCH(QSize, size);
    QFETCH(int, language);
    QFETCH(QString, shot);
    Window w(size);
    w.choose(language);
    QCOMPARE(w.screen->appBar()->height(), 80);
    const Expected e = language ? hindi() : english();
    QLabel *help = labelWithText(w.screen, e.help);
    QVERIFY(help);
    QTRY_VERIFY(help->isVisible() && help->height() > 0);
    QScrollBar *bar = w.screen->scrollArea()->verticalScrollBar();
    // Waits until the layout makes the content taller than the view. Without this, the later
    // comparison of value and maximum could pass as 0 against 0 with nothing scrolled.
    QTRY_VERIFY(bar->maximum() > 0);
    const QString path = shotPath(qPrintable(shot));
    // An empty path means that no pictures are saved; the checks run either way.
    if (!path.isEmpty())
        w.window->grab().save(path);
    // The help text at the end is reachable and drawn whole, not cut by the width.
    w.screen->scrollArea()->ensureWidgetVisible(help);
    // ensureWidgetVisible() keeps a margin of 50 pixels by default, so the bar reaches its end
    // only if little or nothing follows the help text.
    QTRY_COMPARE(bar->value(), bar->maximum());
    // visibleRegion() leaves out what the scroll area clips, so equal heights mean that no row of
    // the label is cut off.
    QVERIFY(help->visibleRegion().boundingRect().height() == help->height());
    // Leaves at least 40 pixels of the window's width free: at most 380 in the narrow window and
    // 1240 in the wide one.
    QVERIFY(help->width() <= size.width() - 40);
    // replace() changes the string it is called on, hence the copy. The second picture of
    // guide_en_420.png becomes guide_en_420_end.png.
    if (!path.isEmpty())
        w.window->grab().save(QString(path).replace(QStringLiteral(".png"), QStringLiteral("_end.png")));
}

TAMRIVO_TEST_MAIN(TstHowToUse)
} // namespace tst_how_to_use
#include "tst_how_to_use.moc"
