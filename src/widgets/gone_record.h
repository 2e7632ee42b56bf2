#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// An open screen of one record follows it through syncs: when a sync or a listener's fetch
// ends with the record gone from this device (deleted on another counter), the screen says so
// and closes back to the screen below, so nothing more is done to a record that is no more.
namespace GoneRecord {
// After each sync stage in `stages` ("completed_invoices", ...), `exists` is asked (a record
// that cannot be read leaves the screen as it is); when the record is gone, `notice` shows over
// the window and `screen` leaves its navigator.
void watch(QWidget *screen, const QStringList &stages, std::function<bool()> exists,
           std::function<QString()> notice);
// The same for a record open in something other than a screen (a dialog): `gone` runs, once,
// when the record is gone; `owner` ends the following.
void follow(QObject *owner, const QStringList &stages, std::function<bool()> exists, std::function<void()> gone);
// Says `notice` over the window and takes `screen` off its navigator (disabled in place when it
// is the only screen there).
void leave(QWidget *screen, const QString &notice);
// Says `notice` over the window `widget` is in, where it outlives a dialog or screen that closes;
// a notice of typed work not saved stays until it is closed.
void tell(QWidget *widget, const QString &notice);
// "<record> was deleted on another counter"
QString deletedElsewhere(const QString &record);
// The same for a form or dialog closing with it; when `form` holds typed work it says that this
// was not saved ("...; what was typed here was not saved").
QString deletedElsewhere(const QString &record, const QWidget *form);
} // namespace GoneRecord
