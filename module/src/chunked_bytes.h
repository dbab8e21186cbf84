// Bytes kept in a sequence of chunks (std::vector<char>, each reserved once and never moved),
// so text that grows is never copied again and never held twice while it grows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace module_server {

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
        std::vector<char>& chunk = chunks.back();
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
    for (const std::vector<char>& chunk : chunks) held += chunk.capacity();
    return held;
}

}  // namespace module_server
