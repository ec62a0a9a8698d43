/*
 * Tests framed messages over stream sockets, and the TCP socket class beneath them. Most framing
 * tests use a connected pair in which one end is read through the message layer while the other
 * writes raw bytes, so frames can be split, damaged or cut off at a chosen byte. The TCP tests run
 * over loopback on ports picked by the kernel. Results come back as statuses, and the tests pin
 * down which ones leave the link usable and which ones end it. Several tests wake a blocked call
 * from a second thread and read its status after the join.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>
#include "platform/vexacore/VXMsgSocket.h"
#include "platform/vexacore/VXSocket.h"

using namespace vexa;

namespace {

// One field each of signed, text, unsigned and floating-point kind. Equal ids give equal messages,
// so a test can compare what it received with a fresh sample of the same id.
VXMsg sample(uint32_t id) {
    VXMsg msg(id);
    msg.add(47, 3);
    msg.add(87, "Intro");
    msg.add(83, 0x00FF8000u);
    msg.add(5, 0.25);
    return msg;
}

// Gives the complete frame as it travels: a little-endian length word that does not count itself,
// then message id, field count and fields.
std::string wire(const VXMsg& msg) {
    std::string out;
    EXPECT_EQ(VXMsgCodec::encode(msg, out), VX_OK);
    return out;
}

// Two connected stream ends: `a` wrapped in a VXMsgSocket, `b` raw.
struct Pair : ::testing::Test {
    void SetUp() override { reset(); }
    // Fresh ends (tests with several cases start over with it).
    void reset() {
        // Starting over has to drop both the unread bytes and the failed state of the case before,
        // or that state would answer for the next case.
        a.close();
        b.close();
        msgs.setSocket(&a);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        // From here the socket object holds the descriptor, so closing the object is what releases
        // it.
        ASSERT_EQ(a.adopt(fds[0]), VX_OK);
        ASSERT_EQ(b.adopt(fds[1]), VX_OK);
    }
    // A failed ASSERT returns from this helper only; the calling test runs on.
    void sendRaw(const std::string& bytes) { ASSERT_EQ(b.send(bytes.data(), bytes.size()), VX_OK); }

    VXTcpSocket a, b;
    // The false leaves ownership of the socket with the fixture, where it is a plain member that
    // must not be deleted. Being declared after the sockets, the message layer is destroyed before
    // them.
    VXMsgSocket msgs{&a, false};
};

// A connected 127.0.0.1 TCP link on an ephemeral port.
struct TcpLink {
    // One thread is enough here: the kernel completes the connect into the listen queue before
    // accept is called. The checks are EXPECT because the ASSERT macros return from the function,
    // which a constructor does not allow.
    TcpLink() {
        EXPECT_EQ(listener.listen(VXSocketAddress("127.0.0.1", 0), 5), VX_OK);
        port = listener.localPort();
        EXPECT_GT(port, 0);
        EXPECT_EQ(client.connect(VXSocketAddress("localhost", port), 2000), VX_OK);
        EXPECT_EQ(listener.accept(server, 2000), VX_OK);
    }
    VXTcpSocket listener, client, server;
    int port = 0;
};

} // namespace

TEST_F(Pair, MessagesArriveInOrderAlsoWhenSplitOrBatched) {
    VXMsg first = sample(0x212), second = sample(0x20000001);
    sendRaw(wire(first) + wire(second));   // two frames in one write
    std::string third = wire(sample(3));
    for (char c : third)                    // one frame a byte at a time
        sendRaw(std::string(1, c));
    VXMsg got;
    ASSERT_EQ(msgs.receive(got, 1000), VX_OK);
    EXPECT_EQ(got, first);
    ASSERT_EQ(msgs.receive(got, 1000), VX_OK);
    EXPECT_EQ(got, second);
    ASSERT_EQ(msgs.receive(got, 1000), VX_OK);
    EXPECT_EQ(got, sample(3));
    // All three frames are used up, with no stray bytes taken for the start of a fourth.
    EXPECT_EQ(msgs.receive(got, 0), VX_E_TIMEOUT);
}

TEST_F(Pair, TimeOutInMidFrameKeepsTheStreamInStep) {
    std::string frame = wire(sample(9));
    sendRaw(frame.substr(0, 2));   // not even the whole length word
    VXMsg got;
    EXPECT_EQ(msgs.receive(got, 10), VX_E_TIMEOUT);
    // Completes the first 12 bytes: length word, id and field count. The second timeout therefore
    // strikes with the header known and the fields still to come, unlike the first, which strikes
    // inside the length word.
    sendRaw(frame.substr(2, 10));
    EXPECT_EQ(msgs.receive(got, 10), VX_E_TIMEOUT);
    sendRaw(frame.substr(12));
    ASSERT_EQ(msgs.receive(got, 1000), VX_OK);
    EXPECT_EQ(got, sample(9));
}

// Bytes after a bad frame have no reliable frame boundary, so the first error sticks and later
// calls repeat it. The byte strings with zeros in them need their explicit sizes, or they would
// end at the first zero. In the last case the length 13 is 8 for id and count plus 5 for a field's
// id and tag.
TEST_F(Pair, BadFramesFailTheLinkForGood) {
    struct Case {
        const char* what;
        std::string bytes;
        VXStatus status;
    } cases[] = {
        {"oversized length word", std::string("\x01\x00\x10\x00", 4), VX_E_TOO_LARGE},   // 1 MiB + 1
        {"garbage", std::string("\xff\xff\xff\x7f garbage"), VX_E_TOO_LARGE},
        {"too short", std::string("\x02\x00\x00\x00\x01\x02", 6), VX_E_INVALID},
        {"unknown tag", std::string("\x0d\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x09", 17),
         VX_E_INVALID},
    };
    for (const Case& c : cases) {
        reset();
        sendRaw(c.bytes + wire(sample(1)));
        // The id 55 shows that a failed receive leaves the caller's message as it was.
        VXMsg got(55);
        EXPECT_EQ(msgs.receive(got, 1000), c.status) << c.what;
        EXPECT_EQ(got.m_id, 55u) << c.what;
        // The good frame behind it is not trusted: the link stays failed.
        EXPECT_EQ(msgs.receive(got, 1000), c.status) << c.what;
    }
}

// Only the start of each frame is sent, and the peer then waits: the limits
// must be found in what arrived, not once the declared frame is complete.
TEST_F(Pair, FrameOverTheLimitsIsRefusedBeforeItsBodyArrives) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // Declares exactly 1 MiB, which the length check still accepts, so the refusal has to come
    // from what follows. The body is not sent.
    const std::string bigFrame = u32(1u << 20) + u32(0x20000001);
    // A text field up to its tag; each case adds the text length. Five bytes of id and tag are the
    // least a field takes, so a frame of 8 + 15 bytes has room for three fields and a count of 4
    // is refused. In the case with 8 + 9 + 10, the 9 is id, tag and text length, which leaves 10
    // bytes for a text said to be 11 long.
    const std::string textField = u32(7) + std::string(1, char(VXValue::String));
    struct Case {
        const char* what;
        std::string start;
        VXStatus status;
    } cases[] = {
        {"field count over 4096", bigFrame + u32(4097), VX_E_TOO_LARGE},
        {"field count the frame cannot hold", u32(8 + 5 * 3) + u32(1) + u32(4), VX_E_INVALID},
        {"text over 64 KiB", bigFrame + u32(1) + textField + u32(65537), VX_E_TOO_LARGE},
        {"text past the frame's end", u32(8 + 9 + 10) + u32(1) + u32(1) + textField + u32(11), VX_E_INVALID},
        {"unknown tag", bigFrame + u32(2) + u32(1) + std::string(1, '\x09'), VX_E_INVALID},
        {"second field's text over 64 KiB", bigFrame + u32(2) + u32(1) + std::string(1, char(VXValue::Int32)) +
                                                u32(5) + textField + u32(70000),
         VX_E_TOO_LARGE},
    };
    for (const Case& c : cases) {
        reset();
        VXMsg got;
        // Six bytes are the length word and half of the message id.
        sendRaw(c.start.substr(0, 6));   // split, so the check also works across reads
        EXPECT_EQ(msgs.receive(got, 20), VX_E_TIMEOUT) << c.what;
        sendRaw(c.start.substr(6));
        // A receiver that waited for the whole declared frame would run into the 5000 ms and
        // return VX_E_TIMEOUT instead of the expected status.
        EXPECT_EQ(msgs.receive(got, 5000), c.status) << c.what;
        EXPECT_TRUE(msgs.failed()) << c.what;
    }
    // Within the limits, a frame still waits for its body.
    reset();
    const std::string whole = wire(sample(4));
    sendRaw(whole.substr(0, whole.size() - 1));
    VXMsg got;
    EXPECT_EQ(msgs.receive(got, 20), VX_E_TIMEOUT);
    EXPECT_FALSE(msgs.failed());
    sendRaw(whole.substr(whole.size() - 1));
    EXPECT_EQ(msgs.receive(got, 1000), VX_OK);
}

// Two limits are at work. The timeout given to receive ends only that call and the frame can go on
// later, while the frame timeout covers a frame that has begun and fails the link for good.
TEST_F(Pair, FrameTimeOutFailsALinkThatStallsInsideAFrame) {
    msgs.setFrameTimeout(100);
    const std::string frame = wire(sample(6));
    // Idle between frames is no stall.
    VXMsg got;
    // The wait of 150 ms outlasts the frame timeout of 100 ms, yet the link stays good because no
    // byte of a frame has come.
    EXPECT_EQ(msgs.receive(got, 150), VX_E_TIMEOUT);
    EXPECT_FALSE(msgs.failed());
    sendRaw(frame);
    ASSERT_EQ(msgs.receive(got, 1000), VX_OK);
    // Half a frame, then nothing: a wait for ever still ends.
    sendRaw(frame.substr(0, 10));
    EXPECT_EQ(msgs.receive(got, -1), VX_E_TIMEOUT);
    EXPECT_TRUE(msgs.failed());
    sendRaw(frame.substr(10));
    // The missing bytes are there now, but too late: the link repeats the status it failed with.
    EXPECT_EQ(msgs.receive(got, 1000), VX_E_TIMEOUT);
}

TEST_F(Pair, PeerClosingInMidFrameOrBetweenFrames) {
    std::string frame = wire(sample(1));
    // One whole frame and one that lacks its last three bytes. The whole one must still be
    // delivered although the peer has closed by the time it is read.
    sendRaw(frame + frame.substr(0, frame.size() - 3));
    b.close();
    VXMsg got;
    EXPECT_EQ(msgs.receive(got, 1000), VX_OK);
    EXPECT_EQ(msgs.receive(got, 1000), VX_E_CLOSED);
    EXPECT_FALSE(a.isConnected());
    EXPECT_EQ(msgs.receive(got, 1000), VX_E_CLOSED);

    reset();
    b.close();
    EXPECT_EQ(msgs.receive(got, -1), VX_E_CLOSED);
}

// Writing to a stream whose reader is gone raises SIGPIPE by default, which would end the whole
// test program. The loop allows for early sends that still succeed.
TEST_F(Pair, SendToAVanishedPeerGivesAStatusNotSIGPIPE) {
    b.close();
    VXStatus st = VX_OK;
    for (int i = 0; i < 100 && st == VX_OK; ++i)
        st = msgs.send(sample(1));
    EXPECT_EQ(st, VX_E_CLOSED);
    EXPECT_FALSE(a.isConnected());
}

TEST_F(Pair, OversizedRecordIsNotSentAndTheLinkStaysUsable) {
    VXMsg big(1);
    big.add(1, std::string(VXMsgCodec::kMaxTextLength + 1, 'x'));
    EXPECT_EQ(msgs.send(big), VX_E_TOO_LARGE);
    ASSERT_EQ(msgs.send(sample(2)), VX_OK);
    VXMsgSocket other(&b);
    VXMsg got;
    // The other end reads the second message first, so no part of the refused one reached the
    // stream.
    ASSERT_EQ(other.receive(got, 1000), VX_OK);
    EXPECT_EQ(got, sample(2));
}

TEST_F(Pair, ReceiveIsWokenFromAnotherThread) {
    // A plain variable is enough: the reader writes it before it ends, and the join comes before
    // the test reads it.
    VXStatus st = VX_OK;
    std::thread reader([&] {
        VXMsg got;
        st = msgs.receive(got, -1);
    });
    // May run before the reader has entered its wait. The request is kept, so the reader still
    // finds it.
    a.interrupt();
    reader.join();
    EXPECT_EQ(st, VX_E_INTERRUPTED);
    VXMsg got;
    EXPECT_EQ(msgs.receive(got, -1), VX_E_INTERRUPTED);   // sticky: a stopping loop cannot miss it
}

TEST_F(Pair, CloseFromAnotherThreadWakesTheReaderAndReleasesTheSocket) {
    VXStatus st = VX_OK;
    std::thread reader([&] {
        VXMsg got;
        st = msgs.receive(got, -1);
    });
    a.close();
    reader.join();
    // Which one depends on where the reader was: woken in its wait, seeing the
    // shut-down stream, or starting after the close.
    EXPECT_TRUE(st == VX_E_INTERRUPTED || st == VX_E_CLOSED || st == VX_E_NOT_OPEN) << std::hex << st;
    EXPECT_FALSE(a.isOpen());
    EXPECT_EQ(a.handle(), -1);
}

TEST_F(Pair, OwnedSocketIsDeletedAndNullDetaches) {
    auto* owned = new VXTcpSocket;
    VXMsgSocket m(owned, true);
    // Detaching also has to drop the pointer, since the calls below must answer with a status and
    // not reach the deleted socket.
    m.setSocket(nullptr);   // deletes `owned` (ASan reports a leak otherwise)
    VXMsg got;
    EXPECT_EQ(m.receive(got, 0), VX_E_NOT_OPEN);
    EXPECT_EQ(m.send(got), VX_E_NOT_OPEN);
    EXPECT_FALSE(m.isConnected());
}

TEST(VXTcpSocket, ExchangesMessagesOverLoopback) {
    TcpLink link;
    EXPECT_EQ(link.client.setOption(VXSocket::OptionNoDelay, 1), VX_OK);
    EXPECT_EQ(link.server.setOption(12, 1), VX_OK);
    EXPECT_EQ(link.server.setOption(99, 1), VX_E_NOT_SUPPORTED);
    EXPECT_TRUE(link.client.isConnected());
    EXPECT_TRUE(link.listener.isListening());
    EXPECT_EQ(link.server.peerAddress().getHost(), "127.0.0.1");
    // An accepted connection keeps the listener's port as its local one, which the client sees as
    // its peer port.
    EXPECT_EQ(link.server.localPort(), link.port);
    EXPECT_EQ(link.client.peerAddress().getPort(), link.port);

    VXMsgSocket client(&link.client), server(&link.server);
    ASSERT_EQ(client.send(sample(0x20000001)), VX_OK);
    VXMsg got;
    ASSERT_EQ(server.receive(got, 2000), VX_OK);
    EXPECT_EQ(got, sample(0x20000001));
    ASSERT_EQ(server.send(sample(0x10000001)), VX_OK);
    ASSERT_EQ(client.receive(got, 2000), VX_OK);
    EXPECT_EQ(got, sample(0x10000001));

    // An object that already has a link refuses another connect and has to be closed first.
    EXPECT_EQ(link.client.connect(VXSocketAddress("127.0.0.1", link.port), 100), VX_E_NOT_OPEN);
    link.client.shutdown();
    EXPECT_EQ(server.receive(got, 2000), VX_E_CLOSED);
}

TEST(VXTcpSocket, AcceptTimesOutWithNoClient) {
    VXTcpSocket listener;
    ASSERT_EQ(listener.open(), VX_OK);
    // A second open is refused rather than replacing the descriptor. The explicit open is
    // optional, as other tests call listen straight away.
    EXPECT_EQ(listener.open(), VX_E_NOT_OPEN);
    ASSERT_EQ(listener.listen(VXSocketAddress("127.0.0.1", 0), 5), VX_OK);
    VXTcpSocket client;
    EXPECT_EQ(listener.accept(client, 30), VX_E_TIMEOUT);
    EXPECT_FALSE(client.isOpen());
    // A made-up non-null value, not to be dereferenced. It shows that accept sets the pointer to
    // null on a timeout and does not just leave it alone.
    VXTcpSocket* heap = reinterpret_cast<VXTcpSocket*>(1);
    EXPECT_EQ(listener.accept(heap, 0), VX_E_TIMEOUT);
    EXPECT_EQ(heap, nullptr);

    VXTcpSocket notListening;
    EXPECT_EQ(notListening.accept(client, 0), VX_E_NOT_OPEN);
}

// A burst of connects that the server has not accepted yet waits in the
// kernel's queue: with a queue of 5 the seventh connect waits a second for
// its SYN to be resent.
TEST(VXTcpSocket, ListenQueuesABurstOfConnects) {
    VXTcpSocket server;
    ASSERT_EQ(VX_OK, server.listen(VXSocketAddress("127.0.0.1", 0)));
    // Holds the clients open, so that all 100 connections are pending at the same time.
    std::vector<std::unique_ptr<VXTcpSocket>> clients;
    for (int i = 0; i < 100; ++i) {
        clients.push_back(std::make_unique<VXTcpSocket>());
        // The limit of 500 ms lies below the second it takes to resend a SYN, so a queue that
        // overflows fails the test instead of only slowing it.
        ASSERT_EQ(VX_OK, clients.back()->connect(VXSocketAddress("127.0.0.1", server.localPort()), 500)) << i;
    }
}

TEST(VXTcpSocket, AcceptIsWokenFromAnotherThread) {
    VXTcpSocket listener;
    ASSERT_EQ(listener.listen(VXSocketAddress("", 0), 5), VX_OK);
    VXStatus st = VX_OK;
    std::thread acceptor([&] {
        VXTcpSocket client;
        st = listener.accept(client, -1);
    });
    listener.interrupt();
    acceptor.join();
    EXPECT_EQ(st, VX_E_INTERRUPTED);
}

TEST(VXTcpSocket, ConnectFailuresGiveStatusesAndAllowARetry) {
    VXTcpSocket listener;
    ASSERT_EQ(listener.listen(VXSocketAddress("127.0.0.1", 0), 5), VX_OK);
    // Has to be read before the close, after which the object reports no port.
    const int port = listener.localPort();
    listener.close();   // nobody listens there now

    VXTcpSocket client;
    // A refused connection comes back as VX_E_NOT_FOUND and leaves the object closed, so the same
    // client can try again below.
    EXPECT_EQ(client.connect(VXSocketAddress("127.0.0.1", port), 2000), VX_E_NOT_FOUND);
    EXPECT_FALSE(client.isOpen());
    // Ports end at 65535, so this one is rejected as an argument.
    EXPECT_EQ(client.connect(VXSocketAddress("127.0.0.1", 70000), 100), VX_E_INVALID);

    ASSERT_EQ(listener.listen(VXSocketAddress("127.0.0.1", port), 5), VX_OK);   // SO_REUSEADDR
    EXPECT_EQ(client.connect(VXSocketAddress("127.0.0.1", port), 2000), VX_OK);
}

TEST(VXTcpSocket, AddressesAndHostName) {
    VXString numeric;
    EXPECT_EQ(VXSocketAddress("localhost", 1).resolve(numeric), VX_OK);
    EXPECT_EQ(numeric, "127.0.0.1");
    EXPECT_EQ(VXSocketAddress("", 1).resolve(numeric), VX_OK);
    EXPECT_EQ(numeric, "127.0.0.1");
    EXPECT_EQ(VXSocketAddress("127.0.0.1", 10406).toString(), "127.0.0.1:10406");
    EXPECT_FALSE(vx_net_localhostname().isEmpty());
    VXTcpSocket closed;
    EXPECT_EQ(closed.localPort(), 0);
    EXPECT_EQ(closed.setOption(12, 1), VX_E_NOT_OPEN);
    size_t got;
    char c;
    EXPECT_EQ(closed.receive(&c, 1, got, 0), VX_E_NOT_OPEN);
    EXPECT_EQ(closed.send(&c, 1), VX_E_NOT_OPEN);
}

TEST(VXTcpSocket, InterruptOfAClosedSocketStopsTheNextConnect) {
    VXTcpSocket listener;
    ASSERT_EQ(listener.listen(VXSocketAddress("127.0.0.1", 0), 5), VX_OK);
    VXTcpSocket client;
    client.interrupt();   // a stop request racing with a reconnect
    EXPECT_EQ(client.connect(VXSocketAddress("127.0.0.1", listener.localPort()), -1), VX_E_INTERRUPTED);
    EXPECT_FALSE(client.isInterrupted());   // the failed connect closed it
    EXPECT_EQ(client.connect(VXSocketAddress("127.0.0.1", listener.localPort()), 2000), VX_OK);
}

// Uses both directions of one link at once: the sender thread writes to the client socket while
// the main thread reads the echoes from it. An ASSERT that fails in a thread ends only that
// thread's function, and the others then run into their receive timeout or a closed link.
TEST(VXMsgSocket, SenderAndReceiverThreadsShareALink) {
    TcpLink link;
    VXMsgSocket client(&link.client), server(&link.server);
    constexpr int kCount = 500;
    std::thread sender([&] {
        for (int i = 0; i < kCount; ++i) {
            VXMsg msg(530);
            msg.add(11, i);
            // Text lengths run from 0 to 299 and start over, so message 300 carries an empty text
            // again. Frames of changing size make a slip in the framing visible.
            msg.add(87, std::string(size_t(i % 300), 'n'));
            ASSERT_EQ(client.send(msg), VX_OK);
        }
    });
    std::thread echo([&] {   // replies on the same link while the sender runs
        for (int i = 0; i < kCount; ++i) {
            VXMsg msg;
            ASSERT_EQ(server.receive(msg, 5000), VX_OK);
            ASSERT_EQ(server.send(msg), VX_OK);
        }
    });
    for (int i = 0; i < kCount; ++i) {
        VXMsg msg;
        ASSERT_EQ(client.receive(msg, 5000), VX_OK);
        ASSERT_EQ(msg.getField(0).toInt32(), i);
        ASSERT_EQ(msg.getField(1).toString().size(), size_t(i % 300));
    }
    sender.join();
    echo.join();
}

TEST(VXTcpSocket, AnAcceptedPeerThatResetAtOnceStillHasItsAddress) {
    // A port scan or a client that gives up: connected, then reset before
    // the server's accept. The server still says whom it refused.
    VXTcpSocket listener;
    ASSERT_EQ(listener.listen(VXSocketAddress("127.0.0.1", 0), 5), VX_OK);
    VXTcpSocket client;
    ASSERT_EQ(client.connect(VXSocketAddress("127.0.0.1", listener.localPort()), 2000), VX_OK);
    // Noted before the close, since a closed socket has no local port to compare with.
    const int clientPort = client.localPort();
    // Lingering switched on with a time of zero makes close send a reset instead of the normal end
    // of stream.
    const linger reset{1, 0};
    ASSERT_EQ(::setsockopt(client.handle(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    client.close();
    VXTcpSocket server;
    ASSERT_EQ(listener.accept(server, 2000), VX_OK);
    // After a reset the system no longer names the peer of a socket, so the address has to be the
    // one obtained with the accept.
    EXPECT_EQ(server.peerAddress().getHost(), "127.0.0.1");
    EXPECT_EQ(server.peerAddress().getPort(), clientPort);
    // A later link of the same object has its own peer.
    server.close();
    VXTcpSocket second;
    ASSERT_EQ(second.connect(VXSocketAddress("127.0.0.1", listener.localPort()), 2000), VX_OK);
    ASSERT_EQ(listener.accept(server, 2000), VX_OK);
    // Guards against a remembered address: the reused object must report the second client and not
    // the one that reset.
    EXPECT_EQ(server.peerAddress().getPort(), second.localPort());
}
