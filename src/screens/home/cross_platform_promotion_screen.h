#pragma once

#include "services/shell/cross_platform_promotion_service.h"

#include <QCoro/QCoroTask>
#include <QFrame>

class Overlay;

// The promotion of the mobile edition: a blue header with the title, the features, and the
// store button with "Maybe Later" and "Don't Show Again" under it.
class CrossPlatformPromotionScreen : public QFrame {
    Q_OBJECT
public:
    explicit CrossPlatformPromotionScreen(QWidget *parent = nullptr);
    const PromotionData &promotionData() const { return _promotionData; }

signals:
    void closeRequested();

private:
    QWidget *_buildHeader();
    QWidget *_buildContent();
    QWidget *_buildActions();
    QCoro::Task<void> _openStore();
    QCoro::Task<void> _showErrorDialog();

    CrossPlatformPromotionService &_service;
    PromotionData _promotionData;
};

namespace CrossPlatformPromotionDialog {
// Shows the promotion over the window of `context` when it is due, and completes when it closes.
QCoro::Task<void> show(QWidget *context);
} // namespace CrossPlatformPromotionDialog
