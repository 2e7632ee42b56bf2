#pragma once

#include "platform/account_scope.h"
#include "platform/preferences.h"

#include <QTest>

// The receipt-width rule as a data table: the account's own key wins, then the device-wide key,
// then 80 mm. Widths are what the roll prints (a 58 mm roll prints 57 mm wide).
namespace ReceiptWidthCases {

inline void addRows()
{
    QTest::addColumn<QString>("accountWidth"); // empty: not stored
    QTest::addColumn<QString>("deviceWidth");
    QTest::addColumn<double>("widthMm");
    QTest::newRow("neither key") << QString() << QString() << 80.0;
    QTest::newRow("only the device-wide key") << QString() << QStringLiteral("58") << 57.0;
    QTest::newRow("only the account key") << QStringLiteral("58") << QString() << 57.0;
    QTest::newRow("account key over device-wide key") << QStringLiteral("80") << QStringLiteral("58") << 80.0;
}

// Stores the row's keys for the current account; returns the expected width in points.
inline double apply()
{
    QFETCH(QString, accountWidth);
    QFETCH(QString, deviceWidth);
    QFETCH(double, widthMm);
    const QString key = QStringLiteral("thermal_paper_size");
    Preferences &prefs = Preferences::instance();
    prefs.remove(key);
    prefs.remove(AccountScope::key(key));
    if (!deviceWidth.isEmpty())
        prefs.setString(key, deviceWidth);
    if (!accountWidth.isEmpty())
        prefs.setString(AccountScope::key(key), accountWidth);
    return widthMm * 72 / 25.4;
}

} // namespace ReceiptWidthCases
