/*
 * Cuts a stream read through a callback into content-defined chunks, holding unread bytes in one
 * buffer of two maximum chunks. Whenever less than one maximum chunk is buffered, the rest is
 * moved to the front and the buffer is filled until it is full or the reader returns 0. FindCut
 * picks each chunk's length from the buffered bytes, and the chunk is hashed and handed to
 * onChunk. offset sums the lengths, so it ends as the stream's length; CutFile feeds the same loop
 * from a platform::File.
 */
#include "data/chunks/StreamChunker.h"

#include <cstring>
#include <vector>

#include "data/chunks/ChunkCut.h"
#include "platform/File.h"

namespace chunks {

uint64_t CutStream(const ReadBytes& read, const OnChunk& onChunk, const ChunkParams& params) {
    std::vector<uint8_t> buffer(size_t{2} * params.MaxSize);
    size_t begin = 0, end = 0;
    bool atEnd = false;
    uint64_t offset = 0;
    for (;;) {
        // Refilling only below one maximum chunk means FindCut sees at least MaxSize bytes until
        // the end is reached. The at most MaxSize-1 bytes moved to the front leave room for more
        // than one maximum chunk.
        if (!atEnd && end - begin < params.MaxSize) {
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            begin = 0;
            while (!atEnd && end < buffer.size()) {
                const size_t got = read(buffer.data() + end, buffer.size() - end);
                // A read of 0 marks the end; adding 0 to end changes nothing.
                if (got == 0)
                    atEnd = true;
                end += got;
            }
        }
        if (begin == end)
            return offset;
        const size_t length = FindCut(buffer.data() + begin, end - begin, params);
        ChunkInfo chunk{offset, static_cast<uint32_t>(length), HashChunk(buffer.data() + begin, length)};
        // The bytes stay put only until the next refill moves the buffer's tail to its front.
        onChunk(chunk, buffer.data() + begin);
        begin += length;
        offset += length;
    }
}

uint64_t CutFile(const std::string& path, const OnChunk& onChunk, const ChunkParams& params) {
    platform::File file(path, platform::File::Mode::ReadDenyWrite);
    return CutStream([&](uint8_t* buffer, size_t count) { return file.Read(buffer, count); }, onChunk, params);
}

}  // namespace chunks
