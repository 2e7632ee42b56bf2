#pragma once

#include <QCoro/QCoroTask>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

class QLabel;
class QHBoxLayout;
#include <QPushButton>
class QScrollArea;
class QToolButton;


// The bar on top of a page: a gradient (or solid) background, a centred title,
// a leading button (back arrow by default when the page can go back) and actions.
class AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(const QString &title = {}, QWidget *parent = nullptr);
    ~AppBar() override;

    void setTitle(const QString &title);
    QString title() const;
    QLabel *titleLabel() const { return m_title; }
    void setTitleStyle(int pixelSize, int weight);
    // Top-left to bottom-right; equal colours give a solid bar.
    void setGradient(const QColor &from, const QColor &to);
    void setBarHeight(int height);

    // Replaces the automatic back arrow with another button.
    QToolButton *setLeading(const QString &iconName, const QString &tooltip);
    // Shows a back arrow when the page's navigator can pop (default on).
    void setAutomaticBack(bool on);
    QToolButton *leadingButton() const { return m_leading; }

    QToolButton *addAction(const QString &iconName, const QString &tooltip);
    QPushButton *addTextAction(const QString &text);
    void addActionWidget(QWidget *w);
    void clearActions();
    QList<QWidget *> actions() const { return m_actions; }

signals:
    void leadingClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void relayout();
    void refreshLeading();

    QLabel *m_title;
    QToolButton *m_leading;
    QList<QWidget *> m_actions;
    QColor m_from{0x25, 0x63, 0xEB};
    QColor m_to{0x25, 0x63, 0xEB};
    bool m_autoBack = true;
    bool m_customLeading = false;
};

// A page: app bar, a body that scrolls (a column with 16 px margins and 12 px
// between cards, at most `maxBodyWidth` wide and centred), an optional floating
// button and a selection bar that replaces the app bar while items are selected.
class PageScaffold : public QWidget {
    Q_OBJECT
public:
    explicit PageScaffold(const QString &title = {}, QWidget *parent = nullptr);

    AppBar *appBar() const { return m_appBar; }
    // The selection bar: title "<n> Selected", a close button "Clear Selection".
    AppBar *selectionBar() const { return m_selectionBar; }
    // Shows the selection bar while n > 0.
    void setSelectionCount(int n);
    int selectionCount() const { return m_selectionCount; }

    QVBoxLayout *body() const { return m_column; }
    QWidget *bodyColumn() const { return m_columnWidget; }
    QScrollArea *scrollArea() const { return m_scroll; }
    void setMaxBodyWidth(int px);
    void setBodyMargins(int left, int top, int right, int bottom);
    // Replaces the scrolling column with a widget that manages its own space.
    void setBodyWidget(QWidget *w);

    // A round button, or with a label an extended one that is as wide as its text needs.
    QPushButton *setFloatingButton(const QString &iconName, const QString &tooltip, const QString &label = {});
    QPushButton *floatingButton() const { return m_fab; }

    // What the back arrow does; by default the page is popped from its navigator.
    void setOnBack(std::function<void()> onBack) { m_onBack = std::move(onBack); }
    // Asks first (see guardTypedWork) when there is typed work to lose.
    void goBack();

    // Forms: while a field holds text the user typed or pasted since the page opened or was
    // last saved, Back and closing the window ask `question` before leaving.
    void guardTypedWork(const QString &question = QStringLiteral("Discard this bill?"))
    {
        m_discardQuestion = question;
    }
    bool hasTypedWork() const;
    // After a save: what the fields hold is kept, nothing to lose any more.
    void markWorkSaved();
    // Asks whether the typed work may go; true when there is none or the user discards it.
    QCoro::Task<bool> mayDiscardTypedWork();

signals:
    void selectionCleared();

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void placeFab();

    AppBar *m_appBar;
    AppBar *m_selectionBar;
    QScrollArea *m_scroll;
    QWidget *m_columnWidget;
    QVBoxLayout *m_column;
    QVBoxLayout *m_outer;
    QPointer<QPushButton> m_fab;
    std::function<void()> m_onBack;
    int m_selectionCount = 0;
    QString m_discardQuestion; // empty: typed work is not guarded
    bool m_asking = false;
};
