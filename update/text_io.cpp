#include "update/text_io.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace treeshift {

namespace {

// Where a block starts within a page. The kernel copies between a block
// and the file's pages, which start at a page's start; with the block at
// one too, or 16 bytes past it, a large file's step ran a quarter to a
// third slower (AMD EPYC); from 64 bytes on it did not. Half a page is far
// from either end.
constexpr std::size_t PAGE = 4096;
constexpr std::size_t BLOCK_OFFSET = PAGE / 2;

// Room for one block of `Size` bytes, half a page in.
template <std::size_t Size>
struct alignas(PAGE) BlockRoom {
    char bytes[BLOCK_OFFSET + Size];
};

// The blocks a run needs, set aside in the program's own zeroed data like
// the reference copy's: a step holds at most three of IO_BLOCK at once
// (the comparing pass: the reader's, the writer's and the file's), and the
// Windows backup copy one of twice that. Their pages cost nothing until a
// file fills them, and they are never given back: a large block from the
// heap is mapped and unmapped each time, and an unmap interrupts every
// CPU the process ran on (in a typical run's profile it came next to the
// syncs).
BlockRoom<IO_BLOCK> single_blocks[3];
BlockRoom<2 * IO_BLOCK> double_blocks[1];

}  // namespace

struct ByteBuffer::Kept {
    std::size_t size;
    char* data;
    std::atomic<bool> taken;  // a buffer holds it
};

namespace {

ByteBuffer::Kept kept_blocks[] = {
    {IO_BLOCK, single_blocks[0].bytes + BLOCK_OFFSET, false},
    {IO_BLOCK, single_blocks[1].bytes + BLOCK_OFFSET, false},
    {IO_BLOCK, single_blocks[2].bytes + BLOCK_OFFSET, false},
    {2 * IO_BLOCK, double_blocks[0].bytes + BLOCK_OFFSET, false},
};

}  // namespace

ByteBuffer::ByteBuffer(std::size_t size) : size_(size) {
    for (Kept& kept : kept_blocks) {
        if (kept.size == size && !kept.taken.exchange(true, std::memory_order_acquire)) {
            kept_ = &kept;
            data_ = kept.data;
            return;
        }
    }
    // More at once than a run holds (tests may): from the heap, placed alike.
    data_ = static_cast<char*>(operator new[](BLOCK_OFFSET + size, std::align_val_t{PAGE})) +
            BLOCK_OFFSET;
}

ByteBuffer::~ByteBuffer() {
    if (kept_ != nullptr) {
        kept_->taken.store(false, std::memory_order_release);
    } else {
        operator delete[](data_ - BLOCK_OFFSET, std::align_val_t{PAGE});
    }
}

TextReader::TextReader(ByteSource& source) : source_(source), raw_(IO_BLOCK) {}

// Moves what is left (at most a CR whose next byte is not read yet) to the
// front and reads behind it. False only on a read error.
bool TextReader::refill() {
    const std::size_t left = end_ - pos_;
    ++block_;
    std::memmove(raw_.data(), raw_.data() + pos_, left);
    pos_ = 0;
    end_ = left;
    std::size_t got = 0;
    error_ = source_.read(raw_.data() + left, raw_.size() - left, got);
    if (error_ != IoErr::none) {
        at_end_ = true;
        return false;
    }
    at_end_ = got == 0;
    end_ += got;
    return true;
}

bool TextReader::next_piece(std::string_view& piece) {
    std::size_t len = 0;  // bytes gathered in line_ when a piece spans blocks
    rest_ = {};
    crlf_ = false;
    for (;;) {
        const std::size_t avail = end_ - pos_;
        // A CR as the last byte read may stand before an LF not read yet.
        if (!at_end_ && (avail == 0 || (avail == 1 && raw_[pos_] == '\r'))) {
            if (!refill()) return false;
            continue;
        }
        if (avail == 0) {  // the end of the input
            if (len == 0) return false;
            piece = {line_, len};
            return true;
        }
        char* const start = raw_.data() + pos_;
        const std::size_t room = LINE_TEXT_MAX - len;
        // A CR LF is two bytes of the file for one of text: look one further.
        const std::size_t window = std::min(avail, room + 1);
        if (auto* lf = static_cast<char*>(std::memchr(start, '\n', window))) {
            const std::size_t before = lf - start;
            const bool cr = before > 0 && lf[-1] == '\r';
            const std::size_t text = before - cr + 1;  // the piece's bytes, LF counted
            if (text <= room) {
                pos_ += before + 1;
                crlf_ = cr;
                if (cr) start[text - 1] = '\n';  // read in place: CR LF becomes LF
                if (len == 0) {
                    piece = {start, text};
                    rest_ = {start, avail};
                } else {
                    std::memcpy(line_ + len, start, text);
                    piece = {line_, len + text};
                }
                return true;
            }
        }
        // No LF that fits: the next bytes are text as they stand. A CR last
        // among them, with its next byte not read yet, waits for it.
        std::size_t take = std::min(window, room);
        if (take == avail && !at_end_ && start[take - 1] == '\r') --take;
        pos_ += take;
        if (len == 0 && take == room) {
            piece = {start, take};
            rest_ = {start, avail};
            return true;
        }
        std::memcpy(line_ + len, start, take);
        len += take;
        if (len == LINE_TEXT_MAX) {
            piece = {line_, len};
            return true;
        }
    }
}

std::string_view TextReader::take_lines_before(const char* limit) {
    const char* const start = raw_.data() + pos_;
    const char* p = limit;
    while (p > start && p[-1] != '\n') --p;  // back to the last LF
    const std::size_t n = p - start;
    pos_ += n;
    rest_ = {};
    return {start, n};
}

TextWriter::TextWriter(ByteSink& sink) : sink_(sink), buffer_(IO_BLOCK) {}

void TextWriter::put_raw(const char* data, std::size_t size) {
    while (size > 0 && error_ == IoErr::none) {
        if (used_ == buffer_.size()) flush();
        const std::size_t n = std::min(size, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, data, n);
        used_ += n;
        data += n;
        size -= n;
    }
}

// Each LF as CR LF. With `file_bytes` the text is as the file holds it,
// not yet read in text mode: an LF right after a CR keeps that CR alone.
void TextWriter::put_with_crlf(std::string_view text, bool file_bytes) {
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && error_ == IoErr::none) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (lf == nullptr) {
            put_raw(p, end - p);
            return;
        }
        const bool had_cr = file_bytes && lf > text.data() && lf[-1] == '\r';
        put_raw(p, lf - p);
        put_raw(had_cr ? "\n" : "\r\n", had_cr ? 1 : 2);
        p = lf + 1;
    }
}

void TextWriter::put(std::string_view text, bool crlf) {
    if (crlf) {
        put_with_crlf(text, false);
    } else {
        put_raw(text.data(), text.size());
    }
}

void TextWriter::put_piece(std::string_view piece, bool crlf) {
    const bool lf = !piece.empty() && piece.back() == '\n';
    const std::size_t text = piece.size() - lf;
    if (buffer_.size() - used_ < text + 2) {  // the rare piece at a block's end
        put(piece, crlf);
        return;
    }
    std::memcpy(buffer_.data() + used_, piece.data(), text);
    used_ += text;
    if (lf) {
        if (crlf) buffer_[used_++] = '\r';
        buffer_[used_++] = '\n';
    }
}

void TextWriter::put_file_lines(std::string_view lines, bool crlf) {
    if (!crlf) {
        // Bytes as they are: a large run goes to the sink straight from the
        // reader's block, with no copy into this one.
        if (lines.size() < buffer_.size() / 4) {
            put_raw(lines.data(), lines.size());
        } else if (flush() == IoErr::none) {
            error_ = sink_.write(lines.data(), lines.size());
        }
        return;
    }
    put_with_crlf(lines, true);
}

IoErr TextWriter::flush() {
    if (error_ == IoErr::none && used_ > 0) error_ = sink_.write(buffer_.data(), used_);
    used_ = 0;
    return error_;
}

CopyStatus copy_as_text(ByteSource& source, ByteSink& sink) {
    CopyStatus status;
    ByteBuffer in(IO_BLOCK);
    ByteBuffer out(2 * IO_BLOCK);  // every byte an LF at worst
    bool after_cr = false;                // the previous block ended in CR
    for (;;) {
        std::size_t got = 0;
        status.read = source.read(in.data(), in.size(), got);
        if (status.read != IoErr::none || got == 0) return status;
        const char* p = in.data();
        const char* const end = p + got;
        std::size_t n = 0;
        while (p < end) {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
            const std::size_t len = (lf ? lf : end) - p;
            std::memcpy(out.data() + n, p, len);
            n += len;
            if (lf == nullptr) {
                after_cr = len > 0 ? p[len - 1] == '\r' : after_cr;
                break;
            }
            const bool had_cr = len > 0 ? p[len - 1] == '\r' : after_cr;
            if (!had_cr) out[n++] = '\r';
            out[n++] = '\n';
            after_cr = false;
            p = lf + 1;
        }
        status.write = sink.write(out.data(), n);
        if (status.write != IoErr::none) return status;
    }
}

CopyStatus copy_bytes(ByteSource& source, ByteSink& sink) {
    CopyStatus status;
    ByteBuffer block(IO_BLOCK);
    for (;;) {
        std::size_t got = 0;
        status.read = source.read(block.data(), block.size(), got);
        if (status.read != IoErr::none || got == 0) return status;
        status.write = sink.write(block.data(), got);
        if (status.write != IoErr::none) return status;
    }
}

CopyStatus copy_file(ByteSource& source, ByteSink& sink, LineEnds line_ends) {
    return line_ends == LineEnds::crlf ? copy_as_text(source, sink) : copy_bytes(source, sink);
}

}  // namespace treeshift
