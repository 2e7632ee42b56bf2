#pragma once

#include "devcloud.h"

#include <memory>

// A devcloud on a free loopback port, with the app's cloud settings pointed at it.
// The desktop sign-in uses a free port instead of 8000 (tests run side by side) and a
// short wait for the browser.
class CloudFixture {
public:
    explicit CloudFixture(int signInWaitMs = 5000);
    ~CloudFixture();
    DevCloud &cloud() { return *m_cloud; }

    // A loopback port nobody listens on right now.
    static quint16 freePort();

private:
    std::unique_ptr<DevCloud> m_cloud;
};
