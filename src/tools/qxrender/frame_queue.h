// Frame queue: a bounded hand-over of frames from the render thread (the one that owns the
// OpenGL context) to one or more writer threads. A fixed pool of buffers goes round: the
// renderer takes a free one, fills it and pushes it; a writer pops it in order, writes it and
// releases it. When every buffer is in flight the renderer waits, so memory stays bounded and
// rendering runs at most `capacity` frames ahead of writing.
//
//   FrameQueue queue(3, bytes_per_frame);
//   render thread:  while ((f = frameQueueAcquire(&queue))) { draw into f->pixels; frameQueuePush(&queue, f); }
//                   frameQueueClose(&queue);
//   writer thread:  while ((f = frameQueuePop(&queue))) { write f; frameQueueRelease(&queue, f); }
//
// Either side may cancel (a write failed, the user interrupted): every wait then returns null.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace qxrender {

struct QueuedFrame {
    std::vector<uint8_t> pixels;   // as read from OpenGL: bottom row first
    uint64_t index = 0;            // position in the capture, 0-based
    uint32_t time = 0;             // demo time drawn, hundredths of a second
};

struct FrameQueue {
    FrameQueue(int capacity, size_t frame_bytes);

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::unique_ptr<QueuedFrame>> pool;   // owns every buffer
    std::vector<QueuedFrame*> free_frames;            // ready for the renderer
    std::deque<QueuedFrame*> ready;                   // drawn, waiting for a writer, in order
    bool closed = false;                              // the renderer pushes no more
    bool cancelled = false;                           // stop: waits return null
};

// Render side: a free buffer (waits while all are in flight); null once cancelled.
QueuedFrame* frameQueueAcquire(FrameQueue* queue);
void frameQueuePush(FrameQueue* queue, QueuedFrame* frame);
// No more frames: writers drain what is ready and then get null.
void frameQueueClose(FrameQueue* queue);
// Writer side: the oldest drawn frame (waits); null when closed and drained, or cancelled.
QueuedFrame* frameQueuePop(FrameQueue* queue);
void frameQueueRelease(FrameQueue* queue, QueuedFrame* frame);
// Stops both sides; frames not yet written are dropped.
void frameQueueCancel(FrameQueue* queue);
bool frameQueueCancelled(FrameQueue* queue);

}   // namespace qxrender
