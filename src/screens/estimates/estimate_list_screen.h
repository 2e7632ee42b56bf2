#pragma once

#include "models/estimate.h"
#include "platform/queued_call.h"
#include "widgets/page_scaffold.h"
#include "widgets/record_list_model.h"

#include <QDateTime>
#include <QList>
#include <QSet>

class CardListView;
class EstimateProvider;
class QLabel;
class SearchField;

// Every estimate of the account, newest first, searchable by customer name, phone and number,
// each with a "Valid" or "Expired" badge; a card opens its detail screen. The cards are read
// from storage a page at a time under this screen's own search.
class EstimateListScreen : public PageScaffold {
    Q_OBJECT
public:
    using Model = RecordListModel<Estimate>;

    explicit EstimateListScreen(QWidget *parent = nullptr);

    // True when the expiry's calendar date lies before today's.
    static bool isExpired(const Estimate &estimate, const QDateTime &now);
    // What a card shows: title, subtitle, total and badge; the subtitle's number is marked when
    // another estimate carries it too.
    static QStringList cardTexts(const Estimate &estimate, const QDateTime &now, bool duplicate = false);
    bool isDuplicateNumber(const QString &number) const;
    // What this list's card of the estimate shows now.
    QStringList shownTexts(const Estimate &estimate) const;

    SearchField *searchField() const { return m_search; }
    QString searchQuery() const { return _searchQuery; }
    Model *model() const { return m_model; }
    CardListView *listView() const { return m_list; }
    QLabel *emptyLabel() const { return m_emptyLabel; }
    QPushButton *createButton() const { return m_createButton; }
    // Opens the detail of the estimate shown in a row.
    void openRow(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshState();
    void openEstimateForm();

    EstimateProvider *m_estimates = nullptr;
    Model *m_model = nullptr;
    QString _searchQuery;
    // Numbers more than one estimate carries (numbered on two devices while apart).
    SearchField *m_search = nullptr;
    CardListView *m_list = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QPushButton *m_createButton = nullptr;
    // Several changes in one turn of the event loop read the list once.
    QueuedCall m_refreshCall{this, [this] { m_model->refresh(); }};
};
