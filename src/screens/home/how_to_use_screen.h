#pragma once

#include "widgets/page_scaffold.h"

#include <QComboBox>
#include <QList>
#include <QStringList>

class QLabel;

// The app bar's language drop-down: the chosen language in white followed by a white
// language icon, no frame or arrow.
class LanguageDropDown : public QComboBox {
    Q_OBJECT
public:
    explicit LanguageDropDown(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
};

// The usage guide: one scrolling page of fixed text in English or Hindi, the language
// picked in the app bar. Every opening starts in English; nothing is stored.
class HowToUseScreen : public PageScaffold {
    Q_OBJECT
public:
    struct Step {
        QString title;
        QStringList lines;
    };
    // One language's guide, shown in this order.
    struct Guide {
        QString title; // of the app bar
        QString welcome;
        QString introduction;
        QString featuresHeading;
        QList<Step> steps;
        QString tipsHeading;
        QString tips; // lines joined by line breaks
        QString helpHeading;
        QString help;
    };
    static const Guide &english();
    static const Guide &hindi();

    explicit HowToUseScreen(QWidget *parent = nullptr);

    bool isHindi() const { return _isHindi; }
    void setHindi(bool hindi);
    LanguageDropDown *languageDropDown() const { return m_language; }
    // The body's texts from top to bottom; a step line's bullet is left out.
    QStringList texts() const;

private:
    void rebuild();

    bool _isHindi = false;
    LanguageDropDown *m_language = nullptr;
    QWidget *m_content = nullptr;
    QList<QLabel *> m_texts;
};
