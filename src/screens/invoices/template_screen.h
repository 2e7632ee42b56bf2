#pragma once

#include "models/invoice.h"
#include "models/shop_profile.h"
#include "widgets/page_scaffold.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <functional>
#include <optional>

class ChipGroup;
class PdfPreview;
class QAbstractButton;
class QLabel;
class QPushButton;
class QStackedLayout;

// Chooses the account's default layout from previews of a sample bill of a sample shop;
// the thermal rows also choose the receipt paper width.
class TemplateScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit TemplateScreen(QWidget *parent = nullptr);

    struct Format {
        QString key;
        QString name;
    };
    const QList<Format> &formats() const { return _formats; }
    static Invoice _dummyInvoice(const QDateTime &now);
    static ShopProfile sampleProfile();

    const std::optional<QString> &selectedKey() const { return _selectedKey; }
    const QString &thermalPaperSize() const { return _thermalPaperSize; }
    const QString &viewStyle() const { return _viewStyle; }
    bool _isSelectedCardKey(const QString &key) const;
    // How many previews were drawn (the cache keeps the rest).
    int generatedCount() const { return m_generated; }
    // "none", "loading", "ready" or "failed" for the preview area.
    QString previewState() const { return m_previewState; }
    PdfPreview *preview() const { return m_preview; }
    QByteArray shownBytes() const { return m_shownBytes; }
    QAbstractButton *card(const QString &key) const { return m_cards.value(key); }
    QPushButton *applyButton() const { return m_apply; }
    QLabel *barName() const { return m_barName; }
    QWidget *bottomBar() const { return m_bar; }
    ChipGroup *styleChips() const { return m_styles; }

    void select(const QString &key);
    QCoro::Task<QByteArray> _getBytes(QString key);
    static QCoro::Task<QByteArray> _generateBytesFor(QString key, Invoice invoice, ShopProfile profile,
                                                     QString fallbackPaper);
    QCoro::Task<void> _applyTemplate(QString key, QString name);
    static QString cacheKey(const QString &key, const QString &paper);
    // Tests: replaces the drawing of previews; an empty function restores it.
    using Generator = std::function<QCoro::Task<QByteArray>(QString key, Invoice invoice, ShopProfile profile,
                                                            QString fallbackPaper)>;
    static void setGenerator(Generator generator);
    // Why the shown preview could not be drawn (empty unless the state is "failed").
    QString previewFailure() const { return m_previewFailure; }

private:
    void buildPage();
    QCoro::Task<void> opening();
    void refresh();
    QCoro::Task<void> showPreview(QString key, int generation);

    QList<Format> _formats;
    Invoice _invoice;
    ShopProfile _profile;
    std::optional<QString> _selectedKey;
    QString _thermalPaperSize = QStringLiteral("80");
    QString _viewStyle = QStringLiteral("Carousel");
    QHash<QString, QByteArray> _bytesCache;
    int m_generated = 0;
    int m_generation = 0;
    QString m_previewState = QStringLiteral("none");
    QString m_previewFailure;
    QLabel *m_failureReason = nullptr;
    QByteArray m_shownBytes;

    QHash<QString, QAbstractButton *> m_cards;
    ChipGroup *m_styles = nullptr;
    QStackedLayout *m_previewStack = nullptr;
    PdfPreview *m_preview = nullptr;
    QWidget *m_bar = nullptr;
    QLabel *m_barName = nullptr;
    QPushButton *m_apply = nullptr;
};
