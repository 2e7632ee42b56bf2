#pragma once

#include "utils/calculator_engine.h"

#include <QHash>
#include <QWidget>

class AppBar;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

// The full-window calculator for quick sums at the counter. What it shows is stored for the
// current account after every key and on closing, and comes back when it opens again.
class CalculatorFullScreen : public QWidget {
    Q_OBJECT
public:
    explicit CalculatorFullScreen(QWidget *parent = nullptr);
    ~CalculatorFullScreen() override;

    const CalculatorEngine &state() const { return m_calc; }
    QString displayText() const;
    QString expressionText() const;
    QLabel *displayLabel() const { return m_display; }
    QLabel *expressionLabel() const { return m_expression; }
    QScrollArea *expressionScroll() const { return m_expressionScroll; }
    // A key of the pad by its label.
    QPushButton *key(const QString &label) const { return m_keys.value(label); }
    QToolButton *closeButton() const { return m_close; }

    // Applies a key, redraws and stores the state.
    void press(const QString &label);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct _CalcButton {
        _CalcButton(QString label, bool accent = false, int flex = 1, QString background = {})
            : label(std::move(label)), accent(accent), flex(flex), background(std::move(background))
        {
        }
        QString label;
        bool accent;
        int flex;
        QString background; // empty: by kind
    };
    QWidget *_buildButtonRow(const QList<_CalcButton> &row);
    void refresh();
    void closeCalculator();

    CalculatorEngine m_calc;
    AppBar *m_appBar = nullptr;
    QToolButton *m_close = nullptr;
    QLabel *m_expression = nullptr;
    QScrollArea *m_expressionScroll = nullptr;
    QLabel *m_display = nullptr;
    QHash<QString, QPushButton *> m_keys;
};
