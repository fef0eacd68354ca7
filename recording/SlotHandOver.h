// The file capturer's two encoder slots and their hand-over between the streaming thread, which
// encodes a frame into one slot, and the writer thread, which appends the other slot's frame to
// the capture file. Slot i pairs encoder i and the encoded length; the encoded bytes of slot i
// stay valid inside encoder i until its next encode, which is what lets one slot be written while
// the other is encoded.
//
// The rule, enforced in HandOver: a slot belongs either to the streaming thread (it encodes into
// EncodeSlot()) or to the writer (handed over, waiting or being appended), never to both. HandOver
// first waits until the writer has given the previously handed slot back (Done), and only then
// hands the just-encoded slot over and gives the streaming thread the other one. So at most one
// frame waits while the next is encoded, and the writer never reads a slot that is being encoded.
//
// Without a writer thread (threaded = false) HandOver only turns the slots: the caller appends
// the handed slot itself on the streaming thread before it encodes again.
//
// Threads: streaming thread: EncodeSlot, HandOver, Waiting. Writer thread: Take, Done. Any thread:
// Drain, Quit. `mutex` guards handed, handedSlot, handedBytes and quit; encodeSlot belongs to the
// streaming thread (the writer never reads it). No other lock is taken inside, so callers may
// hold theirs (the capturer's receive lock) while waiting here; the writer must then not wait for
// those locks while it holds a slot.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class SlotHandOver {
public:
    explicit SlotHandOver(bool threaded) : threaded(threaded) {}
    SlotHandOver(const SlotHandOver&) = delete;
    SlotHandOver& operator=(const SlotHandOver&) = delete;

    bool Threaded() const { return threaded; }

    // The slot the next frame is encoded into.
    uint32_t EncodeSlot() const { return encodeSlot; }

    // Hands the slot just encoded (bytes > 0 of encoded frame) to the writer and answers it; the
    // streaming thread then encodes into the other slot. Waits for the previous slot first.
    uint32_t HandOver(uint32_t bytes)
    {
        const uint32_t slot = encodeSlot;
        if (threaded) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return !handed; }); // the previous slot is back
            handed = true;
            handedSlot = slot;
            handedBytes = bytes;
            changed.notify_all();
        }
        encodeSlot = 1 - slot;
        return slot;
    }

    // A handed frame waits for, or is being appended by, the writer thread.
    bool Waiting()
    {
        std::lock_guard lock(mutex);
        return handed;
    }

    // Writer thread: the next handed slot and its encoded length; false once Quit was called.
    bool Take(uint32_t& slot, uint32_t& bytes)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return handed || quit; });
        if (!handed) {
            return false;
        }
        slot = handedSlot;
        bytes = handedBytes;
        return true;
    }

    // Writer thread: the slot taken last is appended (or dropped) and goes back.
    void Done()
    {
        {
            std::lock_guard lock(mutex);
            handed = false;
        }
        changed.notify_all();
    }

    // Waits until no slot is handed over: every frame handed so far is in the file (or dropped).
    void Drain()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !handed; });
    }

    // Ends the writer thread's Take once nothing is handed over.
    void Quit()
    {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        changed.notify_all();
    }

private:
    const bool threaded;
    uint32_t encodeSlot = 0; // streaming thread only

    std::mutex mutex;
    std::condition_variable changed;
    bool handed = false;      // a slot is the writer's
    uint32_t handedSlot = 0;
    uint32_t handedBytes = 0; // encoded length of the handed frame
    bool quit = false;
};
