/*
 * Builds the light look of the application as one value holding role colours, a font, a palette
 * and a style sheet. A single blue seed is the base: lighter, darker and greyer roles are derived
 * from it by changing lightness and saturation, while the remaining colours are fixed values. The
 * bundled fonts are registered along the way, once per process, and the palette is then filled
 * from the colours already set, so it has to come after them. The style sheet is plain text with
 * its own copies of the colours, so a changed colour has to be changed there as well. The result
 * is only returned; applying it is left to the caller.
 */
#include "utils/app_theme.h"

#include <QFontDatabase>

#include <algorithm>

// The tone t runs from 0 (black) to 100 (white) and is used directly as HSL lightness. chromaScale
// multiplies the saturation, so values below 1 move the colour towards grey. For the seed used
// below, saturation is about 0.83, so tone(seed, 90, 0.35) gives the same blue hue at saturation
// 0.29 and lightness 0.9. The result is opaque, whatever alpha the source had.
QColor AppTheme::tone(const QColor &source, int t, double chromaScale)
{
    // Hue and saturation of the source, lightness taken from the tone.
    const QColor hsl = source.toHsl();
    // Qt reports hue -1 for greys, which have none; 0 can stand in because their saturation is 0
    // too. The cast gives std::max two doubles, as Qt 6 returns a float here.
    const double hue = std::max(0.0, double(hsl.hslHueF()));
    // A scale above 1 could push saturation out of range, and fromHslF answers out-of-range input
    // with an invalid colour.
    const double sat = std::clamp(double(hsl.hslSaturationF()) * chromaScale, 0.0, 1.0);
    // Dividing by 100.0 keeps the fraction; integer division would turn every tone below 100 into
    // black.
    return QColor::fromHslF(hue, sat, std::clamp(t / 100.0, 0.0, 1.0)).toRgb();
}

// The static's initialiser runs on the first call only, and later calls return the stored name. A
// failed load is kept as well: the name stays empty and is not tried again. Qt needs the GUI
// application object to exist before fonts are added.
QString AppTheme::loadFonts()
{
    // Inter ships inside the application, so the theme never depends on the machine's fonts.
    static const QString family = [] {
        QString name;
        for (const char *weight : {"Regular", "Medium", "SemiBold", "Bold"}) {
            // A font that cannot be loaded gives id -1, for which the family list is empty, so
            // that weight is skipped.
            const int id = QFontDatabase::addApplicationFont(
                QStringLiteral(":/fonts/ui/Inter-%1.otf").arg(QLatin1String(weight)));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            // The first weight that loads supplies the name; the loop still goes on so that the
            // other weights are registered too.
            if (name.isEmpty() && !families.isEmpty())
                name = families.first();
        }
        return name;
    }();
    return family;
}

ThemeData AppTheme::lightTheme()
{
    ThemeData t;
    const QColor seed(0x25, 0x63, 0xEB);
    t.primary = seed;
    t.onPrimary = Qt::white;
    t.primaryContainer = tone(seed, 90);
    t.onPrimaryContainer = tone(seed, 10);
    // This green is fixed and feeds nothing else, so changing it leaves the secondary containers
    // as they are.
    t.secondary = QColor(0x10, 0xB9, 0x81);
    t.onSecondary = Qt::white;
    // Secondary roles come from the seed's hue at low chroma, as the tonal rules do.
    t.secondaryContainer = tone(seed, 90, 0.35);
    t.onSecondaryContainer = tone(seed, 10, 0.35);
    t.surface = Qt::white;
    // The low scales give near-greys with a hint of the seed: 0.08 leaves a saturation of about
    // 0.07, and 0.16 about 0.13.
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
    // Same grey as iconColor but 70% opaque. It must be set before the palette copies hintColor
    // for placeholder text.
    t.hintColor.setAlphaF(0.7);

    // The bundled Inter; the fonts after it only cover characters Inter lacks: Devanagari from
    // the sans fonts, emoji (and flags, drawn from letter pairs) from the colour emoji font,
    // which comes before DejaVu Sans because DejaVu draws those pairs as plain letters.
    loadFonts();
    t.font.setFamilies({QStringLiteral("Inter"), QStringLiteral("Noto Sans"), QStringLiteral("Liberation Sans"),
                        QStringLiteral("Noto Color Emoji"), QStringLiteral("DejaVu Sans")});
    t.font.setPixelSize(14);

    // A reference, so the roles are set in the theme being returned and not in a copy.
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

    // Bracketed selectors such as [variant="text"] match widget properties; a property changed
    // after the widget was styled needs a re-polish to show. Focused fields trade padding for
    // border so the text stays put: 1 + 15 = 2 + 14 px vertically, 1 + 16 = 2 + 15 horizontally.
    // The right padding of combo and spin boxes drops by 1 px for the same reason, and those focus
    // rules must follow the general one, whose padding would otherwise replace theirs. The radio
    // indicator is round because its radius of 10 is half of 16 + 2 * 2.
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
QPushButton[variant="fab"][extended="true"] { border-radius: 16px; padding: 0 20px; }
QToolButton[appBar="true"] { background: transparent; border: none; color: white; padding: 6px; border-radius: 18px; }
QToolButton[appBar="true"]:hover { background: rgba(255,255,255,40); }
QToolButton::menu-indicator { image: none; width: 0; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QDateEdit, QTimeEdit, QSpinBox, QDoubleSpinBox {
  background: white; border: 1px solid #E5E7EB; border-radius: 12px; padding: 15px 16px;
  selection-background-color: #2563EB;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QDateEdit:focus,
QTimeEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus { border: 2px solid #2563EB; padding: 14px 15px; }
QLineEdit[error="true"], QComboBox[error="true"], QPlainTextEdit[error="true"] { border: 1px solid #EF4444; }
QComboBox { padding-right: 36px; combobox-popup: 0; }
QComboBox QAbstractItemView {
  background: white; border: 1px solid #E5E7EB; outline: none;
  selection-background-color: #EFF6FF; selection-color: #1F2937;
}
QComboBox:focus { padding-right: 35px; }
QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: center right; width: 32px; border: none; background: transparent; }
QComboBox::down-arrow { image: url(:/widgets/arrow_down.svg); width: 12px; height: 12px; }
QComboBox::down-arrow:disabled { image: url(:/widgets/arrow_down_disabled.svg); }
QAbstractSpinBox { padding-right: 32px; }
QAbstractSpinBox:focus { padding-right: 31px; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {
  subcontrol-origin: border; width: 28px; border: none; background: transparent;
}
QAbstractSpinBox::up-button { subcontrol-position: top right; margin: 6px 4px 0 0; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; margin: 0 4px 6px 0; }
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { background: #EFF6FF; border-radius: 6px; }
QAbstractSpinBox::up-arrow { image: url(:/widgets/arrow_up.svg); width: 12px; height: 12px; }
QAbstractSpinBox::down-arrow { image: url(:/widgets/arrow_down.svg); width: 12px; height: 12px; }
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off { image: url(:/widgets/arrow_up_disabled.svg); }
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off { image: url(:/widgets/arrow_down_disabled.svg); }
QFrame[card="true"] { background: white; border: 1px solid #E5E7EB; border-radius: 12px; }
QFrame[divider="true"] { background: #E5E7EB; border: none; min-height: 1px; max-height: 1px; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QPushButton[chip="true"] {
  background: white; color: #374151; border: 1px solid #E5E7EB; border-radius: 16px;
  padding: 6px 14px; font-size: 13px; font-weight: 500;
}
QPushButton[chip="true"]:checked { background: #DBEAFE; color: #1D4ED8; border: 1px solid #2563EB; }
QCheckBox, QRadioButton { background: transparent; spacing: 8px; }
QCheckBox::indicator, QRadioButton::indicator {
  width: 16px; height: 16px; border: 2px solid #6B7280; background: white;
}
QCheckBox::indicator { border-radius: 4px; }
QRadioButton::indicator { border-radius: 10px; }
QCheckBox::indicator:hover, QRadioButton::indicator:hover { border-color: #2563EB; }
QCheckBox::indicator:checked, QCheckBox::indicator:indeterminate {
  background: #2563EB; border-color: #2563EB; image: url(:/widgets/check.svg);
}
QRadioButton::indicator:checked {
  border-color: #2563EB;
  background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,
    stop:0 #2563EB, stop:0.5 #2563EB, stop:0.56 white, stop:1 white);
}
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: #D1D5DB; background: #F3F4F6; }
QCheckBox::indicator:checked:disabled { background: #9CA3AF; border-color: #9CA3AF; }
QToolTip {
  color: white; background: #1F2937; border: 1px solid #1F2937; padding: 6px 8px; font-size: 12px;
}
)QSS");
    return t;
}
