#pragma once

#include "models/invoice.h"
#include "platform/queued_call.h"
#include "widgets/dialogs.h"
#include "widgets/page_scaffold.h"
#include "widgets/record_list_model.h"

#include <QCoro/QCoroTask>
#include <optional>

class CardListView;
class HistoryRowDelegate;
class QComboBox;
class QLabel;
class QMenu;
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
// open the bill. The criteria are the screen's own; the bills are read from storage a page at
// a time, and the sums in one aggregate read whenever the criteria or the bills change.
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
    // The red "Due: ₹..." chip of a row, or "" for a bill with nothing due (no chip).
    static QString dueChipText(const Invoice &invoice);
    // What each choice asks of storage.
    static QString statusText(StatusFilter status);
    static QString sortText(HistorySort sort);

    HistoryPeriod period() const { return _period; }
    StatusFilter status() const { return _status; }
    HistorySort sort() const { return _sort; }
    bool isCompact() const { return _compact; }
    const std::optional<DateRange> &customRange() const { return _customRange; }
    double sumPaid() const { return m_sumPaid; }
    double sumOutstanding() const { return m_sumOutstanding; }
    // "failed", "empty" or "rows".
    QString bodyState() const;
    RecordListModel<Invoice> *model() const { return m_model; }
    CardListView *view() const { return m_view; }
    SearchField *searchField() const { return m_search; }
    QComboBox *periodBox() const { return m_periodBox; }
    QComboBox *statusBox() const { return m_statusBox; }
    QMenu *sortMenu() const { return m_sortMenu; }
    QMenu *layoutMenu() const { return m_layoutMenu; }
    _BarChart *chart() const { return m_chart; }
    QLabel *paidLabel() const { return m_paidLabel; }
    QLabel *outstandingLabel() const { return m_outstandingLabel; }
    QToolButton *reloadButton() const { return m_reload; }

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

private:
    void buildPage();
    void reload();
    void refreshSums();
    void refreshPeriodBox();
    void showFailure(const QString &message);
    // The bills and sums of the chosen view follow the holder's changes once per turn.
    QueuedCall m_refreshCall{this, [this] {
        m_model->refresh();
        refreshSums();
    }};

    HistoryPeriod _period = HistoryPeriod::all;
    StatusFilter _status = StatusFilter::all;
    HistorySort _sort = HistorySort::dateDesc;
    bool _compact = false;
    std::optional<DateRange> _customRange;
    // The chosen period as dates (none: every bill).
    std::optional<QDateTime> m_from;
    std::optional<QDateTime> m_to;
    double m_sumPaid = 0;
    double m_sumOutstanding = 0;
    bool m_failed = false;

    RecordListModel<Invoice> *m_model = nullptr;
    CardListView *m_view = nullptr;
    HistoryRowDelegate *m_delegate = nullptr;
    QWidget *m_column = nullptr;
    QLabel *m_failure = nullptr;
    SearchField *m_search = nullptr;
    QToolButton *m_sortButton = nullptr;
    QToolButton *m_layoutButton = nullptr;
    QToolButton *m_reload = nullptr;
    QMenu *m_sortMenu = nullptr;
    QMenu *m_layoutMenu = nullptr;
    QComboBox *m_periodBox = nullptr;
    QComboBox *m_statusBox = nullptr;
    QLabel *m_paidLabel = nullptr;
    QLabel *m_outstandingLabel = nullptr;
    _BarChart *m_chart = nullptr;
};
