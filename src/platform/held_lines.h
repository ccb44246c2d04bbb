#pragma once
// The serial ports whose power lines may be high, kept where a signal handler
// can reach them: a fixed table of descriptors, each slot one lock-free atomic
// word, so the handler that ends a station that no longer acts on signals
// can drop DTR (MAIN SUPPLY) and RTS (IGNITION) with nothing but ioctl(2).

namespace kr7q {

// Slots in the table: more ports than a station ever holds at once.
inline constexpr int kMaxHeldPorts = 16;

// Puts an open port's descriptor in the table (from the open until
// release_port_lines). Returns false when the table is full (the port then
// relies on the kernel's HUPCL alone).
bool hold_port_lines(int fd);

// Takes the descriptor out of the table, before it is closed.
void release_port_lines(int fd);

// Drops DTR and RTS on every descriptor in the table. Async-signal-safe: only
// atomic loads and ioctl(TIOCMBIC); errors (a port without modem lines) are
// ignored. Returns how many ports were in the table.
int drop_held_port_lines();

}  // namespace kr7q
