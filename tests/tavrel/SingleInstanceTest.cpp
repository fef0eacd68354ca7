// A second start finds the first copy and asks it to come forward.
#include "tavrel/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "tavrel-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

TEST(SingleInstance, SecondCopyBringsTheFirstForward)
{
    App();
    const std::string caption = "Morvika-test-" + std::to_string(::getpid());
    SingleInstance first(caption);
    EXPECT_FALSE(first.BringFirstForward(100)) << "nobody runs yet";
    int activations = 0;
    ASSERT_TRUE(first.Claim([&] { ++activations; }));

    SingleInstance second(caption);
    // A second copy that tries to become the first brings the first forward instead.
    EXPECT_FALSE(second.Claim([] {})) << "the name is taken";
    EXPECT_TRUE(second.BringFirstForward());
    QElapsedTimer timer;
    timer.start();
    while (activations < 2 && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(activations, 2);
}

TEST(SingleInstance, OtherCaptionsDoNotMeet)
{
    App();
    SingleInstance first("Morvika-a-" + std::to_string(::getpid()));
    ASSERT_TRUE(first.Claim([] {}));
    SingleInstance other("Morvika-b-" + std::to_string(::getpid()));
    EXPECT_FALSE(other.BringFirstForward(100));
}

} // namespace
