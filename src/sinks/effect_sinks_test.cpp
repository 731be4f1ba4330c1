/*
 * Tests the loopback port helpers, the shutdown of a sink handle and the captured effects list
 * against real sockets. The port tests open a listener, probe it and, in the first one, probe
 * again once it is closed. The handle test keeps a silent client connected while the sink stops,
 * then lets the client go and watches the shared counters settle. The last test needs no network
 * and checks only the list.
 */
#include "sinks/effect_sinks.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "base/error.h"
#include "sinks/loopback.h"

namespace zelvane::sinks {
namespace {

using namespace std::chrono_literals;

TEST(LoopbackPorts, FreePortCanBeBoundAndProbeFindsListeners) {
  std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  {
    // Lives only in this block, so the probe after it meets a port nobody listens on.
    LoopbackListener listener = bind_loopback_listener(port);
    EXPECT_EQ(listener.port, port);
    std::optional<http::SocketAddress> found = probe_loopback_port(port, 200ms);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ip, "127.0.0.1");
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe_loopback_port(port, 200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(LoopbackPorts, ProbeFindsAListenerOnlyOnIpv6) {
  UniqueFd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The port stays zero here, so the system picks one at bind and `getsockname` reads it back.
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_EQ(::listen(fd.get(), 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  std::optional<http::SocketAddress> found = probe_loopback_port(ntohs(address.sin6_port), 200ms);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ip, "::1");
}

TEST(SinkHandles, StoppingIsPromptFreesThePortAndLeavesNoEntryBehind) {
  std::uint16_t port = 0;
  auto in_flight = std::make_shared<InFlight>(0);
  // Shared with the handler by value, since the handler is still running after the sink's block
  // has ended.
  auto handled = std::make_shared<std::atomic<int>>(0);
  std::optional<http::TcpStream> idle;
  {
    SinkHandle sink(bind_loopback_listener(0), in_flight, [handled](http::TcpStream connection) {
      char c;
      try {
        // The client sends nothing, so this returns only once the client closes; an Error counts
        // as an end as well.
        connection.read_some(&c, 1, std::nullopt);
      } catch (const Error&) {
      }
      handled->fetch_add(1);
    });
    port = sink.port();
    // A client that connects and never sends holds its handler, not the stop.
    idle.emplace(http::TcpStream::connect({"127.0.0.1", port}, 1000ms));
    // The connection is accepted on another thread, so this polls for up to 200 x 5 ms = 1 s.
    for (int i = 0; i < 200 && in_flight->load() == 0; ++i)
      std::this_thread::sleep_for(5ms);
    EXPECT_EQ(in_flight->load(), 1u);
    auto start = std::chrono::steady_clock::now();
    sink.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  }
  // The port is free again at once, and nothing answers on it.
  EXPECT_FALSE(probe_loopback_port(port, 200ms));
  EXPECT_NO_THROW(bind_loopback_listener(port));
  // The handler still ends by itself once its client goes.
  idle.reset();
  for (int i = 0; i < 400 && in_flight->load() > 0; ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(in_flight->load(), 0u);
  EXPECT_EQ(handled->load(), 1);
}

TEST(SinkHandles, EffectSinksWithoutHttpRunNoHttpSink) {
  EffectSinks sinks;
  sinks.config.smtp = true;
  EXPECT_FALSE(sinks.http);
  push_effect(*sinks.captured, "a\n");
  push_effect(*sinks.captured, "b\n");
  // Taking empties the list, which is why the second take finds nothing.
  EXPECT_EQ(take_effects(*sinks.captured), (std::vector<std::string>{"a\n", "b\n"}));
  EXPECT_TRUE(take_effects(*sinks.captured).empty());
}

}  // namespace
}  // namespace zelvane::sinks
