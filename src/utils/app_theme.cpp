#include "utils/app_theme.h"

#include <algorithm>

QColor AppTheme::tone(const QColor &source, int t, double chromaScale)
{
    // Hue and saturation of the source, lightness taken from the tone.
    const QColor hsl = source.toHsl();
    const double hue = std::max(0.0, double(hsl.hslHueF()));
    const double sat = std::clamp(double(hsl.hslSaturationF()) * chromaScale, 0.0, 1.0);
    return QColor::fromHslF(hue, sat, std::clamp(t / 100.0, 0.0, 1.0)).toRgb();
}

ThemeData AppTheme::lightTheme()
{
    ThemeData t;
    const QColor seed(0x25, 0x63, 0xEB);
    t.primary = seed;
    t.onPrimary = Qt::white;
    t.primaryContainer = tone(seed, 90);
    t.onPrimaryContainer = tone(seed, 10);
    t.secondary = QColor(0x10, 0xB9, 0x81);
    t.onSecondary = Qt::white;
    // Secondary roles come from the seed's hue at low chroma, as the tonal rules do.
    t.secondaryContainer = tone(seed, 90, 0.35);
    t.onSecondaryContainer = tone(seed, 10, 0.35);
    t.surface = Qt::white;
    t.onSurface = tone(seed, 10, 0.08);
    t.onSurfaceVariant = tone(seed, 30, 0.16);
    t.surfaceContainerHighest = tone(seed, 90, 0.08);
    t.outline = tone(seed, 50, 0.16);
    t.outlineVariant = tone(seed, 80, 0.16);
    t.error = QColor(0xEF, 0x44, 0x44);
    t.onError = Qt::white;

    t.scaffoldBackground = QColor(0xF3, 0xF4, 0xF6);
    t.textColor = QColor(0x1F, 0x29, 0x37);
    t.iconColor = QColor(0x6B, 0x72, 0x80);
    t.dividerColor = QColor(0xE5, 0xE7, 0xEB);
    t.inputBorder = QColor(0xE5, 0xE7, 0xEB);
    t.hintColor = QColor(0x6B, 0x72, 0x80);
    t.hintColor.setAlphaF(0.7);

    // Inter when the system has it; otherwise the nearest installed sans.
    t.font.setFamilies({QStringLiteral("Inter"), QStringLiteral("Noto Sans"),
                        QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    t.font.setPixelSize(14);

    QPalette &p = t.palette;
    p.setColor(QPalette::Window, t.scaffoldBackground);
    p.setColor(QPalette::WindowText, t.textColor);
    p.setColor(QPalette::Base, t.surface);
    p.setColor(QPalette::AlternateBase, t.scaffoldBackground);
    p.setColor(QPalette::Text, t.textColor);
    p.setColor(QPalette::Button, t.primary);
    p.setColor(QPalette::ButtonText, t.onPrimary);
    p.setColor(QPalette::Highlight, t.primary);
    p.setColor(QPalette::HighlightedText, t.onPrimary);
    p.setColor(QPalette::PlaceholderText, t.hintColor);
    p.setColor(QPalette::ToolTipBase, t.textColor);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Link, t.primary);
    p.setColor(QPalette::Mid, t.dividerColor);

    t.styleSheet = QStringLiteral(R"QSS(
QWidget { color: #1F2937; }
QMainWindow, QWidget[scaffold="true"] { background: #F3F4F6; }
QLabel { background: transparent; }
QLabel[role="caption"] { color: #6B7280; font-size: 12px; }
QLabel[role="error"] { color: #EF4444; font-size: 12px; }
QLabel[role="fieldLabel"] { color: #6B7280; font-size: 13px; }
QPushButton {
  background: #2563EB; color: white; border: none; border-radius: 10px;
  padding: 16px 24px; font-weight: 600; font-size: 16px;
}
QPushButton:hover { background: #1D4ED8; }
QPushButton:disabled { background: #9CA3AF; color: #F3F4F6; }
QPushButton[variant="outlined"] { background: transparent; color: #2563EB; border: 1px solid #2563EB; }
QPushButton[variant="outlined"]:hover { background: #EFF6FF; }
QPushButton[variant="text"] {
  background: transparent; color: #2563EB; padding: 8px 12px; font-size: 14px;
}
QPushButton[variant="text"]:hover { background: #EFF6FF; }
QPushButton[variant="danger"] { background: #EF4444; }
QPushButton[variant="fab"] { border-radius: 28px; padding: 16px; }
QToolButton[appBar="true"] { background: transparent; border: none; color: white; padding: 6px; border-radius: 18px; }
QToolButton[appBar="true"]:hover { background: rgba(255,255,255,40); }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QDateEdit, QTimeEdit, QSpinBox, QDoubleSpinBox {
  background: white; border: 1px solid #E5E7EB; border-radius: 12px; padding: 15px 16px;
  selection-background-color: #2563EB;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QDateEdit:focus,
QTimeEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus { border: 2px solid #2563EB; padding: 14px 15px; }
QLineEdit[error="true"], QComboBox[error="true"], QPlainTextEdit[error="true"] { border: 1px solid #EF4444; }
QFrame[card="true"] { background: white; border: 1px solid #E5E7EB; border-radius: 12px; }
QFrame[divider="true"] { background: #E5E7EB; border: none; min-height: 1px; max-height: 1px; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QPushButton[chip="true"] {
  background: white; color: #374151; border: 1px solid #E5E7EB; border-radius: 16px;
  padding: 6px 14px; font-size: 13px; font-weight: 500;
}
QPushButton[chip="true"]:checked { background: #DBEAFE; color: #1D4ED8; border: 1px solid #2563EB; }
QCheckBox, QRadioButton { background: transparent; }
)QSS");
    return t;
}
