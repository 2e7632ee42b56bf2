#pragma once

#include <QStringList>
#include <QWidget>

class CardListView;
class ListEmptyState;
class PagedListModel;
class QAbstractButton;
class QLabel;
class QToolButton;

// Pieces shared by the list screens.
namespace ListParts {

// A white, bordered tool button that opens its menu on press (sort, layout, filter).
QToolButton *menuButton(const QString &icon, const QString &tooltip);

// The body of a searchable list screen: the tool row (a widget with a layout) over the card
// view, which takes the rest. The cards, and the tool row in line with them, are centred, at
// most `maxWidth` wide and `side` pixels from the edges; the empty state shows while the
// model holds nothing.
QWidget *listBody(QWidget *toolRow, CardListView *view, PagedListModel *model, ListEmptyState *empty, int side,
                  int spacing, int maxWidth = 1000);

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
