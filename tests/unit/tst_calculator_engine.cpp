/*
 * Drives CalculatorEngine by pressing key labels and compares its display, expression text and
 * token list with expected values. Most cases are table rows that a _data method feeds to the test
 * of the same name; number formatting and token evaluation are also called directly, without keys.
 * The last two tests pass state through Preferences, under keys that depend on the account set in
 * AccountScope, to check what survives saving and loading. That account is shared by all tests, so
 * it is reset after each one.
 */
#include "platform/account_scope.h"
#include "platform/preferences.h"
#include "test_env.h"
#include "utils/calculator_engine.h"
#include "test_main.h"

#include <QtTest>

namespace tst_calculator_engine {

namespace {
// Reads the literals as UTF-8 because × and ÷ take more than one byte there.
QStringList list(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

// Stored values by base key: a text, or a list of texts.
using Stored = QList<std::pair<const char *, QVariant>>;

// Presses keys given as labels separated by blanks ("1 2 + 3 =").
CalculatorEngine pressed(const QString &keys, CalculatorEngine calc = {})
{
    // The engine is taken by value, so a caller must use the returned copy to see the effect of
    // the keys. Extra blanks are skipped, which lets key strings be joined freely. A refused key
    // aborts the whole run, so a typing mistake in a table cannot pass as a shorter sequence.
    for (const QString &key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!calc.press(key))
            qFatal("unknown key %s", qPrintable(key));
    return calc;
}

// A number typed digit by digit: 1 followed by `zeros` zeros.
QString typedPowerOfTen(int zeros)
{
    // Ends in a blank so that more keys can be appended: 2 zeros give "1 0 0 ".
    return QStringLiteral("1 ") + QStringLiteral("0 ").repeated(zeros);
}
} // namespace

class TstCalculatorEngine : public QObject {
    Q_OBJECT
private slots:
    // Runs even when a test stops at a failed comparison, so an account set halfway through does
    // not leak into the next test.
    void cleanup() { AccountScope::setUid(QString()); }
    void keys_data();
    void keys();
    void format_data();
    void format();
    void evaluate_data();
    void evaluate();
    void unknownKeysAreRefused();
    void stateIsStoredPerAccount();
    void restoredStateGoesOn_data();
    void restoredStateGoesOn();
};

void TstCalculatorEngine::keys_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QStringList>("tokens");
    // A "?" in the expression or tokens column tells keys() to skip that comparison. The display
    // is compared in every row.
    const QStringList unchecked{QStringLiteral("?")};

    // Precedence and grouping from the left.
    QTest::newRow("times before plus") << "2 + 3 × 4 =" << "14" << "2+3×4" << list({"14"});
    // (8-2)-3 is 3, while grouping from the right would give 8-(2-3) = 9.
    QTest::newRow("minus from the left") << "8 - 2 - 3 =" << "3" << "8-2-3" << unchecked;
    QTest::newRow("divide from the left") << "8 ÷ 4 ÷ 2 =" << "1" << "8÷4÷2" << unchecked;
    QTest::newRow("divide before minus") << "1 0 - 2 ÷ 4 =" << "9.5" << "10-2÷4" << unchecked;
    QTest::newRow("negative result") << "3 - 5 =" << "-2" << "3-5" << unchecked;
    // The minus of a result belongs to the number, so -2 enters the next calculation as one
    // operand.
    QTest::newRow("negative result as operand") << "3 - 5 = × 4 =" << "-8" << "-2×4" << unchecked;
    // Number formatting of results.
    QTest::newRow("one third") << "1 ÷ 3 =" << "0.3333333333" << "?" << unchecked;
    QTest::newRow("two thirds rounds") << "2 ÷ 3 =" << "0.6666666667" << "?" << unchecked;
    // As doubles, 0.1+0.2 gives 0.30000000000000004. Rounding to ten decimals and trimming the
    // zeros leaves 0.3.
    QTest::newRow("binary fraction noise") << "0 . 1 + 0 . 2 =" << "0.3" << "0.1+0.2" << unchecked;
    // The expression keeps the entry as typed, 2.50, and only the result is trimmed.
    QTest::newRow("trailing zeros of entry") << "2 . 5 0 × 2 =" << "5" << "2.50×2" << unchecked;
    // Errors.
    QTest::newRow("division by zero") << "7 ÷ 0 =" << "Error" << "7÷0" << list({"Error"});
    QTest::newRow("error then operator") << "7 ÷ 0 = + 3 =" << "Error" << "Error+3" << unchecked;
    QTest::newRow("error then new entry") << "7 ÷ 0 = 4 =" << "4" << "Error4" << list({"4"});
    // After the percent, 3 follows with no operator between the two operands, so there is nothing
    // to combine them and the result is an error.
    QTest::newRow("entry after percent") << "5 0 % 3 =" << "Error" << "50%3" << unchecked;
    const QString big = typedPowerOfTen(200);
    // The product would be 1e400, above the largest double of about 1.8e308, so it ends as Error
    // instead of infinity.
    QTest::newRow("overflow") << big + QStringLiteral("× ") + big + QStringLiteral("=") << "Error" << "?"
                              << list({"Error"});
    // Equals.
    QTest::newRow("equals on fresh") << "=" << "0" << "0" << list({"0"});
    // A second equals evaluates the lone result 5 again. It does not repeat the +3, which would
    // give 8.
    QTest::newRow("equals repeated") << "2 + 3 = =" << "5" << "5" << list({"5"});
    // With no right operand typed, the displayed 5 serves as one.
    QTest::newRow("operand used again") << "5 + =" << "10" << "5+5" << unchecked;
    QTest::newRow("operator replaced") << "5 + - 3 =" << "2" << "5-3" << unchecked;
    QTest::newRow("operator pending") << "5 + - " << "5" << "5-" << list({"5", "-"});
    QTest::newRow("result continued") << "2 + 3 = × 2 =" << "10" << "5×2" << unchecked;
    // A digit after equals starts a new calculation, so the result 5 plays no part in 7×2.
    QTest::newRow("new entry replaces result") << "2 + 3 = 7 × 2 =" << "14" << "7×2" << unchecked;
    // Percent.
    QTest::newRow("percent at once") << "5 0 %" << "0.5" << "50%" << list({"50", "%"});
    QTest::newRow("percent then equals") << "5 0 % =" << "0.5" << "50%" << list({"0.5"});
    // After + or -, a percent is taken of the left side; after × or ÷ it is a hundredth.
    QTest::newRow("percent added") << "2 0 0 + 1 0 % =" << "220" << "200+10%" << unchecked;
    QTest::newRow("GST added") << "1 2 5 0 + 1 8 % =" << "1475" << "1250+18%" << unchecked;
    QTest::newRow("discount taken") << "2 0 0 - 1 0 % =" << "180" << "200-10%" << unchecked;
    // The left side is everything summed so far: 10% of 150 is 15, giving 165. Taking it of the 50
    // alone would give 155.
    QTest::newRow("percent of the running sum") << "1 0 0 + 5 0 + 1 0 % =" << "165" << "100+50+10%" << unchecked;
    // The product is worked out first, so the percent is half of 6 and the sum is 9.
    QTest::newRow("percent of a product") << "2 × 3 + 5 0 % =" << "9" << "2×3+50%" << unchecked;
    QTest::newRow("percent divided") << "1 0 0 ÷ 4 % =" << "2500" << "100÷4%" << unchecked;
    // Before equals, the display already shows the share, 18% of 1250 = 225, while the tokens
    // still hold 18 and %. Equals must work from the tokens to reach 1475.
    QTest::newRow("percent shown before equals") << "1 2 5 0 + 1 8 %" << "225" << "1250+18%"
                                                 << list({"1250", "+", "18", "%"});
    QTest::newRow("percent multiplied") << "1 0 0 × 3 % =" << "3" << "100×3%" << unchecked;
    // A percent at the start has no left side to be taken of, so it is simply 0.5.
    QTest::newRow("percent as left operand") << "5 0 % + 1 0 =" << "10.5" << "50%+10" << unchecked;
    QTest::newRow("percent pressed twice") << "5 0 % %" << "0.005" << "50%" << list({"50", "%"});
    QTest::newRow("percent of result") << "2 + 3 = %" << "0.05" << "5%" << list({"5", "%"});
    // Entry.
    QTest::newRow("point first") << "." << "0." << "" << list({});
    // In a fresh engine, a number being typed exists only in the display. Expression and tokens
    // stay empty until an operator, percent or equals takes it in.
    QTest::newRow("second point ignored") << "5 . . 2" << "5.2" << "" << list({});
    QTest::newRow("zero on zero") << "0 0" << "0" << "" << list({});
    QTest::newRow("point after operator") << "5 + . 5 =" << "5.5" << "5+0.5" << unchecked;
    // The bare point is dropped when the operator takes the entry in, so the expression reads 5+3
    // and not 5.+3.
    QTest::newRow("entry ending in point") << "5 . + 3 =" << "8" << "5+3" << unchecked;
    QTest::newRow("point entry then equals") << "2 × 4 . =" << "8" << "2×4" << unchecked;
    // Backspace and clear.
    QTest::newRow("backspace one char") << "7 ⌫" << "0" << "" << list({});
    QTest::newRow("backspace two chars") << "1 2 ⌫" << "1" << "" << list({});
    // After equals, an operator or a percent, backspace wipes the whole calculation instead of
    // removing one character or key.
    QTest::newRow("backspace after equals") << "2 + 3 = ⌫" << "0" << "" << list({});
    QTest::newRow("backspace after operator") << "2 + ⌫" << "0" << "" << list({});
    QTest::newRow("backspace after percent") << "5 0 % ⌫" << "0" << "" << list({});
    // Here an entry has begun on top of a result, so backspace shortens it from 45 to 4, and
    // expression and tokens follow. In the next row nothing is left of the entry, and both become
    // empty.
    QTest::newRow("backspace entry over result") << "2 + 3 = 4 5 ⌫" << "4" << "4" << list({"4"});
    QTest::newRow("backspace entry to zero over result") << "2 + 3 = 4 ⌫" << "0" << "" << list({});
    // Only the right operand is edited, from 34 to 3. The pending 2+ stays.
    QTest::newRow("backspace entry after operator") << "2 + 3 4 ⌫ =" << "5" << "2+3" << unchecked;
    QTest::newRow("clear") << "9 × 8 C" << "0" << "" << list({});
    // Clear also drops the pending ×, otherwise the 9 would still take part.
    QTest::newRow("clear then digits") << "9 × C 4 + 1 =" << "5" << "4+1" << unchecked;
}

void TstCalculatorEngine::keys()
{
    QFETCH(QString, keys);
    QFETCH(QString, display);
    QFETCH(QString, expression);
    QFETCH(QStringList, tokens);
    const CalculatorEngine calc = pressed(keys);
    QCOMPARE(calc.display(), display);
    if (expression != QLatin1String("?"))
        QCOMPARE(calc.expression(), expression);
    if (tokens != QStringList{QStringLiteral("?")})
        QCOMPARE(calc.tokens(), tokens);
}

void TstCalculatorEngine::format_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integer") << 5.0 << "5";
    QTest::newRow("half") << 0.5 << "0.5";
    QTest::newRow("third") << 1.0 / 3 << "0.3333333333";
    QTest::newRow("two thirds") << 2.0 / 3 << "0.6666666667";
    // Trimming must stop at the decimal point, or 100 would shrink to 1.
    QTest::newRow("hundred keeps its zeros") << 100.0 << "100";
    QTest::newRow("zero") << 0.0 << "0";
    // The value rounds to zero at ten decimals, but the sign of the rounded text is kept.
    QTest::newRow("tiny negative") << -0.00000000001 << "-0";
    QTest::newRow("negative") << -12.25 << "-12.25";
    // Large values are written out in full digits, not with an exponent.
    QTest::newRow("large") << 1e21 << "1000000000000000000000";
}

void TstCalculatorEngine::format()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(CalculatorEngine::_trimTrailingZeros(value), text);
}

void TstCalculatorEngine::evaluate_data()
{
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<QString>("result"); // empty: no result
    QTest::newRow("precedence") << list({"2", "+", "3", "×", "4"}) << "14";
    QTest::newRow("single number") << list({"-3.5"}) << "-3.5";
    // A percent directly after a number turns it into a hundredth before anything else is
    // calculated. With no number before it, as in the next row, it is skipped.
    QTest::newRow("percent folded") << list({"3", "%"}) << "0.03";
    QTest::newRow("stray percent skipped") << list({"%", "3"}) << "3";
    QTest::newRow("stray text skipped") << list({"Error", "+", "2", "×", "3", "5."}) << "";
    QTest::newRow("too few operands") << list({"5", "+"}) << "";
    // Two numbers without an operator must not quietly yield one of them.
    QTest::newRow("operand left over") << list({"5", "5"}) << "";
    QTest::newRow("nothing") << list({}) << "";
    QTest::newRow("divide by zero") << list({"1", "÷", "0"}) << "";
    // Negative zero compares equal to zero, so it is refused as a divisor too.
    QTest::newRow("divide by negative zero") << list({"1", "÷", "-0"}) << "";
    QTest::newRow("zero divided") << list({"0", "÷", "4"}) << "0";
}

void TstCalculatorEngine::evaluate()
{
    QFETCH(QStringList, tokens);
    QFETCH(QString, result);
    // A missing result becomes an empty text, which is how the table writes it. An engine
    // returning a real empty text would look the same here.
    QCOMPARE(CalculatorEngine::_evaluateTokens(tokens).value_or(QString()), result);
}

void TstCalculatorEngine::unknownKeysAreRefused()
{
    CalculatorEngine calc = pressed(QStringLiteral("1 +"));
    // Only the exact labels count: the plain *, / and letter x are not the keys × and ÷, and "12"
    // is not split into two digits.
    for (const char *key : {"*", "/", "x", "", "12", "Error"})
        QVERIFY2(!calc.press(QLatin1String(key)), key);
    // The refused keys must leave the pending calculation as it was.
    QCOMPARE(calc.expression(), QStringLiteral("1+"));
}

void TstCalculatorEngine::stateIsStoredPerAccount()
{
    TestEnv env;
    Preferences &prefs = Preferences::instance();
    // With no uid set, the keys end in "guest". After equals, the tokens hold just the result 15,
    // while the expression keeps 12+3.
    pressed(QStringLiteral("1 2 + 3 ="))._saveState(prefs);
    QCOMPARE(prefs.getString(QStringLiteral("calculator_display_guest")), QStringLiteral("15"));
    QCOMPARE(prefs.getString(QStringLiteral("calculator_expression_guest")), QStringLiteral("12+3"));
    QCOMPARE(prefs.getStringList(QStringLiteral("calculator_tokens_guest")), QStringList{QStringLiteral("15")});

    // Another account starts from the initial state and keeps its own.
    AccountScope::setUid(QStringLiteral("uid-asha"));
    CalculatorEngine asha;
    // Nothing is stored for this account yet, so loading leaves the engine in its initial state.
    // The guest's 15 must not appear.
    asha._loadState(prefs);
    QCOMPARE(asha.display(), QStringLiteral("0"));
    QCOMPARE(asha.expression(), QString());
    QVERIFY(asha.tokens().isEmpty());
    asha = pressed(QStringLiteral("9 ×"), asha);
    asha._saveState(prefs);
    QCOMPARE(prefs.getString(QStringLiteral("calculator_expression_uid-asha")), QStringLiteral("9×"));
    QCOMPARE(prefs.getStringList(QStringLiteral("calculator_tokens_uid-asha")), (list({"9", "×"})));

    // Back to the guest, whose values must be untouched by the other account's save.
    AccountScope::setUid(QString());
    CalculatorEngine guest;
    guest._loadState(prefs);
    QCOMPARE(guest.display(), QStringLiteral("15"));
    QCOMPARE(guest.expression(), QStringLiteral("12+3"));
    QCOMPARE(guest.tokens(), QStringList{QStringLiteral("15")});
    // Loading leaves this flag off although the state was saved right after equals, so the next
    // digit will extend the 15 rather than replace it.
    QVERIFY(!guest.startNewEntry());
}

void TstCalculatorEngine::restoredStateGoesOn_data()
{
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("expression");

    // The state that "1 2 + 3 =" leaves behind. Keys are given without the account suffix, which
    // the test adds.
    const Stored result{{"calculator_display", QStringLiteral("15")},
                        {"calculator_expression", QStringLiteral("12+3")},
                        {"calculator_tokens", list({"15"})}};
    // The entry flag is not stored: digits extend the restored display.
    QTest::newRow("digits extend result") << result << "7" << "157" << "12+3";
    // The 7 makes 157 out of 15, and the operator then takes that number as its left side in place
    // of the old expression.
    QTest::newRow("extended result used") << result << "7 + 1 =" << "158" << "157+1";
    QTest::newRow("operator on result") << result << "× 2 =" << "30" << "15×2";
    // Backspace cuts 15 down to 1 here, whereas directly after equals in a live engine it clears
    // everything.
    QTest::newRow("backspace edits result") << result << "⌫ =" << "1" << "1";
    // An empty key string presses nothing, so this row and the next check the loaded state itself.
    QTest::newRow("nothing stored") << Stored{} << "" << "0" << "";
    // An empty stored display would leave nothing to show, so the initial 0 stays, while the
    // expression is still taken over.
    QTest::newRow("empty display kept out") << Stored{{"calculator_display", QString()}, {"calculator_expression", QStringLiteral("2+")}}
                                            << "" << "0" << "2+";
    const Stored error{{"calculator_display", QStringLiteral("Error")},
                       {"calculator_expression", QStringLiteral("7÷0")},
                       {"calculator_tokens", list({"Error"})}};
    // The digit must not be appended to the word Error. The old expression stays until an operator
    // or equals is pressed.
    QTest::newRow("digit replaces error") << error << "4" << "4" << "7÷0";
    QTest::newRow("point replaces error") << error << ". 5 =" << "0.5" << "Error0.5";
    // The word Error goes as a whole, not letter by letter.
    QTest::newRow("backspace on error") << error << "⌫" << "0" << "7÷0";
    const Stored negative{{"calculator_display", QStringLiteral("-2")}, {"calculator_tokens", list({"-2"})}};
    // Cutting the last character of -2 would leave a bare minus, which is not a number. The
    // display becomes 0 instead, and the sum is 0+3.
    QTest::newRow("backspace leaves no lone minus") << negative << "⌫ + 3 =" << "3" << "0+3";
}

void TstCalculatorEngine::restoredStateGoesOn()
{
    QFETCH(Stored, stored);
    QFETCH(QString, keys);
    QFETCH(QString, display);
    QFETCH(QString, expression);
    TestEnv env;
    Preferences &prefs = Preferences::instance();
    for (const auto &[base, value] : stored) {
        const QString key = AccountScope::key(QLatin1String(base));
        // The value's type picks the setter: tokens are kept as a string list, display and
        // expression as plain strings.
        if (value.typeId() == QMetaType::QStringList)
            prefs.setStringList(key, value.toStringList());
        else
            prefs.setString(key, value.toString());
    }
    CalculatorEngine calc;
    // Loading comes before the key presses so that they act on the restored state.
    calc._loadState(prefs);
    calc = pressed(keys, calc);
    QCOMPARE(calc.display(), display);
    QCOMPARE(calc.expression(), expression);
}

TAMRIVO_TEST_GUILESS_MAIN(TstCalculatorEngine)
} // namespace tst_calculator_engine
#include "tst_calculator_engine.moc"
