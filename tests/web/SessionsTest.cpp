// The password check, the login limiter's clock and the generated password.
#include "foundation/Config.h"
#include "support/TempDir.h"
#include "web/Sessions.h"
#include "web/WebSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Both empty texts count as unequal, so an empty stored password matches nothing; the other rows
// cover a change of case and a text one character short or long on either side.
TEST(WebPassword, ComparesWholeTexts)
{
    struct Case {
        const char* given;
        const char* expected;
        bool equal;
    };
    const Case cases[] = {
        {"secret", "secret", true}, {"secret", "secreT", false}, {"secre", "secret", false},
        {"secret!", "secret", false}, {"", "", false}, {"", "x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(web::ConstantTimeEquals(c.given, c.expected), c.equal) << c.given << " / " << c.expected;
    }
    // Beyond the longest password nothing matches, not even itself.
    const std::string longText(web::kMaxPasswordBytes + 1, 'a');
    EXPECT_FALSE(web::ConstantTimeEquals(longText, longText));
}

TEST(WebLoginLimiter, AnAddressWaitsAfterFailuresUntilTheLockoutEnds)
{
    web::LoginLimiter limiter;
    const auto t0 = web::Clock::now();
    // kFreeFailures - 1 failures at one instant leave no wait; the next one at that instant locks
    // the address for the whole kLockout, which has run out exactly at t0 + kLockout.
    for (int i = 1; i < web::LoginLimiter::kFreeFailures; ++i) {
        limiter.Failed("10.0.0.2", t0);
    }
    EXPECT_EQ(limiter.WaitSeconds("10.0.0.2", t0), 0);
    limiter.Failed("10.0.0.2", t0);
    EXPECT_EQ(limiter.WaitSeconds("10.0.0.2", t0), web::LoginLimiter::kLockout.count());
    EXPECT_EQ(limiter.WaitSeconds("10.0.0.3", t0), 0);
    EXPECT_EQ(limiter.WaitSeconds("10.0.0.2", t0 + web::LoginLimiter::kLockout), 0);
    // Failures spread wider than the window never lock.
    for (int i = 0; i < 3 * web::LoginLimiter::kFreeFailures; ++i) {
        // Each failure comes (kWindow + 1 s) / 2 after the last, so failures two steps apart are
        // more than kWindow apart and at most two ever fall within one window.
        limiter.Failed("10.0.0.4", t0 + i * (web::LoginLimiter::kWindow + std::chrono::seconds(1)) / 2);
        EXPECT_EQ(limiter.WaitSeconds("10.0.0.4", t0 + i * (web::LoginLimiter::kWindow + std::chrono::seconds(1)) / 2), 0);
    }
}

TEST(WebSettings, AMadePasswordIsKeptForTheRecordersUserOnly)
{
    testing_support::TempDir home;
    Config config{"", "USR"};
    ASSERT_TRUE(config.MountXml("USR", "<Settings><Application><Web port=\"8080\"/></Application></Settings>"));
    // Without the flag to make one, a home with no password file yields no password; with it, a
    // 10-character one is made, written to kPasswordFileName and read back by every later call,
    // with either flag.
    EXPECT_TRUE(web::ReadSettings(home.Path(), false).password.empty());
    const web::Settings made = web::ReadSettings(home.Path(), true);
    EXPECT_TRUE(made.enabled && made.generatedPassword);
    EXPECT_EQ(made.password.size(), 10u);
    EXPECT_EQ(web::ReadSettings(home.Path(), true).password, made.password);
    EXPECT_EQ(web::ReadSettings(home.Path(), false).password, made.password);
    struct stat info {};
    ASSERT_EQ(::stat(home.File(web::kPasswordFileName).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(web::AddressText(made).find("http://"), 0u);
    EXPECT_NE(web::AddressText(made).find(":8080/"), std::string::npos);
}

} // namespace
