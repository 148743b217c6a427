// main() of the test programs that also play through a real PulseAudio
// server (pulse_test.sh runs them with MOVRA_PULSE_TEST set).
//
// Qt 6.4's PulseAudio backend disconnects from the server in a static
// destructor at exit. A server event arriving just then (the sink changing
// state as the last stream closes) now and then makes libpulse abort on an
// operation that was already freed, after every test has passed. Against a
// server the verdict is in once the tests have run, so the program ends
// without static destructors; any other run ends normally.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    if (std::getenv("MOVRA_PULSE_TEST") != nullptr) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
