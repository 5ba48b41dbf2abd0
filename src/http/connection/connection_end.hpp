#pragma once
// The end of a connection: its socket and its slot end together, in one order, and an answer
// is drained before the close.

#include <utility>

#include "http/connection/connection_slots.hpp"
#include "platform/socket.hpp"

namespace ombrix::http {

class Closer;
class Connection;

// A connection's socket with its slot among the held ones (the slot may be none). A cut shuts
// a held socket down by its handle, and once a socket closes the system gives its handle to the
// next one made; so the slot is always left first, then the socket closed or handed on, and a
// cut never reaches a handle reused by another connection. Movable, not copyable. A template
// only so that a test can watch the order; the server has one kind, HeldSocket.
template <class SlotType, class Handle>
class BasicHeldSocket {
public:
    BasicHeldSocket() noexcept = default;
    explicit BasicHeldSocket(Handle socket, SlotType slot = {}) noexcept
        : socket_(std::move(socket)), slot_(std::move(slot))
    {
    }
    BasicHeldSocket(BasicHeldSocket&& other) noexcept = default;
    BasicHeldSocket& operator=(BasicHeldSocket&& other) noexcept
    {
        if (this != &other) {
            close(); // the two members' own moves would close the socket before leaving
            socket_ = std::move(other.socket_);
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    BasicHeldSocket(const BasicHeldSocket&) = delete;
    BasicHeldSocket& operator=(const BasicHeldSocket&) = delete;
    ~BasicHeldSocket() { close(); }

    const Handle& socket() const noexcept { return socket_; }
    SlotType& slot() noexcept { return slot_; }

    // Leaves the slot, then closes the socket.
    void close() noexcept
    {
        slot_.leave();
        socket_.close();
    }

    // Leaves the slot, then gives up the socket: no cut reaches it after.
    Handle hand_over() noexcept
    {
        slot_.leave();
        return std::move(socket_);
    }

private:
    Handle socket_;
    SlotType slot_;
};

using HeldSocket = BasicHeldSocket<Slot, platform::Socket>;

// Ends `connection`; the one place the rule for closing lives. An answer that went out whole is
// closed in three steps: the sending side is shut down; what the peer still sends is read and
// dropped until the peer closes its side, within drain_time and drain_bytes (http/limits.hpp);
// then the socket is closed. Closing with request bytes unread (a pipelined request, a body)
// would reset the connection, and a reset throws away whatever of the answer has not reached
// the client yet; such bytes may come at any time after the request, so every answer is
// drained. A browser closes its side as soon as it has the answer, which ends the wait.
//
// `closer`, where there is one (Linux), does the reading, so that the worker ends at once: the
// connection leaves its slot as it is handed over, and the closer bounds what it holds itself.
// Without one (Windows, macOS, a closer that could not start or had no memory) the worker reads
// itself, and meanwhile it may be cut for a newcomer at the bound, which ends the drain
// as its deadline would. When nothing was sent, or a send failed, there is no answer to save:
// the socket closes at once.
void end_connection(Connection& connection, Closer* closer) noexcept;

// end_connection with the process's closer (process_closer()).
void end_connection(Connection& connection) noexcept;

} // namespace ombrix::http
