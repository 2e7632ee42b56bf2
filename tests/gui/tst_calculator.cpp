/*
 * Drives the calculator page through real widget events and checks what it shows and what it
 * stores. Most tests open the page alone in a window of its own, while one reaches it from the
 * home screen and leaves by the close button. Table rows supply key sequences with the expected
 * display and expression, and the tests compare both texts with the page. State outlives a page
 * through Preferences, filed under the current account, so the order of closing a page, switching
 * account and opening the next one matters.
 */
#include "waits.h"

#include "home_fixture.h"
#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "widgets/calculator_fullscreen.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

namespace tst_calculator {

using namespace HomeFixture;

namespace {
// Labels are separated by spaces, so "1 2 ÷" presses three keys. An unknown label records a
// failure and leaves only this helper; the calling test carries on with its next line.
void click(CalculatorFullScreen &calc, const QString &keys)
{
    for (const QString &label : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QPushButton *key = calc.key(label);
        QVERIFY2(key, qPrintable(label));
        QTest::mouseClick(key, Qt::LeftButton);
    }
}

// The calculator alone in a window of the given size.
struct Shown {
    // Declared before the page so that it is built first and destroyed last: the page still stores
    // its state while being destroyed.
    TestEnv env;
    std::unique_ptr<CalculatorFullScreen> calc;
    explicit Shown(QSize size = QSize(420, 800))
    {
        applyAppTheme(AppTheme::lightTheme());
        reopen(size);
    }
    // Closing stores the state under the account of that moment.
    void close() { calc.reset(); }
    // The old page must be gone before the new one is built. Assigning over it directly would
    // construct the new page first, and that one would miss whatever the old one stores on
    // closing.
    void reopen(QSize size = QSize(420, 800))
    {
        close();
        calc = std::make_unique<CalculatorFullScreen>();
        calc->resize(size);
        calc->show();
        QVERIFY(QTest::qWaitForWindowExposed(calc.get(), Waits::kLimitMs));
    }
};
} // namespace

class TstCalculator : public QObject {
    Q_OBJECT
private slots:
    // Runs after every row, also a failed one, so an account set halfway through a test does not
    // leak into the next.
    void cleanup() { AccountScope::setUid(QString()); }
    void keysDrawDisplayAndExpression_data();
    void keysDrawDisplayAndExpression();
    void keyboard_data();
    void keyboard();
    void restoredAfterReopening();
    void homeOpensIt_data();
    void homeOpensIt();
    void layout_data();
    void layout();
};

void TstCalculator::keysDrawDisplayAndExpression_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("expression");
    QTest::newRow("precedence") << "2 + 3 × 4 =" << "14" << "2+3×4";
    QTest::newRow("pending operator") << "1 2 ÷" << "12" << "12÷";
    QTest::newRow("division by zero") << "7 ÷ 0 =" << "Error" << "7÷0";
    // With a number pending, percent is taken of that number: 10% of 200 shows 20. No "=" follows,
    // so the sum 220 does not appear, and the expression keeps the percentage as entered.
    QTest::newRow("percent") << "2 0 0 + 1 0 %" << "20" << "200+10%";
    QTest::newRow("backspace") << "1 2 ⌫" << "1" << "";
    QTest::newRow("clear") << "9 × 8 C" << "0" << "";
    QTest::newRow("point") << ". 5" << "0.5" << "";
}

void TstCalculator::keysDrawDisplayAndExpression()
{
    QFETCH(QString, keys);
    QFETCH(QString, display);
    QFETCH(QString, expression);
    Shown s;
    click(*s.calc, keys);
    QCOMPARE(s.calc->displayText(), display);
    QCOMPARE(s.calc->expressionText(), expression);
    // Every key is stored at once.
    QCOMPARE(Preferences::instance().getString(QStringLiteral("calculator_display_guest")), display);
    QCOMPARE(Preferences::instance().getString(QStringLiteral("calculator_expression_guest")), expression);
}

void TstCalculator::keyboard_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("finalKey"); // 0: none
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("expression");
    QTest::newRow("enter evaluates") << "2+3*4" << int(Qt::Key_Return) << "14" << "2+3×4";
    QTest::newRow("keypad enter and slash") << "8/4-1" << int(Qt::Key_Enter) << "1" << "8÷4-1";
    QTest::newRow("equals sign") << "6*7=" << 0 << "42" << "6×7";
    // With nothing pending, percent just divides by a hundred, unlike 200+10% in the key table.
    QTest::newRow("percent") << "50%" << 0 << "0.5" << "50%";
    QTest::newRow("backspace") << "123" << int(Qt::Key_Backspace) << "12" << "";
    QTest::newRow("delete clears") << "9*8" << int(Qt::Key_Delete) << "0" << "";
    // Neither letter acts as a shortcut: were "c" to clear, the display would end at 2 instead of
    // 12.
    QTest::newRow("letters ignored") << "1cx2" << 0 << "12" << "";
}

void TstCalculator::keyboard()
{
    QFETCH(QString, typed);
    QFETCH(int, finalKey);
    QFETCH(QString, display);
    QFETCH(QString, expression);
    Shown s;
    s.calc->setFocus();
    QTest::keyClicks(s.calc.get(), typed);
    // Return, Enter, Backspace and Delete are sent as key codes after the text; 0 skips this step.
    if (finalKey)
        QTest::keyClick(s.calc.get(), Qt::Key(finalKey));
    QCOMPARE(s.calc->displayText(), display);
    QCOMPARE(s.calc->expressionText(), expression);
}

void TstCalculator::restoredAfterReopening()
{
    Shown s;
    click(*s.calc, QStringLiteral("1 2 + 3 ="));
    s.reopen();
    QCOMPARE(s.calc->displayText(), QStringLiteral("15"));
    QCOMPARE(s.calc->expressionText(), QStringLiteral("12+3"));
    // The entry flag is not kept: a digit extends the restored display, which then replaces the result.
    click(*s.calc, QStringLiteral("7 + 1 ="));
    // 15 followed by 7 reads 157, and adding 1 gives 158. Had the digit started a new entry, the
    // result would be 8.
    QCOMPARE(s.calc->displayText(), QStringLiteral("158"));
    QCOMPARE(s.calc->expressionText(), QStringLiteral("157+1"));

    // Another account has its own calculator; the guest's comes back afterwards.
    s.close();
    // Switched only while no page is open. Changing the account before closing would file the
    // guest's 158 under this one.
    AccountScope::setUid(QStringLiteral("uid-ravi"));
    s.reopen();
    QCOMPARE(s.calc->displayText(), QStringLiteral("0"));
    QCOMPARE(s.calc->expressionText(), QString());
    click(*s.calc, QStringLiteral("9 ×"));
    s.close();
    AccountScope::setUid(QString());
    s.reopen();
    QCOMPARE(s.calc->displayText(), QStringLiteral("158"));
    s.close();
    AccountScope::setUid(QStringLiteral("uid-ravi"));
    s.reopen();
    QCOMPARE(s.calc->expressionText(), QStringLiteral("9×"));
    // The tokens show that the pending multiplication itself came back, not just its text.
    QCOMPARE(s.calc->state().tokens(), (QStringList{QStringLiteral("9"), CalculatorEngine::kTimes}));
}

void TstCalculator::homeOpensIt_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("app bar") << "app bar";
    QTest::newRow("quick-access tile") << "tile";
    QTest::newRow("drawer") << "drawer";
}

void TstCalculator::homeOpensIt()
{
    QFETCH(QString, from);
    // Only the two calculator routes are taken from the defaults; the fixture's other routes stay
    // as they are.
    Home h(Home::Options{.routes = [](HomeScreen::Routes &r) {
        const HomeScreen::Routes built = HomeScreen::defaultRoutes();
        r.calculatorPage = built.calculatorPage;
        r.calculatorDialog = built.calculatorDialog;
    }});
    // Seeded before the page opens, so seeing 42 there proves that it loads the stored display
    // whichever way it was reached.
    Preferences::instance().setString(AccountScope::key(CalculatorEngine::kDisplayKey), QStringLiteral("42"));
    if (from == QLatin1String("app bar")) {
        h.click(h.home->calculatorButton());
    } else if (from == QLatin1String("tile")) {
        h.click(h.home->control(QStringLiteral("Calculator")));
    } else {
        h.home->openDrawer();
        h.home->drawer()->entry(QStringLiteral("Calculator"))->click();
    }
    // Home plus the calculator make a depth of two; the check retries while the event loop runs.
    QTRY_COMPARE(h.window->navigator()->depth(), 2);
    auto *calc = qobject_cast<CalculatorFullScreen *>(h.window->navigator()->top());
    QVERIFY(calc);
    QCOMPARE(calc->displayText(), QStringLiteral("42"));
    click(*calc, QStringLiteral("+ 8 ="));
    QCOMPARE(calc->displayText(), QStringLiteral("50"));
    // The close button returns to the home screen.
    QTest::mouseClick(calc->closeButton(), Qt::LeftButton);
    QTRY_COMPARE(h.window->navigator()->depth(), 1);
    QCOMPARE(h.window->navigator()->top(), h.home.data());
    QCOMPARE(Preferences::instance().getString(QStringLiteral("calculator_display_guest")), QStringLiteral("50"));
}

void TstCalculator::layout_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("narrow") << QSize(420, 800);
    QTest::newRow("wide") << QSize(1280, 800);
}

void TstCalculator::layout()
{
    QFETCH(QSize, size);
    Shown s(size);
    const bool narrow = size.width() < 800;
    // After × the percentage acts as a plain factor: 1250 × 0.18 = 225.
    click(*s.calc, QStringLiteral("1 2 5 0 × 1 8 % ="));
    QCOMPARE(s.calc->displayText(), QStringLiteral("225"));
    if (const QString shot = ScreenMarkers::shotPath(narrow ? "calc_narrow.png" : "calc_wide.png"); !shot.isEmpty())
        s.calc->grab().save(shot);
    // A long expression shows its end, and a long entry stays inside the window.
    const QString digits = QStringLiteral("1 2 3 4 5 6 7 8 9 ").repeated(8);
    // Each number is 72 digit presses. The trailing space in the repeated string keeps the labels
    // apart when the pieces are joined.
    click(*s.calc, digits + QStringLiteral("× ") + digits + QStringLiteral("+ ") + digits);
    // Lets pending layout work finish before the scroll range is read.
    QCoreApplication::processEvents();
    QScrollBar *sideways = s.calc->expressionScroll()->horizontalScrollBar();
    // Without a real range the next comparison would pass trivially, with 0 equal to 0.
    QVERIFY(sideways->maximum() > 0);
    QCOMPARE(sideways->value(), sideways->maximum());
    QVERIFY(s.calc->displayLabel()->geometry().right() < s.calc->width());

    for (const QString &label : {QStringLiteral("C"), QStringLiteral("7"), QStringLiteral("=")})
        QCOMPARE(s.calc->key(label)->height(), 64);
    // "0" takes two shares of its row, "." and "=" one each.
    const int zero = s.calc->key(QStringLiteral("0"))->width();
    const int point = s.calc->key(QStringLiteral("."))->width();
    // The slack covers the gap that the wide key spans and rounding: with a point key of 90,
    // widths from 166 to 194 pass.
    QVERIFY2(qAbs(zero - 2 * point) <= 14, qPrintable(QStringLiteral("%1 vs %2").arg(zero).arg(point)));
    QCOMPARE(s.calc->key(QStringLiteral("="))->width(), point);
    // The keypad sits under the display area, at the bottom of the window.
    QCOMPARE(s.calc->key(QStringLiteral("0"))->mapTo(s.calc.get(), QPoint(0, 64)).y(), size.height() - 16);

    if (const QString shot = ScreenMarkers::shotPath(narrow ? "calc_narrow_long.png" : "calc_wide_long.png");
        !shot.isEmpty())
        s.calc->grab().save(shot);
}

TAMRIVO_TEST_MAIN(TstCalculator)
} // namespace tst_calculator
#include "tst_calculator.moc"
