#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class Preferences;

// The counter calculator without its widgets: the entry, the expression line and the
// committed tokens, the key actions, the evaluation and the per-account stored state.
class CalculatorEngine {
public:
    // Key labels, shared by the keypad and the keyboard.
    static inline const QString kPlus = QStringLiteral("+");
    static inline const QString kMinus = QStringLiteral("-");
    static inline const QString kTimes = QString(QChar(0x00D7));
    static inline const QString kDivide = QString(QChar(0x00F7));
    static inline const QString kPercent = QStringLiteral("%");
    static inline const QString kEquals = QStringLiteral("=");
    static inline const QString kClear = QStringLiteral("C");
    static inline const QString kBackspace = QString(QChar(0x232B));
    static inline const QString kError = QStringLiteral("Error");

    // Stored per account: base + "_" + AccountScope.
    static inline const QString kDisplayKey = QStringLiteral("calculator_display");
    static inline const QString kExpressionKey = QStringLiteral("calculator_expression");
    static inline const QString kTokensKey = QStringLiteral("calculator_tokens");

    const QString &display() const { return _display; }
    const QString &expression() const { return _expression; }
    const QStringList &tokens() const { return _tokens; }
    bool startNewEntry() const { return _startNewEntry; }

    // One key by its label ("0".."9", ".", operators, "%", "=", "C", "⌫"); false for any other.
    bool press(const QString &label);

    void _onDigit(const QString &digit);
    void _onOperator(const QString &op);
    void _onPercent();
    void _onBackspace();
    void _onClear();
    void _onEquals();

    // Reads the state of the current account; absent keys keep what is shown.
    void _loadState(const Preferences &prefs);
    // Writes display, expression and tokens under the current account.
    void _saveState(Preferences &prefs) const;

    static std::optional<QString> _evaluateTokens(QStringList tokens);
    static QString _trimTrailingZeros(double value);
    static bool _isNumberToken(const QString &token);
    static bool _isOperator(const QString &token);

private:
    // What "x %" stands for after the tokens `before`: x percent of the left side when they end
    // with "+" or "-", else x / 100.
    static double percentOf(const QStringList &before, double x);
    bool lastIsNumber() const { return !_tokens.isEmpty() && _isNumberToken(_tokens.last()); }
    // The entry as it is committed: a trailing point is dropped ("5." counts as 5).
    QString entryToken() const;
    void _rebuildExpression() { _expression = _tokens.join(QString()); }

    QString _display = QStringLiteral("0");
    QString _expression;
    QStringList _tokens;
    bool _startNewEntry = false;
};
