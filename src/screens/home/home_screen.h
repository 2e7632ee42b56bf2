#pragma once

#include "models/invoice.h"
#include "platform/queued_call.h"
#include "services/shell/app_lock_service.h"
#include "widgets/record_list_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class AppBar;
class AppProviders;
class AuthProvider;
class CardListView;
class GridBox;
class HomeCardDelegate;
class HomeDrawer;
class InvoiceProvider;
class ItemProvider;
class NoticeStore;
class ProfileProvider;
class QLabel;
class QTimer;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class SearchField;
class StatChip;
struct ShopProfile;

// The filter of the home screen's invoice section.
enum class InvoiceListFilter { all, today };

// False for the ordinary copies of GST business invoices ("TAX INVOICE", "BILL OF SUPPLY",
// "CASH MEMO" in any case), which the ordinary invoice lists leave out.
bool isRegularInvoice(const Invoice &invoice);

// The hub of a signed-in shop: dashboard header with quick actions and the offline banner,
// quick-access tiles, the invoice section with counts, filter, search and a grid of invoice
// cards, multi-selection with batch delete, and the side drawer.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    // The screens the home opens. An empty entry is a screen not built yet: the controls
    // that lead to it are disabled.
    struct Routes {
        // The bill-type picker, pushed and awaited: the chosen type key or name, none on back.
        std::function<QCoro::Task<std::optional<QString>>(QWidget *context)> pickBillType;
        std::function<QWidget *(const QString &billType)> invoiceForm;
        std::function<QWidget *(const Invoice &invoice)> editInvoice;
        std::function<QWidget *(const Invoice &invoice)> invoiceDetail;
        std::function<QWidget *()> fastBill;
        std::function<QWidget *(const QString &invoiceType)> businessForm;
        std::function<QWidget *()> estimateForm;
        std::function<QWidget *()> businessInvoiceList;
        std::function<QWidget *()> khata;
        std::function<QWidget *()> invoiceList;
        std::function<QWidget *()> customerList;
        std::function<QWidget *()> itemList;
        std::function<QWidget *()> estimateList;
        std::function<QWidget *()> history;
        std::function<QWidget *()> reports;
        std::function<QWidget *()> templates;
        std::function<QWidget *()> howToUse;
        std::function<QWidget *()> developerInfo;
        // The calculator as a page (tiles, drawer) and as a full-window dialog (app bar).
        std::function<QWidget *()> calculatorPage;
        std::function<QCoro::Task<void>(QWidget *context)> calculatorDialog;
        // What other counters did, as the syncs told it (app bar and drawer).
        std::function<QWidget *()> notices;
        // The payment-reminder PNG of a bill (path of the written file).
        std::function<QCoro::Task<QString>(const Invoice &invoice, const ShopProfile &profile)> reminderImage;
        // The mobile-edition promotion, which decides itself whether it is due.
        std::function<QCoro::Task<void>(QWidget *context)> promotion;
        std::function<QWidget *()> profile; // the shop profile in editing mode
        std::function<QWidget *()> signIn;
        // Asks the platform to close the application.
        std::function<void()> closeApp;
    };
    static Routes defaultRoutes();
    static void setRoutes(Routes routes);
    static const Routes &routes();

    // Where a bill-type answer leads.
    enum class NewBillRoute { None, FastBill, BusinessForm, InvoiceForm };
    static NewBillRoute routeForBillType(const std::optional<QString> &answer);

    // Outside addresses: preferences ("link_store_listing", "link_website", "link_disclaimer",
    // "link_privacy_policy", "link_terms", "support_email"), with this build's addresses as defaults.
    struct Links {
        QString storeListing;
        QString website;
        QString disclaimer;
        QString privacyPolicy;
        QString terms;
        QString supportEmail;
    };
    static Links links();

    // Wider than this the dashboard uses its wide layout.
    static constexpr int kWideAbove = 800;

    explicit HomeScreen(QWidget *parent = nullptr);
    ~HomeScreen() override;

    // ---- State, for the drawer, the cards and tests ----
    const QList<qint64> &selectedInvoiceIds() const { return _selectedInvoiceIds; }
    bool isSelectionMode() const { return !_selectedInvoiceIds.isEmpty(); }
    bool isOnline() const { return _isOnline; }
    bool connectivityChecked() const { return _connectivityChecked; }
    bool isAppLockEnabled() const { return _isAppLockEnabled; }
    bool canUseDeviceAuth() const { return _canUseDeviceAuth; }
    InvoiceListFilter filter() const { return _filter; }
    bool isWide() const { return m_wide; }
    // The invoices the grid shows, in grid order: the pages read so far.
    QList<Invoice> visibleInvoices() const { return m_model->records(); }
    RecordListModel<Invoice> *model() const { return m_model; }
    CardListView *view() const { return m_view; }
    HomeCardDelegate *delegate() const { return m_delegate; }
    // The grid row of the bill with that id, -1 when it is not shown.
    int rowOf(qint64 invoiceId) const;
    // How far the card of that bill is swiped to the left (0 when it is not).
    double swipeOffset(qint64 invoiceId) const;
    bool isDrawerOpen() const;
    // The side drawer, made the first time it is asked for: Home opens without it.
    HomeDrawer *drawer();
    AppBar *appBar() const { return m_appBar; }
    QWidget *offlineBanner() const { return m_banner; }
    // What the banner says: "No internet connection" without a network, "Can't reach the
    // cloud: changes are kept on this device" when the network is up but the cloud or its
    // token service does not answer or refuses.
    QString offlineBannerText() const;
    static const QString kNoInternetText;
    static const QString kCloudUnreachableText;
    // Why changes stayed on this device after a save or a sync, named as the banner names
    // it: no network, the sign-in service throttling, the cloud not answering; else the sync
    // simply did not finish.
    QString keptOnDeviceText() const;
    static const QString kNoInternetKeptText;
    static const QString kSignInBusyText;
    static const QString kSyncUnfinishedText;
    // While an account is signed in the screen looks again this often whether the cloud
    // answers (15 s, so the banner follows within 30 s; tests shorten it).
    static void setReachabilityInterval(std::chrono::milliseconds interval);
    StatChip *todayChip() const { return m_todayChip; }
    StatChip *totalChip() const { return m_totalChip; }
    SearchField *searchField() const { return m_search; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QLabel *emptyState() const { return m_empty; }
    // A control of the dashboard by its label ("Create Invoice", "Invoices", "See All", ...).
    QWidget *control(const QString &label) const;
    QToolButton *selectAllButton() const { return m_selectAll; }
    QToolButton *deleteButton() const { return m_deleteSelected; }
    QToolButton *calculatorButton() const { return m_calculator; }
    // The app bar's "Notices" button and its badge: the number of notices not yet seen,
    // hidden when there is none.
    QToolButton *noticesButton() const { return m_noticesButton; }
    QLabel *noticeBadge() const { return m_noticeBadge; }
    // Opens the notices list over the window's current screen.
    void openNotices();

    // ---- Operations ----
    void openDrawer();
    void closeDrawer();
    // The back action: drawer, then selection, then scroll position, then "Exit App".
    QCoro::Task<void> handleBack();
    void setFilter(InvoiceListFilter filter);
    QCoro::Task<void> _createNewInvoice();
    void _selectAll();
    void _clearSelection();
    QCoro::Task<void> _deleteSelectedWithConfirmation();
    QCoro::Task<void> _deleteSelected();
    void _toggleSelect(const Invoice &invoice);
    void _viewInvoice(const Invoice &invoice);
    void _editInvoice(const Invoice &invoice);
    QCoro::Task<void> _swipeDelete(Invoice invoice);
    QCoro::Task<void> _saveInvoicePdf(Invoice invoice);
    QCoro::Task<void> _printInvoice(Invoice invoice);
    QCoro::Task<void> _shareInvoice(Invoice invoice);
    QCoro::Task<void> _shareInvoiceWhatsApp(Invoice invoice);
    QCoro::Task<void> _shareReminderImageWhatsApp(Invoice invoice);
    // A new connectivity check; only the newest one running may set the state.
    QCoro::Task<void> checkConnectivity(QStringList results, bool announce);

    // The number part of card titles: after the last "-", else the whole number.
    static QString _shortInv(const QString &invoiceNumber);

    // Makes a screen under this screen's navigator and pushes it, without waiting.
    void pushScreen(const std::function<QWidget *()> &make);

    // ---- Used by the drawer ----
    AuthProvider *authProvider() const;
    AppProviders *providers() const { return m_providers; }
    AppLockService &appLockService() { return _appLockService; }
    void setAppLockEnabledShown(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Reach { Online, NoNetwork, CloudUnreachable };
    // Where the connection gets: network, then the internet probe, then (signed in) the cloud.
    static QCoro::Task<Reach> reachOf(QStringList results);
    void showReach(Reach reach);
    void checkReachNow();
    QCoro::Task<void> _loadAppLockState();
    QCoro::Task<void> _afterFirstFrame();
    QWidget *buildHeader();
    QWidget *_quickActionTile(const QString &icon, const QString &label, std::function<void()> action);
    QWidget *_buildWindowsNavigation();
    QWidget *_buildWindowsInvoiceSection();
    QPushButton *_filterButton(const QString &label, InvoiceListFilter value);
    // What a card's tap, long press or control does.
    void _onCardTapped(int row);
    void _onCardZone(int row, const QString &zone);
    void refreshCounts();
    // A drag from right to left over a card asks to delete its bill.
    bool swipeEvent(QEvent *event);
    void setSwipe(qint64 id, double offset);
    void springBack();
    void styleFilterButtons();
    void refreshSelection();
    void applyWidth();
    // Profile gate of the card actions: false when the profile is incomplete (after asking).
    QCoro::Task<bool> requireProfile(QString message);
    QCoro::Task<QString> generateFile(Invoice invoice, ShopProfile profile);
    void addControl(const QString &label, QWidget *w, bool enabled);

    AppProviders *m_providers = nullptr;
    QPointer<InvoiceProvider> m_invoices;
    QPointer<ItemProvider> m_items;
    QPointer<ProfileProvider> m_profile;
    QPointer<AuthProvider> m_auth;

    QList<qint64> _selectedInvoiceIds;
    bool _isOnline = true;
    Reach m_reach = Reach::Online;
    bool _connectivityChecked = false;
    QMetaObject::Connection _connectivitySubscription;
    AppLockService _appLockService;
    bool _isAppLockEnabled = false;
    bool _canUseDeviceAuth = false;
    InvoiceListFilter _filter = InvoiceListFilter::all;
    int m_probeGeneration = 0;
    int m_checksRunning = 0;
    QTimer *m_reachTimer = nullptr;
    QLabel *m_bannerText = nullptr;
    bool m_firstFrameDone = false;
    bool m_wide = true;
    bool m_titlesStyled = false;
    RecordListModel<Invoice> *m_model = nullptr;
    HomeCardDelegate *m_delegate = nullptr;
    CardListView *m_view = nullptr;
    // The cards and counts follow the bill holder's changes once per turn of the event loop.
    QueuedCall m_refreshCall{this, [this] {
        m_model->refresh();
        refreshCounts();
        refreshSelection();
    }};
    // A swipe in progress: the press, whether it became a drag, and its card.
    QPoint m_swipeFrom;
    bool m_swipePressed = false;
    bool m_swiping = false;
    qint64 m_swipeId = -1;
    QPointer<QObject> m_spring;

    AppBar *m_appBar = nullptr;
    QToolButton *m_selectAll = nullptr;
    QToolButton *m_deleteSelected = nullptr;
    QToolButton *m_calculator = nullptr;
    QToolButton *m_noticesButton = nullptr;
    QLabel *m_noticeBadge = nullptr;
    QPointer<NoticeStore> m_notices;
    QString m_noticeShown; // the arrival message on show, withdrawn when newer notices come
    // home_screen_notices.cpp
    void setUpNotices();
    void refreshNoticeBadge();
    void tellNotices(const QStringList &lines);
    QScrollArea *m_scroll = nullptr;
    QWidget *m_header = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_banner = nullptr;
    QWidget *m_quickActions = nullptr;
    QList<QWidget *> m_quickTiles;
    QWidget *m_centre = nullptr;
    StatChip *m_todayChip = nullptr;
    StatChip *m_totalChip = nullptr;
    QPushButton *m_allButton = nullptr;
    QPushButton *m_todayButton = nullptr;
    SearchField *m_search = nullptr;
    QLabel *m_empty = nullptr;
    HomeDrawer *m_drawer = nullptr;
    QHash<QString, QWidget *> m_controls;
};
