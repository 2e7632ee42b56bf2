#pragma once

#include <QCoro/QCoroTask>
#include <QString>

class ProfileProvider;
class QWidget;

// Saving records needs a complete shop profile. Reloads the profile; when it is incomplete
// asks "Profile Required" with `message` and, on "Go to Profile", opens the profile screen
// in its editing mode without waiting for it. A dialog or sheet that asked stays open but
// steps aside while the profile screen is shown. True when the profile is complete.
// `opener` is the page whose navigator shows the profile screen (default: the context's).
QCoro::Task<bool> requireCompleteProfile(QWidget *context, ProfileProvider *profile, QString message,
                                         QWidget *opener = nullptr);
