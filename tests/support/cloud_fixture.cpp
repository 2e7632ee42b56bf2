#include "cloud_fixture.h"

#include "cloud/cloud_config.h"
#include "cloud/firebase_auth.h"
#include "platform/secret_store.h"

#include <QTcpServer>
#include <stdexcept>

CloudFixture::CloudFixture(int signInWaitMs) : m_cloud(std::make_unique<DevCloud>())
{
    if (!m_cloud->start())
        throw std::runtime_error(m_cloud->errorString().toStdString());
    CloudConfig config = CloudConfig::forDevCloud(m_cloud->baseUrl());
    config.oauthRedirectPort = freePort();
    config.signInWaitMs = signInWaitMs;
    config.requestTimeoutMs = 10000;
    CloudConfig::setCurrent(config);
    SecretStore::useInMemory();
    FirebaseAuth::instance().resetForTests();
}

CloudFixture::~CloudFixture()
{
    FirebaseAuth::instance().resetForTests();
}

quint16 CloudFixture::freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
