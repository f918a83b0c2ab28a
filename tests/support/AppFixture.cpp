#include "AppFixture.h"

#include <QTest>

namespace quorvina::test {

TestApp::TestApp()
{
    start();
}

TestApp::~TestApp()
{
    AppServices::setCurrent(nullptr);
}

void TestApp::start()
{
    AppServicesOptions options;
    options.database = cloud::DatabaseOptions::embedded(dir_.path());
    options.database.oauthClientId = auth::test::kClientId;
    options.oauthClientId = auth::test::kClientId;
    services_ = std::make_unique<AppServices>(options);
    AppServices::setCurrent(services_.get());
}

void TestApp::restart()
{
    services_.reset();
    start();
}

QString TestApp::uid() const
{
    const auto user = services_->auth().currentUser();
    return user ? user->uid : QString();
}

bool TestApp::waitRestored(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !auth().isRestoring(); }, timeoutMs);
}

QString TestApp::signIn(const DevAccount &account)
{
    return auth::test::signInThroughBrowser(
        auth(), QUrl(db().developmentIssuer()), auth::test::kClientId, account);
}

void TestApp::answerNextSignIn(const DevAccount &account, auth::test::DevBrowser::Action action)
{
    browser_ = std::make_unique<auth::test::DevBrowser>(account, action);
    services_->googleSignIn().setBrowserOpener(browser_->opener());
}

} // namespace quorvina::test
