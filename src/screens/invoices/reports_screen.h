#pragma once

#include "models/invoice.h"
#include "models/item.h"
#include "platform/queued_call.h"
#include "widgets/page_scaffold.h"

#include <QDateTime>
#include <QHash>
#include <optional>

class ChipGroup;
class QLabel;
class QStackedLayout;
class QVBoxLayout;

// A one-page summary for a range: sales and bill count since its start, all-time dues, the
// stock-tracked items and the five newest bills. Every figure comes from the database over
// all bills and all items, never from the pages another screen happened to load.
class ReportsScreen : public PageScaffold {
    Q_OBJECT
public:
    enum class ReportRange { today, week, month, year, all };

    explicit ReportsScreen(QWidget *parent = nullptr);

    struct Report {
        double totalSales = 0;
        int invoiceCount = 0;
        double totalOutstanding = 0;
        QList<Invoice> recentInvoices;
    };
    struct Inventory {
        int tracked = 0;
        int low = 0;
        double value = 0;
    };
    // The stock-tracked items of the whole catalogue.
    static Inventory inventory();
    static std::optional<QDateTime> _getDateRangeStart(ReportRange range, const QDateTime &now);

    ReportRange selectedRange() const { return _selectedRange; }
    void chooseRange(ReportRange range);
    // "loading", "failed" or "ready".
    QString bodyState() const { return m_state; }
    const Report &report() const { return m_report; }
    // Figures on screen by name: "Total Items", "Low Stock", "Value", "Total Sales",
    // "Invoices", "Total Outstanding".
    QLabel *figure(const QString &name) const { return m_figures.value(name); }
    QLabel *lowStockIcon() const { return m_lowIcon; }
    // The client names of the recent activity rows (empty when the section is absent).
    QStringList recentNames() const;
    QWidget *recentSection() const { return m_recentSection; }
    ChipGroup *rangeChips() const { return m_chips; }

private:
    void buildPage();
    void queueLoad();
    void load();
    void showReport(const Report &report);

    ReportRange _selectedRange = ReportRange::month;
    QString m_state = QStringLiteral("loading");
    Report m_report;
    QueuedCall m_loadCall{this, [this] { load(); }};
    QStackedLayout *m_stack = nullptr;
    QLabel *m_failure = nullptr;
    ChipGroup *m_chips = nullptr;
    QHash<QString, QLabel *> m_figures;
    QLabel *m_lowIcon = nullptr;
    QWidget *m_recentSection = nullptr;
    QVBoxLayout *m_recentRows = nullptr;
    QWidget *m_column = nullptr;
};
