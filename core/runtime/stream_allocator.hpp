#pragma once
// Memory policy for processes that stream video: frames of up to a few MB are allocated and
// freed many times a second. glibc's defaults hand each such buffer back to the kernel (munmap,
// or trimming the heap top) and fault fresh zeroed pages in for the next, which costs more than
// the copies the buffer is made for.
namespace orvel {

// Keeps freed frame-sized buffers in the process for reuse: buffers below 32 MB come from the
// heap, and up to 64 MB of free heap stays mapped. Call at the start of main, before other
// threads run, and again when a stream starts. Returns false where the C library refused.
bool keepFrameBuffersMapped();

// A stream is ending, before its buffers are freed: from now on, free space at the top of a
// heap goes back to the kernel as soon as a large buffer is freed. This is the only way back
// for the heaps glibc gives busy threads of their own, which returnFreeMemory cannot shrink.
void stopKeepingFrameBuffers();

// Hands the free heap back to the kernel once a stream's buffers are freed.
void returnFreeMemory();

}  // namespace orvel
