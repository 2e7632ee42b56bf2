#pragma once

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QImage>
#include <QList>
#include <QTableView>

// The days of the shown month that a calendar draws as chosen (solid blue) or in a range
// (light blue tint), read from its pixels.
struct CalendarMarks {
    QList<int> highlighted;
    QList<int> tinted;
};

inline bool isCalendarBlue(const QColor &c) { return c.blue() > 180 && c.red() < 90 && c.green() < 140; }

inline CalendarMarks paintedCalendarMarks(QCalendarWidget *calendar)
{
    auto *view = calendar->findChild<QTableView *>();
    const QImage image = view->viewport()->grab().toImage();
    CalendarMarks marks;
    QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int col = 0; col < model->columnCount(); ++col) {
            const QModelIndex index = model->index(row, col);
            const QRect cell = view->visualRect(index);
            bool ok = false;
            const int day = model->data(index).toInt(&ok);
            if (!ok || cell.isEmpty())
                continue;
            // The first rows may end the month before, the last ones start the month after.
            if ((row <= 2 && day > 20) || (row >= 4 && day < 15))
                continue;
            const QColor at(image.pixel(cell.left() + 3, cell.center().y()));
            if (isCalendarBlue(at))
                marks.highlighted << day;
            else if (at == QColor(0xDB, 0xEA, 0xFE))
                marks.tinted << day;
        }
    }
    return marks;
}
