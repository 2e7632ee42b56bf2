#pragma once

#include "models/estimate.h"
#include "widgets/page_scaffold.h"

#include <QDateTime>
#include <QList>

class EstimateProvider;
class GridBox;
class QLabel;
class QStackedLayout;
class SearchField;

// Every estimate of the account, newest first, searchable by customer name, phone and number,
// each with a "Valid" or "Expired" badge; a card opens its detail screen.
class EstimateListScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit EstimateListScreen(QWidget *parent = nullptr);

    // True when the expiry's calendar date lies before today's.
    static bool isExpired(const Estimate &estimate, const QDateTime &now);
    // The held estimates that match the search, newest date first.
    static QList<Estimate> shown(const QList<Estimate> &all, const QString &query);

    SearchField *searchField() const { return m_search; }
    QString searchQuery() const { return _searchQuery; }
    // The cards on show, in order.
    QList<QWidget *> cards() const;
    QLabel *emptyLabel() const { return m_emptyLabel; }
    QPushButton *createButton() const { return m_createButton; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void openEstimateForm();
    QWidget *buildEstimateCard(const Estimate &estimate);

    EstimateProvider *m_estimates = nullptr;
    QString _searchQuery;
    SearchField *m_search = nullptr;
    GridBox *m_grid = nullptr;
    QWidget *m_spinner = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QPushButton *m_createButton = nullptr;
};
