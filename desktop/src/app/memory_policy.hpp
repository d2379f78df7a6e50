#pragma once
// How the program's allocator treats large blocks. Every long list a page asks for passes through
// several copies as large as the reply (the reply's text, the desktop shell's UTF-16 string, the
// web channel's message and the bytes sent to the page). By default glibc maps each block above
// a threshold (from 128 KiB, raised as such blocks are freed) afresh from the system and unmaps
// it when freed, and gives the heap's free top back once it passes twice that threshold; a reply
// of a megabyte or more then comes on fresh pages every time, each faulted in and zeroed again, so
// that past that size a reply costs many times its bytes. Blocks kept and reused cost their bytes.

namespace tess::app {

// The largest block still taken from the heap, and the free top the heap keeps rather than give
// back: replies up to several megabytes then reuse the memory of the replies before them.
inline constexpr int kHeapBlockLimit = 32 * 1024 * 1024;
inline constexpr int kHeapKeptTop = 64 * 1024 * 1024;

// Sets both, once, before the program's threads start. False when the allocator refused them.
bool keep_large_blocks();

}  // namespace tess::app
