// Bytes kept in a sequence of chunks (vectors of char, each reserved once and never moved),
// so text that grows is never copied again and never held twice while it grows.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

namespace kavri {

// Gives each large chunk a mapping of its own, so freeing it hands its pages back to the system
// at once. From the heap, glibc keeps freed memory resident, and after the first large chunk
// is freed it serves ever larger ones from the heap too: a client's finished message would stay
// resident while the client idles.
template <typename T>
class LargeChunkAllocator {
public:
    using value_type = T;
    static constexpr size_t kMappedFrom = 16 * 1024;

    LargeChunkAllocator() = default;
    template <typename U>
    LargeChunkAllocator(const LargeChunkAllocator<U>&) noexcept
    {}

    T* allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < kMappedFrom) return static_cast<T*>(::operator new(bytes));
        void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(mapped);
    }
    void deallocate(T* p, size_t n) noexcept
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < kMappedFrom)
            ::operator delete(p);
        else
            ::munmap(p, bytes);
    }

    template <typename U>
    bool operator==(const LargeChunkAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const LargeChunkAllocator<U>&) const noexcept
    {
        return false;
    }
};

// A chunk whose memory goes back to the system when it is freed, however large it was.
using ReturnedChunk = std::vector<char, LargeChunkAllocator<char>>;

// Appends len bytes to the chunks: the last chunk is filled up to its capacity, then new ones
// are opened with the capacity newChunkCapacity(bytesLeft) chooses (at least 1).
template <typename Chunks, typename Capacity>
void appendChunked(Chunks& chunks, const char* data, size_t len, Capacity newChunkCapacity)
{
    while (len > 0) {
        if (chunks.empty() || chunks.back().size() == chunks.back().capacity()) {
            chunks.emplace_back();
            chunks.back().reserve(std::max<size_t>(1, newChunkCapacity(len)));
        }
        auto& chunk = chunks.back();
        const size_t n = std::min(len, chunk.capacity() - chunk.size());
        chunk.insert(chunk.end(), data, data + n);
        data += n;
        len -= n;
    }
}

// Bytes the chunks hold reserved.
template <typename Chunks>
size_t chunkCapacity(const Chunks& chunks)
{
    size_t held = 0;
    for (const auto& chunk : chunks) held += chunk.capacity();
    return held;
}

}  // namespace kavri
