/*
 * Runs parseServerAddress over a table of texts, each with the host and port it should yield or a
 * null host where it should be refused. An accepted address keeps its scheme as part of the host,
 * while the port is split off as a number.
 */
#include "hostlib/server_address.hpp"

#include <gtest/gtest.h>

namespace ci::hostlib {
namespace {

struct AddressCase {
  // It becomes part of the test's name, so it has to be unique and made of letters and digits.
  const char* name;
  const char* text;
  const char* host;  // nullptr: refused
  int port;
};

class ServerAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddressTest, readsTheFormsBothHostsTake) {
  const AddressCase& c = GetParam();
  const auto a = parseServerAddress(c.text);
  if (!c.host) {
    // The message is evaluated only when the check fails, that is when a has a value, so
    // dereferencing it is valid.
    EXPECT_FALSE(a.has_value()) << a->host << ":" << a->port;
    return;
  }
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->host, c.host);
  EXPECT_EQ(a->port, c.port);
}

// A port may be left out only after http, giving 80, or https, giving 443. A colon with nothing
// behind it is refused, not given the default. A final slash is dropped but a longer path is
// refused, and 65536 is one above the largest port.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerAddressTest,
    testing::Values(AddressCase{"hostAndPort", "127.0.0.1:8761", "127.0.0.1", 8761},
                    AddressCase{"http", "http://127.0.0.1:8761", "http://127.0.0.1", 8761},
                    AddressCase{"httpsFinalSlash", "https://srv.local:8443/", "https://srv.local",
                                8443},
                    AddressCase{"httpDefaultPort", "http://srv", "http://srv", 80},
                    AddressCase{"httpsDefaultPort", "https://srv", "https://srv", 443},
                    AddressCase{"bareName", "nowhere", nullptr, 0},
                    AddressCase{"otherScheme", "ftp://srv:21", nullptr, 0},
                    AddressCase{"path", "http://srv:1/rpc", nullptr, 0},
                    AddressCase{"portZero", "srv:0", nullptr, 0},
                    AddressCase{"portTooBig", "srv:65536", nullptr, 0},
                    AddressCase{"portNotDigits", "srv:+80", nullptr, 0},
                    AddressCase{"emptyPort", "http://srv:", nullptr, 0},
                    AddressCase{"noHost", "http://:80", nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ci::hostlib
