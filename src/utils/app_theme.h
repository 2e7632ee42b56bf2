#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

// The application's one visual theme: colour roles, typeface and a style sheet
// that gives the widgets their shapes. Applied once by the root view.
struct ThemeData {
    // Colour scheme (seed #2563EB, light).
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor surface;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor surfaceContainerHighest;
    QColor outline;
    QColor outlineVariant;
    QColor error;
    QColor onError;

    QColor scaffoldBackground;
    QColor textColor;   // body and display text
    QColor iconColor;
    QColor dividerColor;
    QColor inputBorder;
    QColor hintColor;   // #6B7280 at 70 %

    QFont font;         // the bundled Inter, with sans fallbacks for other scripts
    QPalette palette;
    QString styleSheet;
};

class AppTheme {
public:
    AppTheme() = delete;
    // A fresh theme value each time it is read.
    static ThemeData lightTheme();
    // Registers the bundled Inter faces once; answers the family name ("" when they failed).
    static QString loadFonts();
    // Tone (0..100) of the tonal palette of a hue/chroma pair taken from a colour;
    // used to fill the roles the theme does not fix.
    static QColor tone(const QColor &source, int tone, double chromaScale = 1.0);
};
