// Sockets, the files they send and temporary files: what may be sent, a peer
// that is gone, the peer's address, the readiness set, the unsent bytes a socket
// holds, and temporary files that leave nothing behind.
#include "platform/net.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/temporary_file.h"

namespace {

namespace fs = std::filesystem;
using vkr::platform::outgoing_file;
using vkr::platform::tcp_socket;

struct folder {
  fs::path path = fs::temp_directory_path() / ("vkr_net_" + std::to_string(::getpid()));
  folder() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~folder() { fs::remove_all(path); }
};

TEST(outgoing_file, only_regular_files_and_no_final_link) {
  folder f;
  std::ofstream(f.path / "file.txt") << "12345";
  fs::create_symlink(f.path / "file.txt", f.path / "link.txt");
  fs::create_directories(f.path / "dir");
  ASSERT_EQ(::mkfifo((f.path / "fifo").c_str(), 0600), 0);

  outgoing_file file;
  ASSERT_EQ(file.open((f.path / "file.txt").string()), 0);
  EXPECT_EQ(file.size(), 5);
  EXPECT_EQ(file.open((f.path / "link.txt").string()), ELOOP);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.open((f.path / "dir").string()), EISDIR);
  // A FIFO with no writer would block an ordinary open.
  EXPECT_EQ(file.open((f.path / "fifo").string()), EINVAL);
  EXPECT_EQ(file.open("/dev/null"), EINVAL);
  EXPECT_EQ(file.open((f.path / "missing").string()), ENOENT);
  EXPECT_EQ(file.open(std::string("a\0b", 3)), EINVAL);

  std::string resolved;
  ASSERT_EQ(vkr::platform::real_path((f.path / "dir/../link.txt").string(), resolved), 0);
  EXPECT_EQ(resolved, fs::canonical(f.path / "file.txt").string());
  EXPECT_EQ(vkr::platform::real_path((f.path / "missing").string(), resolved), ENOENT);
}

TEST(tcp_socket, a_vanished_peer_gives_an_error_not_a_signal) {
  folder f;
  std::ofstream(f.path / "big.bin") << std::string(1 << 20, 'b');
  outgoing_file file;
  ASSERT_EQ(file.open((f.path / "big.bin").string()), 0);

  tcp_socket listener, client;
  ASSERT_EQ(listener.open(), 0);
  ASSERT_EQ(listener.bind_loopback(0), 0);
  ASSERT_EQ(listener.listen(1), 0);
  ASSERT_EQ(client.open(), 0);
  ASSERT_EQ(client.connect_loopback(listener.local_port()), 0);
  tcp_socket served = listener.accept();
  ASSERT_TRUE(served.is_valid());
  // The peer closes with data unread, which resets the connection.
  client.send_all("x", 1);
  client.close();
  ASSERT_EQ(served.wait_readable(2000), 1);
  char byte;
  served.receive(&byte, 1);
  std::int64_t sent = 0;
  for (int i = 0; i < 50 && sent >= 0; ++i) sent = served.send_file(file, 0, file.size());
  EXPECT_LT(sent, 0);
  EXPECT_LT(served.send("y", 1), 0);
  // Still here: neither call raised SIGPIPE.
}

// A listener on a free loopback port and connections to it, accepted.
struct loopback_pair {
  tcp_socket listener, client, served;
  std::uint32_t peer = 0;
  explicit loopback_pair(std::uint32_t from = vkr::platform::loopback_address,
                         int receive_buffer = 0) {
    EXPECT_EQ(listener.open(), 0);
    EXPECT_EQ(listener.bind_loopback(0), 0);
    EXPECT_EQ(listener.listen(4), 0);
    EXPECT_EQ(client.open(), 0);
    if (receive_buffer > 0) {
      EXPECT_EQ(client.set_receive_buffer(receive_buffer), 0);
    }
    EXPECT_EQ(client.bind_source(from), 0);
    EXPECT_EQ(client.connect_loopback(listener.local_port()), 0);
    served = listener.accept(peer);
    EXPECT_TRUE(served.is_valid());
  }
};

TEST(tcp_socket, the_accepted_connection_names_its_peer) {
  // All of 127/8 is this machine: a client may come from any of it.
  for (const std::uint32_t from : {0x7f000001u, 0x7f000002u, 0x7f0000feu}) {
    loopback_pair p(from);
    EXPECT_EQ(p.peer, from);
  }
}

TEST(readiness_set, reports_what_is_ready_by_token_and_ends_on_a_wake) {
  loopback_pair quiet, talking;
  vkr::platform::readiness_set set;
  ASSERT_TRUE(set.is_open());
  using rs = vkr::platform::readiness_set;
  ASSERT_EQ(set.add(quiet.served, 1, rs::readable), 0);
  ASSERT_EQ(set.add(talking.served, 2, rs::readable), 0);
  EXPECT_EQ(set.add(talking.served, 3, rs::readable), EEXIST);
  std::vector<rs::event> ready;
  EXPECT_EQ(set.wait(0, ready), 0);
  EXPECT_TRUE(ready.empty());

  talking.client.send_all("x", 1);
  ASSERT_EQ(set.wait(5000, ready), 1);
  EXPECT_EQ(ready[0].token, 2u);
  EXPECT_TRUE(ready[0].readable);
  EXPECT_FALSE(ready[0].failed);
  // Level-triggered: unread bytes are reported again; watched for nothing, they are not.
  EXPECT_EQ(set.wait(0, ready), 1);
  ASSERT_EQ(set.change(talking.served, 2, rs::none), 0);
  EXPECT_EQ(set.wait(0, ready), 0);

  // A peer's close counts as readable; a socket out of the set is not reported.
  quiet.client.close();
  ASSERT_EQ(set.wait(5000, ready), 1);
  EXPECT_EQ(ready[0].token, 1u);
  EXPECT_TRUE(ready[0].readable);
  ASSERT_EQ(set.remove(quiet.served), 0);
  EXPECT_EQ(set.wait(0, ready), 0);

  // Closed in both directions, a socket watched for nothing is reported as failed.
  talking.served.shutdown(2);
  ASSERT_EQ(set.wait(5000, ready), 1);
  EXPECT_TRUE(ready[0].failed);
  ASSERT_EQ(set.remove(talking.served), 0);

  // A wake from another thread, or one before the wait, ends it with nothing ready.
  set.wake();
  EXPECT_EQ(set.wait(10000, ready), 0);
  std::thread waker([&] { set.wake(); });
  EXPECT_EQ(set.wait(10000, ready), 0);
  waker.join();
  EXPECT_GT(set.waiting_thread(), 0);
}

TEST(readiness_set, a_socket_watched_for_writing_is_ready_while_its_unsent_bytes_are_few) {
  loopback_pair p(vkr::platform::loopback_address, 4096);
  tcp_socket& writer = p.served;
  ASSERT_EQ(writer.set_non_blocking(true), 0);
  constexpr int limit = 64 * 1024;
  ASSERT_EQ(writer.set_unsent_limit(limit), 0);

  using rs = vkr::platform::readiness_set;
  rs set;
  ASSERT_EQ(set.add(writer, 7, rs::writable), 0);
  std::vector<rs::event> ready;
  ASSERT_EQ(set.wait(5000, ready), 1);
  EXPECT_TRUE(ready[0].writable);
  // A peer that does not read: the socket takes the limit and a little more, not megabytes.
  const std::vector<char> block(16384, 'x');
  std::int64_t taken = 0;
  for (int i = 0; i < 4096; ++i) {
    const std::int64_t n = writer.send(block.data(), std::ssize(block));
    if (n == -EAGAIN) break;
    ASSERT_GT(n, 0);
    taken += n;
  }
  EXPECT_LT(taken, std::int64_t{1} << 20);
  EXPECT_EQ(set.wait(50, ready), 0);
  // The peer reads: room again.
  std::vector<char> chunk(65536);
  ASSERT_EQ(p.client.set_receive_timeout(5000), 0);
  for (std::int64_t got = 0; got < taken;) {
    const std::int64_t n = p.client.receive(chunk.data(), std::ssize(chunk));
    ASSERT_GT(n, 0);
    got += n;
  }
  EXPECT_EQ(set.wait(5000, ready), 1);
}

TEST(descriptor_limit, raised_to_what_the_system_allows) {
  const long before = vkr::platform::raise_descriptor_limit();
  EXPECT_GE(before, 64);
  EXPECT_EQ(vkr::platform::raise_descriptor_limit(), before);
}

TEST(temporary_file, unique_private_and_removed) {
  folder f;
  std::string first_path;
  {
    vkr::platform::temporary_file first, second;
    ASSERT_EQ(first.create(f.path.string(), "vkr"), 0);
    ASSERT_EQ(second.create(f.path.string() + "/", "vkr"), 0);
    EXPECT_NE(first.path(), second.path());
    first_path = first.path();
    const std::string name = fs::path(first_path).filename().string();
    EXPECT_EQ(name.substr(0, 3), "vkr");
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    struct stat st {};
    ASSERT_EQ(::stat(first_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(second.remove(), 0);
    EXPECT_EQ(second.path(), "");
  }
  EXPECT_FALSE(fs::exists(first_path));
  EXPECT_TRUE(fs::is_empty(f.path));

  vkr::platform::temporary_file failed;
  EXPECT_EQ(failed.create((f.path / "missing").string(), "vkr"), ENOENT);
  EXPECT_EQ(failed.path(), "");
  EXPECT_EQ(failed.create(f.path.string(), "a/b"), EINVAL);
  EXPECT_TRUE(fs::is_empty(f.path));
}

TEST(unnamed_file, written_and_sent_without_ever_showing_in_its_folder) {
  folder f;
  vkr::platform::unnamed_file file;
  ASSERT_EQ(file.create(f.path.string()), 0);
  EXPECT_TRUE(fs::is_empty(f.path));
  // Written through a stream of its own, read back through a descriptor of its own.
  for (const std::string& text : {std::string("first, longer text"), std::string("second")}) {
    std::FILE* stream = file.write_stream();
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), stream), text.size());
    ASSERT_EQ(std::fclose(stream), 0);
    outgoing_file sent;
    ASSERT_EQ(sent.open(file), 0);
    EXPECT_EQ(sent.size(), std::ssize(text));
  }
  EXPECT_TRUE(fs::is_empty(f.path));
  file.close();
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.write_stream(), nullptr);

  vkr::platform::unnamed_file failed;
  EXPECT_EQ(failed.create((f.path / "missing").string()), ENOENT);
  std::ofstream(f.path / "plain") << "x";
  EXPECT_EQ(failed.create((f.path / "plain").string()), ENOTDIR);
  EXPECT_EQ(failed.create(""), EINVAL);
  EXPECT_FALSE(failed.is_open());
}

}  // namespace
