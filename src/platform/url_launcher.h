#pragma once

#include <QUrl>
#include <memory>

// Opens URLs in the system's browser or handler. Tests install a double.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // True when the system accepted the URL.
    virtual bool openUrl(const QUrl &url) = 0;
    // Whether a URL of this kind can be opened here (asked before launching store links).
    virtual bool canOpenUrl(const QUrl &url) { return url.isValid() && !url.scheme().isEmpty(); }

    static UrlLauncher &instance(); // QDesktopServices-backed unless replaced
    static void setInstance(std::unique_ptr<UrlLauncher> launcher);
};

class DesktopUrlLauncher : public UrlLauncher {
public:
    bool openUrl(const QUrl &url) override;
    // Links other than web pages and files (sms:, tel:, mailto:) need an app registered for
    // their scheme: opening one without it "succeeds" with nothing shown.
    bool canOpenUrl(const QUrl &url) override;
};
