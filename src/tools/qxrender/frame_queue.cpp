/*
 * Moves pointers to pooled buffers between a free list and a ready queue, both guarded by one
 * mutex. A buffer goes from acquire to push, pop and release, and belongs to the caller between
 * acquire and push and between pop and release. Both sides wait on the same condition variable, so
 * changes wake all waiters, lest the one wake-up reach the wrong side. Cancelling takes precedence
 * over frames still queued.
 */
#include "frame_queue.h"

namespace qxrender {

FrameQueue::FrameQueue(int capacity, size_t frame_bytes) {
    for (int k = 0; k < capacity; ++k) {
        pool.push_back(std::make_unique<QueuedFrame>());
        pool.back()->pixels.resize(frame_bytes);
        free_frames.push_back(pool.back().get());
    }
}

QueuedFrame* frameQueueAcquire(FrameQueue* queue) {
    std::unique_lock<std::mutex> hold(queue->lock);
    queue->changed.wait(hold, [queue] { return queue->cancelled || !queue->free_frames.empty(); });
    if (queue->cancelled) return nullptr;
    QueuedFrame* frame = queue->free_frames.back();
    queue->free_frames.pop_back();
    return frame;
}

void frameQueuePush(FrameQueue* queue, QueuedFrame* frame) {
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        queue->ready.push_back(frame);
    }
    queue->changed.notify_all();
}

void frameQueueClose(FrameQueue* queue) {
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        queue->closed = true;
    }
    queue->changed.notify_all();
}

QueuedFrame* frameQueuePop(FrameQueue* queue) {
    std::unique_lock<std::mutex> hold(queue->lock);
    queue->changed.wait(hold, [queue] { return queue->cancelled || queue->closed || !queue->ready.empty(); });
    // Closing alone does not end popping: null comes only once ready is empty, so frames pushed
    // before the close are still delivered.
    if (queue->cancelled || queue->ready.empty()) return nullptr;
    QueuedFrame* frame = queue->ready.front();
    queue->ready.pop_front();
    return frame;
}

void frameQueueRelease(FrameQueue* queue, QueuedFrame* frame) {
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        queue->free_frames.push_back(frame);
    }
    queue->changed.notify_all();
}

void frameQueueCancel(FrameQueue* queue) {
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        queue->cancelled = true;
    }
    queue->changed.notify_all();
}

bool frameQueueCancelled(FrameQueue* queue) {
    std::lock_guard<std::mutex> hold(queue->lock);
    return queue->cancelled;
}

}   // namespace qxrender
