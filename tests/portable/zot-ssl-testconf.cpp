// Every test program runs under the tests' own OpenSSL configuration
// (tests/data/ssl/openssl-test.cnf), never under the machine's: a system
// policy may take cipher suites, groups or signature algorithms away, and
// what a test sees of the library must not depend on it. The variable is
// set before main, ahead of the first OpenSSL call that could read a
// configuration, and so passes on to every peer a test starts (openssl,
// python3, nginx, apache). A test that wants a client under another policy
// starts it with OPENSSL_CONF of its own (portable/peer/TlsClientPeer.cpp).
//
// The library itself may still lack suites or groups (a machine may ship
// it rebuilt without them): tests pick what they need from what the
// library has, at run time.

#include <stdlib.h>

namespace {

__attribute__((constructor(101))) void UseTheTestsOwnOpenSslConfiguration()
{
    setenv("OPENSSL_CONF", KV_TEST_DATA_DIR "/ssl/openssl-test.cnf", 1);
}

} // namespace
