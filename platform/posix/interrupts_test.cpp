/*
 * Raises real signals in the test process and checks that a watch notes them, leaves an ignored
 * one alone and, once gone, lets them end the program. Cases that must die run under EXPECT_EXIT,
 * in a child process.
 */
#include "platform/core/interrupts.h"

#include <csignal>

#include <gtest/gtest.h>

namespace kor {
namespace {

// With a null new action sigaction only reports the current one.
void (*handler_of(int sig))(int) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

TEST(InterruptWatch, NotesTheSignalsOfACopyInsteadOfEnding) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        {
            InterruptWatch watch;
            EXPECT_EQ(take_interrupt(), 0);
            raise(sig);
            {
                InterruptWatch nested;  // the inner watch goes first: nothing happens then
            }
            // Must be taken before the outer watch goes, or its destructor would end the test
            // process by this signal.
            EXPECT_EQ(take_interrupt(), sig);
            EXPECT_EQ(take_interrupt(), 0) << "taken once";
        }
        // Outside a copy the signal acts as it usually does.
        EXPECT_EXIT(raise(sig), ::testing::KilledBySignal(sig), "");
    }
}

TEST(InterruptWatch, AnIgnoredSignalStaysIgnored) {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previous);
    {
        InterruptWatch watch;
        raise(SIGHUP);
        EXPECT_EQ(take_interrupt(), 0);
    }
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
    sigaction(SIGHUP, &previous, nullptr);
}

TEST(InterruptWatchDeathTest, ASignalNotTakenEndsTheProgramWhenTheWatchGoes) {
    EXPECT_EXIT(
        {
            InterruptWatch watch;
            raise(SIGTERM);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EXIT(end_by_signal(SIGINT), ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace kor
