#pragma once
// Memory policy for processes that stream video: frames of up to a few MB are allocated and
// freed many times a second. glibc's defaults hand each such buffer back to the kernel (munmap,
// or trimming the heap top) and fault fresh zeroed pages in for the next, which costs more than
// the copies the buffer is made for. Call once at the start of main, before other threads run.
namespace orvel {

// Keeps freed frame-sized buffers in the process for reuse: buffers below 32 MB come from the
// heap, and up to 64 MB of free heap stays mapped. Returns false where the C library refused.
bool keepFrameBuffersMapped();

// Hands the free heap back to the kernel: what the policy above kept for a stream that has
// ended would otherwise stay with an idle process.
void returnFreeMemory();

}  // namespace orvel
