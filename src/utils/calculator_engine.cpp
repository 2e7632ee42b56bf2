/*
 * Turns key presses into a list of number and operator tokens and works that list out. The number
 * being typed stays in the display until an operator, percent or equals commits it, and those
 * steps rebuild the expression line from the tokens. One shared flag tells whether the next digit
 * opens a new number or extends the shown one, and also whether the shown number still has to be
 * committed. Evaluation folds percentages first, then orders operators by precedence and reduces
 * them on a stack; when it yields no value, the display shows the error word.
 */
#include "utils/calculator_engine.h"

#include "platform/account_scope.h"
#include "platform/preferences.h"

#include <QRegularExpression>
#include <cmath>

namespace {

int precedence(const QString &op)
{
    return op == CalculatorEngine::kTimes || op == CalculatorEngine::kDivide ? 2 : 1;
}

// A number token read as a double; none when it does not parse or is out of range.
std::optional<double> parseNumber(const QString &token)
{
    bool ok = false;
    const double v = token.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

// The sign belongs to the number only inside one token, so "-5" is a number while a lone "-" stays
// an operator; "5." and "1e5" do not match.
bool CalculatorEngine::_isNumberToken(const QString &token)
{
    static const QRegularExpression re(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    return re.match(token).hasMatch();
}

bool CalculatorEngine::_isOperator(const QString &token)
{
    return token == kPlus || token == kMinus || token == kTimes || token == kDivide;
}

// Ten decimals are written first, then the zero tail is cut together with its point:
// "2.5000000000" becomes "2.5" and 100 stays "100". The fixed form has no exponent, which the
// number test would refuse.
QString CalculatorEngine::_trimTrailingZeros(double value)
{
    static const QRegularExpression trailing(QStringLiteral("\\.?0+$"));
    QString text = QString::number(value, 'f', 10);
    const QRegularExpressionMatch m = trailing.match(text);
    if (m.hasMatch())
        text.remove(m.capturedStart(), m.capturedLength());
    return text.isEmpty() ? QStringLiteral("0") : text;
}

// The left side is evaluated without its closing operator, so in 100 + 50 + 10 % the base is 150
// and the answer 15.
double CalculatorEngine::percentOf(const QStringList &before, double x)
{
    // `before` ends with the operator in front of the percent's number, if any.
    if (before.size() >= 2 && (before.last() == kPlus || before.last() == kMinus)) {
        if (const auto left = _evaluateTokens(before.mid(0, before.size() - 1))) {
            if (const auto base = parseNumber(*left))
                return *base * x / 100;
        }
    }
    return x / 100;
}

std::optional<QString> CalculatorEngine::_evaluateTokens(QStringList tokens)
{
    // Percent folding: "x %" becomes x / 100, or, after "+" or "-", x percent of what stands to
    // the left ("1250 + 18 %" adds 225), as a shop counter expects.
    for (int i = 1; i < tokens.size(); ++i) {
        if (tokens[i] == kPercent && _isNumberToken(tokens[i - 1])) {
            const auto x = parseNumber(tokens[i - 1]);
            if (!x)
                return std::nullopt;
            // The folded value replaces the number, so a later percent counts it as part of its
            // own left side. Stepping the index back makes up for the removed sign.
            tokens[i - 1] = _trimTrailingZeros(percentOf(tokens.mid(0, i - 1), *x));
            tokens.removeAt(i);
            --i;
        }
    }

    // Shunting-yard; anything but numbers and operators is skipped.
    QStringList output;
    QStringList pending;
    for (const QString &t : std::as_const(tokens)) {
        if (_isNumberToken(t)) {
            output.append(t);
        } else if (_isOperator(t)) {
            // Popping on equal rank makes equal operators run from left to right: 8 - 3 - 2 gives
            // 3, not 7.
            while (!pending.isEmpty() && precedence(pending.last()) >= precedence(t))
                output.append(pending.takeLast());
            pending.append(t);
        }
    }
    while (!pending.isEmpty())
        output.append(pending.takeLast());

    QList<double> stack;
    for (const QString &t : std::as_const(output)) {
        if (!_isOperator(t)) {
            const auto v = parseNumber(t);
            if (!v)
                return std::nullopt;
            stack.append(*v);
            continue;
        }
        if (stack.size() < 2)
            return std::nullopt;
        // The right operand was pushed last and so comes off first, which matters for minus and
        // divide.
        const double b = stack.takeLast();
        const double a = stack.takeLast();
        double r = 0;
        if (t == kPlus)
            r = a + b;
        else if (t == kMinus)
            r = a - b;
        else if (t == kTimes)
            r = a * b;
        else if (b == 0)
            return std::nullopt;
        else
            r = a / b;
        stack.append(r);
    }
    // An overflow has no fixed-point text that could be used again.
    if (stack.size() != 1 || !std::isfinite(stack.first()))
        return std::nullopt;
    return _trimTrailingZeros(stack.first());
}

bool CalculatorEngine::press(const QString &label)
{
    if (label.size() == 1 && (label[0].isDigit() || label == QLatin1String(".")))
        _onDigit(label);
    else if (_isOperator(label))
        _onOperator(label);
    else if (label == kPercent)
        _onPercent();
    else if (label == kEquals)
        _onEquals();
    else if (label == kClear)
        _onClear();
    else if (label == kBackspace)
        _onBackspace();
    else
        return false;
    return true;
}

void CalculatorEngine::_onDigit(const QString &digit)
{
    const bool point = digit == QLatin1String(".");
    // A restored "Error" starts a new entry rather than being extended.
    if (_startNewEntry || _display == kError) {
        _display = point ? QStringLiteral("0.") : digit;
        _startNewEntry = false;
    } else if (point) {
        if (!_display.contains(QLatin1Char('.')))
            _display += digit;
    } else if (_display == QLatin1String("0")) {
        _display = digit;
    } else {
        _display += digit;
    }
}

// An entry still being typed replaces a trailing number, such as the result of an earlier equals.
// With the flag set, the shown number is not committed a second time, and a new operator replaces
// the one before it.
void CalculatorEngine::_onOperator(const QString &op)
{
    if (_tokens.isEmpty() || !_startNewEntry) {
        if (lastIsNumber())
            _tokens.removeLast();
        _tokens.append(entryToken());
    }
    if (!_tokens.isEmpty() && _isOperator(_tokens.last()))
        _tokens.removeLast();
    _tokens.append(op);
    _rebuildExpression();
    _startNewEntry = true;
}

// With 1250 + committed and 18 typed, the tokens become 1250 + 18 % while the display changes to
// 225. Evaluation works from the tokens, so the shown amount is not counted again.
void CalculatorEngine::_onPercent()
{
    const bool typed = !_startNewEntry;
    if (_tokens.isEmpty() || (!lastIsNumber() && _tokens.last() != kPercent))
        _tokens.append(entryToken());
    else if (lastIsNumber() && typed)
        _tokens.last() = entryToken();
    else if (_tokens.last() == kPercent && typed)
        _tokens.append(entryToken());
    if (_tokens.last() != kPercent)
        _tokens.append(kPercent);
    // The entry shows the amount the percent stands for: of the left side after + or -.
    const double v = parseNumber(_display).value_or(0);
    // True only while the display still equals the number in front of the percent sign; the tokens
    // before that number then decide the amount.
    const bool firstPercent = _tokens.size() >= 2 && _isNumberToken(_tokens.at(_tokens.size() - 2))
        && entryToken() == _tokens.at(_tokens.size() - 2);
    _display = _trimTrailingZeros(firstPercent ? percentOf(_tokens.mid(0, _tokens.size() - 2), v) : v / 100);
    _rebuildExpression();
    _startNewEntry = true;
}

// After an operator the shown number is committed even if nothing new was typed, so 5 + = gives
// 10. The result becomes the single token, and a following operator continues from it.
void CalculatorEngine::_onEquals()
{
    if (_tokens.isEmpty() || _isOperator(_tokens.last())) {
        _tokens.append(entryToken());
    } else if (!_startNewEntry) {
        if (lastIsNumber())
            _tokens.removeLast();
        _tokens.append(entryToken());
    }
    _rebuildExpression();
    _display = _evaluateTokens(_tokens).value_or(kError);
    _tokens = QStringList{_display};
    _startNewEntry = true;
}

// With the flag set there is no open entry to shorten, so the key clears everything. Otherwise a
// trailing number token is kept in step with the edited entry and is dropped once the entry
// reaches 0.
void CalculatorEngine::_onBackspace()
{
    if (_startNewEntry) {
        _onClear();
        return;
    }
    // A restored "Error" is no entry to edit, and a lone "-" would commit as an operator.
    _display = _display.size() <= 1 || _display == kError ? QStringLiteral("0") : _display.chopped(1);
    if (_display == kMinus)
        _display = QStringLiteral("0");
    if (!lastIsNumber())
        return;
    const QString entry = entryToken();
    if (_display != QLatin1String("0") && _tokens.last() != entry) {
        _tokens.last() = entry;
        _rebuildExpression();
    } else if (_display == QLatin1String("0") && _tokens.last() != QLatin1String("0")) {
        _tokens.removeLast();
        _rebuildExpression();
    }
}

void CalculatorEngine::_onClear()
{
    _display = QStringLiteral("0");
    _expression.clear();
    _tokens.clear();
    _startNewEntry = false;
}

QString CalculatorEngine::entryToken() const
{
    return _display.endsWith(QLatin1Char('.')) ? _display.chopped(1) : _display;
}

// The flag is not stored, so a loaded number counts as still being typed: a digit extends it and
// backspace shortens it.
void CalculatorEngine::_loadState(const Preferences &prefs)
{
    const auto display = prefs.getString(AccountScope::key(kDisplayKey));
    const auto expression = prefs.getString(AccountScope::key(kExpressionKey));
    const auto tokens = prefs.getStringList(AccountScope::key(kTokensKey));
    if (display && !display->isEmpty())
        _display = *display;
    if (expression)
        _expression = *expression;
    if (tokens)
        _tokens = *tokens;
    _startNewEntry = false;
}

void CalculatorEngine::_saveState(Preferences &prefs) const
{
    prefs.setString(AccountScope::key(kDisplayKey), _display);
    prefs.setString(AccountScope::key(kExpressionKey), _expression);
    prefs.setStringList(AccountScope::key(kTokensKey), _tokens);
}
