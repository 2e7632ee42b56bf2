#pragma once

#include "models/estimate.h"
#include "widgets/page_scaffold.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

class QAction;
class QToolButton;

// One estimate as stored (read again when shown and when the estimates change): validity, customer, lines and totals, with edit, PDF
// actions, delete and "Convert to Invoice". Pops with no value.
class EstimateDetailScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit EstimateDetailScreen(Estimate estimate, QWidget *parent = nullptr);

    // Expired once at least 24 hours have passed since the expiry moment.
    static bool isExpired(const Estimate &estimate, const QDateTime &now);

    const Estimate &estimate() const { return m_estimate; }
    QToolButton *editButton() const { return m_edit; }
    QToolButton *saveButton() const { return m_save; }
    QToolButton *shareButton() const { return m_share; }
    QToolButton *whatsAppButton() const { return m_whatsApp; }
    QAction *deleteAction() const { return m_delete; }
    QPushButton *convertButton() const { return m_convert; }

    void convertToInvoice();
    QCoro::Task<> deleteEstimate();
    QCoro::Task<> saveEstimate();
    QCoro::Task<> shareEstimate();
    QCoro::Task<> shareEstimateWhatsApp();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<QByteArray> pdfBytes(QString *path);
    // Draws the validity, customer, lines and totals of m_estimate.
    void showEstimate();
    // Takes the stored estimate; when it is gone the screen closes and false is answered.
    bool reloadEstimate();

    Estimate m_estimate;
    QToolButton *m_edit = nullptr;
    QToolButton *m_save = nullptr;
    QToolButton *m_share = nullptr;
    QToolButton *m_whatsApp = nullptr;
    QAction *m_delete = nullptr;
    QPushButton *m_convert = nullptr;
    QWidget *m_content = nullptr;
};
