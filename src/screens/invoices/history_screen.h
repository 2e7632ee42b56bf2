#pragma once

#include "models/invoice.h"
#include "platform/queued_call.h"
#include "widgets/dialogs.h"
#include "widgets/page_scaffold.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class SearchField;

// Two bars, paid (green) and outstanding (red), scaled to the larger; nothing else.
class _BarChart : public QWidget {
    Q_OBJECT
public:
    explicit _BarChart(QWidget *parent = nullptr);
    void setValues(double paid, double outstanding, double max);
    double paid() const { return m_paid; }
    double outstanding() const { return m_outstanding; }
    double max() const { return m_max; }
    // The two bars on a canvas of that size: paid first.
    static QPair<QRectF, QRectF> bars(double paid, double outstanding, double max, const QSizeF &size);
    // Whether new values change the drawing (a NaN always does).
    static bool shouldRepaint(double paid, double outstanding, double max, double oldPaid, double oldOutstanding,
                              double oldMax);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_paid = 0;
    double m_outstanding = 0;
    double m_max = 0;
};

// The payment history of the bills: search, period (with a custom range), status and order;
// paid and outstanding sums with a two-bar chart over every bill of the chosen view; rows that
// open the bill. The criteria live in the invoice holder, shared with the other bill lists.
class HistoryScreen : public PageScaffold {
    Q_OBJECT
public:
    enum class HistoryPeriod { all, today, week, month, year, custom };
    enum class StatusFilter { all, paid, due, unpaid };
    enum class HistorySort { dateDesc, dateAsc, dueDesc, dueAsc };

    explicit HistoryScreen(QWidget *parent = nullptr);

    // A bill's paid and due amounts, status label and colour.
    static double paidOf(const Invoice &invoice);
    static double dueOf(const Invoice &invoice);
    static QString statusLabel(const Invoice &invoice);
    static QColor statusColor(const Invoice &invoice);
    // What each choice sends to the invoice holder.
    static QString statusText(StatusFilter status);
    static QString sortText(HistorySort sort);

    HistoryPeriod period() const { return _period; }
    StatusFilter status() const { return _status; }
    HistorySort sort() const { return _sort; }
    bool isCompact() const { return _compact; }
    const std::optional<DateRange> &customRange() const { return _customRange; }
    double sumPaid() const { return m_sumPaid; }
    double sumOutstanding() const { return m_sumOutstanding; }
    // "loading", "failed", "empty" or "rows".
    QString bodyState() const { return m_bodyState; }
    QList<QWidget *> rows() const;
    SearchField *searchField() const { return m_search; }
    QComboBox *periodBox() const { return m_periodBox; }
    QComboBox *statusBox() const { return m_statusBox; }
    QMenu *sortMenu() const { return m_sortMenu; }
    QMenu *layoutMenu() const { return m_layoutMenu; }
    _BarChart *chart() const { return m_chart; }
    QLabel *paidLabel() const { return m_paidLabel; }
    QLabel *outstandingLabel() const { return m_outstandingLabel; }
    QScrollArea *scrollArea() const { return m_scrollArea; }

    void choosePeriod(HistoryPeriod period);
    void chooseStatus(StatusFilter status);
    void chooseSort(HistorySort sort);
    void setCompact(bool compact);
    QCoro::Task<void> _pickCustomRange();
    QString periodLabel(bool withYear) const;
    QString _shareSummary();
    void openBill(const Invoice &invoice);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildPage();
    void queueRebuild();
    void rebuild();
    void refreshPeriodBox();
    void onScroll();

    HistoryPeriod _period = HistoryPeriod::all;
    StatusFilter _status = StatusFilter::all;
    HistorySort _sort = HistorySort::dateDesc;
    bool _compact = false;
    std::optional<DateRange> _customRange;
    double m_sumPaid = 0;
    double m_sumOutstanding = 0;
    QString m_bodyState = QStringLiteral("loading");
    QueuedCall m_rebuildCall{this, [this] { rebuild(); }};

    QWidget *m_column = nullptr;
    QStackedLayout *m_stack = nullptr;
    QLabel *m_failure = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    SearchField *m_search = nullptr;
    QToolButton *m_sortButton = nullptr;
    QToolButton *m_layoutButton = nullptr;
    QMenu *m_sortMenu = nullptr;
    QMenu *m_layoutMenu = nullptr;
    QComboBox *m_periodBox = nullptr;
    QComboBox *m_statusBox = nullptr;
    QLabel *m_paidLabel = nullptr;
    QLabel *m_outstandingLabel = nullptr;
    _BarChart *m_chart = nullptr;
    QWidget *m_rowsHost = nullptr;
    QLabel *m_empty = nullptr;
};
