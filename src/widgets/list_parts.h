#pragma once

#include <QStringList>
#include <QWidget>

class ListEmptyState;
class QAbstractButton;
class QLabel;
class QToolButton;
class QVBoxLayout;

// Pieces shared by the searchable list screens (customers, items).
namespace ListParts {

// A white, bordered tool button that opens its menu on press (sort, layout, filter).
QToolButton *menuButton(const QString &icon, const QString &tooltip);

// A centred spinner of `diameter` with `margin` above and below (first load, next page).
QWidget *spinnerRow(int diameter, int margin);

// The column under a list's tool row, added to `body` in order: the first-load spinner, the host
// of the cards (a vertical layout with `hostSpacing`), the next-page spinner ("moreIndicator"),
// and the empty state, then the bottom space and a stretch.
struct Column {
    QWidget *loading = nullptr;
    QWidget *host = nullptr;
    QWidget *more = nullptr;
    ListEmptyState *empty = nullptr;
};
Column addColumn(QVBoxLayout *body, int hostSpacing, const QString &emptyIcon, int emptyMargin);

// Makes a whole row a tap target for its check box: a left click anywhere on the row that no
// control inside it takes toggles the box, as a tap on the box itself does.
void toggleOnTap(QWidget *row, QAbstractButton *check);

} // namespace ListParts

// Where a list has nothing: a large grey icon over a title and a hint.
class ListEmptyState : public QWidget {
    Q_OBJECT
public:
    ListEmptyState(const QString &icon, int margin, QWidget *parent = nullptr);
    // The first-use title and hint; while a search is typed "No results found" alone.
    void setTexts(bool searching, const QString &title, const QString &hint);
    // The texts as shown (empty while hidden).
    QStringList texts() const;

private:
    QLabel *m_title = nullptr;
    QLabel *m_hint = nullptr;
};
